/*
 * Writes bytes to standard output or error, and turns control characters into visible hex text.
 * The two jobs are separate: writeConsole sends what it gets unescaped, so text from outside must
 * go through one of the escape functions first. Those four share escapeBytes and differ only in
 * the test they pass for single bytes; C1 controls are escaped whatever that test says.
 */
#include "platform/ConsoleIo.h"

#include "platform/Utf8.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {

namespace {

int streamFd(ConsoleStream stream) {
    return stream == ConsoleStream::Out ? STDOUT_FILENO : STDERR_FILENO;
}

// A descriptor shared with another program may have been left non-blocking; wait instead of
// dropping the rest of the text.
bool waitWritable(int fd) {
    pollfd p{fd, POLLOUT, 0};
    for (;;) {
        const int n = ::poll(&p, 1, -1);
        if (n > 0) {
            // An error or an invalid descriptor gives false, so writeConsole stops instead of
            // trying the same write again.
            return (p.revents & (POLLERR | POLLNVAL)) == 0;
        }
        if (n < 0 && errno != EINTR) {
            return false;
        }
    }
}

// The parameter is unsigned because bytes from 0x80 up would be negative as signed chars and pass
// the test for being below 0x20.
bool isControl(unsigned char c) {
    return (c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F;
}

}  // namespace

bool writeConsole(ConsoleStream stream, std::string_view text) {
    const int fd = streamFd(stream);
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n > 0) {
            // After a short write only the rest is offered again: if 4 of 10 bytes went out, the
            // next pass writes 6.
            text.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitWritable(fd)) {
                return false;
            }
        } else {
            // A write of 0 bytes ends here too, so the loop cannot spin; part of the text may be
            // out already.
            return false;
        }
    }
    return true;
}

namespace {

// C1 controls: U+0080 to U+009F in UTF-8, or a byte 0x80 to 0x9F that is no part of a UTF-8
// character, which a terminal in an 8-bit mode takes for one.
bool isC1(std::string_view character) {
    const auto first = static_cast<unsigned char>(character[0]);
    if (character.size() == 1) {
        return first >= 0x80 && first <= 0x9F;
    }
    // Lead byte 0xC2 covers U+0080 to U+00BF, so the second byte decides: C2 9F is a control, C2
    // A0 (no-break space) is not.
    return character.size() == 2 && first == 0xC2 &&
           static_cast<unsigned char>(character[1]) <= 0x9F;
}

template <typename IsEscaped>
std::string escapeBytes(std::string_view text, IsEscaped isEscaped) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        // At least one byte is taken each time, so the loop ends even on malformed input.
        const std::size_t length = std::max<std::size_t>(WellFormedUtf8Length(text), 1);
        const std::string_view character = text.substr(0, length);
        text.remove_prefix(length);
        const auto first = static_cast<unsigned char>(character[0]);
        if (!isC1(character) && (length > 1 || !isEscaped(first))) {
            out += character;
            continue;
        }
        // ESC (0x1B) becomes \x1B, and U+009B, stored as C2 9B, becomes \xC2\x9B.
        for (const char ch : character) {
            const auto c = static_cast<unsigned char>(ch);
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

}  // namespace

std::string escapeControlChars(std::string_view text) {
    return escapeBytes(text, isControl);
}

std::string escapeAllControlChars(std::string_view text) {
    return escapeBytes(text, [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

std::string escapeControlCharsOnOneLine(std::string_view text) {
    return escapeBytes(text, [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; });
}

std::string escapeControlCharsButLineFeeds(std::string_view text) {
    return escapeBytes(
        text, [](unsigned char c) { return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F; });
}

}  // namespace platform
