#pragma once
// The FTP engine's commands: their ids (the pending command of the state machine), their verbs,
// and the building of command lines and of the arguments of LIST, STAT, TYPE and PORT.

#include <cstdint>
#include <string>
#include <string_view>

enum class FTPCommand : int32_t {
    None = -1,
    User = 0,
    Pass = 1,
    Acct = 2,
    Cwd = 3,
    Cdup = 4,
    Quit = 5,
    Port = 6,
    Pasv = 7,
    Type = 8,
    Stru = 9,
    Mode = 10,
    Retr = 11,
    Stor = 12,
    Rest = 13,
    Rnfr = 14,
    Rnto = 15,
    Abor = 16,
    Dele = 17,
    Rmd = 18,
    Mkd = 19,
    Pwd = 20,
    List = 21,
    Site = 22,
    Syst = 23,
    Stat = 24,
    Noop = 25,
    Size = 26,
    Raw = 27,
};

// The verb sent for a command; empty for None and Raw.
std::string_view FTPCommandVerb(FTPCommand command);

// True when the text holds CR, LF or NUL, which would end a command early and let the rest be
// read as a command of its own.
bool HasLineBreak(std::string_view text);

// The verb, then one blank and the argument when the argument is not empty. 0, or
// KMQ_E_INVALID_PARAMETER (nothing built) when the verb is empty or either part holds CR, LF or
// NUL.
uint32_t BuildCommandLine(std::string_view verb, std::string_view argument, std::string& line);

// What a sent line looks like in the protocol log: the line itself, except that the argument of
// PASS and ACCT (also in a raw line, in any case) is shown as "****".
std::string CommandLogText(std::string_view line);

// LIST flags.
inline constexpr uint32_t kListAll = 0x1;            // a
inline constexpr uint32_t kListDirectory = 0x10;     // d
inline constexpr uint32_t kListLong = 0x200;         // l
inline constexpr uint32_t kListDereference = 0x400;  // L

// "" for no flag, else "-" and the letters a, d, l, L of the flags set, in that order.
std::string BuildListOptions(uint32_t flags);
// The LIST argument: options, a blank and the path; either alone when the other is empty. The
// path is sent as it stands.
std::string BuildListArgument(std::string_view options, std::string_view path);
// The STAT argument: as LIST, with "." when no path is given and every blank of the path as "?".
std::string BuildStatusArgument(std::string_view options, std::string_view path);

// Representation types: TYPE A, E, I and L.
enum class TransferType : int32_t { Unknown = -1, ASCII = 0, EBCDIC = 1, Image = 2, Local = 3 };
// File structures (STRU F, R, P) and transfer modes (MODE S, B, C).
enum class FileStructure : int32_t { File = 0, Record = 1, Page = 2 };
enum class TransferMode : int32_t { Stream = 0, Block = 1, Compressed = 2 };

// The TYPE argument for a type and its value: A or E with a format value of 1 (T), 2 (C) or other
// (none: the plain letter when withFormat is false, else N); I; L with a byte size 1 to 255.
// False for anything else.
bool BuildTypeArgument(TransferType type, int32_t value, bool withFormat, std::string& argument);

// "h1,h2,h3,h4,p1,p2" for an address and port in network byte order.
std::string BuildPortArgument(uint32_t address, uint16_t port);
