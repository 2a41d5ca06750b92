#pragma once
// The form of every operation log line: the local date and time, the operation's number in five
// digits, then the record's text.

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

struct MessageString;

// "2026-12-17 10:54:03, 00001" for the local time `now`.
std::string FormatLogPrefix(uint32_t number, std::time_t now);
std::string FormatLogPrefix(uint32_t number);

// Shows each of `secrets` (empty ones are none) in `text` as "****"; a secret that holds a shorter
// one is masked whole.
void MaskSecrets(std::string& text, const std::vector<std::string>& secrets);

// One line "<prefix>: <text>" per record, joined with "\n" and no line break after the last.
// A record's length of -1 (or below) takes its text up to the NUL; a null text is an empty line.
// Each of `secrets` (the session's password, account...) in a record's text, which a server may
// have echoed, is shown as "****"; empty ones are none.
std::string FormatLogLines(const MessageString* records, int32_t count, uint32_t number,
                           std::time_t now, const std::vector<std::string>& secrets = {});
std::string FormatLogLines(const MessageString* records, int32_t count, uint32_t number,
                           const std::vector<std::string>& secrets = {});
