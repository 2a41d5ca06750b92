/*
 * Lets code that knows only IString test and fill a wide string. Construction is forwarded to
 * YUnicodeString, which also converts narrow input.
 */
#pragma once
// YUnicodeString behind the IString interface; the same secure rule as YStringI.

#include "YUtils/IString.h"
#include "YUtils/YUnicodeString.h"

class YUnicodeStringI final : public IString, public YUnicodeString {
  public:
    YUnicodeStringI() = default;
    explicit YUnicodeStringI(bool secure) : YUnicodeString(secure) {}
    explicit YUnicodeStringI(const YString& narrow) : YUnicodeString(narrow) {}
    YUnicodeStringI(const char16_t* text, int length = -1, bool secure = false)
        : YUnicodeString(text, length, secure) {}
    YUnicodeStringI(const char* text, int length = -1, bool secure = false)
        : YUnicodeString(text, length, secure) {}
    YUnicodeStringI(const YUnicodeCountedString& record, bool secure = false)
        : YUnicodeString(record, secure) {}
    YUnicodeStringI(const YCountedString& record, bool secure = false)
        : YUnicodeString(record, secure) {}
    // Not explicit, so a YUnicodeString can be passed where this adapter is expected; a YString
    // has to be converted by name.
    YUnicodeStringI(const YUnicodeString& other) : YUnicodeString(other) {}
    YUnicodeStringI(const YUnicodeStringI& other) = default;

    // Declaring an assignment here hides those of the base class, which is why they are brought
    // back below.
    YUnicodeStringI& operator=(const YUnicodeStringI& other) = default;
    using YUnicodeString::operator=;

    // The base is named in the call because a bare IsEmpty() would call this override again
    // without end.
    bool IsEmpty() const override { return YUnicodeString::IsEmpty(); }
    void Assign(const char16_t* text, int length, bool secure) override;
    void Assign(const char* text, int length, bool secure) override;
};
