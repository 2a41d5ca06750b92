#pragma once
// The one step every text takes that quotes a word the user wrote (a command-line word, a session
// path): a URL's password in it is shown as "****".

#include <string>
#include <string_view>

// `text` with the password of a "scheme://user:password@host" URL replaced by "****", whether
// or not the URL parses: everything from the first ':' after the first "://" to the last '@' of
// the text. Without such a ':' (or with nothing between it and the '@') the text is returned
// unchanged. Masks a little of the path too when that holds ':' and '@'; hiding too much is the
// safe side.
std::string MaskURLPassword(std::string_view text);

// Where MaskURLPassword puts its mask: [begin, end). False when it leaves `text` as it is.
bool FindURLPassword(std::string_view text, size_t& begin, size_t& end);
