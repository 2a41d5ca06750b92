#pragma once
// The utility library's narrow string: UTF-8 bytes in a reference-counted, copy-on-write buffer
// that can be marked secure (wiped before it is freed). Shared operations: YStringBase.h.

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "YUtils/YStringBase.h"
#include "platform/MessageFormat.h"

class YUnicodeString;

// Counted-string records: lengths in bytes, the pointer not owned and not necessarily
// terminated.
struct YCountedString {
    uint16_t length;
    uint16_t maximumLength;
    char* buffer;
};

struct YUnicodeCountedString {
    uint16_t length;
    uint16_t maximumLength;
    char16_t* buffer;
};

class YString : public YStringBase<YString, char> {
    using Base = YStringBase<YString, char>;

  public:
    YString() = default;
    explicit YString(bool secure) : Base(secure) {}
    YString(const YString& other) = default;
    // Converted from UTF-16, keeping the source's secure flag.
    explicit YString(const YUnicodeString& wide);
    YString(const char16_t* text, int length = -1, bool secure = false);
    YString(const char* text, int length = -1, bool secure = false) : Base(text, length, secure) {}
    YString(const YCountedString& record, bool secure = false);
    YString(const YUnicodeCountedString& record, bool secure = false);
    YString(std::string_view text, bool secure = false);

    YString& operator=(const YString& other) = default;
    using Base::operator=;
    YString& operator=(const char16_t* text);
    YString& operator=(std::string_view text);

    using Base::Append;
    // Appends UTF-16 text converted to the given code page (0 and 65001: UTF-8; 1252; 28591).
    // An unknown code page appends nothing.
    void Append(const char16_t* text, int length, unsigned codePage);

    // Message-formatter inserts ("%1", "%2!d!", "%1!hu!", "%%"). Inserts that do not match the
    // arguments leave their markers in the text. Returns the length, or -1 (string unchanged)
    // when the result would be empty.
    int Format(const char* format, std::initializer_list<platform::FormatArg> args = {});

    // Points the record at this string's own characters; nothing is copied.
    void ToCountedString(YCountedString& record) const;

    friend bool operator==(const YString& a, std::string_view b);
};

extern template class YStringBase<YString, char>;
