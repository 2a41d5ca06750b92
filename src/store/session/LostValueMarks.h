#pragma once
// What damage took from a key is remembered in the key: a lost value whose name its record's
// check vouched for gets a mark (an 'I' value named "_.Lost " and the value's name). An opener
// that repairs the store writes the index anew without the damaged record, so the next load
// could not tell the value was ever there; the mark tells it, and the loader names the value as
// damaged at every load until the value is stored again (the mark then names a value the key
// holds, and says nothing).

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/store/tree/TreeKeys.h"

class CTCTreeRegistry;

// The name of the mark for a lost value; empty when the name is too long for the store to tell
// the mark from others.
std::string LostValueMark(std::string_view valueName);
// The value a mark names; nullopt for any other value name.
std::optional<std::string_view> MarkedLostValue(std::string_view valueName);

// Marks, in `store` (open for writing), the lost values of `damaged` that a check vouched for
// and that `lost` says are gone from a key that is there. False when a mark was not written.
bool MarkLostValues(CTCTreeRegistry& store, const std::vector<tree::SalvagedRecord>& damaged,
                    const std::function<bool(const tree::SalvagedRecord& record)>& lost);
