#pragma once

#include <string>
#include <vector>

namespace PLX {
class KeyMaterial;
}

// The part of the key configuration the program cannot reach a receiver without: the channel-handshake key, IV and
// checksum text, which the start-up installs in the library, and the TLS trust list, client certificate and client
// key, which every session reads. A configuration that is missing, cannot be read or lacks any of these is reported
// once, by the file's path and the names of what it lacks; no value read from it is ever part of the report.
class KeyConfiguration {
public:
    enum class Fault {
        None,
        // No file at the path (or no path, without HOME).
        Missing,
        // The path holds something that cannot be read as a file.
        Unreadable,
        // The file, or a file it names, is not a usable configuration.
        Invalid,
        // It loaded, but some of the members above are absent.
        Incomplete,
    };

    struct Status {
        Fault fault = Fault::None;
        std::string path;
        // The configuration's names of the absent members, in the order of requiredMembers().
        std::vector<std::string> missing;
    };

    static const std::vector<std::string>& requiredMembers();

    // What the material loaded from path gives the program. A load that failed has already written its own fault
    // line; an incomplete configuration is written here, as one system-log line naming the file and what it lacks.
    // The handshake keys go into the library whenever the material holds all three, so that a configuration short
    // of other members still gets as far as it can.
    static Status install(const PLX::KeyMaterial& material, const std::string& path);

    // The members of requiredMembers() the material lacks.
    static std::vector<std::string> missingMembers(const PLX::KeyMaterial& material);
};
