#include "platform/ConsoleIo.h"

#include <poll.h>
#include <unistd.h>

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
            return (p.revents & (POLLERR | POLLNVAL)) == 0;
        }
        if (n < 0 && errno != EINTR) {
            return false;
        }
    }
}

bool isControl(unsigned char c) {
    return (c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F;
}

}  // namespace

bool writeConsole(ConsoleStream stream, std::string_view text) {
    const int fd = streamFd(stream);
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n > 0) {
            text.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitWritable(fd)) {
                return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

namespace {

template <typename IsEscaped>
std::string escapeBytes(std::string_view text, IsEscaped isEscaped) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (isEscaped(c)) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += ch;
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

}  // namespace platform
