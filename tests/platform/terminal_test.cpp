/*
 * Checks the way from typed bytes to key codes, and that a prompt leaves the terminal as it found
 * it. The decoder is first fed from scripted bytes, then the key source reads from a real pipe and
 * a pseudo-terminal. The signal tests fork a child that begins a prompt on the terminal and
 * reports through a pipe that it is ready; only then does the parent send the signal. The parent
 * keeps its own descriptor of the terminal, so it can read the mode after the child has ended.
 */
#include "platform/Terminal.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/ScopedDefaultSignals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/EventLoop.h"
#include "platform/Interrupt.h"
#include "platform/KeyDecoder.h"
#include "platform/KeySource.h"

namespace {

using namespace platform;

constexpr int T = kByteTimeout;  // a pause longer than the escape timeout

// Plays a fixed list of bytes to the decoder without real waiting. An entry of kByteTimeout stands
// for a pause in the typing.
class ScriptedBytes final : public ByteSource {
  public:
    explicit ScriptedBytes(std::vector<int> bytes) : bytes_(std::move(bytes)) {}
    // A pause is used up either way: a timed read reports it, while a read with a negative timeout
    // goes on to the next entry. With {27, T, 'x'} the timed read after 27 gets the timeout, and
    // the next unlimited read gets 'x'. Past the end, each call returns kByteEnd.
    int readByte(int timeoutMs) override {
        while (next_ < bytes_.size()) {
            const int b = bytes_[next_++];
            if (b != kByteTimeout) {
                return b;
            }
            if (timeoutMs >= 0) {
                return kByteTimeout;
            }
            // An unlimited wait sits the pause out.
        }
        return kByteEnd;
    }

