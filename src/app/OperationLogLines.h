#pragma once
// The form of every operation log line: the local date and time, the operation's number in five
// digits, then the record's text.

#include <cstdint>
#include <ctime>
#include <string>

#include "src/util/SecretList.h"

struct MessageString;

// "2026-12-17 10:54:03, 00001" for the local time `now`.
std::string FormatLogPrefix(uint32_t number, std::time_t now);
std::string FormatLogPrefix(uint32_t number);

// One line "<prefix>: <text>" per record, joined with "\n" and no line break after the last.
// A record's length of -1 (or below) takes its text up to the NUL; a null text is an empty line.
// Control characters in a record's text, line breaks included (TAB excepted), are shown as
// "\xNN", so that each record stays one line.
// Each of `secrets` (the session's password, account...) that stands as a word of a reply line,
// which a server may have echoed, is shown as "****" (SecretList::Mask); empty ones are none.
// Other records are the run's own: commands (whose PASS and ACCT the engine masks) and statuses,
// which hold names.
std::string FormatLogLines(const MessageString* records, int32_t count, uint32_t number,
                           std::time_t now, const SecretList& secrets = SecretList());
std::string FormatLogLines(const MessageString* records, int32_t count, uint32_t number,
                           const SecretList& secrets = SecretList());
