/*
 * Implements an owned C string whose null buffer stands for "no text". Methods that need more or
 * less room build a new buffer first and swap it in once it is complete, except Set, which drops
 * the old text at once. Allocation failures are reported through return values and not as
 * exceptions.
 */
#include "src/util/HeapString.h"

#include <cstring>
#include <limits>
#include <new>

namespace {

// A NUL-terminated copy of length bytes of text, or null when memory runs out.
std::unique_ptr<char[]> CopyText(const char* text, size_t length) {
    // The nothrow form gives null on failure, which callers test for; one extra byte holds the
    // NUL.
    std::unique_ptr<char[]> copy(new (std::nothrow) char[length + 1]);
    if (copy) {
        std::memcpy(copy.get(), text, length);
        copy[length] = '\0';
    }
    return copy;
}

}  // namespace

bool IsSpace(int c) {
    // Only the low byte counts, so a negative char is treated like its unsigned value.
    const unsigned char byte = static_cast<unsigned char>(c);
    // The range from tab to carriage return is 9 to 13: tab, line feed, vertical tab, form feed
    // and carriage return.
    return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

bool IsDigit(int c) {
    const unsigned char byte = static_cast<unsigned char>(c);
    return byte >= '0' && byte <= '9';
}

String::String(const char* text) {
    Set(text);
}

String::String(const char* text, int32_t count) {
    if (text == nullptr || count <= 0) {
        return;
    }
    // strnlen reads at most count bytes, so the source needs no NUL within them.
    const size_t length = strnlen(text, static_cast<size_t>(count));
    if (length > 0) {
        text_ = CopyText(text, length);
    }
}

const char* String::Set(const char* text) {
    // The old buffer is freed before text is read, so text must not point into this string.
    text_.reset();
    if (text == nullptr || *text == '\0') {
        return nullptr;
    }
    text_ = CopyText(text, std::strlen(text));
    return text_.get();
}

const char* String::Append(const char* text) {
    if (!text_) {
        return Set(text);
    }
    if (text == nullptr || *text == '\0') {
        return text_.get();
    }
    const size_t oldLength = std::strlen(text_.get());
    const size_t addLength = std::strlen(text);
    // Checks that both lengths plus the NUL fit in size_t; written as a subtraction so that the
    // test itself cannot overflow.
    if (addLength > std::numeric_limits<size_t>::max() - oldLength - 1) {
        return nullptr;
    }
    std::unique_ptr<char[]> joined(new (std::nothrow) char[oldLength + addLength + 1]);
    if (!joined) {
        return nullptr;
    }
    std::memcpy(joined.get(), text_.get(), oldLength);
    // The extra byte copies the NUL of the added text, which ends the joined one.
    std::memcpy(joined.get() + oldLength, text, addLength + 1);
    // The old buffer lives until here, so a failure above keeps it, and text may point into it.
    text_ = std::move(joined);
    return text_.get();
}

int32_t String::GetLength() const {
    if (!text_) {
        return -1;
    }
    const size_t length = std::strlen(text_.get());
    // Lengths above the int32_t range are reported as its maximum, never as a negative number.
    return length > static_cast<size_t>(std::numeric_limits<int32_t>::max())
               ? std::numeric_limits<int32_t>::max()
               : static_cast<int32_t>(length);
}

int32_t String::Trim() {
    if (!text_) {
        return -1;
    }
    const char* text = text_.get();
    size_t end = std::strlen(text);
    if (end == 0) {
        return 0;
    }
    size_t begin = 0;
    while (begin < end && IsSpace(text[begin])) {
        ++begin;
    }
    // Stopping at begin keeps a text of white space only from running past its start. For "  ab "
    // begin is 2 and end is 4, so two bytes are kept.
    while (end > begin && IsSpace(text[end - 1])) {
        --end;
    }
    std::unique_ptr<char[]> trimmed = CopyText(text + begin, end - begin);
    if (!trimmed) {
        return -2;
    }
    text_ = std::move(trimmed);
    return GetLength();
}

int32_t String::Replace(char from, char to) {
    if (!text_) {
        return -1;
    }
    int32_t replaced = 0;
    // The loop ends at the NUL, so a from of NUL matches nothing and gives 0.
    for (char* p = text_.get(); *p != '\0'; ++p) {
        if (*p == from) {
            *p = to;
            ++replaced;
        }
    }
    return replaced;
}
