// Texts a peer chose, made fit to show and to log: broken UTF-8 replaced, control and bidirectional characters
// dropped, the rest cut at a character boundary. Every result is also checked by an outside reader (iconv) to be
// well-formed UTF-8.
#include "source/Utils/PeerText.h"

#include "tests/support/Shell.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

const std::string kReplacement = "\xEF\xBF\xBD";
const std::string kRlo = "\xE2\x80\xAE";

// iconv refuses text that is not UTF-8.
bool wellFormed(const std::string& text) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir / "text", text);
    return testsupport::run("iconv -f UTF-8 -t UTF-8 " + testsupport::quote(dir / "text") + " >/dev/null 2>&1")
               .exitCode == 0;
}

TEST(PeerText, ControlAndBidirectionalCharactersAreDroppedAndBrokenBytesReplaced) {
    const struct {
        const char* what;
        std::string text;
        std::string expected;
    } cases[] = {
        {"plain ASCII", "Room 4", "Room 4"},
        {"accents, CJK and an emoji", "Salle \xC3\xA9t\xC3\xA9 \xE6\x9C\x83\xE8\xAD\xB0 \xF0\x9F\x93\xBA",
         "Salle \xC3\xA9t\xC3\xA9 \xE6\x9C\x83\xE8\xAD\xB0 \xF0\x9F\x93\xBA"},
        {"right-to-left override (name spoofing)", "Room" + kRlo + "gpj.exe", "Roomgpj.exe"},
        {"left-to-right override and pop",
         "a\xE2\x80\xAD"
         "b\xE2\x80\xAC"
         "c",
         "abc"},
        {"embeddings",
         "a\xE2\x80\xAA"
         "b\xE2\x80\xAB"
         "c",
         "abc"},
        {"isolates LRI RLI FSI PDI",
         "\xE2\x81\xA6"
         "a\xE2\x81\xA7"
         "b\xE2\x81\xA8"
         "c\xE2\x81\xA9",
         "abc"},
        {"marks LRM RLM ALM",
         "a\xE2\x80\x8E"
         "b\xE2\x80\x8F"
         "c\xD8\x9C",
         "abc"},
        {"C0 controls, a line end among them", "a\tb\r\nc\x1B[31md\x7F", "abc[31md"},
        {"C1 controls, NEL among them",
         "a\xC2\x80"
         "b\xC2\x85"
         "c\xC2\x9F",
         "abc"},
        {"line and paragraph separators",
         "a\xE2\x80\xA8"
         "b\xE2\x80\xA9"
         "c",
         "abc"},
        {"a NUL inside", "a\0b"s, "ab"},
        {"a lone continuation byte",
         "a\x80"
         "b",
         "a" + kReplacement + "b"},
        {"a lead byte without its continuation",
         "a\xC3"
         "b",
         "a" + kReplacement + "b"},
        {"a sequence cut off at the end", "ab\xE2\x82", "ab" + kReplacement},
        {"an overlong slash",
         "a\xC0\xAF"
         "b",
         "a" + kReplacement + kReplacement + "b"},
        {"an overlong three-byte form", "\xE0\x80\xAF", kReplacement + kReplacement + kReplacement},
        {"a surrogate", "\xED\xA0\x80", kReplacement + kReplacement + kReplacement},
        {"above U+10FFFF", "\xF4\x90\x80\x80", kReplacement + kReplacement + kReplacement + kReplacement},
        {"bytes that never start UTF-8", "\xFE\xFF", kReplacement + kReplacement},
        {"the replacement character itself stays", kReplacement, kReplacement},
        {"the characters next to the dropped ones stay", "\xE2\x80\xAD\xE2\x80\xA7", "\xE2\x80\xA7"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        const std::string clean = PLX::cleanPeerText(c.text);
        EXPECT_EQ(clean, c.expected) << c.what;
        EXPECT_TRUE(wellFormed(clean)) << c.what;
        EXPECT_EQ(PLX::cleanPeerText(clean), clean) << c.what << ": cleaning twice changes nothing";
    }
}

TEST(PeerText, ALongTextIsCutAtACharacterBoundary) {
    const std::string euro = "\xE2\x82\xAC"; // three bytes
    std::string euros;
    for (int i = 0; i < 4096; ++i) {
        euros += euro;
    }
    const struct {
        const char* what;
        std::string text;
        size_t maxBytes;
        std::string expected;
    } cases[] = {
        {"12 KB of ASCII", std::string(12 * 1024, 'N'), PLX::kMaxPeerNameBytes, std::string(255, 'N')},
        {"12 KB of three-byte characters: 85 of them fit", euros, PLX::kMaxPeerNameBytes, euros.substr(0, 255)},
        {"the cut would fall inside a character", "ab" + euro, 4, "ab"},
        {"the cut falls after a character", "ab" + euro, 5, "ab" + euro},
        {"dropped characters take no room", kRlo + kRlo + "abc", 3, "abc"},
        {"a replacement takes three bytes", "a\xFF", 3, "a"},
        {"a four-byte character does not fit in three",
         "\xF0\x9F\x93\xBA"
         "x",
         3, ""},
        {"no room at all", "abc", 0, ""},
    };
    for (const auto& c : cases) {
        const std::string clean = PLX::cleanPeerText(c.text, c.maxBytes);
        EXPECT_EQ(clean, c.expected) << c.what;
        EXPECT_LE(clean.size(), c.maxBytes) << c.what;
        EXPECT_TRUE(wellFormed(clean)) << c.what;
    }
}

TEST(PeerText, FieldsAreCleanedToTheirSize) {
    char field[8];
    PLX::copyPeerText(field, "ab" + kRlo + "cd\xE2\x82\xAC\xE2\x82\xAC");
    EXPECT_STREQ(field, "abcd\xE2\x82\xAC"); // 7 bytes: the second euro sign does not fit
    PLX::copyPeerText(field, "");
    EXPECT_STREQ(field, "");

    char name[16] = "Lobby\xE2\x80\xAE"
                    "321";
    PLX::cleanPeerField(name);
    EXPECT_STREQ(name, "Lobby321");

    EXPECT_EQ(PLX::utf8Prefix("ab\xE2\x82\xAC", 4), 2u);
    EXPECT_EQ(PLX::utf8Prefix("ab\xE2\x82\xAC", 5), 5u);
    EXPECT_EQ(PLX::utf8Prefix("ab\xE2\x82", 3), 2u) << "a cut-off sequence is one character";
    EXPECT_EQ(PLX::utf8Prefix("ab\xE2\x82", 4), 4u);
}

} // namespace
