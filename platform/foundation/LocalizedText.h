#pragma once

#include <map>
#include <string>
#include <string_view>

namespace platform {

// The application's window texts, looked up by upper-case key. The table is installed once at start-up (the
// windows load it from their resources; tests install their own); a key the table lacks gives the key itself, so a
// missing text shows as its key rather than as nothing. Lookups may run on any thread.
class LocalizedText {
public:
    using Table = std::map<std::string, std::string, std::less<>>;

    static void install(Table table);
    static std::string lookup(std::string_view key);

    // Reads "KEY" = "text"; lines (the strings-file form, with \" \\ \n escapes and // comments) into a table;
    // lines that do not parse are skipped.
    static Table parse(std::string_view text);
};

} // namespace platform
