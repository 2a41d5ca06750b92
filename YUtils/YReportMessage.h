#pragma once
// Reporting: hands report messages to the process's router, which offers them to every
// destination. Reports are made on the main thread only.

#include <cstdint>
#include <string_view>

#include "YUtils/YReportMessageParams.h"

// Sets the message's topic and routes the message itself. Without a router the message reaches
// no destination (only the debug hook hears of it).
void YReportMessage(int32_t topic, IReportMessageParams& message);
// YReportMessage, then Release of the message.
void YReportMessageAndRelease(int32_t topic, IReportMessageParams* message);
// Routes a clone with the topic and releases it; the caller's message is left untouched.
// Returns the clone's remaining reference count (0 unless a destination kept it, and 0 when no
// clone could be made).
int32_t YReportMessageCopy(int32_t topic, const IReportMessageParams& message);

// A message of the default module with the given strings as inserts, reported as a copy.
int32_t YReportMessageCode(int32_t topic, uint32_t code);
int32_t YReportMessageCode(int32_t topic, uint32_t code, const char* s1);
int32_t YReportMessageCode(int32_t topic, uint32_t code, const char* s1, const char* s2);
int32_t YReportMessageCode(int32_t topic, uint32_t code, const char* s1, const char* s2,
                           const char* s3);
int32_t YReportMessageCode(int32_t topic, uint32_t code, const char* s1, const char* s2,
                           const char* s3, const char* s4);

// The message for a socket error number: numbers below 10000 (and codes that are negative as
// signed values, such as result codes) keep their own value as the code; the common socket
// errors map to their 0xE104xxxx message; any other gives 0xE1040012 with the number, the source
// file's name and the line as inserts.
YReportMessageParams YMakeSocketErrorParams(uint32_t error, std::string_view sourcePath, int line);
// YMakeSocketErrorParams, then YReportMessageCopy.
int32_t YReportSocketError(int32_t topic, uint32_t error, std::string_view sourcePath, int line);

// Debug-text hook; what it is given is discarded.
void YDebugTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
