#pragma once
// Takes Telnet commands out of the bytes that arrive on the FTP control connection, before they
// are cut into reply lines (RFC 854, RFC 959):
//
//   IAC IAC                         one data byte 0xFF, anywhere
//   IAC WILL|WONT|DO|DONT option    dropped where a line starts (servers put their answers to a
//   IAC NOP, GA, ... (240 to 249)   client's Telnet commands between reply lines); options are
//   IAC SB ... IAC SE               never negotiated. A subnegotiation ends at its line's LF at
//                                   the latest, so it cannot swallow the replies that follow.
//
// Inside a line, IAC followed by anything but IAC stays as it is: servers that do not double
// IAC send a name's 0xFF bytes raw (a PWD reply), and a name must not lose bytes on the way.
// State carries over from one chunk to the next. Listing data is no Telnet stream: it never
// comes here.

#include <cstdint>
#include <string>
#include <string_view>

class TelnetReplyDecoder {
  public:
    // Appends what is left of the bytes to text (a 0xFF held back from the last chunk may come
    // out in front of them).
    void Decode(std::string_view bytes, std::string& text);
    // A new connection: nothing pending, a line starts.
    void Reset() { *this = TelnetReplyDecoder(); }

  private:
    enum class State : uint8_t {
        Text,     // data bytes
        TextIac,  // IAC inside a line: IAC IAC or a raw 0xFF
        LineIac,  // IAC where a line starts: a Telnet command follows
        Option,   // the option byte of WILL, WONT, DO or DONT
        Subnegotiation,
        SubnegotiationIac,
    };
    State state_ = State::Text;
    bool lineStart_ = true;
};
