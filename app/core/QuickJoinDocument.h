#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The contents of a quick-join document: UTF-8 JSON holding one object whose member "DEVICE" is an object whose
// member "IP" is the receiver's IPv4 address in dotted-decimal form, with blanks and tabs allowed around it. Other
// members are ignored. Reading checks everything before anything connects and names the first fault in the
// document's error line.
class QuickJoinDocument {
public:
    // A document is a few dozen bytes; anything larger than this is refused unread.
    static constexpr size_t kMaxSize = 64 * 1024;

    struct Reading {
        // The whole object as compact JSON, once the top level has been found to be an object.
        std::optional<std::string> dump;
        // The address without its surrounding blanks and tabs; empty when the document is faulty.
        std::string address;
        // The error line for the log when the document is faulty ("NTD ERROR: ...").
        std::string error;

        bool good() const { return error.empty(); }
    };

    static Reading read(std::string_view bytes);

    // 1 when the text is a dotted-decimal IPv4 address, else 0.
    static int isIPv4Address(const std::string& text);
};
