#include "src/util/URLPasswordMask.h"

bool FindURLPassword(std::string_view text, size_t& begin, size_t& end) {
    // Read by position only, never by parsing: a URL that does not parse (a '/' in the password,
    // a bad port or escape) must not show its password either.
    const size_t separator = text.find("://");
    if (separator == std::string_view::npos) {
        return false;
    }
    const size_t authority = separator + 3;
    const size_t at = text.rfind('@');
    if (at == std::string_view::npos || at < authority) {
        return false;
    }
    const size_t colon = text.find(':', authority);
    // Without a ':' before the '@' there is only a user name; an empty password stays empty.
    if (colon == std::string_view::npos || colon + 1 >= at) {
        return false;
    }
    begin = colon + 1;
    end = at;
    return true;
}

std::string MaskURLPassword(std::string_view text) {
    size_t begin = 0;
    size_t end = 0;
    if (!FindURLPassword(text, begin, end)) {
        return std::string(text);
    }
    std::string masked(text.substr(0, begin));
    masked += "****";
    masked += text.substr(end);
    return masked;
}
