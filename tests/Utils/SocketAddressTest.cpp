#include "source/Utils/SocketAddress.h"

#include "source/Utils/ErrorCode.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/un.h>

namespace {

TEST(SocketAddress, MakeAddress) {
    const std::string longHost(120, 'p');
    const struct {
        const char* host;
        uint16_t port;
        int family;
        int result;
        socklen_t length;
    } cases[] = {
        {"192.0.2.7", 8080, AF_INET, PLX::eErrorCodeSuccess, sizeof(sockaddr_in)},
        {nullptr, 1900, AF_INET, PLX::eErrorCodeSuccess, sizeof(sockaddr_in)},
        {"2001:db8::1", 443, AF_INET6, PLX::eErrorCodeSuccess, sizeof(sockaddr_in6)},
        {nullptr, 1, AF_INET6, PLX::eErrorCodeSuccess, sizeof(sockaddr_in6)},
        {"300.1.1.1", 1, AF_INET, PLX::eErrorCodeInvalid, 0},
        {"::1", 1, AF_INET, PLX::eErrorCodeInvalid, 0},
        {"192.0.2.7", 1, AF_INET6, PLX::eErrorCodeInvalid, 0},
        {"/tmp/service", 7, AF_UNIX, PLX::eErrorCodeSuccess,
         static_cast<socklen_t>(std::strlen("/tmp/service_7.socket") + 2)},
        {nullptr, 7, AF_UNIX, PLX::eErrorCodeInvalid, 0},
        {longHost.c_str(), 7, AF_UNIX, PLX::eErrorCodeInvalid, 0},
        {"192.0.2.7", 1, AF_APPLETALK, PLX::eErrorCodeNotSupported, 0},
    };
    for (const auto& c : cases) {
        sockaddr_storage address{};
        socklen_t length = 0;
        const std::string label =
            std::string(c.host ? c.host : "(null)").substr(0, 20) + " " + std::to_string(c.family);
        EXPECT_EQ(PLX::makeAddress(&address, &length, c.host, c.port, c.family), c.result) << label;
        if (c.result != PLX::eErrorCodeSuccess) {
            continue;
        }
        EXPECT_EQ(length, c.length) << label;
        EXPECT_EQ(address.ss_family, c.family) << label;
        if (c.family == AF_UNIX) {
            EXPECT_STREQ(reinterpret_cast<sockaddr_un*>(&address)->sun_path, "/tmp/service_7.socket");
            continue;
        }
        char text[64];
        uint16_t port = 0;
        ASSERT_EQ(PLX::addressToString(reinterpret_cast<sockaddr*>(&address), text, sizeof(text), &port), 0);
        EXPECT_EQ(port, c.port) << label;
        const char* any = c.family == AF_INET ? "0.0.0.0" : "::";
        EXPECT_STREQ(text, c.host ? c.host : any) << label;
    }
}

TEST(SocketAddress, AddressToString) {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(1900);
    inet_pton(AF_INET, "198.51.100.20", &v4.sin_addr);
    const auto* address = reinterpret_cast<const sockaddr*>(&v4);

    char text[32];
    std::memset(text, 'x', sizeof(text));
    uint16_t port = 0;
    EXPECT_EQ(PLX::addressToString(address, text, sizeof(text), &port), PLX::eErrorCodeSuccess);
    EXPECT_STREQ(text, "198.51.100.20");
    EXPECT_EQ(text[sizeof(text) - 1], '\0'); // the whole buffer was cleared
    EXPECT_EQ(port, 1900);

    port = 0;
    EXPECT_EQ(PLX::addressToString(address, nullptr, 0, &port), PLX::eErrorCodeSuccess);
    EXPECT_EQ(port, 1900);
    EXPECT_EQ(PLX::addressToString(address, text, 8, nullptr), PLX::eErrorCodeFault); // does not fit
    EXPECT_STREQ(text, "");

    sockaddr_un local{};
    local.sun_family = AF_UNIX;
    EXPECT_EQ(PLX::addressToString(reinterpret_cast<sockaddr*>(&local), text, sizeof(text), &port),
              PLX::eErrorCodeNotSupported);
}

TEST(SocketAddress, AddressText) {
    const uint8_t v4[4] = {192, 0, 2, 1};
    const uint8_t v6[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0xab, 0xcd, 0x00, 0x01};
    char text[64];
    PLX::addressText(v4, false, text, sizeof(text));
    EXPECT_STREQ(text, "192.0.2.1");
    PLX::addressText(v6, true, text, sizeof(text));
    EXPECT_STREQ(text, "2001:0db8:0000:0000:0000:0000:abcd:0001");
    PLX::addressText(v4, false, text, 8);
    EXPECT_STREQ(text, "192.0.2");
}

TEST(SocketAddress, NumericAddressTests) {
    const struct {
        const char* text;
        bool v4;
        bool v6;
    } cases[] = {
        {"192.0.2.1", true, false},        {"::1", false, true},          {"2001:db8::ff", false, true},
        {"::ffff:192.0.2.1", false, true}, {"256.0.0.1", false, false},   {"1.2.3", false, false},
        {" 192.0.2.1", false, false},      {"example.org", false, false}, {"", false, false},
        {nullptr, false, false},
    };
    for (const auto& c : cases) {
        const char* label = c.text ? c.text : "(null)";
        EXPECT_EQ(PLX::isIPv4Address(c.text), c.v4) << label;
        EXPECT_EQ(PLX::isIPv6Address(c.text), c.v6) << label;
    }
}

} // namespace
