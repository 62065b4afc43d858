#pragma once

// An HTTPS server on loopback for the tests of the download code: Python's http.server behind its ssl module (none
// of our code), in a process of its own, with a certificate the test names (TestCertificates makes some). It serves
// the files of a folder and logs every request it receives, so tests see what reached the server and with which
// account.
//
//   /<name>                the file; 404 when it is missing
//   /private/<name>        the same, but only with the account's Basic authentication (401 otherwise)
//   /redirect?to=<url>     302 to the address; without one, to itself
// Query parameters of a file's answer:
//   length=<n>             announce n bytes whatever the file holds, and close after the body
//   nolength               announce no length; the body ends when the connection closes
//   chunk=<n>&delay=<s>    send the body in pieces of n bytes, s seconds apart
//   stall=<n>              send n bytes of the body, then nothing more while the connection lasts

#include "tests/support/ChildProcess.h"
#include "tests/support/Shell.h"

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

// A CA of its own and a server certificate it signs for localhost and 127.0.0.1 (EC P-256, so it takes
// milliseconds), made with the openssl command line.
class TestCertificates {
public:
    TestCertificates() {
        const std::string script = R"SH(
set -e
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -noenc -keyout ca.key -out ca.pem -days 2 \
    -subj "/CN=Nimbra Test CA" -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign"
openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -noenc -keyout server.key -out server.csr \
    -subj "/CN=localhost"
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\nsubjectAltName=DNS:localhost,IP:127.0.0.1\n' >server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -set_serial 1 -days 2 -extfile server.ext -out server.pem
)SH";
        if (run("cd " + quote(mDir.path()) + " && sh -c " + quote(script) + " 2>/dev/null").exitCode != 0) {
            throw std::runtime_error("openssl did not make the test certificates");
        }
    }

    std::string caCertificate() const { return mDir / "ca.pem"; }
    std::string serverCertificate() const { return mDir / "server.pem"; }
    std::string serverKey() const { return mDir / "server.key"; }

private:
    TempDir mDir;
};

class HttpsTestServer {
public:
    struct Options {
        std::string certificate; // PEM file
        std::string key;         // PEM file, in the clear
        std::string userName;    // the account /private/ requires
        std::string password;
    };

    explicit HttpsTestServer(const Options& options) {
        writeFile(mDir / "server.py", kScript);
        // Python's server runs until it is told to stop.
        mProcess.endWith(SIGTERM);
        const std::string root = mDir / "files";
        std::filesystem::create_directory(root);
        if (!mProcess.start({"python3", mDir / "server.py", root, options.certificate, options.key},
                            mDir / "server.log")) {
            throw std::runtime_error("python3 does not start");
        }
        // The account goes over standard input, so that no process list shows it.
        mProcess.send(options.userName);
        mProcess.send(options.password);
        const bool listening = eventually(
            [&] {
                std::istringstream log(readFile(mDir / "server.log"));
                std::string word;
                return log >> word && word == "PORT" && log >> mPort;
            },
            std::chrono::seconds(20));
        if (!listening) {
            throw std::runtime_error("the HTTPS test server did not start: " + readFile(mDir / "server.log"));
        }
    }

    int port() const { return mPort; }
    std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
        return "https://" + host + ":" + std::to_string(mPort) + path;
    }

    // A file to serve (under /<name> and /private/<name>); its path on disk.
    std::string put(const std::string& name, const std::string& content) const {
        const std::string path = mDir / ("files/" + name);
        writeFile(path, content);
        return path;
    }

    // One line per request received, in order: "GET <path and query> auth=<none|ok|bad>".
    std::vector<std::string> requests() const {
        std::vector<std::string> lines;
        std::istringstream log(readFile(mDir / "server.log"));
        for (std::string line; std::getline(log, line);) {
            if (line.rfind("GET ", 0) == 0) {
                lines.push_back(line);
            }
        }
        return lines;
    }

private:
    static constexpr const char* kScript = R"PY(
import base64, http.server, os, socketserver, ssl, sys, time, urllib.parse

root, certificate, key = sys.argv[1:4]
user = sys.stdin.readline().rstrip('\n')
password = sys.stdin.readline().rstrip('\n')
expected = 'Basic ' + base64.b64encode((user + ':' + password).encode()).decode()

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, *args):
        pass

    def do_GET(self):
        parts = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(parts.query, keep_blank_values=True))
        auth = self.headers.get('Authorization')
        state = 'none' if auth is None else ('ok' if auth == expected else 'bad')
        print('GET %s auth=%s' % (self.path, state), flush=True)
        if parts.path == '/redirect':
            self.send_response(302)
            self.send_header('Location', query.get('to', self.path))
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        if parts.path.startswith('/private/') and state != 'ok':
            self.send_error(401)
            return
        name = os.path.join(root, os.path.basename(parts.path))
        if not os.path.isfile(name):
            self.send_error(404)
            return
        with open(name, 'rb') as f:
            body = f.read()
        self.send_response(200)
        if 'nolength' in query:
            self.send_header('Connection', 'close')
            self.close_connection = True
        else:
            self.send_header('Content-Length', query.get('length', str(len(body))))
            self.close_connection = 'length' in query
        self.end_headers()
        chunk = max(int(query.get('chunk', len(body))), 1)
        delay = float(query.get('delay', 0))
        stall = int(query.get('stall', -1))
        end = len(body) if stall < 0 else min(stall, len(body))
        for at in range(0, end, chunk):
            self.wfile.write(body[at:min(at + chunk, end)])
            self.wfile.flush()
            if delay:
                time.sleep(delay)
        if stall >= 0:
            time.sleep(3600)

class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def handle_error(self, request, address):
        pass

context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(certificate, key)
server = Server(('127.0.0.1', 0), Handler)
server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
print('PORT %d' % server.server_address[1], flush=True)
server.serve_forever()
)PY";

    TempDir mDir;
    ChildProcess mProcess;
    int mPort = 0;
};

// What the tests of one program share: a server with the account, the CA that signed its certificate, and a
// second CA that signed nothing the server holds. Made on first use, stopped when the program ends.
struct HttpsTestBed {
    static HttpsTestBed& shared(const std::string& userName, const std::string& password) {
        static HttpsTestBed bed(userName, password);
        return bed;
    }

    TestCertificates certificates;
    TestCertificates otherCertificates;
    HttpsTestServer server;

private:
    HttpsTestBed(const std::string& userName, const std::string& password)
        : server({certificates.serverCertificate(), certificates.serverKey(), userName, password}) {}
};

// Reproducible content for a file to serve.
inline std::string randomText(size_t length, unsigned seed) {
    const auto bytes = randomBytes(length, seed);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace testsupport
