#pragma once
// How the connection reads the lines of a STAT answer or of a one-item listing when it asks
// for the attributes of a path, and what a listing that names no such item says of it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

class FileAttributes;
class OperatingSystem;

// What the lines of a listing showed besides the item asked for.
struct ListedLines {
    bool total = false;    // a "total " line
    bool entries = false;  // an entry of another name
};

// Reads the lines in turn until one lists `asked`, by its path or by the name it ends in (0; the
// record then holds it) or says there is no such item (KMQ_E_FTP_REPLY(550)); else
// KMQ_E_ITEM_NOT_LISTED, noting in `seen` what the lines were. An entry may go on in the next
// line (a VMS name too long for its column).
uint32_t MatchListedItem(const OperatingSystem& os, std::span<const std::string_view> lines,
                         std::string_view asked, FileAttributes& record, ListedLines& seen);

// A name that servers read as a pattern in a listing's argument (vsftpd expands * ? and {a,b},
// glob(3) also [...]), so a listing of it may show nothing although it exists.
bool ListedAsPattern(std::string_view name);

// A name that a listing's argument may not name as it stands: a pattern, one that servers read
// as options (a leading '-': pure-ftpd takes "LIST -l.txt" for "LIST -l"), or one they split at
// its blanks (pure-ftpd takes "LIST a b.txt" for two names). Its folder's listing names it.
bool ListedByItsFolder(std::string_view name);

// A name that listings leave out unless asked with -a (proftpd): one that begins with '.'.
bool HiddenFromListing(std::string_view name, bool listAll);

// The answer when none of `lineCount` lines named the item: KMQ_E_FTP_REPLY(550) when the listing
// shows it is absent (nothing listed; a one-item listing of just "total"; a listing of the whole
// folder that the parser read), else KMQ_E_ITEM_NOT_LISTED, which tells nothing.
uint32_t UnlistedItemResult(size_t lineCount, const ListedLines& seen, bool wholeFolder,
                            bool hidden);
