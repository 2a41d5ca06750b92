// SYST reply texts, e.g. "UNIX Type: L8", "Windows_NT", "VM/ESA", "OS/400 is the remote operating
// system", "MVS is the operating system of this server. FTP Server is running on z/OS."

#include <string>

#include "src/connection/ftp/FTPReplyParsers.h"
#include "src/util/HeapString.h"

// Compares an upper-case copy with known names, and the first match wins, so the order of the
// tests is part of the result. The tests down to MACOS accept the name anywhere in the text, the
// later ones only at its start.
int32_t ParseSystemType(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size() && IsSpace(text[begin])) {
        ++begin;
    }
    std::string upper(text.substr(begin));
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    const std::string_view t(upper);
    const auto contains = [t](std::string_view word) { return t.find(word) != t.npos; };
    const auto begins = [t](std::string_view word) { return t.substr(0, word.size()) == word; };
    if (t.empty()) {
        return kSystemUnknown;
    }
    if (contains("UNIX")) {
        return kSystemUnix;
    }
    // Must stay ahead of the "VM" test, which would also match a text that begins with "VMS".
    if (contains("VMS")) {
        return kSystemVMS;
    }
    if (contains("WINDOWS_NT") || contains("WINDOWS_95") || contains("WIN32")) {
        return kSystemWindowsNT;
    }
    if (contains("MSDOS") || contains("OS/2")) {
        return kSystemDOS;
    }
    if (contains("MACOS")) {
        return kSystemMacOS;
    }
    // From here the text must begin with the name: "MVS is the operating system" matches, but a
    // mention further on does not.
    if (begins("PSOS")) {
        return kSystemPSOS;
    }
    if (begins("MVS")) {
        return kSystemMVS;
    }
    if (begins("NETWARE")) {
        return kSystemNetWare;
    }
    if (begins("VOS")) {
        return kSystemVOS;
    }
    if (begins("VM")) {
        return kSystemVM;
    }
    if (begins("OS/400")) {
        return kSystemOS400;
    }
    // Reported under the DOS type, as it has no number of its own.
    if (begins("OS 4690")) {
        return kSystemDOS;
    }
    return kSystemUnknown;
}
