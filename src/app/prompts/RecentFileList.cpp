/*
 * Keeps recently used paths in a fixed number of slots, newest first, and mirrors them to numbered
 * profile values. ReadList fills the slots, Add reorders them, and UpdateMenu clears stale ones
 * and builds the menu texts. These changes stay in memory until WriteList brings the profile into
 * line, so a caller that skips it loses them.
 */
#include "src/app/prompts/RecentFileList.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/Registry.h"
#include "src/store/session/SessionDatabase.h"
#include "src/util/ResultCodes.h"
#include "src/util/profile/ProfileSection.h"
#include "src/util/report/Report.h"
#include "src/util/report/ReportTopics.h"

namespace {

constexpr std::size_t kAbbreviateAbove = 32;
constexpr std::size_t kMaxMenuItems = 9;

// A single '&' in a menu text marks the shortcut letter, so "a&b" must become "a&&b" to show as
// typed.
std::string DoubleAmpersands(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '&') {
            out += '&';
        }
        out += c;
    }
    return out;
}

bool SameNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The number in an entry name made from the format ("File12" -> 12); 0 when it is not one.
int EntryNumber(std::string_view name, std::string_view prefix, std::string_view suffix) {
    // Nine digits reach at most 999999999, which fits an int, so the sum below cannot overflow.
    constexpr std::size_t kMaxDigits = 9;
    // The length tests come first: they keep both substr calls in range and leave at least one
    // digit for front().
    if (name.size() <= prefix.size() + suffix.size() ||
        name.size() > prefix.size() + suffix.size() + kMaxDigits ||
        !SameNoCase(name.substr(0, prefix.size()), prefix) ||
        !SameNoCase(name.substr(name.size() - suffix.size()), suffix)) {
        return 0;
    }
    const std::string_view digits =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // EntryName never writes leading zeros, so "File012" is not one of the list's names.
    if (digits.front() == '0') {
        return 0;
    }
    int value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return 0;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

StoredSessionPaths::StoredSessionPaths(IApp* app) : app_(app) {}
// Defined here, where SessionDatabase is a complete type, as the unique_ptr needs to destroy it.
StoredSessionPaths::~StoredSessionPaths() = default;

bool StoredSessionPaths::Open(std::string& errorText) {
    database_ = std::make_unique<SessionDatabase>(app_);
    errorText = database_->GetErrorText();
    return database_->IsOpen();
}

// False for every path until Open has made the database.
bool StoredSessionPaths::IsSessionPath(std::string_view path) {
    return database_ != nullptr && database_->FindKey(path) != 0;
}

// A negative size is raised to 0 before the cast, which would otherwise turn it into a huge slot
// count.
RecentFileList::RecentFileList(std::string section, std::string entryFormat, int size,
                               int displayLength)
    : section_(std::move(section)),
      entryFormat_(std::move(entryFormat)),
      displayLength_(displayLength),
      entries_(static_cast<std::size_t>(std::max(size, 0))) {}

// The index counts from 0 and the names from 1: index 0 with "File%d" gives "File1".
std::string RecentFileList::EntryName(int index) const {
    std::string name = entryFormat_;
    const std::size_t marker = name.find("%d");
    if (marker != std::string::npos) {
        name.replace(marker, 2, std::to_string(index + 1));
    }
    return name;
}

void RecentFileList::ReadList() {
    const ProfileSection section = AppProfileSection(section_);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const auto value = ReadProfileValue(section, EntryName(static_cast<int>(i)));
        std::optional<std::string> text;
        if (value &&
            (value->type == platform::RegType::Sz || value->type == platform::RegType::ExpandSz)) {
            text = value->asString();
        }
        // A missing or non-text value empties its slot, so old contents never survive a read and
        // later entries keep their positions.
        entries_[i] = text.value_or(std::string());
    }
}

