#pragma once

#include <string>

namespace platform {

// The account of the user running the program, from the password database.
class UserAccount {
public:
    // The user's full name: the first comma-separated field of the account's comment (GECOS) field, or the login
    // name when that field is empty; empty when the account has no entry.
    static std::string fullName();
};

} // namespace platform
