#pragma once
// How the connection reads one line of a STAT answer or of a one-item listing when it asks for
// the attributes of a path.

#include <cstdint>
#include <string_view>

class FileAttributes;
class OperatingSystem;

// 0 when the line lists `asked` (the record then holds it); KMQ_E_FTP_REPLY(550) when the line
// says there is no such item; else KMQ_E_ITEM_NOT_LISTED. `total` is set by a "total " line.
uint32_t MatchListedItem(const OperatingSystem& os, std::string_view line, std::string_view asked,
                         FileAttributes& record, bool& total);
