/*
 * Holds the program's message texts in a constant table ordered by code and makes them available
 * in three ways: as a whole list, by a direct lookup, and through the platform's message registry.
 * The registry gets the same lookup function that the direct call uses, so both give the same raw
 * text for a code. Markers such as %1 are not filled in here; that is left to the formatting call,
 * which FormatErrorText reaches after calling RegisterMessageTable. The table never changes at run
 * time, and the one piece of state is the flag that limits registration to once.
 */
#include "src/util/MessageTable.h"

#include <algorithm>
#include <array>

#include "platform/MessageTables.h"
#include "src/util/ResultCodes.h"

namespace {

// %1 is the program's name, %2 its first line.
constexpr const char* kUsageText =
    "%2\r\n"
    "\r\n"
    "%1 [options] source [source [...]] destination\r\n"
    "%1 [options] /QuickSync localpath [/S] sessionpath remotepath direction\r\n"
    "%1 [options] /Delete remotesource [remotesource [...]]\r\n"
    "%1 [options] /Rename remotesource newname\r\n"
    "\r\n"
    "  source                A URL, localpath, or /S sessionpath remotepath\r\n"
    "  destination           A URL, localpath, or /S sessionpath [remotepath]\r\n"
    "  remotesource          A URL or /S sessionpath remotepath\r\n"
    "  localpath             Path on the local filesystem\r\n"
    "  sessionpath           Session database path for host information\r\n"
    "  remotepath            Path on the remote file system\r\n"
    "  direction             upload | download | mirror\r\n"
    "  newname               New filename on the remote file system\r\n"
    "\r\n"
    "Options:\r\n"
    "  /DefaultType type     Transfer type used for undefined file extensions\r\n"
    "                        (type = binary | ascii | prompt)\r\n"
    "                        (default binary)\r\n"
    "  /F folder             Folder of the session database that /S reads\r\n"
    "  /I file               Accepted and ignored (no public-key authentication)\r\n"
    "  /Log file             Log output to the specified file\r\n"
    "  /NoPrompt             Fail if prompted for user input\r\n"
    "  /Overwrite action     Action to take when a filename collision occurs\r\n"
    "                        (action = always | never | older | prompt)\r\n"
    "                        (default always)\r\n"
    "  /P passphrase         Accepted and ignored (no public-key authentication)\r\n"
    "  /Q                    No progress on stdout; errors and result code on stderr\r\n"
    "  /RetryCount count     Maximum attempts to re-establish a connection\r\n"
    "                        (count = 0..32767 | infinite)\r\n"
    "                        (default 20)\r\n"
    "  /RetryDelay seconds   Time to wait between connection retries\r\n"
    "                        (default 10)\r\n"
    "\r\n"
    "Other users of this computer can read a password given in a URL or with /P\r\n"
    "until %1 has read its command line. Safer: leave the password out of the URL\r\n"
    "to be asked for it, or keep it in a stored session (/S sessionpath).\r\n";

// Sorted by code.
constexpr std::array kEntries = std::to_array<MessageTableEntry>({
    {KMQ_I_TEXT, "KMQ_I_TEXT", "%1\r\n"},
    {KMQ_W_LOG_FILE, "KMQ_W_LOG_FILE", "Unable to open log file: %1\r\n"},
    {KMQ_W_SESSION_SETTING_DAMAGED, "KMQ_W_SESSION_SETTING_DAMAGED",
     "The session database is damaged: the setting \"%2\" of the stored session %1 could not be "
     "read, and its default is used.\r\n"},
    {KMQ_W_SESSION_KEY_RECOVERED, "KMQ_W_SESSION_KEY_RECOVERED",
     "The session database is damaged: the name of a stored %1 could not be read; it is kept as "
     "%2.\r\n"},
    {KMQ_W_SESSION_ROOT_REMADE, "KMQ_W_SESSION_ROOT_REMADE",
     "The session database %1 is damaged or cut short: its root folder was lost and is made anew, "
     "holding only what could be recovered. Restore the database's files (.dat and .idx) from a "
     "copy to get the other sessions back.\r\n"},
    {KMQ_W_SESSION_STORE_CUT, "KMQ_W_SESSION_STORE_CUT",
     "The session database %1 is cut short: what was stored at its end is lost. Restore the "
     "database's files (.dat and .idx) from a copy to get the sessions stored there back.\r\n"},
    {KMQ_W_SESSION_KEY_LOST, "KMQ_W_SESSION_KEY_LOST",
     "The session database %1 is damaged: some stored folders or sessions could not be put back, "
     "and what they hold cannot be reached. Restore the database's files (.dat and .idx) from a "
     "copy to get them back.\r\n"},
    // Status codes. 0xE0000014 and 0xE0000502 have their texts in FormatErrorText.
    {KMQ_E_FAILED, "KMQ_E_FAILED", "The request failed.\r\n"},
    {KMQ_E_OUTOFMEMORY, "KMQ_E_OUTOFMEMORY", "Not enough memory.\r\n"},
    {KMQ_E_NOT_CONNECTED, "KMQ_E_NOT_CONNECTED", "Not connected to the server.\r\n"},
    {KMQ_E_ALREADY_CONNECTED, "KMQ_E_ALREADY_CONNECTED", "Already connected to the server.\r\n"},
    {KMQ_E_BUSY, "KMQ_E_BUSY", "The server has not yet answered an earlier command.\r\n"},
    {KMQ_E_NO_DATA_CONNECTION, "KMQ_E_NO_DATA_CONNECTION", "No data connection is open.\r\n"},
    {KMQ_E_USER_REFUSED, "KMQ_E_USER_REFUSED", "The server refused the user name.\r\n"},
    {KMQ_E_PASSWORD_REFUSED, "KMQ_E_PASSWORD_REFUSED", "The server refused the password.\r\n"},
    {KMQ_E_ACCOUNT_REFUSED, "KMQ_E_ACCOUNT_REFUSED", "The server refused the account.\r\n"},
    {KMQ_E_RESOLVING, "KMQ_E_RESOLVING", "Resolving hostname ...\r\n"},
    {KMQ_E_CONNECTING, "KMQ_E_CONNECTING", "Connecting to the server ...\r\n"},
    {KMQ_E_BAD_STEP, "KMQ_E_BAD_STEP", "The request is not valid at this step.\r\n"},
    {KMQ_E_INVALID_ITEM, "KMQ_E_INVALID_ITEM", "The item cannot be used.\r\n"},
    {KMQ_E_LINE_SKIPPED, "KMQ_E_LINE_SKIPPED",
     "A listing line was not understood and is skipped.\r\n"},
    {KMQ_E_ITEM_NOT_LISTED, "KMQ_E_ITEM_NOT_LISTED",
     "The server's listing does not name the item.\r\n"},
    {KMQ_E_NO_MORE_ITEMS, "KMQ_E_NO_MORE_ITEMS", "No more items.\r\n"},
    {KMQ_E_CANCELLED, "KMQ_E_CANCELLED", "The operation was cancelled.\r\n"},
    {KMQ_E_TIMED_OUT, "KMQ_E_TIMED_OUT", "The server did not answer in time.\r\n"},
    {KMQ_E_PENDING, "KMQ_E_PENDING", "The operation has started.\r\n"},
    {KMQ_E_LOGIN_INCORRECT, "KMQ_E_LOGIN_INCORRECT",
     "The server refused the login: login incorrect.\r\n"},
    {KMQ_E_DATA_CLOSED, "KMQ_E_DATA_CLOSED", "The data connection closed.\r\n"},
    {KMQ_E_RETRIES_EXHAUSTED, "KMQ_E_RETRIES_EXHAUSTED", "No connection retries are left.\r\n"},
    {KMQ_E_CONNECT_REPORTED, "KMQ_E_CONNECT_REPORTED", "The connection failed.\r\n"},
    {KMQ_E_OPERATION_FAILED, "KMQ_E_OPERATION_FAILED", "The operation failed.\r\n"},
    {KMQ_E_PERMISSIONS_FAILED, "KMQ_E_PERMISSIONS_FAILED",
     "The server refused to change the permissions.\r\n"},
    {KMQ_E_CONNECTED, "KMQ_E_CONNECTED", "Connection established.\r\n"},
    {KMQ_E_RETRY_WAIT, "KMQ_E_RETRY_WAIT", "Waiting to retry connection...\r\n"},
    {KMQ_E_LOGGING_IN, "KMQ_E_LOGGING_IN", "Logging in ...\r\n"},
    {KMQ_E_LOGGED_IN, "KMQ_E_LOGGED_IN", "Logged in successfully.\r\n"},
    {KMQ_E_DETECTING_SYSTEM, "KMQ_E_DETECTING_SYSTEM", "Determining the remote system type.\r\n"},
    {KMQ_E_SYSTEM_DETECTED, "KMQ_E_SYSTEM_DETECTED", "Remote system type determined.\r\n"},
    {KMQ_E_SETTING_UMASK, "KMQ_E_SETTING_UMASK", "Setting the file creation mask.\r\n"},
    {KMQ_E_UMASK_SET, "KMQ_E_UMASK_SET", "File creation mask reply received.\r\n"},
    {KMQ_E_CURRENT_DIRECTORY, "KMQ_E_CURRENT_DIRECTORY", "The current directory was read.\r\n"},
    {KMQ_E_TRANSFER_COMMAND_SENT, "KMQ_E_TRANSFER_COMMAND_SENT",
     "The transfer command was sent.\r\n"},
    {KMQ_E_RESTART_REFUSED, "KMQ_E_RESTART_REFUSED",
     "The server refused to restart the transfer at the offset asked for.\r\n"},
    {KMQ_E_FTP_REPLY(331), "KMQ_E_FTP_REPLY(331)", "The server needs a password (331).\r\n"},
    {KMQ_E_FTP_REPLY(332), "KMQ_E_FTP_REPLY(332)", "The server needs an account (332).\r\n"},
    {KMQ_E_FTP_REPLY(421), "KMQ_E_FTP_REPLY(421)",
     "The server is closing the connection: service not available (421).\r\n"},
    {KMQ_E_FTP_REPLY(425), "KMQ_E_FTP_REPLY(425)",
     "The server could not open the data connection (425).\r\n"},
    {KMQ_E_FTP_REPLY(426), "KMQ_E_FTP_REPLY(426)",
     "The server closed the data connection and aborted the transfer (426).\r\n"},
    {KMQ_E_FTP_REPLY(500), "KMQ_E_FTP_REPLY(500)",
     "The server did not recognise the command (500).\r\n"},
    {KMQ_E_FTP_REPLY(503), "KMQ_E_FTP_REPLY(503)",
     "The server refused the command in this order (503).\r\n"},
    {KMQ_E_FTP_REPLY(504), "KMQ_E_FTP_REPLY(504)",
     "The server does not support the command with this parameter (504).\r\n"},
    {KMQ_E_FTP_REPLY(530), "KMQ_E_FTP_REPLY(530)", "The server refused: not logged in (530).\r\n"},
    {KMQ_E_FTP_REPLY(550), "KMQ_E_FTP_REPLY(550)",
     "The server refused the request: file unavailable (550).\r\n"},
    {KMQ_E_FTP_REPLY(553), "KMQ_E_FTP_REPLY(553)", "The server refused the file name (553).\r\n"},
    {KMQ_E_NETWORK_REPORTED, "KMQ_E_NETWORK_REPORTED",
     "The network layer reported a connection failure.\r\n"},
    {KMQ_E_INVALID_PARAMETER, "KMQ_E_INVALID_PARAMETER",
     "Invalid parameter value.  This error can be caused by\r\nnon-standard winsock components, "
     "such as firewall or\r\nnetwork access control software.\r\n"},
    {KMQ_E_CONNECTION_TIMED_OUT, "KMQ_E_CONNECTION_TIMED_OUT", "Connection timed out\r\n"},
    {KMQ_E_HOST_NOT_FOUND, "KMQ_E_HOST_NOT_FOUND", "Hostname lookup failed: host not found\r\n"},
    {KMQ_E_SOCKET_NOT_CONNECTED, "KMQ_E_SOCKET_NOT_CONNECTED", "WSAENOTCONN: Not connected\r\n"},
    {KMQ_E_HOST_UNREACHABLE, "KMQ_E_HOST_UNREACHABLE",
     "Host unreachable.  This might indicate that\r\nyou are not connected to the network, or "
     "might\r\nindicate a problem exists on the network between\r\nyour ISP and the destination "
     "host.\r\n"},
    {KMQ_E_SHUTDOWN_IN_PROGRESS, "KMQ_E_SHUTDOWN_IN_PROGRESS",
     "Graceful shutdown in progress.\r\n"},
    {KMQ_E_ADDRESS_FAMILY, "KMQ_E_ADDRESS_FAMILY",
     "Addresses in the specified family cannot be used\r\nwith this socket.  This might indicate "
     "that you\r\nhave a 16 bit winsock (for example an old copy\r\nof Trumpet winsock or an old "
     "version of AOL) and\r\nyou are running Windows 95 or later or Windows NT.\r\n\r\nIt might "
     "also indicate that you do not have the\r\nTCP/IP protocol installed on your machine.\r\n"},
    {KMQ_E_CONNECTION_RESET, "KMQ_E_CONNECTION_RESET", "Connection was reset.\r\n"},
    {KMQ_E_NETWORK_UNREACHABLE, "KMQ_E_NETWORK_UNREACHABLE",
     "Network unreachable.  This might indicate that\r\nyou are not connected to the network, or "
     "might\r\nindicate a problem exists on the network between\r\nyour ISP and the destination "
     "host.\r\n"},
    {KMQ_E_CONNECTION_ABORTED, "KMQ_E_CONNECTION_ABORTED", "Connection was aborted.\r\n"},
    {KMQ_E_CONNECTION_REFUSED, "KMQ_E_CONNECTION_REFUSED",
     "The remote system refused the connection.  This\r\nprobably means that the remote system "
     "does not\r\nprovide the service you are attempting to access,\r\nor that the service is "
     "being provided on a different\r\nport.\r\n"},
    {KMQ_E_ADDRESS_NOT_AVAILABLE, "KMQ_E_ADDRESS_NOT_AVAILABLE",
     "The specified address is not available from the local computer\r\n"},
    {KMQ_E_LOOKUP_TRY_AGAIN, "KMQ_E_LOOKUP_TRY_AGAIN",
     "Hostname lookup failed: host not found or name server failed\r\n"},
    {KMQ_E_LOOKUP_NO_RECOVERY, "KMQ_E_LOOKUP_NO_RECOVERY",
     "Hostname lookup failed: format error, connection refused, or not implemented\r\n"},
    {KMQ_E_LOOKUP_NO_DATA, "KMQ_E_LOOKUP_NO_DATA",
     "Hostname lookup failed: no IP address associated with hostname\r\n"},
    {KMQ_E_ADDRESS_IN_USE, "KMQ_E_ADDRESS_IN_USE",
     "Only one usage of each socket address (protocol/IP address/port)\r\nis normally "
     "permitted.\r\n"},
    {KMQ_E_SOCKET_TYPE, "KMQ_E_SOCKET_TYPE",
     "The support for the specified socket type does not exist in this address "
     "family.\r\n\r\nPlease verify that the TCP/IP protocol is installed in the network control "
     "panel\r\n"},
    {KMQ_E_UNEXPECTED_SOCKET_ERROR, "KMQ_E_UNEXPECTED_SOCKET_ERROR",
     "Unexpected socket error: %1!d!\r\nFilename: %2 \r\nLine number: %3!d!\r\n"},
    {KMQ_E_FW_UNDEFINED, "KMQ_E_FW_UNDEFINED", "Undefined firewall error.\r\n"},
    {KMQ_E_FW_ESTABLISHED, "KMQ_E_FW_ESTABLISHED", "KMQ_E_FW_ESTABLISHED\r\n"},
    {KMQ_E_FW_WOULDBLOCK, "KMQ_E_FW_WOULDBLOCK", "KMQ_E_FW_WOULDBLOCK\r\n"},
    {KMQ_E_FW_UNEXPECTED, "KMQ_E_FW_UNEXPECTED", "Unexpected firewall result.\r\n"},
    {KMQ_E_FW_CONNECT_FAILED, "KMQ_E_FW_CONNECT_FAILED", "Firewall failed to connect.\r\n"},
    {KMQ_E_FW_CONNECT_SUCCESS, "KMQ_E_FW_CONNECT_SUCCESS", "KMQ_E_FW_CONNECT_SUCCESS\r\n"},
    {KMQ_E_FW_BIND_FAILED, "KMQ_E_FW_BIND_FAILED", "Firewall failed to bind to port.\r\n"},
    {KMQ_E_FW_BIND_SUCCESS, "KMQ_E_FW_BIND_SUCCESS", "KMQ_E_FW_BIND_SUCCESS\r\n"},
    {KMQ_E_FW_ACCEPT_FAILED, "KMQ_E_FW_ACCEPT_FAILED", "Firewall failed to accept connection.\r\n"},
    {KMQ_E_FW_ACCEPT_SUCCESS, "KMQ_E_FW_ACCEPT_SUCCESS", "KMQ_E_FW_ACCEPT_SUCCESS\r\n"},
    {KMQ_E_SOCKS_FORMAT, "KMQ_E_SOCKS_FORMAT", "Unexpected format returned from SOCKS server.\r\n"},
    {KMQ_E_SOCKS_VERSION, "KMQ_E_SOCKS_VERSION",
     "Unexpected SOCKS server version encountered.\r\n"},
    {KMQ_E_SOCKS4_REJECTED, "KMQ_E_SOCKS4_REJECTED",
     "SOCKS server request returned general failure.\r\n"},
    {KMQ_E_SOCKS4_NO_IDENTD, "KMQ_E_SOCKS4_NO_IDENTD",
     "SOCKS server failed to connect to identd on client.\r\n"},
    {KMQ_E_SOCKS4_USER_MISMATCH, "KMQ_E_SOCKS4_USER_MISMATCH",
     "SOCKS server failed on different user ID's.\r\n"},
    {KMQ_E_SOCKS_CONNECT_FAILED, "KMQ_E_SOCKS_CONNECT_FAILED",
     "SOCKS server failed to establish a connection.\r\n"},
    {KMQ_E_SOCKS5_GENERAL_FAILURE, "KMQ_E_SOCKS5_GENERAL_FAILURE",
     "SOCKS server request returned general failure.\r\n"},
    {KMQ_E_SOCKS5_NOT_ALLOWED, "KMQ_E_SOCKS5_NOT_ALLOWED",
     "SOCKS connection not allowed by ruleset.\r\n"},
    {KMQ_E_SOCKS5_NETWORK_UNREACHABLE, "KMQ_E_SOCKS5_NETWORK_UNREACHABLE",
     "SOCKS connection failed: network unreachable.\r\n"},
    {KMQ_E_SOCKS5_HOST_UNREACHABLE, "KMQ_E_SOCKS5_HOST_UNREACHABLE",
     "SOCKS connection failed: host unreachable.\r\n"},
    {KMQ_E_SOCKS5_CONNECTION_REFUSED, "KMQ_E_SOCKS5_CONNECTION_REFUSED",
     "SOCKS connection failed: connection refused.\r\n"},
    {KMQ_E_SOCKS5_TIMED_OUT, "KMQ_E_SOCKS5_TIMED_OUT",
     "SOCKS connection failed: connection timed out.\r\n"},
    {KMQ_E_SOCKS5_COMMAND, "KMQ_E_SOCKS5_COMMAND", "SOCKS command not supported.\r\n"},
    {KMQ_E_SOCKS5_ADDRESS_TYPE, "KMQ_E_SOCKS5_ADDRESS_TYPE",
     "SOCKS server does not support the requested address type.\r\n"},
    {KMQ_E_SOCKS5_AUTH_METHOD, "KMQ_E_SOCKS5_AUTH_METHOD",
     "SOCKS server did not accept the authentication method.\r\n"},
    {KMQ_E_SOCKS5_ADDRESS_FORMAT, "KMQ_E_SOCKS5_ADDRESS_FORMAT",
     "SOCKS server returned an unrecognized address format.\r\n"},
    {KMQ_E_SOCKS5_AUTH_FAILED, "KMQ_E_SOCKS5_AUTH_FAILED",
     "Invalid SOCKS firewall username or password.\r\n"},
    {KMQ_E_SOCKS_OUT_OF_MEMORY, "KMQ_E_SOCKS_OUT_OF_MEMORY",
     "SOCKS connection failed: out of memory.\r\n"},
    {KMQ_E_PROXY_PEEKED, "KMQ_E_PROXY_PEEKED", "KMQ_E_PROXY_PEEKED\r\n"},
    {KMQ_E_PROXY_COMPLETE, "KMQ_E_PROXY_COMPLETE", "KMQ_E_PROXY_COMPLETE\r\n"},
    {KMQ_E_NETWORK_DOWN, "KMQ_E_NETWORK_DOWN",
     "The operating system network services are unavailable.\r\n"},
    {KMQ_E_NO_BUFFERS, "KMQ_E_NO_BUFFERS",
     "An operation on a socket could not be performed because the system lacked\r\nsufficient "
     "buffer space or because a queue was full.\r\n"},
    {KMQ_E_PROXY_COMMAND, "KMQ_E_PROXY_COMMAND",
     "The proxy command contains an unexpected character after %%.\r\nPlease check the proxy "
     "command in the Global Options dialog.\r\n"},
    {KMQ_E_PROXY_NOT_CONFIGURED, "KMQ_E_PROXY_NOT_CONFIGURED",
     "The generic proxy firewall has not been configured.  Please\r\nspecify the hostname, port "
     "and proxy command in the Global\r\nOptions dialog.\r\n"},
    {KMQ_E_MISSING_PARAMETERS, "KMQ_E_MISSING_PARAMETERS", "%1 requires additional parameters\r\n"},
    {KMQ_E_INTEGER_EXPECTED, "KMQ_E_INTEGER_EXPECTED", "%1 requires an integer argument\r\n"},
    {KMQ_E_UNCAUGHT_CPP_EXCEPTION, "KMQ_E_UNCAUGHT_CPP_EXCEPTION",
     "KMQ_E_UNCAUGHT_CPP_EXCEPTION\r\n"},
    {KMQ_E_FIREWALL_ADDRESS, "KMQ_E_FIREWALL_ADDRESS",
     "The remote address is not available because the connection was made with a firewall.\r\n"},
    {KMQ_E_NOT_IMPLEMENTED, "KMQ_E_NOT_IMPLEMENTED", "This function is not implemented.\r\n"},
    {KMQ_E_LOAD_LIBRARY, "KMQ_E_LOAD_LIBRARY", "Could not load library '%1': %2!hs!\r\n"},
    {KMQ_E_LOAD_SYMBOL, "KMQ_E_LOAD_SYMBOL", "Could not load symbol from library '%1': %2!hs!\r\n"},
    {KMQ_E_LIST_BRACE, "KMQ_E_LIST_BRACE",
     "Missing open brace for list value specified on line %1!d!.\r\n"},
    {KMQ_E_ADDRESS_TYPE, "KMQ_E_ADDRESS_TYPE", "The address type is not supported.\r\n"},
    {KMQ_E_GSSAPI, "KMQ_E_GSSAPI", "The gssapi provider indicated a failure.\r\n\r\n%1\r\n"},
    {KMQ_E_FTP_CONNECT, "KMQ_E_FTP_CONNECT",
     "Could not open connection to FTP server.\r\n\r\nReason: %1\r\nServer error details:\r\n    "
     "%2\r\n"},
    {KMQ_E_RENAME_UNSUPPORTED, "KMQ_E_RENAME_UNSUPPORTED",
     "The server does not support the rename command.\r\n"},
    {KMQ_E_MESSAGE, "KMQ_E_MESSAGE", "%1\r\n"},
    {KMQ_E_TEXT, "KMQ_E_TEXT", "%1\r\n"},
    {KMQ_E_LOCAL_COPY, "KMQ_E_LOCAL_COPY", "Copying local files is not supported.\r\n"},
    {KMQ_E_LOCAL_DELETE, "KMQ_E_LOCAL_DELETE", "Deleting local files is not supported.\r\n"},
    {KMQ_E_LOCAL_RENAME, "KMQ_E_LOCAL_RENAME", "Renaming local files is not supported.\r\n"},
    {KMQ_E_RENAME_WILDCARD, "KMQ_E_RENAME_WILDCARD",
     "Rename does not support wildcard characters.\r\n"},
    {KMQ_E_NO_CONFIG_PATH, "KMQ_E_NO_CONFIG_PATH",
     "A configuration path has not been specified.  Please use the /F command line\r\nswitch, or "
     "run the application in GUI mode first.\r\n"},
    {KMQ_E_USAGE, "KMQ_E_USAGE", kUsageText},
    {KMQ_E_INVALID_URL, "KMQ_E_INVALID_URL", "Invalid URL: %1\r\n"},
    {KMQ_E_UNKNOWN_OPTION, "KMQ_E_UNKNOWN_OPTION", "Unknown option: %1\r\n"},
    {KMQ_E_URL_SCHEME, "KMQ_E_URL_SCHEME",
     "Unsupported URL scheme '%1': brevcmd speaks ftp:// only.\r\n"},
    {KMQ_E_OPTION_VALUE, "KMQ_E_OPTION_VALUE", "Invalid value for %1: %2\r\n"},
    {KMQ_E_MISSING_VALUE, "KMQ_E_MISSING_VALUE", "Missing value for %1\r\n"},
    {KMQ_E_MISSING_DESTINATION, "KMQ_E_MISSING_DESTINATION", "Missing destination after %1\r\n"},
    {KMQ_E_MISSING_REMOTE_PATH, "KMQ_E_MISSING_REMOTE_PATH", "Missing remote path after /S %1\r\n"},
    {KMQ_E_MISSING_SOURCE, "KMQ_E_MISSING_SOURCE", "Missing remote source after %1\r\n"},
    {KMQ_E_RENAME_SOURCES, "KMQ_E_RENAME_SOURCES",
     "%1 renames one remote source at a time: %2 is a second one\r\n"},
    {KMQ_E_RENAME_NEW_NAME, "KMQ_E_RENAME_NEW_NAME",
     "Invalid new name for %1: %2 (a new name is a plain name)\r\n"},
    {KMQ_E_EXTRA_ENDPOINT, "KMQ_E_EXTRA_ENDPOINT",
     "%1 takes no other source or destination: %2\r\n"},
    {KMQ_E_NO_ENDPOINT, "KMQ_E_NO_ENDPOINT", "%1 takes no source or destination: %2\r\n"},
    {KMQ_E_URL_NO_HOST, "KMQ_E_URL_NO_HOST", "The URL names no host: %1\r\n"},
});

// The binary search below relies on this order, so a new entry must go in at the place of its
// code's value and not simply at the end; one in the wrong place stops the build instead of making
// some codes impossible to find. The check covers the computed KMQ_E_FTP_REPLY codes as well,
// which must sit among the others by value. Equal neighbours pass it: if two entries share a code,
// the search returns the first and the second text is never shown by a lookup, so codes have to be
// kept distinct by hand.
static_assert(std::ranges::is_sorted(kEntries, {}, &MessageTableEntry::code));

// Finds a text by its exact code and returns it as written in the table, with its insert markers,
// its doubled percent signs and its closing CR LF. A caller that shows the text directly therefore
// has to deal with these itself. For KMQ_E_INVALID_URL the result is "Invalid URL: %1" and a line
// end, not a text with a URL in it. The signature has to stay as the registry expects it, because
// this function's address is what RegisterMessageTable hands over.
std::optional<std::string_view> lookup(uint32_t code) {
    // lower_bound gives the first entry whose code is not below the one asked for. The projection
    // lets it compare a bare number with whole entries, so no entry has to be made up for the
    // search.
    const auto it = std::ranges::lower_bound(kEntries, code, {}, &MessageTableEntry::code);
    // Both tests are needed, in this order. A code above the last entry gives end, which must not
    // be read; a code that falls in a gap gives the next higher entry, whose text belongs to
    // another code. The reply code for 502 is such a gap: the table goes from 500 to 503, so the
    // search stops at a later entry, the codes differ and no text is returned. FormatErrorText has
    // its own words for that code.
    if (it == kEntries.end() || it->code != code) {
        // Having no entry is a normal answer and not a failure: callers then use a fallback, such
        // as the hex line of FormatErrorText.
        return std::nullopt;
    }
    // The view refers to text with static lifetime, so it stays valid after the call and may be
    // kept; nothing is copied.
    return std::string_view(it->text);
}

}  // namespace

// Gives the whole table in ascending order of code, for callers that go through every message and
// need the symbolic name next to the text. The span refers to the constant array itself, so it
// stays valid for the life of the process and its entries cannot be changed through it. Codes
// whose texts stand in FormatErrorText are absent, so this is not a full list of the program's
// result codes.
std::span<const MessageTableEntry> MessageTableEntries() {
    return kEntries;
}

// Works without RegisterMessageTable, since it reads the table directly and not through the
// registry. It returns the unformatted text; a caller that has values for the markers has to go
// through the platform's formatting instead, and there the registration must come first.
std::optional<std::string_view> LookupMessageText(uint32_t code) {
    return lookup(code);
}

// Makes the table known to the platform under the program's module, which has to happen before a
// message is formatted from that module. It may be called from any place that is about to format,
// as programText does each time: the static local is initialised on the first call only, and the
// language makes concurrent first calls wait for that one to finish. The result is kept just to
// drive this initialisation and is not reported, so a caller learns nothing here about whether the
// registration succeeded.
void RegisterMessageTable() {
    // Once is enough; the registry keeps the entry for the life of the process.
    static const bool registered =
        platform::registerMessageTable(platform::kProgramModule, &lookup);
    (void)registered;
}
