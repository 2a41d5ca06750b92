/*
 * Converts a font and its extra number to and from one comma-separated text, which the base class
 * stores. ParseText fills the members from left to right and stops at the first mismatch, so the
 * fields before it are already replaced. SetValue changes the members first and then calls
 * FieldsChanged, which formats them.
 */
#include "src/util/profile/ProfileFont.h"

#include <iterator>

#include "src/util/profile/ProfileTextScanner.h"

namespace {

bool IsFaceNameChar(char c) {
    return c >= ' ' && c <= 'z';
}

}  // namespace

void ProfileFont::SetValue(const FontDescription& font, int32_t extra) {
    FontDescription bounded = font;
    // Cut before the comparison, so a long name whose first 31 characters equal the current name
    // is no change.
    if (bounded.faceName.size() > FontDescription::kMaxFaceName) {
        bounded.faceName.resize(FontDescription::kMaxFaceName);
    }
    if (bounded != font_ || extra != extra_) {
        font_ = std::move(bounded);
        extra_ = extra;
        FieldsChanged();
    }
}

void ProfileFont::ParseText(std::string_view text) {
    // The order of these two arrays is the stored order and must stay the same as in FormatText.
    int32_t* numbers[] = {&extra_,           &font_.height,      &font_.width,
                          &font_.escapement, &font_.orientation, &font_.weight};
    uint8_t* bytes[] = {&font_.italic,  &font_.underline,     &font_.strikeOut,
                        &font_.charSet, &font_.outPrecision,  &font_.clipPrecision,
                        &font_.quality, &font_.pitchAndFamily};
    ProfileTextScanner scanner(text);
    for (size_t i = 0; i < std::size(numbers); ++i) {
        if ((i > 0 && !scanner.Expect(',')) || !scanner.ReadInt(*numbers[i])) {
            return;
        }
    }
    for (uint8_t* field : bytes) {
        // Read at full width and then narrowed: 300 is kept as 44.
        int32_t number = 0;
        if (!scanner.Expect(',') || !scanner.ReadInt(number)) {
            return;
        }
        *field = static_cast<uint8_t>(number);
    }
    if (!scanner.Expect(',')) {
        return;
    }
    // The name is last and takes what remains, so it may itself contain commas.
    std::string_view rest = scanner.Rest();
    size_t length = 0;
    while (length < rest.size() && length < FontDescription::kMaxFaceName &&
           IsFaceNameChar(rest[length])) {
        ++length;
    }
    // With no usable character the earlier name stays.
    if (length > 0) {
        font_.faceName.assign(rest.substr(0, length));
    }
}

std::string ProfileFont::FormatText() const {
    std::string text = std::to_string(extra_);
    for (int32_t number :
         {font_.height, font_.width, font_.escapement, font_.orientation, font_.weight}) {
        text += ',' + std::to_string(number);
    }
    for (uint8_t byte :
         {font_.italic, font_.underline, font_.strikeOut, font_.charSet, font_.outPrecision,
          font_.clipPrecision, font_.quality, font_.pitchAndFamily}) {
        // to_string gets the byte as an int, so 65 is written as "65" and not as "A".
        text += ',' + std::to_string(byte);
    }
    text += ',';
    text += font_.faceName;
    return text;
}
