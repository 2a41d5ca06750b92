#pragma once
// Message tables by module and the formatting of a message code from a table: our stand-in for
// formatting "from the system" and "from a module". A module's table is a lookup function that
// its owner registers; the system's own texts are built in (SystemErrorText.h).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/MessageFormat.h"

namespace platform {

// Names a module whose message table can be searched. The null module stands for the program's
// own executable, as a null module handle does.
enum class ModuleId : std::uintptr_t {};
inline constexpr ModuleId kNullModule{0};
inline constexpr ModuleId kProgramModule{1};

// Returns the text of a code, or nullopt when the table holds none. The text must stay valid for
// the life of the process.
using MessageTableLookup = std::optional<std::string_view> (*)(std::uint32_t code);

// Registers (or replaces) a module's table; a null lookup removes it. False when the registry
// is full. Thread-safe.
bool registerMessageTable(ModuleId module, MessageTableLookup lookup);
// The text of a code in a module's table; nullopt when the module has no table or the code no
// text.
std::optional<std::string_view> lookupMessageText(ModuleId module, std::uint32_t code);

// Error numbers of a failed formatting, in the system's numbering.
inline constexpr std::uint32_t kErrorInvalidParameter = 87;  // insert missing or of the wrong kind
inline constexpr std::uint32_t kErrorMessageNotFound = 317;  // the table has no text for the code
inline constexpr std::uint32_t kErrorNoMessageTable = 1813;  // the module has no table

// Where a message code is looked up.
struct MessageSource {
    bool system = true;
    ModuleId module = kNullModule;

    static constexpr MessageSource systemTable() { return {true, kNullModule}; }
    static constexpr MessageSource moduleTable(ModuleId module) { return {false, module}; }
};

struct MessageResult {
    std::optional<std::string> text;  // nullopt when formatting failed
    std::uint32_t error = 0;          // why it failed; 0 on success

    bool ok() const { return text.has_value(); }
};

enum class Inserts { Expand, Ignore };

// Looks the code up in the source and formats its text with the inserts (or, with
// Inserts::Ignore, leaves the markers as written).
MessageResult formatMessageFromTable(MessageSource source, std::uint32_t code,
                                     std::span<const FormatArg> args, int maxWidth,
                                     Inserts inserts = Inserts::Expand);

}  // namespace platform
