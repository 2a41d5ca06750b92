/*
 * Checks tables of errno and getaddrinfo codes against the numbers that three conversion functions
 * return. The result depends on which function is asked: ECONNREFUSED is 10061 as a socket error
 * but the general failure as a file error. Zero stays zero in each table, and a code without a
 * counterpart gets a fixed failure value.
 */
#include "platform/ErrorNumbers.h"

#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>

namespace platform {
namespace {

// In the first two tables from is an errno value, in the lookup table a getaddrinfo result.
struct Row {
    int from;
    uint32_t to;
};

TEST(ErrorNumbersTest, SocketErrors) {
    const Row rows[] = {
        {0, 0},
        {EAGAIN, 10035},
        {EINPROGRESS, 10035},
        {ECONNREFUSED, 10061},
        {ETIMEDOUT, 10060},
        {ECONNRESET, 10054},
        {EPIPE, 10054},
        {ECONNABORTED, 10053},
        {ENETUNREACH, 10051},
        {EHOSTUNREACH, 10065},
        {EADDRINUSE, 10048},
        {EADDRNOTAVAIL, 10049},
        {EAFNOSUPPORT, 10047},
        {ENOTCONN, 10057},
        {EOPNOTSUPP, 10045},
        {ENOBUFS, 10055},
        {EINVAL, 10022},
        {EISCONN, 10056},
        {EALREADY, 10037},
        {ENOENT, kErrSystemCallFailure},  // no socket counterpart
    };
    for (const Row& row : rows) {
        EXPECT_EQ(socketErrorFromErrno(row.from), row.to) << "errno " << row.from;
    }
}

TEST(ErrorNumbersTest, FileErrors) {
    const Row rows[] = {
        {0, 0},
        {ENOENT, 2},
        {ENOTDIR, 3},
        {EACCES, 5},
        {EPERM, 5},
        {EISDIR, 5},
        {EEXIST, 80},
        {ENOSPC, 112},
        {EDQUOT, 112},
        {EBADF, 6},
        {ENOMEM, 8},
        {EROFS, 19},
        {ENAMETOOLONG, 206},
        {EBUSY, 32},
        {ENOTEMPTY, 145},
        {ECONNREFUSED, kErrGeneralFailure},  // no file counterpart
    };
    for (const Row& row : rows) {
        EXPECT_EQ(fileErrorFromErrno(row.from), row.to) << "errno " << row.from;
    }
    // The directory context changes the number for EEXIST from 80 to 183 but leaves ENOENT at 2.
    EXPECT_EQ(fileErrorFromErrno(EEXIST, FileErrorContext::Directory), 183u);
    EXPECT_EQ(fileErrorFromErrno(ENOENT, FileErrorContext::Directory), 2u);
}

TEST(ErrorNumbersTest, LookupErrors) {
    const Row rows[] = {
        {0, 0},
        {EAI_NONAME, 11001},
        {EAI_AGAIN, 11002},
        {EAI_FAIL, 11003},
        {EAI_NODATA, 11004},
        {EAI_FAMILY, 10047},
        {EAI_MEMORY, 8},
        {12345, 11003},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(lookupErrorFromGai(row.from), row.to) << "gai " << row.from;
    }
    // EAI_SYSTEM means that the real cause is in errno, passed here as the second argument and
    // converted like a socket error. With errno 0 the result is 11003, so a failed lookup does not
    // turn into the success value 0.
    EXPECT_EQ(lookupErrorFromGai(EAI_SYSTEM, ECONNREFUSED), 10061u);
    EXPECT_EQ(lookupErrorFromGai(EAI_SYSTEM, 0), 11003u);
}

}  // namespace
}  // namespace platform
