#pragma once
// The changes this process made to a hive, in order. Flushing replays them onto the hive as it is
// on disk at that moment, so whatever another process wrote meanwhile survives unless we changed
// the same value or key ourselves.

#include <string>
#include <vector>

#include "platform/HiveTree.h"
#include "platform/Registry.h"

namespace platform::hive {

struct HiveChange {
    enum class Kind { SetValue, DeleteValue, CreateKey, DeleteTree };
    Kind kind = Kind::CreateKey;
    std::vector<std::string> path;  // key names as this process spells them
    std::string valueName;          // SetValue and DeleteValue
    RegValue value;                 // SetValue
};

class HiveJournal {
  public:
    bool empty() const { return changes_.empty(); }
    void clear() { changes_.clear(); }

    void setValue(const std::vector<std::string>& path, std::string name, const RegValue& value);
    void deleteValue(const std::vector<std::string>& path, std::string name);
    void createKey(const std::vector<std::string>& path);
    void deleteTree(const std::vector<std::string>& path);

    // Replays every change onto tree. A value set under a key that is gone recreates the key;
    // deleting what is already gone is no change.
    void applyTo(HiveTree& tree) const;

  private:
    std::vector<HiveChange> changes_;
};

}  // namespace platform::hive
