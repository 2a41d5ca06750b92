/*
 * Turns two separate kinds of error number into text. Windows and Winsock style codes are found by
 * binary search in a constant table, while errno values go to the C library. The two numberings
 * overlap but do not agree: on Linux errno 17 means that a file exists, while 17 in the table is
 * about moving a file to another disk drive, so a caller must know which kind it holds. The
 * endings differ too, as table texts close with a carriage return and line feed and errno texts do
 * not. Neither function changes shared state of its own.
 */
#include "platform/SystemErrorText.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace platform {
namespace {

// One row of the table. The view points at a string literal, which lives as long as the program,
// so the table can be built at compile time without allocating. Long sentences are split over
// several adjacent literals, which the language joins into one text, as in the row for 995; a
// space is needed at the end of each piece but the last.
struct SystemText {
    // The search key. Codes must also be unique: the sorted check accepts equal neighbours, so a
    // second row with the same code would compile but never be found, because the search stops at
    // the first.
    std::uint32_t code;
    // Each text ends in "\r\n", the way Windows' own message texts do. Code that puts it in the
    // middle of a line has to trim that ending first.
    std::string_view text;
};

// Sorted by code.
constexpr std::array kSystemTexts = std::to_array<SystemText>({
    {0, "The operation succeeded.\r\n"},
    {1, "The function is not valid.\r\n"},
    {2, "The file could not be found.\r\n"},
    {3, "The path could not be found.\r\n"},
    {4, "Too many files are open.\r\n"},
    {5, "Access is denied.\r\n"},
    {6, "The handle is not valid.\r\n"},
    {8, "Not enough memory is available to carry out this command.\r\n"},
    {14, "Not enough memory is available to complete this operation.\r\n"},
    {17, "The file cannot be moved to a different disk drive.\r\n"},
    {19, "The media is write-protected.\r\n"},
    {29, "The device cannot be written to.\r\n"},
    {30, "The device cannot be read from.\r\n"},
    {31, "A device attached to the system is not working.\r\n"},
    {32, "The file cannot be used because another process is using it.\r\n"},
    {33, "Another process has locked a part of the file.\r\n"},
    {38, "The end of the file has been reached.\r\n"},
    {50, "The request is not supported.\r\n"},
    {64, "The network name is no longer available.\r\n"},
    {80, "The file already exists.\r\n"},
    {87, "A parameter is not valid.\r\n"},
    {109, "The pipe has been closed.\r\n"},
    {112, "There is not enough space on the disk.\r\n"},
    {120, "This function is not supported on this system.\r\n"},
    {122, "The data area passed to a system call is too small.\r\n"},
    {123, "The file name, directory name or volume label syntax is not valid.\r\n"},
    {126, "The specified module could not be found.\r\n"},
    {127, "The specified procedure could not be found.\r\n"},
    {145, "The directory is not empty.\r\n"},
    {183, "A file that already exists cannot be created again.\r\n"},
    {206, "The file name or extension is too long.\r\n"},
    {223, "The file is larger than the size allowed.\r\n"},
    {234, "More data is available.\r\n"},
    {259, "No more data is available.\r\n"},
    {267, "The directory name is not valid.\r\n"},
    {317, "The message number could not be found in the message table.\r\n"},
    {995,
     "The I/O operation was aborted because a thread exited or an application asked for "
     "it.\r\n"},
    {997, "An overlapped I/O operation is in progress.\r\n"},
    {1117, "An I/O device error stopped the request.\r\n"},
    {1223, "The operation was cancelled by the user.\r\n"},
    {1460, "The operation returned because its time-out period expired.\r\n"},
    {1813, "The resource type could not be found in the image file.\r\n"},
    {1921, "The system cannot resolve the name of the file.\r\n"},
    {10004, "A blocking operation was interrupted by a call that cancelled it.\r\n"},
    {10009, "The file handle supplied is not valid.\r\n"},
    {10013, "An attempt was made to access a socket in a way its access permissions forbid.\r\n"},
    {10014, "The system found a bad pointer address among the arguments of a call.\r\n"},
    {10022, "An argument that is not valid was supplied.\r\n"},
    {10024, "Too many sockets are open.\r\n"},
    {10035, "A non-blocking socket operation could not be completed at once.\r\n"},
    {10036, "A blocking operation is currently executing.\r\n"},
    {10037,
     "An operation was tried on a non-blocking socket that already had an operation in "
     "progress.\r\n"},
    {10038, "An operation was tried on something that is not a socket.\r\n"},
    {10039, "A socket operation needed a destination address and none was given.\r\n"},
    {10040,
     "A datagram was larger than the internal message buffer or another network limit, or "
     "the buffer to receive it was smaller than the datagram.\r\n"},
    {10041,
     "The protocol given in the socket call does not support the semantics of the socket "
     "type.\r\n"},
    {10042,
     "An unknown, unsupported or invalid option or level was given in a socket option "
     "call.\r\n"},
    {10043,
     "The requested protocol is not configured on this system, or no implementation of it "
     "exists.\r\n"},
    {10044, "This address family does not support the requested socket type.\r\n"},
    {10045, "The operation is not supported for this type of object.\r\n"},
    {10046,
     "The protocol family is not configured on this system, or no implementation of it "
     "exists.\r\n"},
    {10047, "The address given is of a family that the requested protocol cannot use.\r\n"},
    {10048,
     "Each socket address (protocol, network address and port) is normally permitted only "
     "once.\r\n"},
    {10049, "The requested address is not valid in its context.\r\n"},
    {10050, "A socket operation met a network that is down.\r\n"},
    {10051, "A socket operation was tried towards a network that cannot be reached.\r\n"},
    {10052,
     "The connection was broken because keep-alive activity found a failure while the "
     "operation was in progress.\r\n"},
    {10053, "Software on this computer aborted an established connection.\r\n"},
    {10054, "The remote host forcibly closed an existing connection.\r\n"},
    {10055,
     "A socket operation could not be carried out because the system lacked buffer space "
     "or a queue was full.\r\n"},
    {10056, "A connect request was made on a socket that is already connected.\r\n"},
    {10057,
     "A request to send or receive data was refused because the socket is not connected "
     "and no address was given.\r\n"},
    {10058,
     "A request to send or receive data was refused because the socket had already been "
     "shut down in that direction.\r\n"},
    {10059, "There are too many references to a kernel object.\r\n"},
    {10060,
     "The connection attempt failed because the other side did not answer in time, or an "
     "established connection failed because the remote host stopped answering.\r\n"},
    {10061, "No connection could be made because the target computer actively refused it.\r\n"},
    {10062, "A name could not be translated.\r\n"},
    {10063, "A name or a name component was too long.\r\n"},
    {10064, "A socket operation failed because the destination host was down.\r\n"},
    {10065, "A socket operation was tried towards a host that cannot be reached.\r\n"},
    {10066, "A directory cannot be removed while it is not empty.\r\n"},
    {10067,
     "The sockets implementation has reached its limit of applications using it at the "
     "same time.\r\n"},
    {10068, "The quota has been exceeded.\r\n"},
    {10069, "The disk quota has been exceeded.\r\n"},
    {10070, "The file handle reference is no longer available.\r\n"},
    {10071, "The item is not available locally.\r\n"},
    {10091, "The network subsystem is not yet ready for network communication.\r\n"},
    {10092, "The requested version of the sockets interface is not supported.\r\n"},
    {10093, "The sockets interface has not been initialised successfully.\r\n"},
    {10101, "The remote side has begun a graceful shutdown.\r\n"},
    {10107, "A system call that should never fail has failed.\r\n"},
    {10109, "The requested service type was not found.\r\n"},
    {11001, "No such host is known.\r\n"},
    {11002,
     "This is usually a temporary error during host name resolution: the local server did "
     "not receive an answer from an authoritative server.\r\n"},
    {11003, "A non-recoverable error occurred during a database lookup.\r\n"},
    {11004, "The requested name is valid, but no data of the requested type was found.\r\n"},
});

// Stops the build when a row is added out of order. The binary search relies on this order, and
// without the check a misplaced row could hide itself or its neighbours at run time with no other
// sign. The empty braces select the default less-than, and the projection compares codes alone, so
// SystemText needs no comparison operator.
static_assert(std::ranges::is_sorted(kSystemTexts, {}, &SystemText::code));

}  // namespace

