#pragma once
// Values set on keys of one store, each with what it replaced, so that a write of several values
// is all or nothing: when one fails, Restore puts back what every earlier set found, newest
// first, and deletes what was absent. Taking back needs no new room in the store: a record is
// rewritten within the room it already has, or released.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/store/SessionValues.h"
#include "src/store/tree/CTCTreeRegistryKey.h"

class ValueUndo {
  public:
    // Sets the value (creating it when absent); false, with nothing to take back, when it fails.
    bool Set(CTCTreeRegistryKey& key, std::string_view name, const SessionValues::Value& value);
    void Restore();

  private:
    struct Before {
        CTCTreeRegistryKey key;
        std::string name;
        char type;
        std::optional<SessionValues::Value> value;  // none: absent
    };
    std::vector<Before> done_;
};
