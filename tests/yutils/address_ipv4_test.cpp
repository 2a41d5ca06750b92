/*
 * Tests IPv4 addresses through the IInternetAddress interface: parsing text, formatting,
 * comparing, and building them from system records. The two table tests make a new address for
 * each row, so a failed parse cannot leave state behind for the next one. The last test goes
 * through the factory functions, which return a raw pointer: results that should exist are adopted
 * by a YRef, and refusals are compared with nullptr directly.
 */
#include "YUtils/YAddressIPv4.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>

#include <string>

#include "YUtils/YAddressFactory.h"
#include "YUtils/YString.h"

namespace {

YRef<IInternetAddress> Address() {
    return YRef<IInternetAddress>::Adopt(new YAddressIPv4());
}

std::string Text(const IInternetAddress& address, bool withPort) {
    YString out;
    address.ToString(out, withPort);
    // The length is passed explicitly, so a zero byte inside the text would show up in the
    // comparison and not cut it short.
    return std::string(out, out.GetLength());
}

struct ParseCase {
    const char* text;
    bool valid;
    const char* dotted;  // when valid
    uint16_t port;
    const char* why;
};

TEST(AddressIPv4Parse, Table) {
    const ParseCase cases[] = {
        {"192.168.1.10:21", true, "192.168.1.10", 21, "address and port"},
        {"192.168.1.10", true, "192.168.1.10", 0, "no colon: port 0"},
        {"10.0.0.1:21x", true, "10.0.0.1", 21, "characters after the digits are ignored"},
        {"10.0.0.1: 21", true, "10.0.0.1", 21, "blanks before the digits, as strtoul reads"},
        {"10.0.0.1:+21", true, "10.0.0.1", 21, "a plus sign, as strtoul reads"},
        {"10.0.0.1:65535", true, "10.0.0.1", 65535, "largest port"},
        {"10.0.0.1:0", true, "10.0.0.1", 0, "a written 0 is a port"},
        {"10.0.0.1:-0", true, "10.0.0.1", 0, "minus zero is zero"},
        {"10.0.0.1:", false, nullptr, 0, "colon with nothing behind it"},
        {"10.0.0.1:65536", false, nullptr, 0, "port above 65535"},
        {"10.0.0.1:99999999999999999999", false, nullptr, 0, "huge port does not wrap"},
        {"10.0.0.1:-1", false, nullptr, 0, "negative port wraps to a huge value"},
        {"10.0.0.1:x21", false, nullptr, 0, "no digit"},
        {"255.255.255.255", false, nullptr, 0, "the all-ones address reads as failure"},
        {"300.1.1.1", false, nullptr, 0, "part above 255"},
        {"host.example:21", false, nullptr, 0, "a name is not an address"},
        {"", false, nullptr, 0, "empty"},
        {"1.2.3.4:21:22", false, nullptr, 0, "the last colon splits; the rest is no address"},
        {"127.1", true, "127.0.0.1", 0, "short forms as inet_addr reads them"},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.why);
        auto address = Address();
        EXPECT_EQ(address->Parse(c.text), c.valid) << c.text;
        EXPECT_EQ(address->IsValid(), c.valid);
        // Rows that must fail have a null dotted text, which must not reach the string comparison.
        if (c.valid) {
            EXPECT_EQ(Text(*address, false), c.dotted);
            EXPECT_EQ(address->GetPort(), c.port);
        }
    }
}

TEST(AddressIPv4Format, Table) {
    struct Case {
        const char* text;
        bool withPort;
        const char* expected;
    } cases[] = {
        {"192.168.1.10:21", true, "192.168.1.10:21"},
        {"192.168.1.10:21", false, "192.168.1.10"},
        {"10.0.0.1:65535", true, "10.0.0.1:65535"},
        {"0.0.0.0", true, "0.0.0.0:0"},
    };
    for (const Case& c : cases) {
        auto address = Address();
        // A failed parse ends the test, because the text of an invalid address says nothing about
        // formatting.
        ASSERT_TRUE(address->Parse(c.text));
        EXPECT_EQ(Text(*address, c.withPort), c.expected) << c.text;
    }
    EXPECT_EQ(Text(*Address(), true), "") << "an invalid address has no text";
}

