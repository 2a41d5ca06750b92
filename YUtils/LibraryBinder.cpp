/*
 * Both entry points share one loader, which opens the library, walks the table in order and stores
 * each found address through its slot. The flag they pass decides whether the optional and keep
 * members count or are ignored. Every outcome is a message object, with code 0 for success.
 */
#include "YUtils/LibraryBinder.h"

#include <algorithm>

#include "platform/DynamicLibrary.h"

namespace {

YReportMessageParams Failure(uint32_t code, const std::string& library, const std::string& text) {
    YReportMessageParams message(code, YDefaultMessageModule());
    message.AddString(library);
    message.AddString(text);
    return message;
}

YReportMessageParams Bind(const std::string& library, std::span<const BoundFunction> table,
                          bool withFlags) {
    std::string error;
    void* handle = platform::loadLibrary(library, error);
    if (handle == nullptr) {
        // With flags, an empty table also counts as all optional. Success is then reported with no
        // slot touched, so callers must test the slots of optional functions before calling them.
        const bool allOptional =
            withFlags &&
            std::ranges::all_of(table, [](const BoundFunction& f) { return f.optional; });
        return allOptional ? YReportMessageParams(0, YDefaultMessageModule())
                           : Failure(kYLoadLibraryFailed, library, error);
    }
    size_t filled = 0;
    for (const BoundFunction& entry : table) {
        // A null slot ends the table early; entries after it are not looked at.
        if (entry.slot == nullptr) {
            break;
        }
        // A kept entry is counted too, so filled stays the index of the entry being handled.
        if (withFlags && entry.keep && *entry.slot != nullptr) {
            ++filled;
            continue;
        }
        void* address = platform::findSymbol(handle, entry.name, error);
        // A missing optional function passes this test and its slot is set to null.
        if (address == nullptr && !(withFlags && entry.optional)) {
            // No slot may keep an address into the library that is freed now.
            for (size_t i = 0; i < filled; ++i) {
                if (!(withFlags && table[i].keep)) {
                    *table[i].slot = nullptr;
                }
            }
            platform::freeLibrary(handle);
            return Failure(kYLoadSymbolFailed, library, error);
        }
        *entry.slot = address;
        ++filled;
    }
    // The handle is not freed here, because the slots now point into the library.
    return YReportMessageParams(0, YDefaultMessageModule());
}

}  // namespace

YReportMessageParams BindLibraryFunctions(const std::string& library,
                                          std::span<const BoundFunction> table) {
    return Bind(library, table, false);
}

YReportMessageParams BindLibraryFunctionsOptional(const std::string& library,
                                                  std::span<const BoundFunction> table) {
    return Bind(library, table, true);
}
