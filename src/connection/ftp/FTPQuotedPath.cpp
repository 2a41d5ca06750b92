// PWD and MKD reply texts, e.g. "\"/home/x\" is the current directory", "/home/x ok".

#include "src/connection/ftp/FTPReplyParsers.h"
#include "src/util/HeapString.h"

int32_t ParseQuotedPath(std::string_view text, std::string& path) {
    path.clear();
    const size_t first = text.find('"');
    if (first != text.npos) {
        // Searching from the end keeps quotes that stand inside the path: "/a""b" yields /a""b. A
        // pair with nothing in it gives an empty path and 0, not -1.
        const size_t last = text.rfind('"');
        if (last == first) {
            return -1;
        }
        path.assign(text.substr(first + 1, last - first - 1));
        return static_cast<int32_t>(path.size());
    }
    size_t begin = 0;
    while (begin < text.size() && IsSpace(text[begin])) {
        ++begin;
    }
    // Without quotes a blank ends the path, so "/home/x ok" gives /home/x and 7.
    size_t end = begin;
    while (end < text.size() && !IsSpace(text[end])) {
        ++end;
    }
    if (end == begin) {
        return -1;
    }
    path.assign(text.substr(begin, end - begin));
    return static_cast<int32_t>(path.size());
}
