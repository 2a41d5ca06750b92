#pragma once
// How the connection reads the lines of a STAT answer or of a one-item listing when it asks for
// the attributes of a path.

#include <cstdint>
#include <span>
#include <string_view>

class FileAttributes;
class OperatingSystem;

// Reads the lines in turn until one lists `asked` (0; the record then holds it) or says there is
// no such item (KMQ_E_FTP_REPLY(550)); else KMQ_E_ITEM_NOT_LISTED. An entry may go on in the
// next line (a VMS name too long for its column). `total` is set by a "total " line.
uint32_t MatchListedItem(const OperatingSystem& os, std::span<const std::string_view> lines,
                         std::string_view asked, FileAttributes& record, bool& total);
