#pragma once
// HKEY_CLASSES_ROOT, served read-only: what the machine hive's SOFTWARE\Classes key holds (an
// administrator's choice), else nothing. No system table stands in for it: the system's media
// types call common binary formats text/* (".ts", ".a"), and a file typed text would move as
// ASCII and arrive altered.

#include <string_view>

#include "platform/HiveTree.h"

namespace platform {

inline constexpr std::string_view kMachineClassesKeyPath = "SOFTWARE\\Classes";

// The key that serves as the root: the machine hive's SOFTWARE\Classes when it holds that key,
// else empty (a key without subkeys or values).
hive::KeyNode& classesRootKey(hive::HiveTree& machine, hive::KeyNode& empty);

}  // namespace platform
