#pragma once
// A single heap-allocated C string that stays null while empty, used where commands are built and
// replies taken apart, and the character classes the listing parsers share with it.

#include <cstdint>
#include <memory>

class String {
  public:
    String() = default;
    // A copy of the text; null for a null or empty text.
    explicit String(const char* text);
    // Up to count characters of the text (fewer when it ends first); null when count is not above
    // 0, the text is null or nothing was copied.
    String(const char* text, int32_t count);
    String(String&&) noexcept = default;
    String& operator=(String&&) noexcept = default;
    String(const String&) = delete;
    String& operator=(const String&) = delete;
    ~String() = default;

    // The text, or null when it is empty or was never set.
    const char* GetString() const { return text_.get(); }

    // Replaces the text; a null or empty text leaves the buffer null and returns null. Otherwise
    // returns the new buffer, or null when memory runs out (the buffer is then null).
    const char* Set(const char* text);
    // Appends a non-null, non-empty text (Set when the buffer is null). Returns the buffer, or null
    // when memory runs out; the old text then stays.
    const char* Append(const char* text);
    // strlen of the text, or -1 when the buffer is null.
    int32_t GetLength() const;
    // Removes leading and trailing white space; returns the new length, -1 for a null buffer, -2
    // when memory runs out (text unchanged). White space only becomes the empty (non-null) text.
    int32_t Trim();
    // Replaces every `from` by `to` in place; returns how many, or -1 for a null buffer.
    int32_t Replace(char from, char to);

  private:
    std::unique_ptr<char[]> text_;
};

// isspace and isdigit of the C locale, applied to the low byte of c.
bool IsSpace(int c);
bool IsDigit(int c);
