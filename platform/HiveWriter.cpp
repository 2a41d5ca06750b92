#include "platform/HiveEscape.h"
#include "platform/HiveText.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace platform::hive {
namespace {

// A string value is written as text only when that reads back to the same bytes: exactly one
// NUL, at the end.
bool isPlainString(const RegValue& value) {
    return value.type == RegType::Sz && !value.data.empty() && value.data.back() == 0 &&
           std::find(value.data.begin(), value.data.end() - 1, 0) == value.data.end() - 1;
}

void appendValue(std::string& out, const std::string& name, const RegValue& value) {
    std::size_t lineStart = out.size();
    if (name.empty()) {
        out += '@';
    } else {
        appendQuoted(out, name);
    }
    out += '=';
    if (isPlainString(value)) {
        std::string_view text(reinterpret_cast<const char*>(value.data.data()),
                              value.data.size() - 1);
        appendQuoted(out, text);
    } else if (value.type == RegType::Dword && value.data.size() == 4) {
        static constexpr char kDigits[] = "0123456789abcdef";
        out += "dword:";
        for (int i = 3; i >= 0; --i) {
            uint8_t byte = value.data[static_cast<std::size_t>(i)];
            out += kDigits[byte >> 4];
            out += kDigits[byte & 0x0F];
        }
    } else {
        if (value.type == RegType::Binary) {
            out += "hex:";
        } else {
            static constexpr char kDigits[] = "0123456789abcdef";
            auto type = static_cast<uint32_t>(value.type);
            std::string digits;
            do {
                digits.insert(digits.begin(), kDigits[type & 0x0F]);
                type >>= 4;
            } while (type != 0);
            out += "hex(" + digits + "):";
        }
        appendHexList(out, value.data, out.size() - lineStart);
    }
    out += '\n';
}

// A kept line that ends in '\\' would carry the next line into it when read again (as a hex
// list goes on); a blank line after it ends that.
void appendKept(std::string& out, const std::string& text) {
    out += text;
    out += '\n';
    std::size_t last = text.find_last_not_of(" \t\r");
    if (last != std::string::npos && text[last] == '\\') {
        out += '\n';
    }
}

void appendKey(std::string& out, const KeyNode& key, const std::string& section) {
    out += "\n[";
    out += section;
    out += "]\n";
    const std::vector<KeptLine>& kept = key.keptLines();
    std::unordered_map<std::string, std::vector<std::size_t>> keptBefore;  // folded value name
    std::vector<bool> written(kept.size(), false);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (kept[i].before && key.value(*kept[i].before) != nullptr) {
            keptBefore[*kept[i].before].push_back(i);
        }
    }
    for (std::size_t i = 0; i < key.valueCount(); ++i) {
        const auto& [name, value] = key.valueAt(i);
        if (!keptBefore.empty()) {
            auto it = keptBefore.find(foldName(name));
            if (it != keptBefore.end()) {
                for (std::size_t index : it->second) {
                    appendKept(out, kept[index].text);
                    written[index] = true;
                }
            }
        }
        appendValue(out, name, value);
    }
    // Lines after the last value, and lines whose value is gone, close the section.
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (!written[i]) {
            appendKept(out, kept[i].text);
        }
    }
}

// Writes the children of key, each followed by its own children; section holds the key's
// section name on entry and again on return. Depth is bounded by kMaxKeyDepth.
void appendChildren(std::string& out, const KeyNode& key, std::string& section) {
    for (const auto& entry : key.children()) {
        const KeyNode* child = entry.second.get();
        std::size_t length = section.size();
        section += '\\';
        section += child->name();
        appendKey(out, *child, section);
        appendChildren(out, *child, section);
        section.resize(length);
    }
}

}  // namespace

std::string formatHive(const HiveTree& tree, std::string_view rootName) {
    std::string out(kHiveHeader);
    out += '\n';
    for (const std::string& text : tree.preamble) {
        appendKept(out, text);
    }
    const KeyNode& root = tree.root();
    std::string rootSection(rootName);
    if (root.valueCount() > 0 || !root.keptLines().empty()) {
        appendKey(out, root, rootSection);
    }
    appendChildren(out, root, rootSection);
    if (!tree.foreignSections.empty()) {
        out += '\n';
        for (const std::string& text : tree.foreignSections) {
            appendKept(out, text);
        }
    }
    return out;
}

}  // namespace platform::hive
