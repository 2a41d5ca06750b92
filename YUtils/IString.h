#pragma once
// Lets a callee fill a string that the caller owns without knowing whether it is a YString or a
// YUnicodeString. A length of -1 means up to the terminator. Not owned through this interface,
// hence no public destructor.

class IString {
  public:
    virtual bool IsEmpty() const = 0;
    virtual void Assign(const char16_t* text, int length, bool secure) = 0;
    virtual void Assign(const char* text, int length, bool secure) = 0;

  protected:
    IString() = default;
    IString(const IString&) = default;
    IString& operator=(const IString&) = default;
    ~IString() = default;
};
