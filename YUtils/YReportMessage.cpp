/*
 * Builds report messages from codes, strings and socket errors and hands them to the router. The
 * overloads that take a code build a message and pass it on as a copy, as the socket error report
 * does; in the end all of them reach YReportMessage, which sets the topic and routes. Without a
 * router the message goes no further.
 */
#include "YUtils/YReportMessage.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "YUtils/YReportMessageRouter.h"

namespace {

// Pairs a socket error number with the message code reported in its place.
struct SocketErrorCode {
    uint32_t error;
    uint32_t code;
};

// Socket error numbers with a message of their own in the program's table.
constexpr auto kSocketErrorCodes = std::to_array<SocketErrorCode>({
    {10022, 0xE1040001},  // invalid parameter
    {10044, 0xE1040011},  // socket type
    {10047, 0xE1040007},  // address family
    {10048, 0xE1040010},  // address in use
    {10049, 0xE104000C},  // address not available
    {10050, 0xE1040031},  // network down
    {10051, 0xE1040009},  // network unreachable
    {10053, 0xE104000A},  // connection aborted
    {10054, 0xE1040008},  // connection reset
    {10055, 0xE1040032},  // no buffers
    {10057, 0xE1040004},  // not connected
    {10060, 0xE1040002},  // timed out
    {10061, 0xE104000B},  // refused
    {10065, 0xE1040005},  // host unreachable
    {10101, 0xE1040006},  // shutdown in progress
    {11001, 0xE1040003},  // host not found
    {11002, 0xE104000D},  // lookup: try again
    {11003, 0xE104000E},  // lookup: no recovery
    {11004, 0xE104000F},  // lookup: no data
});

// Stands in for socket errors the table does not list; its message carries the number, file name
// and line as inserts.
constexpr uint32_t kUnexpectedSocketError = 0xE1040012;

// The file name of a source path: the text after its last separator.
std::string_view FileName(std::string_view path) {
    // Both kinds of slash count, so "src/net\a.cpp" gives "a.cpp". A path without a separator is
    // returned whole.
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

int32_t ReportCode(int32_t topic, uint32_t code, std::initializer_list<const char*> inserts) {
    YReportMessageParams message(code, YDefaultMessageModule());
    for (const char* insert : inserts) {
        // A null insert becomes an empty string instead of being skipped, so the inserts after it
        // keep their positions.
        message.AddString(insert != nullptr ? std::string_view(insert) : std::string_view());
    }
    return YReportMessageCopy(topic, message);
}

}  // namespace

void YDebugTrace(const char* /*format*/, ...) {}

void YReportMessage(int32_t topic, IReportMessageParams& message) {
    // The topic is written into the caller's own message, which is why callers with a const
    // message go through a copy.
    message.SetTopic(topic);
    if (YReportMessageRouter* router = GetReportMessageRouter()) {
        router->Route(message);
        return;
    }
    YDebugTrace("YReportMessage: no router exists, error code: %d\n",
                static_cast<int>(message.GetCode()));
}

// Takes over the caller's reference and releases it after routing, so the caller must not use the
// message afterwards unless it holds another.
void YReportMessageAndRelease(int32_t topic, IReportMessageParams* message) {
    if (message == nullptr) {
        return;
    }
    YReportMessage(topic, *message);
    message->Release();
}

// Routes a clone, so the original keeps its topic. The result is what the clone's Release returns,
// or 0 when no clone could be made.
int32_t YReportMessageCopy(int32_t topic, const IReportMessageParams& message) {
    IReportMessageParams* clone = YCloneReportMessageParams(message);
    if (clone == nullptr) {
        YDebugTrace("YReportMessageCopy: no memory for the copy, error code: %d\n",
                    static_cast<int>(message.GetCode()));
        return 0;
    }
    YReportMessage(topic, *clone);
    return clone->Release();
}

int32_t YReportMessageCode(int32_t topic, uint32_t code) {
    return ReportCode(topic, code, {});
}

int32_t YReportMessageCode(int32_t topic, uint32_t code, const char* s1) {
    return ReportCode(topic, code, {s1});
}

int32_t YReportMessageCode(int32_t topic, uint32_t code, const char* s1, const char* s2) {
    return ReportCode(topic, code, {s1, s2});
}

int32_t YReportMessageCode(int32_t topic, uint32_t code, const char* s1, const char* s2,
                           const char* s3) {
    return ReportCode(topic, code, {s1, s2, s3});
}

int32_t YReportMessageCode(int32_t topic, uint32_t code, const char* s1, const char* s2,
                           const char* s3, const char* s4) {
    return ReportCode(topic, code, {s1, s2, s3, s4});
}

// Picks one of three forms. A value with the top bit set, such as 0xE1040001, or one below 10000
// is used as the code itself. A listed number is translated, as 10061 to 0xE104000B. Another one,
// such as 10013, gives 0xE1040012 with the details added.
YReportMessageParams YMakeSocketErrorParams(uint32_t error, std::string_view sourcePath, int line) {
    if (static_cast<int32_t>(error) < 0 || error < 10000) {
        return YReportMessageParams(error, YDefaultMessageModule());
    }
    const auto it = std::ranges::find(kSocketErrorCodes, error, &SocketErrorCode::error);
    if (it != kSocketErrorCodes.end()) {
        return YReportMessageParams(it->code, YDefaultMessageModule());
    }
    YReportMessageParams message(kUnexpectedSocketError, YDefaultMessageModule());
    // The order of the inserts matters, as they are told apart by position: error number, file
    // name, line.
    message.AddNumber(error);
    message.AddString(FileName(sourcePath));
    message.AddNumber(static_cast<uint32_t>(line));
    return message;
}

int32_t YReportSocketError(int32_t topic, uint32_t error, std::string_view sourcePath, int line) {
    // The temporary message lives until the call returns, which is long enough because the callee
    // routes its own clone.
    return YReportMessageCopy(topic, YMakeSocketErrorParams(error, sourcePath, line));
}