  private:
    std::vector<int> bytes_;
    std::size_t next_ = 0;
};

std::vector<int> bytesOf(std::string_view text) {
    std::vector<int> out;
    for (const char c : text) {
        // Without the cast, 0xC3 would become -61 where char is signed, and could be mistaken for
        // one of the special codes.
        out.push_back(static_cast<unsigned char>(c));
    }
    return out;
}

// Collects keys until the end of input, which is not part of the result. The limit of 64 calls
// turns a decoder that never ends into a failure instead of a hang.
std::vector<int> decodeAll(std::vector<int> bytes, bool terminal) {
    ScriptedBytes source(std::move(bytes));
    KeyDecoder decoder(source, terminal);
    std::vector<int> keys;
    for (int i = 0; i < 64; ++i) {
        const int k = decoder.nextKey();
        if (k == kKeyEndOfInput) {
            // Asks once more, because a caller may read again after the end.
            EXPECT_EQ(decoder.nextKey(), kKeyEndOfInput) << "end of input must stay the end";
            return keys;
        }
        keys.push_back(k);
    }
    ADD_FAILURE() << "decoder never reached the end of input";
    return keys;
}

// Bytes to play and the codes expected from them. A special key takes two entries in keys, as it
// is returned by two calls.
struct DecodeCase {
    const char* name;
    std::vector<int> bytes;
    std::vector<int> keys;
};

// First codes of the two-part keys: the up arrow is 224 then 72, and F1 is 0 then 59.
constexpr int E = 224;
constexpr int F = 0;

// An escape sequence cut short by a pause gives a plain Esc and loses its other bytes, but one
// broken by a foreign byte gives only that byte's key. Typed bytes equal to a prefix must stay
// distinct: a typed 0 becomes 0 then 3, and a typed 0xE0, which is 224, carries kKeyTypedByte. LF
// after CR is dropped even when a pause lies between them, but LF then CR is two Enters.
TEST(KeyDecoder, TerminalBytesToKeys) {
    const std::vector<DecodeCase> cases = {
        {"plain letter", bytesOf("a"), {'a'}},
        {"Ctrl-C", {3}, {3}},
        {"DEL is Backspace", {127}, {8}},
        {"BS stays Backspace", {8}, {8}},
        {"CR is Enter", bytesOf("\r"), {13}},
        {"LF is Enter", bytesOf("\n"), {13}},
        {"CR LF counts once", bytesOf("\r\n"), {13}},
        {"CR, pause, LF counts once", {'\r', T, '\n'}, {13}},
        {"LF LF is two", bytesOf("\n\n"), {13, 13}},
        {"CR CR is two", bytesOf("\r\r"), {13, 13}},
        {"LF CR is two", bytesOf("\n\r"), {13, 13}},
        {"CR x LF is two Enters", bytesOf("\rx\n"), {13, 'x', 13}},
        {"lone Esc at end of input", {27}, {27}},
        {"lone Esc before a pause", {27, T, 'x'}, {27, 'x'}},
        {"Esc then a letter", bytesOf("\x1bx"), {27, 'x'}},
        {"Esc Esc", {27, 27, T}, {27, 27}},
        {"Esc then Enter", bytesOf("\x1b\r"), {27, 13}},
        {"up", bytesOf("\x1b[A"), {E, 72}},
        {"down", bytesOf("\x1b[B"), {E, 80}},
        {"right", bytesOf("\x1b[C"), {E, 77}},
        {"left", bytesOf("\x1b[D"), {E, 75}},
        {"home", bytesOf("\x1b[H"), {E, 71}},
        {"end", bytesOf("\x1b[F"), {E, 79}},
        {"application-mode up", bytesOf("\x1bOA"), {E, 72}},
        {"application-mode home", bytesOf("\x1bOH"), {E, 71}},
        {"ctrl-up ignores the modifier", bytesOf("\x1b[1;5A"), {E, 72}},
        {"home ~", bytesOf("\x1b[1~"), {E, 71}},
        {"insert", bytesOf("\x1b[2~"), {E, 82}},
        {"delete", bytesOf("\x1b[3~"), {E, 83}},
        {"end ~", bytesOf("\x1b[4~"), {E, 79}},
        {"page up", bytesOf("\x1b[5~"), {E, 73}},
        {"page down", bytesOf("\x1b[6~"), {E, 81}},
        {"rxvt home", bytesOf("\x1b[7~"), {E, 71}},
        {"shift-delete", bytesOf("\x1b[3;2~"), {E, 83}},
        {"F1 SS3", bytesOf("\x1bOP"), {F, 59}},
        {"F4 SS3", bytesOf("\x1bOS"), {F, 62}},
        {"F1 CSI ~", bytesOf("\x1b[11~"), {F, 59}},
        {"F5", bytesOf("\x1b[15~"), {F, 63}},
        {"F6", bytesOf("\x1b[17~"), {F, 64}},
        {"F10", bytesOf("\x1b[21~"), {F, 68}},
        {"F11", bytesOf("\x1b[23~"), {E, 133}},
        {"F12", bytesOf("\x1b[24~"), {E, 134}},
        {"ctrl-F1 CSI", bytesOf("\x1b[1;5P"), {F, 59}},
        {"Linux console F1", bytesOf("\x1b[[A"), {F, 59}},
        {"Linux console F5", bytesOf("\x1b[[E"), {F, 63}},
        {"sequence then keys", bytesOf("\x1b[Ab\x1b[3~\r"), {E, 72, 'b', E, 83, 13}},
        {"unknown ~ number dropped", bytesOf("\x1b[99~a"), {'a'}},
        {"unknown final dropped", bytesOf("\x1b[Za"), {'a'}},
        {"overlong number dropped", bytesOf("\x1b[12345~a"), {'a'}},
        {"overlong parameters dropped", bytesOf("\x1b[" + std::string(40, '1') + "~a"), {'a'}},
        {"cut-short CSI is Esc", {27, '[', T, 'A'}, {27, 'A'}},
        {"cut-short parameters are Esc", {27, '[', '1', ';', T, 'x'}, {27, 'x'}},
        {"cut-short SS3 is Esc", {27, 'O', T}, {27}},
        {"broken CSI keeps the next key", bytesOf("\x1b[1\r"), {13}},
        {"typed NUL is the function prefix with 3", {0}, {F, 3}},
        {"typed 0xE0 is a character", {0xE0, 0xA4, 0xB9}, {kKeyTypedByte | 0xE0, 0xA4, 0xB9}},
        {"UTF-8 passes", bytesOf("\xC3\xA9"), {0xC3, 0xA9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeAll(c.bytes, true), c.keys);
    }
}

// With terminal set to false, escape sequences are not put together, while the rules for Backspace
// and CR LF still hold.
TEST(KeyDecoder, PipeBytesToKeys) {
    const std::vector<DecodeCase> cases = {
        {"escape sequences are bytes", bytesOf("\x1b[A"), {27, '[', 'A'}},
        {"DEL is Backspace", {127}, {8}},
        {"CR LF counts once", bytesOf("ab\r\ncd\n"), {'a', 'b', 13, 'c', 'd', 13}},
        {"Ctrl-C", {3}, {3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeAll(c.bytes, false), c.keys);
    }
}

TEST(TerminalKeySource, PipeReadsBytesAndEndsAtEof) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string input = "ab\r\n\x7f\x1b";
    // Six bytes fit in the pipe's buffer, so this write does not block although nobody reads yet.
    // The write end is closed before the first read; otherwise the last read would wait instead of
    // seeing the end.
    ASSERT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(fds[1]);
    {
        TerminalKeySource keys(fds[0]);
        EXPECT_FALSE(keys.isTerminal());
        PromptInputScope scope(keys);
        std::vector<int> got;
        // The size limit ends the loop should the end of input never come.
        for (int k = keys.readKey(); k != kKeyEndOfInput && got.size() < 16; k = keys.readKey()) {
            got.push_back(k);
        }
        // Six bytes give five keys: CR LF is one Enter (13), DEL is Backspace (8), and the Esc at
        // the end stands alone.
        EXPECT_EQ(got, (std::vector<int>{'a', 'b', 13, 8, 27}));
        EXPECT_EQ(keys.readKey(), kKeyEndOfInput);
    }
    ::close(fds[0]);
}

// Owns both ends of a pseudo-terminal. If a step of the setup fails, slave stays -1, so tests must
// check it before use.
struct Pty {
    int master = -1;
    int slave = -1;
    Pty() {
        // O_NOCTTY, here and for the slave, keeps the terminal from becoming the controlling one
        // of the test process.
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
            return;
        }
        char name[128];
        if (::ptsname_r(master, name, sizeof name) == 0) {
            slave = ::open(name, O_RDWR | O_NOCTTY);
        }
    }
    ~Pty() {
        if (slave >= 0) {
            ::close(slave);
        }
        if (master >= 0) {
            ::close(master);
        }
    }
    void type(std::string_view bytes) const {
        // Bytes written to the master arrive at the slave as if typed. A failed assertion leaves
        // only this function, and the calling test goes on.
        ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
};

// Compares the flags and control characters one by one, since comparing the whole struct as memory
// would include any padding.
bool sameMode(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// All three flags must be off: ICANON would hold keys back until Enter, ECHO would show them, and
// ISIG would turn Ctrl-C into a signal instead of byte 3.
bool isRaw(const termios& t) {
    return (t.c_lflag & (ICANON | ECHO | ISIG)) == 0;
}

bool defaultAction(int sig) {
    struct sigaction current {};
    ::sigaction(sig, nullptr, &current);
    // SA_SIGINFO is tested first because sa_handler is only meaningful without it.
    return (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL;
}

TEST(TerminalKeySource, RawModeOnPseudoTerminalDuringPromptOnly) {
    // The prompt must hand back the default actions it found, so it must find them.
    const testing_child::ScopedDefaultSignals defaults{SIGTERM, SIGINT};
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(pty.slave, &before), 0);
    // If the terminal were raw from the start, finding it unchanged later would prove nothing.
    ASSERT_FALSE(isRaw(before));

    TerminalKeySource keys(pty.slave);
    ASSERT_TRUE(keys.isTerminal());
    {
        // The prompt lasts as long as this block; leaving it must restore both the terminal mode
        // and the signal actions.
        PromptInputScope scope(keys);
        termios during{};
        ASSERT_EQ(::tcgetattr(pty.slave, &during), 0);
        EXPECT_TRUE(isRaw(during));

        pty.type("\x03\x7f\r");
        // Ctrl-C comes back as key 3 because raw mode switches off the signal it would otherwise
        // raise.
        EXPECT_EQ(keys.readKey(), 3);
        EXPECT_EQ(keys.readKey(), 8);
        EXPECT_EQ(keys.readKey(), 13);

        // A sequence split across two writes is still one key.
        pty.type("\x1b[");
        // The final byte comes 10 ms after the start of the sequence, so readKey has to wait for
        // it instead of reporting an Esc at once.
        std::thread late([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            pty.type("A");
        });
        EXPECT_EQ(keys.readKey(), 224);
        EXPECT_EQ(keys.readKey(), 72);
        // Joined inside the block, since the thread uses the local pty by reference.
        late.join();

        pty.type("\x1b");  // a lone Esc: nothing follows
        // Esc can only be told from the start of a sequence once the wait for a next byte has run
        // out.
        EXPECT_EQ(keys.readKey(), 27);

        // Nothing typed was echoed back.
        pollfd p{pty.master, POLLIN, 0};
        // Echoed characters would be readable at the master, so nothing may be waiting there.
        EXPECT_EQ(::poll(&p, 1, 0), 0);
    }
    termios after{};
    ASSERT_EQ(::tcgetattr(pty.slave, &after), 0);
    EXPECT_TRUE(sameMode(before, after));
    EXPECT_TRUE(defaultAction(SIGTERM));
    EXPECT_TRUE(defaultAction(SIGINT));
}

// The child must both restore the terminal and die of the very signal it got, so that its parent
// sees the true cause of death.
TEST(TerminalKeySource, SignalWhilePromptWaitsRestoresTerminal) {
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        Pty pty;
        ASSERT_GE(pty.slave, 0);
        termios before{};
        ASSERT_EQ(::tcgetattr(pty.slave, &before), 0);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);

        const pid_t child = testing_child::ForkWithDefaultSignals();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            TerminalKeySource keys(pty.slave);
            // Raw mode is set before the ready byte is sent, so the parent cannot signal too
            // early.
            keys.beginPrompt();
            const char r = 'r';
            if (::write(ready[1], &r, 1) != 1) {
                ::_exit(2);
            }
            keys.readKey();  // waits: nothing is typed
            ::_exit(3);
        }
        ::close(ready[1]);
        char r = 0;
        // The parent has closed its own write end, so if the child dies before it is ready this
        // read returns 0 and fails instead of hanging.
        ASSERT_EQ(::read(ready[0], &r, 1), 1);
        ::close(ready[0]);
        termios during{};
        ASSERT_EQ(::tcgetattr(pty.slave, &during), 0);
        EXPECT_TRUE(isRaw(during));

        ASSERT_EQ(::kill(child, sig), 0);
        int status = 0;
        ASSERT_TRUE(testing_child::WaitForChild(child, &status));
        // An exit with code 3 would mean that readKey returned, and one with code 2 that the ready
        // byte could not be sent. Both fail here.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;

        termios after{};
        ASSERT_EQ(::tcgetattr(pty.slave, &after), 0);
        EXPECT_TRUE(sameMode(before, after));
    }
}

