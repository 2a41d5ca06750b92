#include "platform/CrashSignals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/HomeFolder.h"

namespace platform {
namespace {

constexpr std::array<int, 5> kCrashSignals{SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kAltStackSize = 64 * 1024;

// A signal handler can reach nothing else: this is filled once at set-up and only read by the
// handler, which must not allocate.
struct CrashState {
    std::array<char, 4096> path{};
    // Offsets into path: where the crash file's own folder and the file's name begin.
    size_t folderName = 0;
    size_t fileName = 0;
    std::array<char, 64> version{};
    uint32_t versionSize = 0;
    uintptr_t stackBase = 0;   // highest address of the main thread's frames
    uintptr_t stackLimit = 0;  // lowest
    std::array<struct sigaction, kCrashSignals.size()> previous{};
    bool installed = false;
    alignas(16) std::array<unsigned char, kAltStackSize> altStack{};
};
CrashState gCrash;

void writeAll(int fd, const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        // The raw system call: a sanitizer's write() wrapper would check the stack bytes.
        const long n = ::syscall(SYS_write, fd, bytes, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;  // nothing more can be done in a dying process
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
}

void writeU32(int fd, uint32_t value) {
    writeAll(fd, &value, sizeof value);
}
void writeU64(int fd, uint64_t value) {
    writeAll(fd, &value, sizeof value);
}

uintptr_t stackPointer(const ucontext_t* context) {
#if defined(__x86_64__)
    return static_cast<uintptr_t>(context->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(context->uc_mcontext.sp);
#else
    (void)context;
    return 0;
#endif
}

// Creates the folders above the crash file's own folder that are missing, private to the user.
// Done only when crashing, so that a run that does not crash leaves no trace.
void makeFolders(const char* path, size_t end) {
    std::array<char, sizeof(CrashState::path)> prefix{};
    for (size_t i = 1; i < end; ++i) {
        if (path[i] == '/') {
            std::memcpy(prefix.data(), path, i);
            prefix[i] = '\0';
            ::mkdir(prefix.data(), S_IRWXU);
        }
    }
}

// The crash file's own folder and the file are ours: neither is followed when it is a link.
int openCrashFile() {
    std::array<char, sizeof(CrashState::path)> text{};
    std::memcpy(text.data(), gCrash.path.data(), text.size());
    makeFolders(text.data(), gCrash.folderName);
    text[gCrash.folderName - 1] = '\0';
    text[gCrash.fileName - 1] = '\0';
    const char* above = gCrash.folderName > 1 ? text.data() : "/";
    const int aboveFd = ::open(above, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (aboveFd < 0) {
        return -1;
    }
    const char* folder = text.data() + gCrash.folderName;
    ::mkdirat(aboveFd, folder, S_IRWXU);
    const int folderFd = ::openat(aboveFd, folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(aboveFd);
    if (folderFd < 0) {
        return -1;
    }
    // An older crash file is replaced; O_EXCL|O_NOFOLLOW refuse whatever appears in its place.
    const char* name = text.data() + gCrash.fileName;
    ::unlinkat(folderFd, name, 0);
    const int fd = ::openat(folderFd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            S_IRUSR | S_IWUSR);
    ::close(folderFd);
    return fd;
}

void writeCrashFile(const siginfo_t* info, const ucontext_t* context) {
    const int fd = openCrashFile();
    if (fd < 0) {
        return;
    }
    writeU32(fd, 2);
    writeU32(fd, gCrash.versionSize);
    writeAll(fd, gCrash.version.data(), gCrash.versionSize);
    writeU32(fd, sizeof(siginfo_t));
    writeAll(fd, info, sizeof(siginfo_t));
    writeU32(fd, sizeof(mcontext_t));
    writeAll(fd, &context->uc_mcontext, sizeof(mcontext_t));
    // Only the used part of the stack, and only when the fault came from the thread whose bounds
    // are known (another thread's stack pointer lies outside them).
    const uintptr_t sp = stackPointer(context);
    uintptr_t low = 0;
    uint64_t size = 0;
    if (sp >= gCrash.stackLimit && sp < gCrash.stackBase) {
        low = sp;
        size = gCrash.stackBase - sp;
    }
    writeU64(fd, size);
    writeU64(fd, gCrash.stackBase);
    writeU64(fd, low);
    if (size > 0) {
        writeAll(fd, reinterpret_cast<const void*>(low), static_cast<size_t>(size));
    }
    ::close(fd);
}

extern "C" void onCrashSignal(int sig, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    writeCrashFile(info, static_cast<const ucontext_t*>(context));
    errno = savedErrno;
    // SA_RESETHAND has put the default action back. The signal is blocked until this handler
    // returns, so raising it here ends the process with it then, also for a signal that was sent
    // rather than caused by the faulting instruction.
    ::raise(sig);
}

bool mainStackBounds(uintptr_t& base, uintptr_t& limit) {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) {
        return false;
    }
    void* address = nullptr;
    size_t size = 0;
    const bool ok = pthread_attr_getstack(&attr, &address, &size) == 0;
    pthread_attr_destroy(&attr);
    if (!ok) {
        return false;
    }
    limit = reinterpret_cast<uintptr_t>(address);
    base = limit + size;
    return true;
}

// The lowest address of the program's arguments and environment on the main thread's stack, or
// `top` when none lies below it. The kernel puts them at the top of that stack, above the frames:
// the argument and environment pointer arrays, then their strings. The environment array is
// looked at as it is now (setenv may have moved it to the heap) and its strings one by one, and
// the first argument's text stands for the arguments (their strings come first).
uintptr_t belowArguments(uintptr_t limit, uintptr_t top) {
    const auto lower = [&](const void* address) {
        const auto value = reinterpret_cast<uintptr_t>(address);
        if (value >= limit && value < top) {
            top = value;
        }
    };
    lower(program_invocation_name);
    if (environ != nullptr) {
        lower(environ);
        for (char** entry = environ; *entry != nullptr; ++entry) {
            lower(*entry);
        }
    }
    return top;
}

}  // namespace

std::string crashFilePath(const std::string& fileName) {
    std::string folder;
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') {
        folder = state;
    } else {
        const std::string home = homeFolder();
        if (home.empty()) {
            return {};
        }
        folder = home + "/.local/state";
    }
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return folder + "/brevant/" + fileName;
}

bool installCrashHandler(const std::string& path, const std::string& versionText) {
    if (gCrash.installed || path.empty() || path.size() >= gCrash.path.size() ||
        versionText.size() + 2 > gCrash.version.size()) {
        return false;
    }
    // "/above/folder/file": the file and its own folder are named, neither empty.
    const size_t fileSlash = path.rfind('/');
    const size_t folderSlash = fileSlash == 0 || fileSlash == std::string::npos
                                   ? std::string::npos
                                   : path.rfind('/', fileSlash - 1);
    if (path.front() != '/' || folderSlash == std::string::npos || fileSlash + 1 == path.size() ||
        fileSlash == folderSlash + 1) {
        return false;
    }
    gCrash.folderName = folderSlash + 1;
    gCrash.fileName = fileSlash + 1;
    if (!mainStackBounds(gCrash.stackBase, gCrash.stackLimit)) {
        gCrash.stackBase = gCrash.stackLimit = 0;
    }
    // The copied stack stops below the arguments and environment: they hold passwords.
    gCrash.stackBase = belowArguments(gCrash.stackLimit, gCrash.stackBase);
    gCrash.path.fill('\0');
    std::memcpy(gCrash.path.data(), path.data(), path.size());
    // The text and two NUL bytes.
    gCrash.version.fill('\0');
    std::memcpy(gCrash.version.data(), versionText.data(), versionText.size());
    gCrash.versionSize = static_cast<uint32_t>(versionText.size() + 2);

    stack_t alt{};
    alt.ss_sp = gCrash.altStack.data();
    alt.ss_size = gCrash.altStack.size();
    if (::sigaltstack(&alt, nullptr) != 0) {
        return false;
    }
    struct sigaction action {};
    action.sa_sigaction = onCrashSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kCrashSignals.size(); ++i) {
        if (::sigaction(kCrashSignals[i], &action, &gCrash.previous[i]) != 0) {
            for (size_t j = 0; j < i; ++j) {
                ::sigaction(kCrashSignals[j], &gCrash.previous[j], nullptr);
            }
            return false;
        }
    }
    gCrash.installed = true;
    return true;
}

bool forbidCoreDumps() {
    const rlimit none{0, 0};
    const bool limited = ::setrlimit(RLIMIT_CORE, &none) == 0;
    // Also where the core goes to a program (the limit does not bind it) or set-id dumping is on.
    const bool undumpable = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    return limited && undumpable;
}

void uninstallCrashHandler() {
    if (!gCrash.installed) {
        return;
    }
    for (size_t i = 0; i < kCrashSignals.size(); ++i) {
        ::sigaction(kCrashSignals[i], &gCrash.previous[i], nullptr);
    }
    stack_t alt{};
    alt.ss_flags = SS_DISABLE;
    ::sigaltstack(&alt, nullptr);
    gCrash.installed = false;
}

}  // namespace platform
