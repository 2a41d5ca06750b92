#pragma once
// Reply codes: reading a reply line's code and mapping a code to the program's result code.

#include <cstdint>
#include <string_view>

// True when the line begins with three decimal digits followed by a blank (the reply's last
// line; more is false) or "-" (more lines follow; more is true). code is their value.
bool ParseReplyCode(std::string_view line, int32_t& code, bool& more);

// 0 for 100 to 299; KMQ_E_FTP_REPLY(code) for 421, 425, 426, 500, 502, 503, 504, 530, 550 and
// 553; KMQ_E_FAILED for every other code.
uint32_t ReplyCodeToError(int32_t code);

// The code of a reply that refuses a step needing a 3xx to go on (REST, RNFR): as
// ReplyCodeToError, except that a code it maps to success is KMQ_E_FAILED, since the step did
// not happen.
uint32_t RefusalToError(int32_t code);