// Whether the process has a handler for sig, from /proc/<pid>/status.
bool catches(pid_t pid, int sig) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The line holds a hexadecimal mask of the caught signals, after a label of seven
        // characters.
        if (line.rfind("SigCgt:", 0) == 0) {
            const auto hex = line.find_first_not_of(" \t", 7);
            unsigned long long mask = 0;
            if (hex == std::string::npos ||
                std::from_chars(line.data() + hex, line.data() + line.size(), mask, 16).ec !=
                    std::errc{}) {
                return false;
            }
            // Signal n is bit n - 1, so SIGINT, number 2, is the bit with value 2. A process whose
            // status cannot be read counts as not catching the signal.
            return ((mask >> (sig - 1)) & 1U) != 0;
        }
    }
    return false;
}

// The state letter of /proc/<pid>/stat ('S' while waiting in poll).
char processState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    // The command name stands in parentheses and may itself hold spaces or a closing one, so the
    // search runs from the end. In "12 (a) b) S" the letter is two places after the last
    // parenthesis.
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
}

// A signal handler is passed only the signal number, so the descriptor has to be global. It is set
// in the child before the handler is installed.
int g_firstInterruptPipe = -1;

extern "C" void firstInterrupt(int) {
    const char c = 'i';
    // write may be called from a signal handler, unlike stream output. The result is taken only to
    // keep the compiler from warning.
    [[maybe_unused]] const ssize_t n = ::write(g_firstInterruptPipe, &c, 1);
}

