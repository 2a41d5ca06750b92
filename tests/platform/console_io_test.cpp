#include "platform/ConsoleIo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

namespace {

using platform::escapeControlChars;

TEST(EscapeControlChars, Table) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain text", "plain text"},
        {"tab\tand line ends\r\n", "tab\tand line ends\r\n"},
        {"\x1b[31mred", "\\x1B[31mred"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x07\x08\x0b\x0c\x1f", "\\x07\\x08\\x0B\\x0C\\x1F"},
        {"del\x7f", "del\\x7F"},
        {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escapeControlChars(c.in), c.out) << c.in;
    }
}

// C1 controls (CSI, OSC...), which terminals act on as they act on ESC: as UTF-8, and as bytes
// that are no part of a UTF-8 character, which 8-bit terminals read as C1. Only whole characters
// pass: a cut one, an overlong form of CSI or a stray lead byte shows its C1-range bytes escaped.
TEST(EscapeControlChars, C1ControlsInEitherForm) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"\xC2\x9B"
         "2J \xC2\x9D"
         "0;t \xC2\x80\xC2\x85\xC2\x9F",
         "\\xC2\\x9B2J \\xC2\\x9D0;t \\xC2\\x80\\xC2\\x85\\xC2\\x9F"},
        {"\x9B"
         "31m \x80\x9F",
         "\\x9B31m \\x80\\x9F"},
        {"\xE2\x82 \xE0\x82\x9B \xC1\x9B \xC2", "\xE2\\x82 \xE0\\x82\\x9B \xC1\\x9B \xC2"},
        {"\xED\xA0\x80 \xF4\x90\x80\x80", "\xED\xA0\\x80 \xF4\\x90\\x80\\x80"},
        {"\xC2\xA0\xC2\xA9 \xEF\xBF\xBD \xF0\x9F\x98\x80 \xDF\xBF",
         "\xC2\xA0\xC2\xA9 \xEF\xBF\xBD \xF0\x9F\x98\x80 \xDF\xBF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escapeControlChars(c.in), c.out) << c.in;
        EXPECT_EQ(platform::escapeAllControlChars(c.in), c.out) << c.in;
    }
}

// A non-blocking pipe makes write(2) stop short and report EAGAIN; every byte must still arrive,
// in order.
TEST(WriteConsole, DeliversEverythingThroughShortWrites) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
    std::string text(1 << 20, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char>('a' + i % 23);
    }

    std::string received;
    std::thread reader([&] {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            received.append(buf, static_cast<std::size_t>(n));
        }
    });

    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[1]);
    const bool ok = platform::writeConsole(platform::ConsoleStream::Out, text);
    ::dup2(saved, STDOUT_FILENO);  // closes the pipe's last write end
    ::close(saved);
    reader.join();
    ::close(fds[0]);

    EXPECT_TRUE(ok);
    EXPECT_EQ(received.size(), text.size());
    EXPECT_TRUE(received == text);
}

TEST(WriteConsole, FailsOnClosedDescriptor) {
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::close(STDERR_FILENO);
    const bool ok = platform::writeConsole(platform::ConsoleStream::Err, "x");
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    EXPECT_FALSE(ok);
}

}  // namespace
