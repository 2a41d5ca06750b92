/*
 * Keeps one lookup function per module in a small fixed array behind a mutex, and turns a message
 * code into formatted text. A lookup is copied out under the lock and run after its release; the
 * pattern it returns then goes to the formatter. Each step that can fail gives its own error
 * number, so a caller can tell a missing table from a missing text or a bad insert.
 */
#include "platform/MessageTables.h"

#include <array>
#include <mutex>
#include <utility>

#include "platform/SystemErrorText.h"

namespace platform {
namespace {

// A null lookup marks the slot as free; the module left in such a slot counts for nothing.
struct TableEntry {
    ModuleId module = kNullModule;
    MessageTableLookup lookup = nullptr;
};

// A handful of modules at most. Constant-initialised and trivially destructible, so lookups
// stay valid from static construction to the very end of the process.
constexpr std::size_t kMaxTables = 8;
constinit std::mutex gTablesMutex;
constinit std::array<TableEntry, kMaxTables> gTables{};

ModuleId normalise(ModuleId module) {
    return module == kNullModule ? kProgramModule : module;
}

// Returns the pointer instead of calling it, so a lookup runs unlocked and may use this registry
// itself without a deadlock.
MessageTableLookup findTable(ModuleId module) {
    std::lock_guard lock(gTablesMutex);
    for (const TableEntry& entry : gTables) {
        if (entry.lookup != nullptr && entry.module == module) {
            return entry.lookup;
        }
    }
    return nullptr;
}

}  // namespace

bool registerMessageTable(ModuleId module, MessageTableLookup lookup) {
    module = normalise(module);
    std::lock_guard lock(gTablesMutex);
    TableEntry* freeSlot = nullptr;
    // The whole array is scanned before a free slot is used. If slot 0 was freed and the module
    // sits in slot 1, taking slot 0 at once would leave the module with two entries.
    for (TableEntry& entry : gTables) {
        if (entry.lookup != nullptr && entry.module == module) {
            entry.lookup = lookup;
            return true;
        }
        if (entry.lookup == nullptr && freeSlot == nullptr) {
            freeSlot = &entry;
        }
    }
    // Reached when the module has no entry, so there is nothing to remove and that counts as
    // success.
    if (lookup == nullptr) {
        return true;
    }
    if (freeSlot == nullptr) {
        return false;
    }
    *freeSlot = {module, lookup};
    return true;
}

std::optional<std::string_view> lookupMessageText(ModuleId module, std::uint32_t code) {
    const MessageTableLookup lookup = findTable(normalise(module));
    if (lookup == nullptr) {
        return std::nullopt;
    }
    return lookup(code);
}

MessageResult formatMessageFromTable(MessageSource source, std::uint32_t code,
                                     std::span<const FormatArg> args, int maxWidth,
                                     Inserts inserts) {
    std::optional<std::string_view> pattern;
    if (source.system) {
        pattern = systemErrorText(code);
    } else {
        const MessageTableLookup lookup = findTable(normalise(source.module));
        if (lookup == nullptr) {
            return {std::nullopt, kErrorNoMessageTable};
        }
        pattern = lookup(code);
    }
    if (!pattern) {
        return {std::nullopt, kErrorMessageNotFound};
    }
    if (inserts == Inserts::Ignore) {
        return {formatIgnoringInserts(*pattern, maxWidth), 0};
    }
    std::optional<std::string> text = formatMessage(*pattern, args, maxWidth);
    if (!text) {
        return {std::nullopt, kErrorInvalidParameter};
    }
    return {std::move(text), 0};
}

}  // namespace platform
