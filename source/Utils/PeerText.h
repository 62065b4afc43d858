#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace PLX {

// Texts a peer chose (a receiver's name, vendor and model, the fields of a discovery answer) are shown in windows
// and written to log lines. Taken as they come, a name can hide in a label (12 KB of it) or read backwards (a
// right-to-left override), and a line end inside it starts a log line of its own. Such a text is made fit once,
// where it enters:
// - bytes that are not UTF-8 become U+FFFD, one for each maximal piece of a broken sequence;
// - control characters (C0, DEL, C1) and the line and paragraph separators are dropped;
// - the bidirectional controls are dropped: the marks ALM, LRM and RLM, the embeddings and overrides LRE, RLE, PDF,
//   LRO and RLO, and the isolates LRI, RLI, FSI and PDI;
// - what is left is cut to at most maxBytes bytes, at a character boundary.
// A clean text comes out unchanged, so cleaning twice changes nothing.

// The longest name kept for a receiver, in bytes: the protocol's name fields hold no more.
constexpr std::size_t kMaxPeerNameBytes = 255;

std::string cleanPeerText(std::string_view text, std::size_t maxBytes = kMaxPeerNameBytes);

// The same into a terminated field of `size` bytes (at most size - 1 bytes of text).
void copyPeerText(char* field, std::size_t size, std::string_view text);

template <std::size_t N> void copyPeerText(char (&field)[N], std::string_view text) {
    copyPeerText(field, N, text);
}

// Cleans a terminated field in place.
template <std::size_t N> void cleanPeerField(char (&field)[N]) {
    const std::string clean = cleanPeerText(std::string_view(field, strnlen(field, N)), N - 1);
    clean.copy(field, clean.size());
    field[clean.size()] = '\0';
}

// The length of the longest start of the UTF-8 text that ends at a character boundary and holds at most maxBytes
// bytes (a sequence that is cut off at the end counts as one character).
std::size_t utf8Prefix(std::string_view text, std::size_t maxBytes);

} // namespace PLX
