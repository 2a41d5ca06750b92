// Fuzz target: conversions between narrow text (server names, file contents, typed text) and
// UTF-16. The first byte picks the code page; the rest is read once as narrow text and once as
// UTF-16 units.
//
// Checked: the sizing call and the converting call agree; no result is longer than its code page
// allows; well-formed text comes back unchanged (UTF-8 without replacement characters, UTF-16
// without unpaired surrogates, every byte of the single-byte code pages).

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "YUtils/YStringConversion.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

constexpr unsigned kCodePages[] = {kCodePageDefault, kCodePageUtf8, kCodePageWindows1252,
                                   kCodePageLatin1, 437};

bool IsSingleByte(unsigned codePage) {
    return codePage == kCodePageWindows1252 || codePage == kCodePageLatin1;
}

std::u16string ToWide(std::string_view text, unsigned codePage) {
    const int64_t count = YConvertToWide(text, codePage, nullptr);
    if (count < 0) {
        return {};
    }
    std::u16string wide(static_cast<std::size_t>(count), u'\0');
    FUZZ_CHECK(YConvertToWide(text, codePage, wide.data()) == count);
    return wide;
}

std::string ToNarrow(std::u16string_view text, unsigned codePage) {
    const int64_t count = YConvertToNarrow(text, codePage, nullptr);
    if (count < 0) {
        return {};
    }
    std::string narrow(static_cast<std::size_t>(count), '\0');
    FUZZ_CHECK(YConvertToNarrow(text, codePage, narrow.data()) == count);
    return narrow;
}

bool HasUnpairedSurrogate(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            return true;
        }
    }
    return false;
}

void FromNarrow(std::string_view text, unsigned codePage) {
    const int64_t count = YConvertToWide(text, codePage, nullptr);
    if (count < 0) {
        FUZZ_CHECK(codePage == 437);
        return;
    }
    FUZZ_CHECK(codePage != 437);
    FUZZ_CHECK(static_cast<std::size_t>(count) <= text.size());
    const std::u16string wide = ToWide(text, codePage);
    if (IsSingleByte(codePage)) {
        FUZZ_CHECK(wide.size() == text.size());
        FUZZ_CHECK(ToNarrow(wide, codePage) == text);
    } else if (wide.find(u'\uFFFD') == std::u16string::npos) {
        FUZZ_CHECK(ToNarrow(wide, codePage) == text);
    }
}

void FromWide(std::u16string_view text, unsigned codePage) {
    const int64_t count = YConvertToNarrow(text, codePage, nullptr);
    if (count < 0) {
        FUZZ_CHECK(codePage == 437);
        return;
    }
    const std::string narrow = ToNarrow(text, codePage);
    if (IsSingleByte(codePage)) {
        // One byte per character: a surrogate pair is one.
        FUZZ_CHECK(narrow.size() <= text.size());
        return;
    }
    FUZZ_CHECK(narrow.size() <= 3 * text.size());
    if (!HasUnpairedSurrogate(text)) {
        FUZZ_CHECK(ToWide(narrow, codePage) == text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const unsigned codePage = kCodePages[data[0] % std::size(kCodePages)];
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    FromNarrow(text, codePage);

    std::u16string wide(text.size() / 2, u'\0');
    std::memcpy(wide.data(), text.data(), wide.size() * sizeof(char16_t));
    FromWide(wide, codePage);
    return 0;
}
