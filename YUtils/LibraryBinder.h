#pragma once
// Fills a table of function pointers from a shared library, by name.

#include <cstdint>
#include <span>
#include <string>

#include "YUtils/YReportMessageParams.h"

inline constexpr uint32_t kYLoadLibraryFailed = 0xE104003A;  // "Could not load library ..."
inline constexpr uint32_t kYLoadSymbolFailed = 0xE104003B;   // "Could not load symbol ..."

struct BoundFunction {
    void** slot;
    const char* name;
    bool optional = false;  // a missing function is no error
    bool keep = false;      // a slot already filled is left alone
};

// Loads the library and fills every slot. The result has code 0 when all were found (the library
// then stays loaded for the rest of the process), 0xE104003A when the library cannot be loaded,
// or 0xE104003B when a function is missing (the library is freed); inserts: the library name and
// the system's text.
YReportMessageParams BindLibraryFunctions(const std::string& library,
                                          std::span<const BoundFunction> table);
// The same honouring the optional and keep flags; a library that cannot be loaded is an error
// only when some entry is not optional.
YReportMessageParams BindLibraryFunctionsOptional(const std::string& library,
                                                  std::span<const BoundFunction> table);
