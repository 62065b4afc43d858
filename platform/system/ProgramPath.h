#pragma once

#include <string>

namespace platform {

// Where a desktop tool (the unpacker, the opener) lies, found the way a shell would look for a bare command name.
class ProgramPath {
public:
    // The first regular, executable file of that name in the absolute folders of $PATH (relative entries and empty
    // ones are skipped, so the working folder never supplies a program); empty when there is none or the name is
    // not a bare file name.
    static std::string find(const std::string& name);
};

} // namespace platform
