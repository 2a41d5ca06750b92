#pragma once
// Message formatting with the insert syntax of message-table texts:
//   %1 .. %99        insert n; a printf-like format may follow between '!' ("%2!d!", "%1!08x!",
//                    "%3!hs!"); without one the insert is read as a string ("!s!"). A '*' width or
//                    precision takes the next insert(s) as numbers ("%1!*s!" reads %1 and %2).
//   %0               ends the output (no line break follows)
//   %n               hard line break (CR LF); %r a bare CR; %t a tab
//   %% %. %! %space  that character itself (any other character after '%' likewise)
// Line breaks written in the text itself are regular breaks: with a width of 0 they are kept;
// with any other width they become a space. A width of 1..254 then wraps the output at white
// space so that lines fit the width (a word longer than the width keeps its own line); 255
// (kMaxWidthNoWrap) adds no breaks at all. Hard breaks (%n, %r) always stay.

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// Width that drops the text's own line breaks and wraps nothing.
inline constexpr int kMaxWidthNoWrap = 255;

// One typed insert: a number (read by %n!d!, !u!, !x! ...) or a string (read by %n, %n!s!,
// !hs! ...). A number is kept as 64 bits; 32-bit formats read its low 32 bits, as an insert
// array slot is read. The string is owned.
class FormatArg {
  public:
    enum class Kind { Number = 0, String = 1 };

    template <std::signed_integral T>
    FormatArg(T value)  // NOLINT(google-explicit-constructor): inserts read as values
        : kind_(Kind::Number),
          number_(static_cast<std::uint64_t>(static_cast<std::int64_t>(value))) {}
    template <std::unsigned_integral T>
    FormatArg(T value)  // NOLINT(google-explicit-constructor)
        : kind_(Kind::Number), number_(static_cast<std::uint64_t>(value)) {}
    FormatArg(bool) = delete;
    FormatArg(std::string_view text) : kind_(Kind::String), text_(text) {}    // NOLINT
    FormatArg(const std::string& text) : kind_(Kind::String), text_(text) {}  // NOLINT
    // A null pointer reads as "(null)", as the C runtime prints it.
    FormatArg(const char* text)  // NOLINT
        : kind_(Kind::String), text_(text != nullptr ? text : "(null)") {}

    Kind kind() const { return kind_; }
    bool isNumber() const { return kind_ == Kind::Number; }
    std::uint64_t number() const { return number_; }
    const std::string& text() const { return text_; }

    bool operator==(const FormatArg&) const = default;

  private:
    Kind kind_;
    std::uint64_t number_ = 0;
    std::string text_;
};

// Formats the pattern with the inserts. nullopt when an insert is missing, when an insert's
// kind does not fit its format (a string format on a number, a number format on a string) or
// when a format between '!' is malformed: the platform's "invalid parameter" case.
std::optional<std::string> formatMessage(std::string_view pattern, std::span<const FormatArg> args,
                                         int maxWidth);

// The same without inserts: every insert marker is copied as written ("%1", "%2!d!"), while the
// escapes (%% %n %0 ...) and the width still apply.
std::string formatIgnoringInserts(std::string_view pattern, int maxWidth);

}  // namespace platform
