/*
 * Turns command ids, flags and values into the text of FTP commands, and a finished line into its
 * log form. An argument builder's result can go with a verb from FTPCommandVerb into
 * BuildCommandLine, which is where line breaks are refused; the builders do not look for them. The
 * functions share only a constant verb table, so nothing depends on the order of calls.
 */
#include "src/connection/ftp/FTPCommands.h"

#include <netinet/in.h>

#include <algorithm>
#include <array>

#include "src/util/ResultCodes.h"

namespace {

// Indexed by the numeric value of FTPCommand, so the order here must match the enum: Retr is 11
// and finds "RETR".
constexpr std::array<std::string_view, 27> kVerbs = {
    "USER", "PASS", "ACCT", "CWD",  "CDUP", "QUIT", "PORT", "PASV", "TYPE",
    "STRU", "MODE", "RETR", "STOR", "REST", "RNFR", "RNTO", "ABOR", "DELE",
    "RMD",  "MKD",  "PWD",  "LIST", "SITE", "SYST", "STAT", "NOOP", "SIZE",
};

// Only a is folded to upper case, so b must be given in upper case already.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        const char x = (a[i] >= 'a' && a[i] <= 'z') ? static_cast<char>(a[i] - 32) : a[i];
        if (x != b[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string_view FTPCommandVerb(FTPCommand command) {
    const int32_t index = static_cast<int32_t>(command);
    // None (-1) fails the first test and Raw (27, the table's size) the second, so both give an
    // empty verb, which BuildCommandLine rejects.
    if (index < 0 || static_cast<size_t>(index) >= kVerbs.size()) {
        return std::string_view();
    }
    return kVerbs[static_cast<size_t>(index)];
}

bool HasLineBreak(std::string_view text) {
    // The length 3 is needed: without it the view would end at the NUL and search for CR and LF
    // only.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != text.npos;
}

uint32_t BuildCommandLine(std::string_view verb, std::string_view argument, std::string& line) {
    // Checked before line is touched, so a refused command leaves the caller's text as it was.
    if (verb.empty() || HasLineBreak(verb) || HasLineBreak(argument)) {
        return KMQ_E_INVALID_PARAMETER;
    }
    line.assign(verb);
    if (!argument.empty()) {
        line += ' ';
        line += argument;
    }
    return 0;
}

std::string CommandLogText(std::string_view line) {
    const size_t blank = line.find(' ');
    const std::string_view verb = line.substr(0, blank);
    if (blank != line.npos &&
        (EqualsIgnoringCase(verb, "PASS") || EqualsIgnoringCase(verb, "ACCT"))) {
        // Keeps the verb as typed, with its blank: "pass abc" becomes "pass ****".
        return std::string(line.substr(0, blank + 1)) + "****";
    }
    return std::string(line);
}

std::string BuildListOptions(uint32_t flags) {
    std::string options;
    if (flags & kListAll) {
        options += 'a';
    }
    if (flags & kListDirectory) {
        options += 'd';
    }
    if (flags & kListLong) {
        options += 'l';
    }
    if (flags & kListDereference) {
        options += 'L';
    }
    // Flags 0x211 collect "adl" and give "-adl".
    return options.empty() ? options : "-" + options;
}

std::string BuildListArgument(std::string_view options, std::string_view path) {
    std::string argument(options);
    if (!path.empty()) {
        if (!argument.empty()) {
            argument += ' ';
        }
        argument += path;
    }
    return argument;
}

std::string BuildStatusArgument(std::string_view options, std::string_view path) {
    // Servers hand the argument to a listing that splits it at blanks; "?" matches the blank.
    std::string matched(path.empty() ? std::string_view(".") : path);
    // Done before joining, so the blank between options and path survives: "-l" and "my dir" give
    // "-l my?dir".
    std::replace(matched.begin(), matched.end(), ' ', '?');
    return BuildListArgument(options, matched);
}

bool BuildTypeArgument(TransferType type, int32_t value, bool withFormat, std::string& argument) {
    switch (type) {
        case TransferType::ASCII:
        case TransferType::EBCDIC:
            argument = type == TransferType::ASCII ? "A" : "E";
            if (withFormat) {
                argument += value == 1 ? " T" : value == 2 ? " C" : " N";
            }
            return true;
        case TransferType::Image:
            argument = "I";
            return true;
        case TransferType::Local:
            // A refused size leaves argument unchanged.
            if (value < 1 || value > 255) {
                return false;
            }
            argument = "L " + std::to_string(value);
            return true;
        default:
            return false;
    }
}

std::string BuildPortArgument(uint32_t address, uint16_t port) {
    const uint32_t host = ntohl(address);
    const uint16_t hostPort = ntohs(port);
    // The port is split into high and low byte: 5001 ends the text with "19,137", as 19 * 256 +
    // 137 = 5001.
    return std::to_string(host >> 24) + "," + std::to_string((host >> 16) & 0xFF) + "," +
           std::to_string((host >> 8) & 0xFF) + "," + std::to_string(host & 0xFF) + "," +
           std::to_string(hostPort >> 8) + "," + std::to_string(hostPort & 0xFF);
}