void RecentFileList::WriteList() {
    const ProfileSection section = AppProfileSection(section_);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const std::string name = EntryName(static_cast<int>(i));
        const auto stored = ReadProfileValue(section, name);
        if (entries_[i].empty()) {
            if (stored) {
                platform::RegistryKey key;
                if (platform::RegistryKey::open(section.root, section.keyPath, true, key) ==
                    platform::kRegOk) {
                    key.deleteValue(name);
                }
            }
            continue;
        }
        const auto text = stored ? stored->asString() : std::nullopt;
        // The type counts as well as the text: an ExpandSz value with equal text is rewritten as
        // Sz.
        if (!stored || stored->type != platform::RegType::Sz || text != entries_[i]) {
            WriteProfileValue(section, name, platform::RegValue::fromString(entries_[i]));
        }
    }
    // Names past the end of the list.
    platform::RegistryKey key;
    if (platform::RegistryKey::open(section.root, section.keyPath, true, key) != platform::kRegOk) {
        return;
    }
    const std::size_t marker = entryFormat_.find("%d");
    if (marker == std::string::npos) {
        return;
    }
    const std::string_view format(entryFormat_);
    const std::string_view prefix = format.substr(0, marker);
    const std::string_view suffix = format.substr(marker + 2);
    // Names are collected first and deleted afterwards, because deleting during the enumeration
    // could shift the indexes and skip values.
    std::vector<std::string> beyond;
    std::string name;
    for (uint32_t index = 0; key.enumValue(index, name) == platform::kRegOk; ++index) {
        // With 4 slots "File5" is removed and "File4" stays; unrelated names yield 0 and are never
        // touched.
        if (EntryNumber(name, prefix, suffix) > static_cast<int>(entries_.size())) {
            beyond.push_back(name);
        }
    }
    for (const std::string& old : beyond) {
        key.deleteValue(old);
    }
}

void RecentFileList::Add(std::string_view path) {
    if (entries_.empty() || path.empty()) {
        return;
    }
    auto found = std::find(entries_.begin(), entries_.end(), path);
    if (found == entries_.end()) {
        found = entries_.end() - 1;  // the last slot falls off
    }
    // Moves the found slot to the front and shifts those before it down by one. In A, B, C, adding
    // C gives C, A, B; adding D reuses the last slot and gives D, A, B.
    std::rotate(entries_.begin(), found, found + 1);
    entries_.front().assign(path);
}

std::vector<std::string> RecentFileList::UpdateMenu(SessionPathSource& sessions) {
    std::string errorText;
    if (sessions.Open(errorText)) {
        // Stale entries are only blanked in this loop, then the partition moves the gaps to the
        // end: A, "", C becomes A, C, "".
        for (std::string& entry : entries_) {
            if (!entry.empty() && !sessions.IsSessionPath(entry)) {
                entry.clear();
            }
        }
        // Remaining entries close up in their order.
        std::stable_partition(entries_.begin(), entries_.end(),
                              [](const std::string& e) { return !e.empty(); });
    } else {
        ReportCode(kTopicCritical, KMQ_E_TEXT, {std::string_view(errorText)});
    }
    std::vector<std::string> items;
    for (const std::string& entry : entries_) {
        if (items.size() == kMaxMenuItems) {
            break;
        }
        if (entry.empty()) {
            continue;
        }
        char number[16];
        // The number counts the items shown, not the slots; up to nine, the hexadecimal format
        // prints the same digit as decimal.
        std::snprintf(number, sizeof number, "&%zx ", items.size() + 1);
        // Abbreviating before doubling keeps the added '&' characters out of the length limit.
        items.push_back(number + DoubleAmpersands(AbbreviatePath(entry)));
    }
    return items;
}

// For example, the 35 characters of "/Folder/Clients/North/Accounts/Main" become
// ".../Accounts/Main".
std::string RecentFileList::AbbreviatePath(std::string_view path) {
    if (path.size() <= kAbbreviateAbove) {
        return std::string(path);
    }
    const std::size_t last = path.rfind('/');
    // A sole leading slash leaves nothing to cut, and last - 1 below would wrap around at 0.
    if (last == std::string_view::npos || last == 0) {
        return std::string(path);
    }
    const std::size_t secondLast = path.rfind('/', last - 1);
    if (secondLast == std::string_view::npos) {
        return std::string(path);
    }
    const std::string_view tail = path.substr(secondLast);
    if (tail.size() <= kAbbreviateAbove) {
        return "..." + std::string(tail);
    }
    // The last name is kept whole, so the result can still exceed 32 characters.
    return "..." + std::string(path.substr(last));
}
