#pragma once

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace PLX {

// The TLS set-up both ends of a command channel share: the sender's channel builds a client context, the
// receiver's listening server a server context, from the same kind of PEM texts and with the same cipher list and
// peer check. Log lines name the calling object by the owner text the caller gives ("TCPClient 0x...",
// "TCPServer 0x...", "TCPClientService #3").
enum class TlsRole {
    eClient,
    eServer,
};

constexpr const char* kTlsCipherList =
    "ECDHE-RSA-CHACHA20-POLY1305:ECDHE-RSA-AES256-GCM-SHA384:DHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-AES128-GCM-SHA256";
// The peer certificate must be signed directly by a certificate of the trust list.
constexpr int kTlsVerifyDepth = 1;
// Room for an owner text: a class name and an address or a number.
constexpr int kTlsOwnerTextSize = 64;

// Builds a context from NUL-terminated PEM texts (trust list, own certificate, its private key and the key's
// password, optional DH parameters); every certificate and revocation list of the trust list goes into the
// context's store. verifyPeer makes the handshake refuse a peer without a certificate the store verifies. The
// context is stored in *context on success. 0, eErrorCodeNoMem, eErrorCodeFault (unreadable or refused text, key
// not matching, DH parameters OpenSSL refuses), eErrorCodeNotExist (no trust store), eErrorCodeInvalid (a missing
// text or output).
int createTlsContext(TlsRole role, const char* owner, const char* caPem, const char* certificatePem,
                     const char* privateKeyPem, const char* privateKeyPassword, const char* dhPem, bool verifyPeer,
                     SSL_CTX** context);

// createTlsContext for connections that all use the same key material: the context made for the last set of
// inputs is kept and handed out again, so a connect does not read the certificates and keys anew. Each result is
// a reference of its own (SSL_CTX_free releases it). Contexts hold nothing of a caller: no owner text, no session
// cache on the client side. Inputs and results as createTlsContext; a failed build keeps the previous context.
int shareTlsContext(TlsRole role, const char* owner, const char* caPem, const char* certificatePem,
                    const char* privateKeyPem, const char* privateKeyPassword, const char* dhPem, bool verifyPeer,
                    SSL_CTX** context);

// A new session on the context; null (and a log line) when OpenSSL fails or there is no context.
SSL* createTlsSession(SSL_CTX* context, const char* owner);

// Makes one session demand a certificate from its peer, checked to kTlsVerifyDepth, with a log line for each
// failed step of the chain.
void requirePeerCertificate(SSL* ssl);

// The check that follows every handshake: a peer certificate is present and verified against the trust list.
// Each outcome is logged; a self-signed certificate is named as such.
bool verifyTlsPeer(SSL* ssl, const char* owner);

} // namespace PLX
