#pragma once
// In-memory tree of one registry hive. Names are matched case-insensitively (ASCII) and keep the
// case they were created with; subkeys are kept in case-insensitive order, values in creation
// order. Depth and name lengths are bounded so that no walk over the tree can recurse without end.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/Registry.h"

namespace platform::hive {

inline constexpr std::size_t kMaxKeyNameLength = 255;
inline constexpr std::size_t kMaxValueNameLength = 16383;
inline constexpr std::size_t kMaxKeyDepth = 512;

// The comparison form of a name: ASCII letters upper-cased, every other byte unchanged.
std::string foldName(std::string_view name);

// Order and equality of names by their comparison form, without building it, so lookups by any
// spelling need no allocation.
struct FoldedLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};
struct FoldedHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const;
};
struct FoldedEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

// A key name that can be stored and written as a section line: 1..255 bytes, no '\', no control
// character.
bool isValidKeyName(std::string_view name);

// Splits "a\b\c" into its names; the empty path is the key itself. Returns false for an empty name
// between separators, an invalid name, or more than kMaxKeyDepth names.
bool splitKeyPath(std::string_view path, std::vector<std::string>& out);
// The same, with the names as views into path.
bool splitKeyPath(std::string_view path, std::vector<std::string_view>& out);

// A line of the file that was not understood, kept to be written back as it was. before names
// (folded) the value the line stood in front of; nullopt when no value followed it in its section.
struct KeptLine {
    std::string text;  // one or more lines, without the last line end
    std::optional<std::string> before;
};

class KeyNode {
  public:
    explicit KeyNode(std::string name);
    KeyNode(const KeyNode&) = delete;
    KeyNode& operator=(const KeyNode&) = delete;

    const std::string& name() const { return name_; }
    // Unique in the process, so a handle never matches a key re-created after a delete or reset.
    uint64_t id() const { return id_; }

    KeyNode* child(std::string_view name);
    const KeyNode* child(std::string_view name) const;
    // The existing child of that name, or a new one with this spelling.
    KeyNode& ensureChild(std::string_view name);
    bool removeChild(std::string_view name);
    std::size_t childCount() const { return children_.size(); }
    // Children in case-insensitive order; nullptr past the end.
    const KeyNode* childAt(std::size_t index) const;
    using Children = std::map<std::string, std::unique_ptr<KeyNode>, FoldedLess>;  // by folded name
    const Children& children() const { return children_; }

    const RegValue* value(std::string_view name) const;
    // Sets or replaces a value (a replaced value keeps its place); false when it was already equal.
    bool setValue(std::string_view name, RegValue value);
    bool deleteValue(std::string_view name);
    std::size_t valueCount() const { return values_.size(); }
    const std::pair<std::string, RegValue>& valueAt(std::size_t index) const {
        return values_[index];
    }

    // Lines of this key's section that were not understood; they go with the key.
    void keepLine(KeptLine line) { extras().kept.push_back(std::move(line)); }
    const std::vector<KeptLine>& keptLines() const;
    // Gives back spare room in the values; for a key that is complete, such as one just read.
    void compact() { values_.shrink_to_fit(); }

  private:
    // A key with a few values finds them by a scan; an index costs more memory than it saves
    // time there, and most keys hold a few.
    static constexpr std::size_t kUnindexedValues = 16;
    static constexpr std::size_t kNoValue = static_cast<std::size_t>(-1);
    std::size_t findValue(std::string_view name) const;
    // Builds the index when there are more values than a scan suits, else drops it.
    void reindexValues();

    // What few keys need, in a block of its own made on first use: a hive holds thousands of
    // keys.
    struct Extras {
        std::vector<const KeyNode*> childOrder;  // cache for childAt
        bool childOrderValid = false;
        // folded name -> index in values_, kept only above kUnindexedValues values
        std::unordered_map<std::string, std::size_t, FoldedHash, FoldedEqual> valueIndex;
        std::vector<KeptLine> kept;
    };
    Extras& extras() const;
    bool indexed() const { return extras_ && !extras_->valueIndex.empty(); }

    std::string name_;
    uint64_t id_;
    Children children_;
    std::vector<std::pair<std::string, RegValue>> values_;
    mutable std::unique_ptr<Extras> extras_;
};

class HiveTree {
  public:
    HiveTree() : root_(std::make_unique<KeyNode>(std::string())) {}

    KeyNode& root() { return *root_; }
    const KeyNode& root() const { return *root_; }

    KeyNode* find(const std::vector<std::string>& path);
    const KeyNode* find(const std::vector<std::string>& path) const;
    // Finds or creates every key along the path.
    KeyNode& ensure(const std::vector<std::string>& path);
    // Removes the key at a non-empty path with everything below it; false when it is missing.
    bool remove(const std::vector<std::string>& path);

    // Lines not understood before the first section, and sections not understood (a foreign root,
    // a bad key name) with every line up to the next section; kept to be written back as they were.
    std::vector<std::string> preamble;
    std::vector<std::string> foreignSections;

  private:
    std::unique_ptr<KeyNode> root_;
};

}  // namespace platform::hive