// Uses the reentrant call rather than strerror(), whose result may be overwritten by a later call.
// Numbers the C library does not know still give a text, so the result is not a test for a valid
// errno.
std::string errnoText(int err) {
    // Lives only for this call, so the returned std::string must copy the text before it goes. A
    // message too long for it is cut short but still ends in a NUL.
    char buffer[128];
    // The GNU form: the result may or may not be the buffer.
    return strerror_r(err, buffer, sizeof buffer);
}

// An unlisted code gives nullopt rather than a general text, which leaves the fallback to the
// caller. Zero is listed and has a text of its own, so it is not the same as unknown. The returned
// view stays valid for the whole run and may be kept without copying.
std::optional<std::string_view> systemErrorText(std::uint32_t code) {
    // Finds the first row whose code is not below the one asked for, which need not be a match: 87
    // lands on its own row, 7 lands on the row for 8, and 11005 runs past the last row, 11004.
    const auto it = std::ranges::lower_bound(kSystemTexts, code, {}, &SystemText::code);
    // The end test has to come first, since the end iterator must not be dereferenced. The second
    // test turns away a near miss such as 7 landing on 8.
    if (it == kSystemTexts.end() || it->code != code) {
        return std::nullopt;
    }
    return it->text;
}

}  // namespace platform
