/*
 * Reads the login name of the effective user from the password database, retrying with a larger
 * buffer when the entry does not fit and falling back to a fixed name on any other failure.
 */
#include "src/util/DefaultUserName.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

constexpr const char kFallbackName[] = "plumb";
constexpr size_t kMaxBuffer = 1 << 20;

}  // namespace

std::string GetDefaultUserName() {
    // sysconf returns -1 when it has no limit to give; the search then starts with 4096 bytes.
    long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 4096);
    while (true) {
        passwd entry{};
        passwd* result = nullptr;
        int err = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &result);
        // ERANGE means the buffer was too small. It doubles from 4096 up to 1048576 bytes at most
        // in that case; at the limit ERANGE counts as a failure, which ends the loop.
        if (err == ERANGE && buffer.size() < kMaxBuffer) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (err != 0 || result == nullptr || entry.pw_name == nullptr || entry.pw_name[0] == 0) {
            return kFallbackName;
        }
        // pw_name points into the buffer, so the returned string copies it before the buffer is
        // freed.
        return entry.pw_name;
    }
}
