#pragma once

#include "platform/foundation/Value.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The user's settings as typed values under text keys, kept in a JSON file. Each value keeps its type: a key that
// is absent, one that holds false and one that holds a value of another type read differently, and the typed reads
// answer only for their own type.
//
// The file is one JSON object; each member is a key and a one-member object naming the value's type:
//     {"SettingsAutoProjection": {"bool": false}, "SettingsDisplayName": {"string": "Ann"}}
// with the types "bool", "int", "uint", "double" (a text holding the shortest decimal form that reads back to the
// same number; a JSON number is read too), "string", "bytes" (Base64), "array" and "dictionary" (whose elements are
// typed the same way) and "null" (inside arrays only). synchronize writes it to a new file beside it
// (mode 0600), flushed to the disk and renamed over the old one. A file that cannot be read is reported once in
// the system log and the settings start empty; the next write replaces it.
//
// Any thread may use an instance.
class UserDefaults {
public:
    static constexpr const char* kFileName = "defaults.json";
    static constexpr size_t kMaxFileSize = 1 << 20;
    // Deeper values are refused when set and when read, so that walking them stays shallow.
    static constexpr int kMaxDepth = 32;

    // The application's settings: kFileName in the configuration folder, read on first use.
    static UserDefaults& standard();

    // Settings kept in the file at path, read now; with an empty path they live in memory only.
    explicit UserDefaults(std::string path);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    const std::string& path() const { return mPath; }

    // The value, or empty when the key is absent.
    std::optional<Value> object(std::string_view key) const;
    // Empty when the key is absent or holds another type.
    std::optional<bool> boolForKey(std::string_view key) const;
    std::optional<std::string> stringForKey(std::string_view key) const;

    // Stores the value (a null value removes the key). false, with nothing changed, for a value JSON cannot carry:
    // a number that is not finite, or nesting deeper than kMaxDepth.
    bool set(std::string key, Value value);
    void remove(std::string_view key);

    // Writes the settings to the file when they changed since they were read or last written. true when the file
    // holds them afterwards; false when it cannot be written (reported in the system log; a later call tries again).
    bool synchronize();

private:
    void load();

    const std::string mPath;
    mutable std::mutex mMutex;
    Dictionary mValues;
    bool mChanged = false;
};

} // namespace platform
