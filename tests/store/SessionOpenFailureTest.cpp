/*
 * Checks the two texts made from a StoreFailure: the reason on its own and the whole message shown
 * when opening fails. A failure pairs a store status with an errno, and the first test's table
 * fixes which of the two supplies the reason.
 */
#include "src/store/session/SessionOpenFailure.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "src/store/isam/IndexedStore.h"

namespace {

constexpr int32_t kLocked = static_cast<int32_t>(isam::Status::Locked);
constexpr int32_t kIoError = static_cast<int32_t>(isam::Status::IoError);

TEST(SessionOpenFailure, TheReasonSaysWhatTheNumberAndTheSystemErrorMean) {
    struct Case {
        const char* what;
        StoreFailure failure;
        const char* reason;
    };
    // A locked status decides the reason even when an errno comes with it; otherwise a nonzero
    // errno supplies the system's words, and errno 0 gives an empty reason.
    const Case cases[] = {
        {"a writer holds the store",
         {kLocked, 0},
         "The session database is in use by another program."},
        {"the lock's own errno",
         {kLocked, EWOULDBLOCK},
         "The session database is in use by another program."},
        {"a full disk", {kIoError, ENOSPC}, "No space left on device."},
        {"a root a full disk kept from being put back", {-1, ENOSPC}, "No space left on device."},
        {"a file not open to us", {12, EACCES}, "Permission denied."},
        {"damage alone", {-1, 0}, ""},
        {"a number only", {30, 0}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StoreFailureReason(c.failure), c.reason) << c.what;
    }
}

TEST(SessionOpenFailure, TheReasonStandsBelowThePath) {
    EXPECT_EQ(OpenFailureText({kLocked, 0}, "/home/u/Brevant"),
              "Failed to open session database (error code 16):\n\n/home/u/Brevant\n\n"
              "The session database is in use by another program.");
    // With no reason the text ends at the path, without trailing blank lines.
    EXPECT_EQ(OpenFailureText({-4, 0}, "/home/u/Brevant"),
              "Failed to open session database (error code -4):\n\n/home/u/Brevant");
}

}  // namespace
