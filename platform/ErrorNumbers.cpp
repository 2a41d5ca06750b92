/*
 * Translates errno values through two constant tables, one for socket calls and one for file
 * calls, and getaddrinfo results through a switch, since those codes are a separate set of
 * numbers. Zero is handled before a table is searched, so success stays 0 and the fallback is left
 * for real errors without a row. Nothing here reads errno itself: callers pass it in and must save
 * it before another call can change it.
 */
#include "platform/ErrorNumbers.h"

#include <netdb.h>

#include <cerrno>

namespace platform {

namespace {

struct Mapping {
    int from;
    uint32_t to;
};

// Both tables are searched in order, so the first row for an errno wins.
constexpr Mapping kSocketErrors[] = {
    {EAGAIN, kErrWouldBlock},
    {EWOULDBLOCK, kErrWouldBlock},
    {EINPROGRESS, kErrWouldBlock},
    {EALREADY, kErrAlreadyInProgress},
    {ECONNREFUSED, kErrConnectionRefused},
    {ETIMEDOUT, kErrTimedOut},
    {ECONNRESET, kErrConnectionReset},
    {EPIPE, kErrConnectionReset},
    {ECONNABORTED, kErrConnectionAborted},
    {ENETUNREACH, kErrNetworkUnreachable},
    {EHOSTUNREACH, kErrHostUnreachable},
    {EADDRINUSE, kErrAddressInUse},
    {EADDRNOTAVAIL, kErrAddressNotAvailable},
    {EAFNOSUPPORT, kErrFamilyNotSupported},
    {EPFNOSUPPORT, kErrFamilyNotSupported},
    {ENOTCONN, kErrNotConnected},
    {EOPNOTSUPP, kErrOperationNotSupported},
    {ENOBUFS, kErrNoBufferSpace},
    {ENOMEM, kErrNoBufferSpace},
    {EINVAL, kErrInvalidArgument},
    {EINTR, kErrInterrupted},
    {EBADF, kErrBadSocket},
    {EACCES, kErrSocketAccess},
    {EPERM, kErrSocketAccess},
    {EFAULT, kErrBadAddress},
    {EMFILE, kErrTooManySockets},
    {ENFILE, kErrTooManySockets},
    {ENOTSOCK, kErrNotSocket},
    {EDESTADDRREQ, kErrDestinationRequired},
    {EMSGSIZE, kErrMessageTooLong},
    {EPROTOTYPE, kErrWrongProtocolType},
    {ENOPROTOOPT, kErrBadProtocolOption},
    {EPROTONOSUPPORT, kErrProtocolNotSupported},
    {ESOCKTNOSUPPORT, kErrSocketTypeNotSupported},
    {EISCONN, kErrAlreadyConnected},
    {ESHUTDOWN, kErrSocketShutDown},
    {ENETDOWN, kErrNetworkDown},
    {ENETRESET, kErrNetworkReset},
    {EHOSTDOWN, kErrHostDown},
};

// The same errno can mean something else here than for sockets: EAGAIN gives 33 (lock violation)
// instead of 10035 (would block), so the kind of call that failed decides which function to use.
constexpr Mapping kFileErrors[] = {
    {ENOENT, kErrFileNotFound},     {ENOTDIR, kErrPathNotFound},
    {EACCES, kErrAccessDenied},     {EPERM, kErrAccessDenied},
    {EISDIR, kErrAccessDenied},     {EEXIST, kErrFileExists},
    {ENOSPC, kErrDiskFull},         {EDQUOT, kErrDiskFull},
    {EBADF, kErrInvalidHandle},     {ENOMEM, kErrNotEnoughMemory},
    {EROFS, kErrWriteProtect},      {ENAMETOOLONG, kErrFilenameTooLong},
    {EBUSY, kErrSharingViolation},  {ETXTBSY, kErrSharingViolation},
    {EAGAIN, kErrLockViolation},    {EMFILE, kErrTooManyOpenFiles},
    {ENFILE, kErrTooManyOpenFiles}, {EINVAL, kErrInvalidParameter},
    {EXDEV, kErrNotSameDevice},     {ENOTEMPTY, kErrDirNotEmpty},
    {EFBIG, kErrFileTooLarge},      {EIO, kErrIoDevice},
    {ELOOP, kErrCannotResolveName},
};

template <size_t N>
uint32_t lookup(const Mapping (&table)[N], int err, uint32_t fallback) {
    // A scan accepts rows with equal keys, such as EAGAIN and EWOULDBLOCK on Linux, which as case
    // labels of one switch would not compile.
    for (const Mapping& row : table) {
        if (row.from == err) {
            return row.to;
        }
    }
    return fallback;
}

}  // namespace

uint32_t socketErrorFromErrno(int err) {
    return err == 0 ? 0 : lookup(kSocketErrors, err, kErrSystemCallFailure);
}

uint32_t fileErrorFromErrno(int err, FileErrorContext context) {
    // Must come before the table search, whose EEXIST row would give 80 for a directory too. Other
    // errno values give the same number in both contexts.
    if (err == EEXIST && context == FileErrorContext::Directory) {
        return kErrAlreadyExists;
    }
    return err == 0 ? 0 : lookup(kFileErrors, err, kErrGeneralFailure);
}

uint32_t lookupErrorFromGai(int gaiError, int savedErrno) {
    switch (gaiError) {
        case 0:
            return 0;
        case EAI_NONAME:
            return kErrHostNotFound;
        case EAI_AGAIN:
            return kErrTryAgain;
        case EAI_FAIL:
            return kErrNoRecovery;
#ifdef EAI_NODATA
        // The guards are needed because not every system's netdb.h defines these two codes.
        case EAI_NODATA:
            return kErrNoData;
#endif
#ifdef EAI_ADDRFAMILY
        case EAI_ADDRFAMILY:
            return kErrNoData;  // the name exists but has no address of this family
#endif
        case EAI_FAMILY:
            return kErrFamilyNotSupported;
        case EAI_SOCKTYPE:
            return kErrSocketTypeNotSupported;
        case EAI_SERVICE:
            return kErrServiceNotFound;
        case EAI_MEMORY:
            // This is a Win32 number (8), so isSocketError is false for it, unlike for the other
            // failures listed in this switch.
            return kErrNotEnoughMemory;
        case EAI_BADFLAGS:
            return kErrInvalidArgument;
        case EAI_SYSTEM:
            // With ENETUNREACH saved, the result is 10051. A saved errno of 0 would translate to 0
            // and make a failed lookup look like success, so it becomes kErrNoRecovery instead.
            return savedErrno != 0 ? socketErrorFromErrno(savedErrno) : kErrNoRecovery;
        default:
            return kErrNoRecovery;
    }
}

}  // namespace platform
