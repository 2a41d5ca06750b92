#pragma once
// The one table from errno (and getaddrinfo) codes to the Winsock and Win32 error numbers that the
// rest of the program reports and compares against.

#include <cstdint>

namespace platform {

// Winsock numbers.
inline constexpr uint32_t kErrInterrupted = 10004;
inline constexpr uint32_t kErrBadSocket = 10009;
inline constexpr uint32_t kErrSocketAccess = 10013;
inline constexpr uint32_t kErrBadAddress = 10014;
inline constexpr uint32_t kErrInvalidArgument = 10022;
inline constexpr uint32_t kErrTooManySockets = 10024;
inline constexpr uint32_t kErrWouldBlock = 10035;
// The same number as the answer of a request whose completion a callback reports later (the
// engine's, a connection's and an operation's "pending").
inline constexpr uint32_t kWouldBlock = kErrWouldBlock;
// An operation is already under way (a send refused until the last one finished).
inline constexpr uint32_t kErrInProgress = 10036;
inline constexpr uint32_t kErrAlreadyInProgress = 10037;
inline constexpr uint32_t kErrNotSocket = 10038;
inline constexpr uint32_t kErrDestinationRequired = 10039;
inline constexpr uint32_t kErrMessageTooLong = 10040;
inline constexpr uint32_t kErrWrongProtocolType = 10041;
inline constexpr uint32_t kErrBadProtocolOption = 10042;
inline constexpr uint32_t kErrProtocolNotSupported = 10043;
inline constexpr uint32_t kErrSocketTypeNotSupported = 10044;
inline constexpr uint32_t kErrOperationNotSupported = 10045;
inline constexpr uint32_t kErrFamilyNotSupported = 10047;
inline constexpr uint32_t kErrAddressInUse = 10048;
inline constexpr uint32_t kErrAddressNotAvailable = 10049;
inline constexpr uint32_t kErrNetworkDown = 10050;
inline constexpr uint32_t kErrNetworkUnreachable = 10051;
inline constexpr uint32_t kErrNetworkReset = 10052;
inline constexpr uint32_t kErrConnectionAborted = 10053;
inline constexpr uint32_t kErrConnectionReset = 10054;
inline constexpr uint32_t kErrNoBufferSpace = 10055;
inline constexpr uint32_t kErrAlreadyConnected = 10056;
inline constexpr uint32_t kErrNotConnected = 10057;
inline constexpr uint32_t kErrSocketShutDown = 10058;
inline constexpr uint32_t kErrTimedOut = 10060;
inline constexpr uint32_t kErrConnectionRefused = 10061;
inline constexpr uint32_t kErrHostDown = 10064;
inline constexpr uint32_t kErrHostUnreachable = 10065;
inline constexpr uint32_t kErrSystemCallFailure = 10107;  // for errno values with no counterpart
inline constexpr uint32_t kErrServiceNotFound = 10109;
inline constexpr uint32_t kErrHostNotFound = 11001;
inline constexpr uint32_t kErrTryAgain = 11002;
inline constexpr uint32_t kErrNoRecovery = 11003;
inline constexpr uint32_t kErrNoData = 11004;

// Whether a number is a Winsock one: what a socket call itself failed with, not a file's error
// nor a result of the program's own.
inline constexpr bool isSocketError(uint32_t code) {
    return code >= 10000 && code < 12000;
}

// Win32 numbers.
inline constexpr uint32_t kErrFileNotFound = 2;
inline constexpr uint32_t kErrPathNotFound = 3;
inline constexpr uint32_t kErrTooManyOpenFiles = 4;
inline constexpr uint32_t kErrAccessDenied = 5;
inline constexpr uint32_t kErrInvalidHandle = 6;
inline constexpr uint32_t kErrNotEnoughMemory = 8;
inline constexpr uint32_t kErrNotSameDevice = 17;
inline constexpr uint32_t kErrWriteProtect = 19;
inline constexpr uint32_t kErrGeneralFailure = 31;  // for errno values with no counterpart
inline constexpr uint32_t kErrSharingViolation = 32;
inline constexpr uint32_t kErrLockViolation = 33;
inline constexpr uint32_t kErrFileExists = 80;
inline constexpr uint32_t kErrNetworkNameDeleted = 64;  // the connection was dropped
inline constexpr uint32_t kErrInvalidParameter = 87;
inline constexpr uint32_t kErrDiskFull = 112;
inline constexpr uint32_t kErrDirNotEmpty = 145;
inline constexpr uint32_t kErrAlreadyExists = 183;
inline constexpr uint32_t kErrFilenameTooLong = 206;
inline constexpr uint32_t kErrFileTooLarge = 223;
inline constexpr uint32_t kErrOperationAborted = 995;
inline constexpr uint32_t kErrIoPending = 997;
inline constexpr uint32_t kErrIoDevice = 1117;
inline constexpr uint32_t kErrCannotResolveName = 1921;

// What the failed file call was making: EEXIST reads "file exists" (80) for files and "already
// exists" (183) for directories.
enum class FileErrorContext { File, Directory };

// 0 for 0; kErrSystemCallFailure for errno values with no Winsock counterpart.
uint32_t socketErrorFromErrno(int err);
// 0 for 0; kErrGeneralFailure for errno values with no Win32 counterpart.
uint32_t fileErrorFromErrno(int err, FileErrorContext context = FileErrorContext::File);
// A getaddrinfo result; for EAI_SYSTEM the errno saved right after the call decides.
// 0 for 0; kErrNoRecovery for unknown codes.
uint32_t lookupErrorFromGai(int gaiError, int savedErrno = 0);

}  // namespace platform
