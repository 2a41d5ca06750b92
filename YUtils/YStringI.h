#pragma once
// YString behind the IString interface. The assigned value is secure when the caller asks for it
// or when the adapter's previous buffer was secure, so an adapter built secure stays secure.

#include "YUtils/IString.h"
#include "YUtils/YString.h"

class YUnicodeString;

class YStringI final : public IString, public YString {
  public:
    YStringI() = default;
    explicit YStringI(bool secure) : YString(secure) {}
    explicit YStringI(const YUnicodeString& wide) : YString(wide) {}
    YStringI(const char16_t* text, int length = -1, bool secure = false)
        : YString(text, length, secure) {}
    YStringI(const char* text, int length = -1, bool secure = false)
        : YString(text, length, secure) {}
    YStringI(const YCountedString& record, bool secure = false) : YString(record, secure) {}
    YStringI(const YUnicodeCountedString& record, bool secure = false) : YString(record, secure) {}
    YStringI(const YString& other) : YString(other) {}
    YStringI(const YStringI& other) = default;

    YStringI& operator=(const YStringI& other) = default;
    using YString::operator=;

    bool IsEmpty() const override { return YString::IsEmpty(); }
    void Assign(const char16_t* text, int length, bool secure) override;
    void Assign(const char* text, int length, bool secure) override;
};
