/*
 * Runs each byte through a small state machine that appends data to the caller's text and drops
 * Telnet commands. What an IAC means depends on lineStart_, which only kept bytes change. Both
 * members outlive the call, so a command or a raw 0xFF may be split between chunks; Reset must
 * come before the bytes of a new connection.
 */
#include "src/connection/net/TelnetReplyDecoder.h"

namespace {

constexpr unsigned char kIac = 255;
constexpr unsigned char kSe = 240;
constexpr unsigned char kSb = 250;
constexpr unsigned char kWill = 251;  // WILL, WONT, DO, DONT: 251 to 254

}  // namespace

void TelnetReplyDecoder::Decode(std::string_view bytes, std::string& text) {
    const auto keep = [&](unsigned char byte) {
        text += static_cast<char>(byte);
        // Dropped bytes never get here, so after FF FB 01 at a line start the line still counts as
        // unstarted, and a second command right behind it is recognized too.
        lineStart_ = byte == '\n';
    };
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        switch (state_) {
            case State::Text:
                if (byte == kIac) {
                    state_ = lineStart_ ? State::LineIac : State::TextIac;
                } else {
                    keep(byte);
                }
                break;
            case State::TextIac:
                state_ = State::Text;
                // The held-back IAC goes first to keep the byte order; if the next byte is LF,
                // keeping it last marks a new line start.
                keep(kIac);
                if (byte != kIac) {
                    keep(byte);  // a raw 0xFF and the byte after it
                }
                break;
            case State::LineIac:
                state_ = State::Text;
                // Codes 240 to 249 match no branch below and vanish as two-byte commands; FF 41 is
                // kept whole.
                if (byte == kIac || byte < kSe) {
                    // Data: a doubled IAC, or a raw 0xFF before a byte that is no command.
                    keep(kIac);
                    if (byte != kIac) {
                        keep(byte);
                    }
                } else if (byte >= kWill) {
                    state_ = State::Option;
                } else if (byte == kSb) {
                    state_ = State::Subnegotiation;
                }
                break;
            case State::Option:
                state_ = State::Text;
                break;
            case State::Subnegotiation:
                if (byte == kIac) {
                    state_ = State::SubnegotiationIac;
                } else if (byte == '\n') {
                    state_ = State::Text;
                    keep(byte);
                }
                break;
            case State::SubnegotiationIac:
                // Any byte but SE resumes the subnegotiation, so in FF FF F0 the doubled IAC is
                // used up as a pair and F0 does not end it.
                state_ = byte == kSe ? State::Text : State::Subnegotiation;
                if (byte == '\n') {
                    state_ = State::Text;
                    keep(byte);
                }
                break;
        }
    }
}
