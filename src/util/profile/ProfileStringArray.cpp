/*
 * Keeps a list of texts in memory and a single line-feed-joined string in the registry. Loading
 * and importing split that string, while saving and exporting join it again. Edits pass through
 * Assign, which marks a change only when the lists differ, so Save can skip untouched settings.
 */
#include "src/util/profile/ProfileStringArray.h"

#include <optional>

void ProfileStringArray::Load(const ProfileSection& section, std::string_view key,
                              std::string_view defaultText) {
    std::optional<platform::RegValue> stored = ReadProfileValue(section, key);
    BeginLoad(key, stored.has_value());
    std::optional<std::string> text = stored ? stored->asString() : std::nullopt;
    // The pieces are copied out of the local text before it goes away. A stored empty string gives
    // an empty list, while a missing or non-string value gives the default.
    texts_ = SplitLines(text ? std::string_view(*text) : defaultText);
}

void ProfileStringArray::Save(const ProfileSection& section) {
    if (!NeedsWrite()) {
        return;
    }
    WriteProfileValue(section, GetKey(), platform::RegValue::fromString(Join()));
    MarkWritten();
}

void ProfileStringArray::Export(IProfileTextWriter& file) const {
    ExportProfileText(file, GetKey(), Join());
}

void ProfileStringArray::Import(const ProfileSectionMap& map, std::string_view key,
                                std::string_view defaultText) {
    BeginImport(key);
    std::string text = map.Lookup(key);
    // Unlike Load, an empty text here means the default.
    texts_ = SplitLines(text.empty() ? defaultText : std::string_view(text));
}

void ProfileStringArray::Assign(const std::vector<std::string>& texts) {
    if (texts != texts_) {
        texts_ = texts;
        MarkChanged();
    }
}

void ProfileStringArray::SetKeyAndText(std::string_view key, std::string_view text) {
    SetKey(key);
    // A new key alone does not mark a change; Split does so when the resulting list differs.
    Split(text);
}

std::vector<std::string> ProfileStringArray::SplitLines(std::string_view text) {
    std::vector<std::string> texts;
    size_t start = 0;
    // After a final line feed start equals the text's size, and find then returns npos, which ends
    // the loop.
    for (size_t lf = text.find('\n'); lf != text.npos; lf = text.find('\n', start)) {
        texts.emplace_back(text.substr(start, lf - start));
        start = lf + 1;
    }
    // "a\nb" and "a\nb\n" both give "a" and "b", "\n" gives one empty text, and "" gives none.
    if (start < text.size()) {
        texts.emplace_back(text.substr(start));
    }
    return texts;
}

std::string ProfileStringArray::JoinLines(const std::vector<std::string>& texts) {
    std::string joined;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) {
            joined.push_back('\n');
        }
        joined += texts[i];
    }
    return joined;
}
