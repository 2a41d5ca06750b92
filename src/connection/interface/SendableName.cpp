/*
 * Rejects names holding CR, LF or NUL.
 */
#include "src/connection/interface/SendableName.h"

#include "platform/ConsoleIo.h"

std::string UnsendableNameText(std::string_view name) {
    // The explicit length 3 keeps the NUL in the search set; a plain literal would end before it.
    if (name.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos) {
        return {};
    }
    return "the name '" + platform::escapeAllControlChars(name) +
           "' holds a line break or NUL, which cannot be sent to the server.";
}
