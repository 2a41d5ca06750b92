#pragma once
// The wide twin of YString: UTF-16 in the same kind of buffer. The header's capacity and length
// count bytes; GetLength counts UTF-16 units. Shared operations: YStringBase.h.

#include <initializer_list>
#include <string_view>

#include "YUtils/YString.h"
#include "YUtils/YStringBase.h"
#include "platform/MessageFormat.h"

class YUnicodeString : public YStringBase<YUnicodeString, char16_t> {
    using Base = YStringBase<YUnicodeString, char16_t>;

  public:
    YUnicodeString() = default;
    explicit YUnicodeString(bool secure) : Base(secure) {}
    YUnicodeString(const YUnicodeString& other) = default;
    // Converted from UTF-8, keeping the source's secure flag.
    explicit YUnicodeString(const YString& narrow);
    YUnicodeString(const char* text, int length = -1, bool secure = false);
    YUnicodeString(const char16_t* text, int length = -1, bool secure = false)
        : Base(text, length, secure) {}
    YUnicodeString(const YUnicodeCountedString& record, bool secure = false);
    YUnicodeString(const YCountedString& record, bool secure = false);
    // UTF-8 text, converted.
    YUnicodeString(std::string_view text, bool secure = false);

    YUnicodeString& operator=(const YUnicodeString& other) = default;
    using Base::operator=;
    YUnicodeString& operator=(const char* text);
    YUnicodeString& operator=(std::string_view text);

    using Base::Append;
    // Appends narrow text read in the given code page (0 and 65001: UTF-8; 1252; 28591). An
    // unknown code page appends nothing.
    void Append(const char* text, int length, unsigned codePage);

    // As YString::Format; string inserts are UTF-8.
    int Format(const char16_t* format, std::initializer_list<platform::FormatArg> args = {});

    void ToCountedString(YUnicodeCountedString& record) const;

    // The UTF-8 text converted first.
    friend bool operator==(const YUnicodeString& a, std::string_view b);
};

extern template class YStringBase<YUnicodeString, char16_t>;
