/*
 * Adds to the shared string operations what the wide string needs for narrow text: conversion,
 * formatting and counted records. Constructors from narrow text measure it, convert it into a
 * fresh buffer and hand that to Adopt. Assignments and Format finish a temporary string first and
 * pass it to AssignShared.
 */
#include "YUtils/YUnicodeString.h"

#include <optional>
#include <span>
#include <string>

#include "YUtils/YStringBaseImpl.h"
#include "YUtils/YStringConversion.h"

template class YStringBase<YUnicodeString, char16_t>;

namespace {

// Converts narrow text in the given code page straight into a new buffer of the given kind.
YUnicodeStringData* WideBuffer(std::string_view text, bool secure) {
    // The call without an output only measures; the second one below writes. The count is in
    // UTF-16 units, and a count of 0 or less leads to the shared empty buffer instead of an
    // allocation.
    const int64_t n = YConvertToWide(text, kCodePageDefault, nullptr);
    if (n <= 0) {
        return YUnicodeStringData::SharedEmpty(secure);
    }
    YUnicodeStringData* buffer = YUnicodeStringData::Allocate(n, secure);
    YConvertToWide(text, kCodePageDefault, buffer->data);
    buffer->SetChars(static_cast<int32_t>(n));
    return buffer;
}

std::string_view NarrowView(const char* text, int length) {
    // Null must be caught before the view is built, since a string_view cannot be made from a null
    // pointer. A length of -1 means the text ends at its terminator; anything lower gives an empty
    // view.
    if (text == nullptr || length < -1) {
        return {};
    }
    return length == -1 ? std::string_view(text) : std::string_view(text, length);
}

}  // namespace

YUnicodeString::YUnicodeString(const YString& narrow) {
    Adopt(WideBuffer(std::string_view(narrow, narrow.GetLength()), narrow.IsSecure()));
}

YUnicodeString::YUnicodeString(const char* text, int length, bool secure) : Base(secure) {
    Adopt(WideBuffer(NarrowView(text, length), secure));
}

// The record counts bytes while the base takes units, so a length of 10 becomes 5. With a null
// buffer the record's length is disregarded.
YUnicodeString::YUnicodeString(const YUnicodeCountedString& record, bool secure)
    : Base(record.buffer, record.buffer != nullptr ? record.length / 2 : 0, secure) {}

YUnicodeString::YUnicodeString(const YCountedString& record, bool secure)
    : YUnicodeString(record.buffer, record.buffer != nullptr ? record.length : 0, secure) {}

YUnicodeString::YUnicodeString(std::string_view text, bool secure) : Base(secure) {
    Adopt(WideBuffer(text, secure));
}

YUnicodeString& YUnicodeString::operator=(const char* text) {
    const YUnicodeString plain(text, -1, false);
    AssignShared(plain);
    return *this;
}

YUnicodeString& YUnicodeString::operator=(std::string_view text) {
    const YUnicodeString plain(text, false);
    AssignShared(plain);
    return *this;
}

void YUnicodeString::Append(const char* text, int length, unsigned codePage) {
    const std::string_view source = NarrowView(text, length);
    const int64_t n = YConvertToWide(source, codePage, nullptr);
    if (n <= 0) {
        return;
    }
    // The measuring call has to come first, because AppendSpace needs the number of units to make
    // room for.
    YConvertToWide(source, codePage, AppendSpace(n));
}

int YUnicodeString::Format(const char16_t* format,
                           std::initializer_list<platform::FormatArg> args) {
    // Formatting runs on narrow text: the pattern is converted from UTF-16, filled in, and the
    // result converted back. An empty result returns -1 and leaves this string as it was;
    // otherwise the return value counts UTF-16 units, not the bytes of the intermediate text.
    const YString pattern(format, -1, false);
    const std::string_view patternText(pattern, pattern.GetLength());
    const std::span<const platform::FormatArg> inserts(args.begin(), args.size());
    std::optional<std::string> text = platform::formatMessage(patternText, inserts, 0);
    if (!text) {
        // The inserts do not fit the arguments: the text with its markers as written.
        text = platform::formatIgnoringInserts(patternText, 0);
    }
    if (text->empty()) {
        return -1;
    }
    const YUnicodeString plain(*text, false);
    AssignShared(plain);
    return GetLength();
}

void YUnicodeString::ToCountedString(YUnicodeCountedString& record) const {
    const YUnicodeStringData* header = Header();
    // The record's fields hold 16 bits, so larger byte counts are capped at 65535; a plain cast
    // would turn 65536 into 0. The record points into this string's own buffer and is valid only
    // as long as that buffer is.
    record.length = static_cast<uint16_t>(std::min<int32_t>(header->length, 0xFFFF));
    record.maximumLength = static_cast<uint16_t>(std::min<int32_t>(header->capacity, 0xFFFF));
    record.buffer = header->data;
}

bool operator==(const YUnicodeString& a, std::string_view b) {
    const YUnicodeString other(b, false);
    return a == other;
}
