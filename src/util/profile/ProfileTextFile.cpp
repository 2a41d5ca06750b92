/*
 * Provides the in-memory line reader and the formatting of exported "key=value" lines. Each export
 * function builds a complete line and hands it to the writer in one call.
 */
#include "src/util/profile/ProfileTextFile.h"

#include <algorithm>

bool ProfileStringReader::ReadLine(std::string& line, size_t maxLength) {
    if (pos_ >= text_.size()) {
        return false;
    }
    size_t lf = text_.find('\n', pos_);
    size_t end = lf == text_.npos ? text_.size() : lf;
    line.assign(text_, pos_, std::min(end - pos_, maxLength));
    // Moves past the whole line even when it was cut, so its rest is not taken for a new line. A
    // final line feed adds no empty line.
    pos_ = lf == text_.npos ? text_.size() : lf + 1;
    return true;
}

void ExportProfileNumber(IProfileTextWriter& file, std::string_view key, uint32_t value) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string line(key);
    line.push_back('=');
    // Goes from the highest four bits down, keeping leading zeros: 255 gives "000000ff".
    for (int shift = 28; shift >= 0; shift -= 4) {
        line.push_back(kHex[(value >> shift) & 0x0F]);
    }
    line.push_back('\n');
    file.WriteText(line);
}

void ExportProfileText(IProfileTextWriter& file, std::string_view key, std::string_view text) {
    text = text.substr(0, std::min(text.size(), kMaxExportedText));
    text = text.substr(0, text.find_first_of("\r\n"));
    ExportProfileWholeText(file, key, text);
}

void ExportProfileWholeText(IProfileTextWriter& file, std::string_view key, std::string_view text) {
    std::string line;
    line.reserve(key.size() + text.size() + 2);
    line += key;
    line.push_back('=');
    line += text;
    line.push_back('\n');
    file.WriteText(line);
}