// The first Ctrl-C handler resets itself to the default action while the prompt waits; a second
// SIGINT must still leave the terminal as it was.
TEST(TerminalKeySource, SecondInterruptAfterHandlerResetRestoresTerminal) {
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(pty.slave, &before), 0);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);

    const pid_t child = testing_child::ForkWithDefaultSignals();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        g_firstInterruptPipe = ready[1];
        struct sigaction first {};
        first.sa_handler = firstInterrupt;
        // SA_RESETHAND puts the default action back as the handler is entered, so the handler runs
        // for the first SIGINT only.
        first.sa_flags = SA_RESETHAND | SA_RESTART;
        sigemptyset(&first.sa_mask);
        ::sigaction(SIGINT, &first, nullptr);
        // Made after the handler is installed, so the prompt finds that handler in place and has
        // something to hand the first signal on to.
        TerminalKeySource keys(pty.slave);
        keys.beginPrompt();
        const char r = 'r';
        if (::write(ready[1], &r, 1) != 1) {
            ::_exit(2);
        }
        keys.readKey();
        ::_exit(3);
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    // Let the first signal interrupt the wait itself.
    for (int i = 0; i < 500 && processState(child) != 'S'; ++i) {
        // Up to 500 turns of 2 ms, so the child gets about a second to reach its wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(::kill(child, SIGINT), 0);
    // The pipe carried 'r' from the child's main code; this second byte comes from firstInterrupt
    // and shows that the earlier handler was really run during the prompt.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'i');
    ::close(ready[0]);
    // Wait until the prompt has taken SIGINT over again.
    for (int i = 0; i < 500 && !catches(child, SIGINT); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(catches(child, SIGINT));
    // The earlier handler is gone by now, so this one has to end the child, with the terminal
    // restored first.
    ASSERT_EQ(::kill(child, SIGINT), 0);
    int status = 0;
    ASSERT_TRUE(testing_child::WaitForChild(child, &status));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
    termios after{};
    ASSERT_EQ(::tcgetattr(pty.slave, &after), 0);
    EXPECT_TRUE(sameMode(before, after));
}

// A request to end (SIGTERM, SIGHUP) that comes while a prompt waits answers it as the end of
// input, which cancels it, as Ctrl-C typed there would; the run then ends. A Ctrl-C sent from
// outside leaves the prompt waiting for its key.
TEST(TerminalKeySource, ARequestToEndCancelsTheWaitingPrompt) {
    struct Case {
        int sig;
        // When set, the child raises the signal itself before the prompt begins, and the parent
        // sends none. The request must not be lost just because no wait was under way.
        bool raiseBeforePrompt;
        int exitCode;  // 4: the end of input, 5: the key typed
    };
    const Case cases[] = {
        {SIGTERM, false, 4},
        {SIGHUP, false, 4},
        {SIGTERM, true, 4},
        {SIGINT, false, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sig);
        Pty pty;
        ASSERT_GE(pty.slave, 0);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = testing_child::ForkWithDefaultSignals();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            EventLoop loop;
            // The callback does nothing, so the end of input seen by the prompt does not come from
            // it.
            if (!installInterruptHandler(loop, [](InterruptKind) {})) {
                ::_exit(2);
            }
            if (c.raiseBeforePrompt) {
                ::raise(c.sig);  // handed to a loop that does not run while the prompt waits
            }
            TerminalKeySource keys(pty.slave);
            keys.beginPrompt();
            const char r = 'r';
            if (::write(ready[1], &r, 1) != 1) {
                ::_exit(2);
            }
            // Exit codes carry the result to the parent: 4 for the end of input, 5 for 'y', 6 for
            // another key, and 2 for a failed setup.
            const int key = keys.readKey();
            keys.endPrompt();
            ::_exit(key == kKeyEndOfInput ? 4 : key == 'y' ? 5 : 6);
        }
        ::close(ready[1]);
        char r = 0;
        ASSERT_EQ(::read(ready[0], &r, 1), 1);
        ::close(ready[0]);
        if (!c.raiseBeforePrompt) {
            ASSERT_EQ(::kill(child, c.sig), 0);
        }
        if (c.exitCode == 5) {
            // Typed only after SIGINT was sent, so code 5 shows that the prompt outlived the
            // signal and still read its key. The other rows get no key and can end only through
            // the request.
            pty.type("y");
        }
        int status = 0;
        // The limit of ten seconds is for a child whose prompt was not cancelled and still waits.
        ASSERT_TRUE(testing_child::WaitForChild(child, &status, std::chrono::seconds(10)));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exitCode) << "status " << status;
    }
}

}  // namespace