TEST(AddressIPv4, EqualsMatchesAPortOfZeroWithAnyPort) {
    auto a21 = Address(), a0 = Address(), a20 = Address(), other = Address();
    a21->Parse("10.1.1.1:21");
    a0->Parse("10.1.1.1");
    a20->Parse("10.1.1.1:20");
    other->Parse("10.1.1.2:21");
    EXPECT_TRUE(a21->Equals(a0.Get()));
    EXPECT_TRUE(a0->Equals(a21.Get()));
    EXPECT_FALSE(a21->Equals(a20.Get()));
    EXPECT_FALSE(a21->Equals(other.Get()));
    EXPECT_FALSE(Address()->Equals(a21.Get())) << "an invalid address equals nothing";
    // The temporary address lives until the end of the full expression, so the raw pointer from
    // Get stays valid during the call.
    EXPECT_FALSE(a21->Equals(Address().Get()));
    EXPECT_FALSE(a21->Equals(nullptr));
}

TEST(AddressIPv4, SettersFromSystemRecords) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    // Port and address are stored in network byte order, as the socket API expects; 0x7F000001 is
    // 127.0.0.1.
    in.sin_port = htons(2121);
    in.sin_addr.s_addr = htonl(0x7F000001);
    auto address = YRef<IInternetAddress>::Adopt(
        CreateAddressFromSockAddr(reinterpret_cast<sockaddr*>(&in), sizeof in));
    ASSERT_TRUE(address);
    EXPECT_EQ(Text(*address, true), "127.0.0.1:2121");
    // GetSockAddr hands out a pointer and a length, the form that socket calls take.
    const sockaddr* raw = nullptr;
    socklen_t length = 0;
    ASSERT_TRUE(address->GetSockAddr(&raw, &length));
    EXPECT_EQ(length, sizeof(sockaddr_in));
    EXPECT_EQ(address->GetFamily(), AF_INET);
    EXPECT_EQ(address->GetSocketType(), SOCK_STREAM);
    EXPECT_EQ(address->GetProtocol(), IPPROTO_TCP);

    // Wrong family, or a record shorter than an IPv4 address.
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    EXPECT_EQ(CreateAddressFromSockAddr(reinterpret_cast<sockaddr*>(&in6), sizeof in6), nullptr);
    // Eight bytes reach just to the end of sin_addr (2 for the family, 2 for the port, 4 for the
    // address), yet the record is refused because it is shorter than a full sockaddr_in.
    EXPECT_EQ(CreateAddressFromSockAddr(reinterpret_cast<sockaddr*>(&in), 8), nullptr);
    EXPECT_EQ(CreateAddressForFamily(AF_INET6), nullptr);

    // Host entries: the index must lie within the list.
    in_addr first{htonl(0x0A000001)}, second{htonl(0x0A000002)};
    // The list ends with a null pointer, as in entries from the resolver. Index 1 gives the second
    // address; index 2 would land on the terminator and must be refused.
    char* list[] = {reinterpret_cast<char*>(&first), reinterpret_cast<char*>(&second), nullptr};
    hostent entry{};
    entry.h_addrtype = AF_INET;
    entry.h_length = 4;
    entry.h_addr_list = list;
    auto fromHost = YRef<IInternetAddress>::Adopt(CreateAddressFromHostent(&entry, 1, 21));
    ASSERT_TRUE(fromHost);
    EXPECT_EQ(Text(*fromHost, true), "10.0.0.2:21");
    EXPECT_EQ(CreateAddressFromHostent(&entry, 2, 21), nullptr);
    EXPECT_EQ(CreateAddressFromHostent(&entry, -1, 21), nullptr);

    // The port is given separately here, so text that already carries one is refused.
    EXPECT_EQ(CreateAddressFromTextAndPort("10.0.0.1:21", 21), nullptr);
    auto fromText = YRef<IInternetAddress>::Adopt(CreateAddressFromText("10.0.0.1:990"));
    ASSERT_TRUE(fromText);
    EXPECT_EQ(fromText->GetPort(), 990);
}

}  // namespace
