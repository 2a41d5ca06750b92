/*
 * Splits result codes on one flag bit. Codes with the bit are the program's own and get a fixed
 * text, the registered message table's text or a hex line; the others go to a system lookup first
 * and to the fallbacks after it. Both ways end in a line that holds the number, so the caller gets
 * some text for every code.
 */
#include "src/util/FormatErrorText.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>
#include <utility>

#include "platform/MessageTables.h"
#include "src/util/MessageTable.h"
#include "src/util/ResultCodes.h"

namespace {

// Bit 29, which marks a code as defined by an application and not by the system; 0xE0000014 has
// it, 10061 does not.
constexpr uint32_t kCustomerFlag = 0x20000000;

struct SocketText {
    uint32_t code;
    std::string_view text;
};

// What is said about the common socket errors when the system has no text for them.
constexpr auto kSocketFallbacks = std::to_array<SocketText>({
    {10022, "Invalid hostname."},
    {10050, "Network down."},
    {10051, "Network unreachable."},
    {10052, "Network reset."},
    {10053, "Connection aborted."},
    {10054, "Connection reset."},
    {10057, "Not connected."},
    {10058, "Connection shutdown."},
    {10060, "Connection timed out."},
    {10061, "Connection refused."},
    {10064, "Host down."},
    {10065, "Host unreachable."},
    {11001, "Hostname not found."},
    {11002, "Hostname not found (non-authoritative)."},
    {11003, "Hostname resolution failed with non-recoverable error."},
    {11004, "Hostname resolution failed to retrieve record data."},
});

// The longest prefix used here has 27 characters, so with eight digits and the NUL it takes 36 of
// the 64 bytes; snprintf would cut a longer one.
std::string hexText(const char* prefix, uint32_t code) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s%08X", prefix, static_cast<unsigned>(code));
    return buffer;
}

std::optional<std::string> platformSystemText(uint32_t code) {
    return platform::formatMessageFromTable(platform::MessageSource::systemTable(), code, {}, 0)
        .text;
}

// The program's own text for a code of this program. No inserts are supplied, so a
// text that has them comes back with its markers as written.
std::optional<std::string> programText(uint32_t code) {
    // The table must be registered before the lookup below can find it. Repeated calls cost next
    // to nothing, so each lookup makes sure of it.
    RegisterMessageTable();
    const auto source = platform::MessageSource::moduleTable(platform::kProgramModule);
    platform::MessageResult result = platform::formatMessageFromTable(source, code, {}, 0);
    // A text with markers such as %1 fails the first call because no inserts are given. The second
    // call ignores inserts, so "Invalid URL: %1" still reaches the user.
    if (!result.ok() && result.error == platform::kErrorInvalidParameter) {
        result = platform::formatMessageFromTable(source, code, {}, 0, platform::Inserts::Ignore);
    }
    return std::move(result.text);
}

}  // namespace

void FormatErrorText(uint32_t code, std::string& out) {
    FormatErrorText(code, out, &platformSystemText);
}

void FormatErrorText(uint32_t code, std::string& out, SystemTextLookup systemText) {
    if ((code & kCustomerFlag) != 0) {
        // These two codes are tested before the table because their texts stand here and not
        // there.
        if (code == KMQ_E_FIREWALL_USER) {
            out = "Invalid user specified for firewall parameters.";
        } else if (code == KMQ_E_FTP_REPLY(502)) {
            out = "Command not implemented by the server.";
        } else if (std::optional<std::string> text = programText(code)) {
            out = std::move(*text);
        } else {
            out = hexText("Unknown application error: ", code);
        }
        return;
    }
    // The system's own words win; the fallbacks count only when the lookup returns nothing.
    if (std::optional<std::string> text = systemText(code)) {
        out = std::move(*text);
        return;
    }
    const auto it = std::ranges::find(kSocketFallbacks, code, &SocketText::code);
    if (it != kSocketFallbacks.end()) {
        // Example without a system text: 10061 is in the list and gives "Connection refused.",
        // 10055 is not but lies in the socket range and gives "Unexpected socket error: 10055",
        // and 5 gives "Unknown system error: 00000005".
        out = it->text;
    } else if (code >= 10004 && code <= 11004) {
        out = "Unexpected socket error: " + std::to_string(code);
    } else {
        out = hexText("Unknown system error: ", code);
    }
}

std::string ResultCodeHex(uint32_t code) {
    return hexText("0x", code);
}
