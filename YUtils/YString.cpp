/*
 * Builds narrow strings from UTF-16, counted records and views, and adds formatting to the shared
 * string operations. Conversions measure first and then write into a buffer of that exact size.
 * Assignments build a plain temporary and share its buffer, which leaves the target's secure flag
 * in force.
 */
#include "YUtils/YString.h"

#include <optional>
#include <span>
#include <string>

#include "YUtils/YStringBaseImpl.h"
#include "YUtils/YStringConversion.h"
#include "YUtils/YUnicodeString.h"

// Matches the extern template declaration in the header: the shared members are compiled here
// once, and other users link to them.
template class YStringBase<YString, char>;

namespace {

// Converts UTF-16 straight into a new buffer of the given kind.
YStringData* NarrowBuffer(std::u16string_view text, bool secure) {
    // A null destination only counts. Empty text and text that cannot be converted both end in the
    // shared empty buffer.
    const int64_t n = YConvertToNarrow(text, kCodePageDefault, nullptr);
    if (n <= 0) {
        return YStringData::SharedEmpty(secure);
    }
    YStringData* buffer = YStringData::Allocate(n, secure);
    YConvertToNarrow(text, kCodePageDefault, buffer->data);
    buffer->SetChars(static_cast<int32_t>(n));
    return buffer;
}

// A length of -1 reads up to the terminator; null text or a lower length gives an empty view.
std::u16string_view WideView(const char16_t* text, int length) {
    if (text == nullptr || length < -1) {
        return {};
    }
    return length == -1 ? std::u16string_view(text) : std::u16string_view(text, length);
}

}  // namespace

YString::YString(const YUnicodeString& wide) {
    Adopt(NarrowBuffer(std::u16string_view(wide, wide.GetLength()), wide.IsSecure()));
}

YString::YString(const char16_t* text, int length, bool secure) : Base(secure) {
    Adopt(NarrowBuffer(WideView(text, length), secure));
}

YString::YString(const YCountedString& record, bool secure)
    : Base(record.buffer, record.buffer != nullptr ? record.length : 0, secure) {}

// The record counts bytes, so the length is halved: 6 bytes are 3 UTF-16 units.
YString::YString(const YUnicodeCountedString& record, bool secure)
    : YString(record.buffer, record.buffer != nullptr ? record.length / 2 : 0, secure) {}

// Without the cap a huge size could turn negative in the cast, and -1 would mean "up to the
// terminator".
YString::YString(std::string_view text, bool secure)
    : Base(text.data(), static_cast<int>(std::min<std::size_t>(text.size(), INT32_MAX)), secure) {}

YString& YString::operator=(const char16_t* text) {
    const YString plain(text, -1, false);
    AssignShared(plain);
    return *this;
}

YString& YString::operator=(std::string_view text) {
    // Copied before the old buffer is released, so text may be a view into this very string.
    const YString plain(text, false);
    AssignShared(plain);
    return *this;
}

// The code page decides the growth: U+00E9 adds two bytes with 65001 and one with 28591.
void YString::Append(const char16_t* text, int length, unsigned codePage) {
    const std::u16string_view source = WideView(text, length);
    const int64_t n = YConvertToNarrow(source, codePage, nullptr);
    if (n <= 0) {
        return;
    }
    YConvertToNarrow(source, codePage, AppendSpace(n));
}

int YString::Format(const char* format, std::initializer_list<platform::FormatArg> args) {
    const std::string_view pattern = format != nullptr ? format : "";
    const std::span<const platform::FormatArg> inserts(args.begin(), args.size());
    std::optional<std::string> text = platform::formatMessage(pattern, inserts, 0);
    if (!text) {
        // The inserts do not fit the arguments: the text with its markers as written.
        text = platform::formatIgnoringInserts(pattern, 0);
    }
    if (text->empty()) {
        return -1;
    }
    const YString plain(*text, false);
    AssignShared(plain);
    return GetLength();
}

// Lengths are capped at 65535, so a string of 70000 bytes is described only in part. The record
// holds no reference and is valid only while this buffer lives.
void YString::ToCountedString(YCountedString& record) const {
    const YStringData* header = Header();
    record.length = static_cast<uint16_t>(std::min<int32_t>(header->length, 0xFFFF));
    record.maximumLength = static_cast<uint16_t>(std::min<int32_t>(header->capacity, 0xFFFF));
    record.buffer = header->data;
}

// Compares by counted lengths, so the view needs no terminator.
bool operator==(const YString& a, std::string_view b) {
    return YStringData::Compare(a, a.GetLength(), b.data(), static_cast<int64_t>(b.size()),
                                false) == 0;
}
