/*
 * Turns the text of a hive into a HiveTree in one pass, line by line. parseHive strips a
 * byte-order mark and lets looksLikeHive decide whether to parse at all; HiveParser::run then
 * sends each line to readSection, readValue, keep or skip. current_ is the key being filled and
 * place_ says where unread lines go, so the two must change together. Lines waiting in pending_
 * are attached to the next value read or, failing that, to the key itself by endSection, so a
 * section must be closed through endSection before another key becomes current.
 */
#include "platform/HiveEscape.h"
#include "platform/HiveText.h"

#include <optional>
#include <vector>

namespace platform::hive {
namespace {

// LF is not listed because LineReader has already cut the text at it.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Only ASCII case is ignored: "DWORD:" and "Dword:" both match "dword:".
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           foldName(text.substr(0, prefix.size())) == foldName(prefix);
}

// Hands out the file's lines one at a time: as written (without the line end) and without
// outer blanks.
class LineReader {
  public:
    explicit LineReader(std::string_view text) : text_(text) {}

    bool next(std::string_view& line, std::string_view& raw) {
        // Without a final LF, end is text_.size() and pos_ lands one past it, hence >= rather than
        // ==. A text that does end in LF yields no extra empty line.
        if (pos_ >= text_.size()) {
            return false;
        }
        std::size_t end = text_.find('\n', pos_);
        if (end == std::string_view::npos) {
            end = text_.size();
        }
        raw = text_.substr(pos_, end - pos_);
        while (!raw.empty() && raw.back() == '\r') {
            raw.remove_suffix(1);  // part of the line end; the writer ends lines with LF
        }
        line = trim(raw);
        pos_ = end + 1;
        return true;
    }

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// The character after the root must close the section or open a path, so a longer name that merely
// begins with the root is refused. For the root AB, "[AB]" has ']' at line[3] and passes, while
// "[ABC]" has 'C' there and fails. The minimum length of root plus 2 keeps that index in range.
bool isSectionOf(std::string_view line, std::string_view rootName) {
    if (line.size() < rootName.size() + 2 || line.front() != '[' ||
        !startsWithNoCase(line.substr(1), rootName)) {
        return false;
    }
    char after = line[rootName.size() + 1];
    return after == ']' || after == '\\';
}

bool looksLikeHive(std::string_view text, std::string_view rootName) {
    for (char c : text) {
        // Without the unsigned cast, bytes from 0x80 up, such as UTF-8 text, could compare as
        // negative and be taken for control bytes.
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            return false;
        }
    }
    LineReader lines(text);
    std::string_view line;
    std::string_view raw;
    while (lines.next(line, raw)) {
        if (!line.empty() && line.front() != ';') {
            return line == kHiveHeader || isSectionOf(line, rootName);
        }
    }
    return true;
}

// "[ROOT\a\b]" -> {"a", "b"}; nullopt when the section is not one of this hive's keys.
std::optional<std::vector<std::string_view>> parseSection(std::string_view line,
                                                          std::string_view rootName) {
    // The caller has checked for both brackets and at least two characters, so size() - 2 cannot
    // wrap.
    std::string_view inner = line.substr(1, line.size() - 2);
    std::size_t separator = inner.find('\\');
    std::string_view root = inner.substr(0, separator);
    if (foldName(root) != foldName(rootName)) {
        return std::nullopt;
    }
    std::vector<std::string_view> path;
    if (separator != std::string_view::npos && !splitKeyPath(inner.substr(separator + 1), path)) {
        return std::nullopt;
    }
    // splitKeyPath accepts an empty path as the root itself, so a separator with nothing after it
    // has to be caught here.
    if (separator != std::string_view::npos && path.empty()) {
        return std::nullopt;  // "[ROOT\]"
    }
    return path;
}

// Lowest byte first: 0x0000001e becomes 1e 00 00 00.
std::vector<uint8_t> littleEndian(uint32_t value) {
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

// The data after '=': "text", dword:N, hex:list or hex(N):list.
std::optional<RegValue> parseData(std::string_view data) {
    RegValue value;
    if (!data.empty() && data.front() == '"') {
        std::size_t pos = 0;
        std::optional<std::string> text = readQuoted(data, pos);
        // Anything but blanks after the closing quote refuses the whole value; the line is then
        // kept as written instead of losing its tail.
        if (!text || !trim(data.substr(pos)).empty()) {
            return std::nullopt;
        }
        value.type = RegType::Sz;
        value.data.assign(text->begin(), text->end());
        // The NUL is part of the data, so "text" is stored as five bytes.
        value.data.push_back(0);
        return value;
    }
    if (startsWithNoCase(data, "dword:")) {
        std::optional<uint32_t> number = parseHex32(trim(data.substr(6)));
        if (!number) {
            return std::nullopt;
        }
        value.type = RegType::Dword;
        value.data = littleEndian(*number);
        return value;
    }
    if (!startsWithNoCase(data, "hex")) {
        return std::nullopt;
    }
    // For hex(2):25,48,00 this leaves "(2):25,48,00"; close is 2, the type text is "2", and
    // dropping close + 1 characters leaves ":25,48,00" for the colon check.
    data.remove_prefix(3);
    value.type = RegType::Binary;
    if (!data.empty() && data.front() == '(') {
        std::size_t close = data.find(')');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        std::optional<uint32_t> type = parseHex32(data.substr(1, close - 1));
        if (!type) {
            return std::nullopt;
        }
        // The number is not checked against the enumerators, so a type without a name here passes
        // through as its number.
        value.type = static_cast<RegType>(*type);
        data.remove_prefix(close + 1);
    }
    if (data.empty() || data.front() != ':') {
        return std::nullopt;
    }
    std::optional<std::vector<uint8_t>> bytes = parseHexList(data.substr(1));
    if (!bytes) {
        return std::nullopt;
    }
    value.data = std::move(*bytes);
    return value;
}

// Good for a single run: the result is moved out and the reader is left at the end of the text.
// The text and the root name are held as views and must outlive the parser.
class HiveParser {
  public:
    HiveParser(std::string_view text, std::string_view rootName)
        : lines_(text), rootName_(rootName) {}

    ParsedHive run() {
        std::string_view line;
        std::string_view raw;
        bool headerPlace = true;  // the first line that is neither blank nor a comment
        while (lines_.next(line, raw)) {
            if (line.empty()) {
                continue;
            }
            if (line.front() == ';') {
                keep(raw);
                continue;
            }
            // The header counts only in first place; the same words further down go through skip
            // and are kept like other unread lines.
            bool header = headerPlace && line == kHiveHeader;
            headerPlace = false;
            if (header) {
                continue;
            }
            if (line.front() == '[') {
                readSection(line, raw);
            } else if (line.front() == '"' || line.front() == '@') {
                readValue(line, raw);
            } else {
                skip(raw);
            }
        }
        // No further section line closes the last section, so its pending lines are attached here.
        // This also clears current_ before the tree is moved out.
        endSection();
        return std::move(result_);
    }

  private:
    // Between lines, current_ is set in InKey and null in the other two places.
    enum class Place { BeforeSections, InKey, InForeignSection };

    // A line not understood stays where it was: before the sections, in its key's section (in
    // front of the value that follows it), or with the foreign section it belongs to.
    void keep(std::string_view raw) {
        switch (place_) {
            case Place::BeforeSections:
                result_.tree.preamble.emplace_back(raw);
                break;
            case Place::InKey:
                pending_.emplace_back(raw);
                break;
            case Place::InForeignSection:
                result_.tree.foreignSections.emplace_back(raw);
                break;
        }
    }

    // Comments go straight to keep and are not counted. A refused hex list that spans several
    // lines counts once.
    void skip(std::string_view raw) {
        ++result_.skippedLines;
        keep(raw);
    }

    // Lines kept in front of a value that was read go with that value.
    void anchorPending(const std::string& valueName) {
        // The anchor is stored folded: a comment above "Count" is tied to COUNT. current_ must be
        // set, which readValue has checked before it calls this.
        for (std::string& text : pending_) {
            current_->keepLine({std::move(text), foldName(valueName)});
        }
        pending_.clear();
    }

    // Must run before current_ moves on, or the pending lines would end up in the wrong key.
    // Without an open key it only resets.
    void endSection() {
        if (current_ != nullptr) {
            for (std::string& text : pending_) {
                current_->keepLine({std::move(text), std::nullopt});
            }
            current_->compact();
        }
        pending_.clear();
        current_ = nullptr;
    }

    void readSection(std::string_view line, std::string_view raw) {
        endSection();
        std::optional<std::vector<std::string_view>> path;
        if (line.size() >= 2 && line.back() == ']') {
            path = parseSection(line, rootName_);
        }
        if (!path) {
            // Set before skip, so that the section line itself is kept in front of the foreign
            // lines that follow it.
            place_ = Place::InForeignSection;
            skip(raw);
            return;
        }
        // A section that appears twice reaches the same node, so its values are merged. A bare
        // "[ROOT]" has an empty path and fills the root.
        current_ = &result_.tree.root();
        for (std::string_view name : *path) {
            current_ = &current_->ensureChild(name);
        }
        place_ = Place::InKey;
    }

    void readValue(std::string_view line, std::string_view raw) {
        std::string name;
        std::size_t pos = 0;
        if (line.front() == '@') {
            // The default value is stored under the empty name; reading goes on after the '@'.
            pos = 1;
        } else {
            std::optional<std::string> quoted = readQuoted(line, pos);
            if (!quoted) {
                skip(raw);
                return;
            }
            name = std::move(*quoted);
        }
        std::string_view rest = trim(line.substr(pos));
        if (rest.empty() || rest.front() != '=') {
            skip(raw);
            return;
        }
        rest = trim(rest.substr(1));
        std::string joined;
        std::string joinedRaw;
        // Joined before current_ is checked, so a list in a foreign section is also taken whole
        // and its later lines are not read as lines of their own. joined and joinedRaw are
        // declared outside the block because rest and raw point into them afterwards.
        if (startsWithNoCase(rest, "hex") && !rest.empty() && rest.back() == '\\') {
            joinedRaw = raw;
            joined = joinContinuation(rest, joinedRaw);
            rest = joined;
            raw = joinedRaw;
        }
        std::optional<RegValue> value = parseData(rest);
        if (!value || current_ == nullptr || name.size() > kMaxValueNameLength) {
            skip(raw);
            return;
        }
        // When a name appears twice in a key, the later data wins, while the first spelling and
        // position stay.
        current_->setValue(name, std::move(*value));
        anchorPending(name);
    }

    // A hex list ending in '\' goes on in the next line; joins all of it without the breaks,
    // and the lines as written into raw.
    std::string joinContinuation(std::string_view first, std::string& raw) {
        // The caller has made sure that first ends in '\', so size() - 1 cannot wrap. "hex:01,\"
        // followed by an indented "02" gives "hex:01,02", since line arrives trimmed.
        std::string joined(first.substr(0, first.size() - 1));
        std::string_view line;
        std::string_view rawLine;
        while (lines_.next(line, rawLine)) {
            raw += '\n';
            raw += rawLine;
            // A blank line ends the list too, and at the end of the text whatever was joined so
            // far is returned.
            bool more = !line.empty() && line.back() == '\\';
            joined.append(more ? line.substr(0, line.size() - 1) : line);
            if (!more) {
                break;
            }
        }
        return joined;
    }

    LineReader lines_;
    std::string_view rootName_;
    ParsedHive result_;
    Place place_ = Place::BeforeSections;
    KeyNode* current_ = nullptr;
    std::vector<std::string> pending_;  // kept lines of the current section awaiting a value
};

}  // namespace

ParsedHive parseHive(std::string_view text, std::string_view rootName) {
    // Has to happen before the check below: with the mark in front, the first line would equal
    // neither the header nor a section.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);  // a byte-order mark left by an editor
    }
    if (!looksLikeHive(text, rootName)) {
        ParsedHive notHive;
        notHive.isHive = false;
        return notHive;
    }
    return HiveParser(text, rootName).run();
}

}  // namespace platform::hive
