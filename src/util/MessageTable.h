#pragma once
// The program's message table: the texts of the codes of facilities 0x104 and 0x105, and of the
// status codes, so that no code a run can end with is shown without words. Each text ends with
// CR LF; inserts are in the message-formatting syntax (%1, %2!d!, %%).

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

struct MessageTableEntry {
    uint32_t code;
    const char* symbol;
    const char* text;
};

// Every row, sorted by code.
std::span<const MessageTableEntry> MessageTableEntries();

// The text of a code; nullopt when the table holds none.
std::optional<std::string_view> LookupMessageText(uint32_t code);

// Makes the table the program module's table for the platform's message formatting. Idempotent.
void RegisterMessageTable();
