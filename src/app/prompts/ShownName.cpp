/*
 * Leaves the escaping to the platform layer, returning its result unchanged.
 */
#include "src/app/prompts/ShownName.h"

#include "platform/ConsoleIo.h"

std::string ShownName(std::string_view name) {
    return platform::escapeAllControlChars(name);
}
