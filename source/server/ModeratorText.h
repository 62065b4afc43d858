#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace PLX {

// The texts a moderator client receives about senders and streams: {"stream":{...}} for one client or stream and
// {"streams":[...],"rv":{...}} for all of them. Members are written in the order of the calls, as key, colon and
// value, through the escaping JSON writer, so any name (quotes, backslashes, control characters, bytes that are
// not UTF-8, which become "?") leaves valid JSON.
class ModeratorText {
public:
    // The longest text a moderator notice carries, without its NUL.
    static constexpr int kMaxLength = 16127;

    ModeratorText();
    ~ModeratorText();
    ModeratorText(const ModeratorText&) = delete;
    ModeratorText& operator=(const ModeratorText&) = delete;

    // {"stream":{ ... }}
    void beginStream();
    void endStream();
    // {"streams":[ {...}, ... ],"rv":{"st":state,"ct":count}}
    void beginList();
    void beginEntry();
    void endEntry();
    void endList(int32_t remoteViewState, int32_t remoteViewCount);

    void text(const char* key, const std::string& value);
    void i32(const char* key, int32_t value);
    void u32(const char* key, uint32_t value);
    void u64(const char* key, uint64_t value);

    // The text, with its NUL, into output when it has 1 to kMaxLength characters and fits capacity; otherwise
    // output keeps what it held. The text's length, or -1 when nothing was written.
    int copyTo(char* output, int capacity) const;
    const std::string& str() const { return mText; }

    // The audio state of a sender's stream: 0 for senders whose version is 2.0.1.25 or older on OS type 5 and
    // for senders that said (FLAGS bit 0) they send no sound, else 2 when muted and 1 when not. A version part
    // that is no decimal number makes the version rule not apply.
    static int32_t audioState(const std::string& appVersion, int32_t osType, uint32_t flags, bool muted);

private:
    struct Writer;

    std::string mText;
    std::unique_ptr<Writer> mWriter;
};

} // namespace PLX
