#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One receiver of the user's favourites.
struct FavoriteEntry {
    std::string name;
    std::string ip;
    std::string mac; // empty when the receiver has none
    friend bool operator==(const FavoriteEntry&, const FavoriteEntry&) = default;
};

// The favourites file: one JSON object whose "FavoriteList" is an array of {"Name", "IP", "MAC"} objects, laid out
// one entry per line:
//     {"FavoriteList":[
//       {"Name":"Room 1", "IP":"10.0.0.5", "MAC":"00:11:22:33:44:55"},
//       {"Name":"Lab", "IP":"10.0.0.7", "MAC":""}
//     ]}
// "MAC" is left out when it equals the IP. Every text goes through a JSON writer. A file that exists but holds no
// favourites list (cut short, not JSON, no "FavoriteList" array, too large, unreadable) is damaged: the reader
// reports that, and the writer keeps such a file aside under a new name beside it before it writes a new one, so
// that the user's bookmarks are saved again and nothing of the old file is lost.
class FavoriteListFile {
public:
    static constexpr const char* kDefaultFileName = "FavoriteList.json";
    static constexpr size_t kMaxFileSize = 1 << 20;

    enum class State {
        Missing, // no file, an empty one, or a folder
        Read,    // a favourites list (possibly empty)
        Damaged,
    };
    struct Contents {
        State state = State::Missing;
        // The array's objects whose "Name" and "IP" are non-empty texts, in file order; "MAC" as given when it is
        // a non-empty text, else empty.
        std::vector<FavoriteEntry> entries;
    };

    static Contents read(const std::string& path);
    // The same for a file's text (Missing when it is empty).
    static Contents parse(std::string_view text);

    // The file's text for the entries; an entry whose name, IP or MAC is not well-formed UTF-8 is left out.
    static std::string format(const std::vector<FavoriteEntry>& entries);

    // Replaces the file with the entries in one step (a new file beside it, renamed over it), a damaged one once it
    // is kept aside. 0; eErrorCodeExist when a damaged file cannot be moved aside (it stays as it is);
    // eErrorCodeAccess when the file cannot be written.
    static int write(const std::string& path, const std::vector<FavoriteEntry>& entries);

    // Moves a damaged file to "<path>.damaged-<date>-<time>" (a new name, never over another file), writes the empty
    // list in its place and logs both names. The name it was kept under; none when the file is not damaged or
    // cannot be moved (also logged).
    static std::optional<std::string> replaceDamaged(const std::string& path);

    // The same check, for a text written by other means.
    static int writeText(const std::string& path, std::string_view text);

private:
    // Writes whatever the path holds now.
    static int writeOver(const std::string& path, std::string_view text);
};
