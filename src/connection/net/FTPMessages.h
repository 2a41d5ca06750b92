#pragma once
// The records in which the FTP engine hands lines to its owner: protocol log lines, received
// lines, and a finished reply.

#include <cstdint>
#include <string>

// Kinds of a protocol log line.
inline constexpr int32_t kMessageCommand = 2;
inline constexpr int32_t kMessageReply = 3;
inline constexpr int32_t kMessageStatus = 4;
inline constexpr int32_t kMessageWarning = 5;
inline constexpr int32_t kMessageError = 6;

// One log or reply line; the text is not owned and is valid during the call that hands it over.
struct MessageString {
    const char* text = nullptr;
    // Characters of text; -1 means up to its NUL.
    int32_t length = -1;
    int32_t kind = 0;
};

// The record of a line held in `text`, which must outlive the record. Owners may treat the text
// as a C string, so the line is kept in a std::string rather than a view.
inline MessageString MessageOf(const std::string& text, int32_t kind) {
    return MessageString{text.c_str(), static_cast<int32_t>(text.size()), kind};
}

// One line received on a channel, without its line end.
struct QualifiedString {
    std::string text;
    // The line was longer than the bound and lost its end.
    bool truncated = false;
};

// The lines of a finished reply; valid only during the callback that hands them over.
struct ReplyLines {
    const MessageString* lines = nullptr;
    int32_t count = 0;
};
