/*
 * Pins down which bytes a TelnetReplyDecoder takes out of a server's replies and which it must
 * leave in the text. A table pairs input chunks with the expected text, and each row runs through
 * a decoder of its own, whose state has to last from one chunk to the next, since rows cut
 * commands and lines in the middle. A second test checks that Reset drops that carried state.
 */
#include "src/connection/net/TelnetReplyDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Decodes the chunks in turn with one decoder; returns what is left of them, joined.
std::string Decode(const std::vector<std::string>& chunks) {
    TelnetReplyDecoder decoder;
    std::string out;
    for (const std::string& chunk : chunks) {
        // Decode has to append to out: a call that cleared it would lose the text of the earlier
        // chunks.
        decoder.Decode(chunk, out);
    }
    return out;
}

struct Case {
    const char* why;
    std::vector<std::string> chunks;
    std::string text;
};

TEST(TelnetReplyDecoder, Table) {
    // Literals are broken after a hex escape when a hex digit follows, because \x01220 would be
    // read as a single escape. In the WONT row the x is the command's option byte, so it goes away
    // with the command.
    const Case cases[] = {
        {"plain replies pass", {"220-a\r\n220 b\r\n"}, "220-a\r\n220 b\r\n"},
        // A server that answers the client's Telnet commands puts its answer before its reply.
        {"WONT before a reply", {"\xff\xfcx550 no\r\n"}, "550 no\r\n"},
        {"WILL, WONT, DO, DONT, NOP, GA in a row",
         {"\xff\xfb\x01\xff\xfc\x01\xff\xfd\x03\xff\xfe\x03\xff\xf1\xff\xf9"
          "220 ok\r\n"},
         "220 ok\r\n"},
        {"negotiation between the lines of a reply",
         {"220-a\r\n\xff\xfd\x03"
          "220 b\r\n"},
         "220-a\r\n220 b\r\n"},
        {"a subnegotiation up to IAC SE",
         {"\xff\xfa\x18\x01\xff\xf0"
          "220 ok\r\n"},
         "220 ok\r\n"},
        {"a subnegotiation never reaches past its line",
         {"\xff\xfa\x18 no SE\r\n220 ok\r\n"},
         "\n220 ok\r\n"},
        {"IAC IAC is one 0xFF byte", {"257 \"/d\xff\xff\"\r\n"}, "257 \"/d\xff\"\r\n"},
        {"IAC IAC at the start of a line is text", {"\xff\xff\xfb\r\n"}, "\xff\xfb\r\n"},
        // Servers that do not double IAC send a name's 0xFF as it is: inside a line it stays.
        {"a lone IAC inside a line stays", {"257 \"/d\xff\xfex\"\r\n"}, "257 \"/d\xff\xfex\"\r\n"},
        {"IAC before a byte that is no command stays",
         {"\xff"
          "a\r\n"},
         "\xff"
         "a\r\n"},
        {"a command split over chunks",
         {"\xff", "\xfb",
          "\x01"
          "220 ok\r\n"},
         "220 ok\r\n"},
        {"IAC IAC split over chunks", {"257 \"a\xff", "\xff\"\r\n"}, "257 \"a\xff\"\r\n"},
        {"a lone IAC at the end of a chunk",
         {"257 a\xff", "b\r\n"},
         "257 a\xff"
         "b\r\n"},
        {"a subnegotiation split over chunks",
         {"\xff\xfa\x18", "\x01\xff",
          "\xf0"
          "220 ok\r\n"},
         "220 ok\r\n"},
        {"a line start carries over chunks",
         {"220-a\r\n",
          "\xff\xfb\x01"
          "220 b\r\n"},
         "220-a\r\n220 b\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(Decode(c.chunks), c.text);
    }
}

TEST(TelnetReplyDecoder, ResetStartsAtALineStart) {
    TelnetReplyDecoder decoder;
    std::string text;
    // This leaves the decoder inside a line with an IAC pending. Without Reset, the \xff that
    // opens the next call would pair with it into one 0xFF byte of text, and \xfb\x01 would stay
    // in the output.
    decoder.Decode("220 half a line \xff", text);
    decoder.Reset();
    text.clear();
    decoder.Decode(
        "\xff\xfb\x01"
        "220 ok\r\n",
        text);
    EXPECT_EQ(text, "220 ok\r\n");
}

}  // namespace
