#pragma once
// Result codes. Layout of a 32-bit code: bits 31-30 severity (0 success, 1 informational,
// 2 warning, 3 error), bit 29 the customer flag (set on every code of this program, clear on
// system and socket error numbers), bit 28 reserved, bits 27-16 the facility (0x104 the utility
// library's network, name-lookup and proxy errors, 0x105 the application's messages, 0 status
// codes), bits 15-0 the number within the facility.
//
// Beside them: 0 is success; 997 means the socket layer reports the completion later; 10035
// means the engine or a connection reports the completion later through a callback; system and
// socket error numbers (10004-11004) pass through unchanged.

#include <array>
#include <cstdint>

// Facility 0x104 and 0x105: codes with a text in the program's message table.
inline constexpr uint32_t KMQ_E_INVALID_PARAMETER = 0xE1040001;
inline constexpr uint32_t KMQ_E_CONNECTION_TIMED_OUT = 0xE1040002;
inline constexpr uint32_t KMQ_E_HOST_NOT_FOUND = 0xE1040003;
inline constexpr uint32_t KMQ_E_SOCKET_NOT_CONNECTED = 0xE1040004;
inline constexpr uint32_t KMQ_E_HOST_UNREACHABLE = 0xE1040005;
inline constexpr uint32_t KMQ_E_SHUTDOWN_IN_PROGRESS = 0xE1040006;
inline constexpr uint32_t KMQ_E_ADDRESS_FAMILY = 0xE1040007;
inline constexpr uint32_t KMQ_E_CONNECTION_RESET = 0xE1040008;
inline constexpr uint32_t KMQ_E_NETWORK_UNREACHABLE = 0xE1040009;
inline constexpr uint32_t KMQ_E_CONNECTION_ABORTED = 0xE104000A;
inline constexpr uint32_t KMQ_E_CONNECTION_REFUSED = 0xE104000B;
inline constexpr uint32_t KMQ_E_ADDRESS_NOT_AVAILABLE = 0xE104000C;
inline constexpr uint32_t KMQ_E_LOOKUP_TRY_AGAIN = 0xE104000D;
inline constexpr uint32_t KMQ_E_LOOKUP_NO_RECOVERY = 0xE104000E;
inline constexpr uint32_t KMQ_E_LOOKUP_NO_DATA = 0xE104000F;
inline constexpr uint32_t KMQ_E_ADDRESS_IN_USE = 0xE1040010;
inline constexpr uint32_t KMQ_E_SOCKET_TYPE = 0xE1040011;
inline constexpr uint32_t KMQ_E_UNEXPECTED_SOCKET_ERROR = 0xE1040012;
inline constexpr uint32_t KMQ_E_FW_UNDEFINED = 0xE1040013;
inline constexpr uint32_t KMQ_E_FW_ESTABLISHED = 0xE1040014;
inline constexpr uint32_t KMQ_E_FW_WOULDBLOCK = 0xE1040015;
inline constexpr uint32_t KMQ_E_FW_UNEXPECTED = 0xE1040016;
inline constexpr uint32_t KMQ_E_FW_CONNECT_FAILED = 0xE1040017;
inline constexpr uint32_t KMQ_E_FW_CONNECT_SUCCESS = 0xE1040018;
inline constexpr uint32_t KMQ_E_FW_BIND_FAILED = 0xE1040019;
inline constexpr uint32_t KMQ_E_FW_BIND_SUCCESS = 0xE104001A;
inline constexpr uint32_t KMQ_E_FW_ACCEPT_FAILED = 0xE104001B;
inline constexpr uint32_t KMQ_E_FW_ACCEPT_SUCCESS = 0xE104001C;
inline constexpr uint32_t KMQ_E_SOCKS_FORMAT = 0xE104001D;
inline constexpr uint32_t KMQ_E_SOCKS_VERSION = 0xE104001E;
inline constexpr uint32_t KMQ_E_SOCKS4_REJECTED = 0xE104001F;
inline constexpr uint32_t KMQ_E_SOCKS4_NO_IDENTD = 0xE1040020;
inline constexpr uint32_t KMQ_E_SOCKS4_USER_MISMATCH = 0xE1040021;
inline constexpr uint32_t KMQ_E_SOCKS_CONNECT_FAILED = 0xE1040022;
inline constexpr uint32_t KMQ_E_SOCKS5_GENERAL_FAILURE = 0xE1040023;
inline constexpr uint32_t KMQ_E_SOCKS5_NOT_ALLOWED = 0xE1040024;
inline constexpr uint32_t KMQ_E_SOCKS5_NETWORK_UNREACHABLE = 0xE1040025;
inline constexpr uint32_t KMQ_E_SOCKS5_HOST_UNREACHABLE = 0xE1040026;
inline constexpr uint32_t KMQ_E_SOCKS5_CONNECTION_REFUSED = 0xE1040027;
inline constexpr uint32_t KMQ_E_SOCKS5_TIMED_OUT = 0xE1040028;
inline constexpr uint32_t KMQ_E_SOCKS5_COMMAND = 0xE1040029;
inline constexpr uint32_t KMQ_E_SOCKS5_ADDRESS_TYPE = 0xE104002A;
inline constexpr uint32_t KMQ_E_SOCKS5_AUTH_METHOD = 0xE104002B;
inline constexpr uint32_t KMQ_E_SOCKS5_ADDRESS_FORMAT = 0xE104002C;
inline constexpr uint32_t KMQ_E_SOCKS5_AUTH_FAILED = 0xE104002D;
inline constexpr uint32_t KMQ_E_SOCKS_OUT_OF_MEMORY = 0xE104002E;
inline constexpr uint32_t KMQ_E_PROXY_PEEKED = 0xE104002F;
inline constexpr uint32_t KMQ_E_PROXY_COMPLETE = 0xE1040030;
inline constexpr uint32_t KMQ_E_NETWORK_DOWN = 0xE1040031;
inline constexpr uint32_t KMQ_E_NO_BUFFERS = 0xE1040032;
inline constexpr uint32_t KMQ_E_PROXY_COMMAND = 0xE1040033;
inline constexpr uint32_t KMQ_E_PROXY_NOT_CONFIGURED = 0xE1040034;
inline constexpr uint32_t KMQ_E_MISSING_PARAMETERS = 0xE1040035;
inline constexpr uint32_t KMQ_E_INTEGER_EXPECTED = 0xE1040036;
inline constexpr uint32_t KMQ_E_UNCAUGHT_CPP_EXCEPTION = 0xE1040037;
inline constexpr uint32_t KMQ_E_FIREWALL_ADDRESS = 0xE1040038;
inline constexpr uint32_t KMQ_E_NOT_IMPLEMENTED = 0xE1040039;
inline constexpr uint32_t KMQ_E_LOAD_LIBRARY = 0xE104003A;
inline constexpr uint32_t KMQ_E_LOAD_SYMBOL = 0xE104003B;
inline constexpr uint32_t KMQ_E_LIST_BRACE = 0xE104003C;
inline constexpr uint32_t KMQ_E_ADDRESS_TYPE = 0xE104003D;
inline constexpr uint32_t KMQ_E_GSSAPI = 0xE104003E;
inline constexpr uint32_t KMQ_I_TEXT = 0x61050004;
inline constexpr uint32_t KMQ_W_LOG_FILE = 0xA105000B;
// A stored session's setting lost to damage in the session database: its default is used.
inline constexpr uint32_t KMQ_W_SESSION_SETTING_DAMAGED = 0xA105000C;
// A stored folder or session whose name was lost to damage: it is kept under a made-up name.
inline constexpr uint32_t KMQ_W_SESSION_KEY_RECOVERED = 0xA105000D;
// A session database whose root folder was lost with everything that named it: made anew, empty.
inline constexpr uint32_t KMQ_W_SESSION_ROOT_REMADE = 0xA105000E;
// A session database whose data file ends before its records do: those at its end are lost.
inline constexpr uint32_t KMQ_W_SESSION_STORE_CUT = 0xA105000F;
// A session database whose damaged structure could not all be put back: what it held is out of
// reach.
inline constexpr uint32_t KMQ_W_SESSION_KEY_LOST = 0xA1050010;
inline constexpr uint32_t KMQ_E_FTP_CONNECT = 0xE1050001;
inline constexpr uint32_t KMQ_E_RENAME_UNSUPPORTED = 0xE1050002;
inline constexpr uint32_t KMQ_E_MESSAGE = 0xE1050003;
inline constexpr uint32_t KMQ_E_TEXT = 0xE1050005;
inline constexpr uint32_t KMQ_E_LOCAL_COPY = 0xE105000C;
inline constexpr uint32_t KMQ_E_LOCAL_DELETE = 0xE105000D;
inline constexpr uint32_t KMQ_E_LOCAL_RENAME = 0xE105000E;
inline constexpr uint32_t KMQ_E_RENAME_WILDCARD = 0xE105000F;
inline constexpr uint32_t KMQ_E_NO_CONFIG_PATH = 0xE1050010;
inline constexpr uint32_t KMQ_E_USAGE = 0xE1050011;
inline constexpr uint32_t KMQ_E_INVALID_URL = 0xE1050012;
inline constexpr uint32_t KMQ_E_UNKNOWN_OPTION = 0xE1050013;
inline constexpr uint32_t KMQ_E_URL_SCHEME = 0xE1050014;
inline constexpr uint32_t KMQ_E_OPTION_VALUE = 0xE1050015;
// Command-line mistakes named before the usage text.
inline constexpr uint32_t KMQ_E_MISSING_VALUE = 0xE1050016;
inline constexpr uint32_t KMQ_E_MISSING_DESTINATION = 0xE1050017;
inline constexpr uint32_t KMQ_E_MISSING_REMOTE_PATH = 0xE1050018;
inline constexpr uint32_t KMQ_E_MISSING_SOURCE = 0xE1050019;
inline constexpr uint32_t KMQ_E_RENAME_SOURCES = 0xE105001A;
inline constexpr uint32_t KMQ_E_RENAME_NEW_NAME = 0xE105001B;
inline constexpr uint32_t KMQ_E_EXTRA_ENDPOINT = 0xE105001C;
inline constexpr uint32_t KMQ_E_NO_ENDPOINT = 0xE105001D;
inline constexpr uint32_t KMQ_E_URL_NO_HOST = 0xE105001E;

// Facility 0: status codes. Their texts are in the message table as well, so that a run that ends
// with one says what happened.

// General failure: invalid request, argument or state; also every FTP error reply without a code of
// its own.
inline constexpr uint32_t KMQ_E_FAILED = 0xE0000001;
// An allocation failed.
inline constexpr uint32_t KMQ_E_OUTOFMEMORY = 0xE0000002;
// The FTP engine has no control connection.
inline constexpr uint32_t KMQ_E_NOT_CONNECTED = 0xE0000004;
// The FTP engine is already connected.
inline constexpr uint32_t KMQ_E_ALREADY_CONNECTED = 0xE0000005;
// The FTP engine is waiting for a reply to an earlier command.
inline constexpr uint32_t KMQ_E_BUSY = 0xE0000006;
// No data connection for the request.
inline constexpr uint32_t KMQ_E_NO_DATA_CONNECTION = 0xE0000007;
// USER refused.
inline constexpr uint32_t KMQ_E_USER_REFUSED = 0xE0000008;
// PASS refused.
inline constexpr uint32_t KMQ_E_PASSWORD_REFUSED = 0xE000000A;
// ACCT refused.
inline constexpr uint32_t KMQ_E_ACCOUNT_REFUSED = 0xE000000B;
// Progress: the host name is being looked up.
inline constexpr uint32_t KMQ_E_RESOLVING = 0xE000000C;
// Progress: the connection is being made; the immediate result of a connect request.
inline constexpr uint32_t KMQ_E_CONNECTING = 0xE000000D;
// Invalid login type or operation step.
inline constexpr uint32_t KMQ_E_BAD_STEP = 0xE000000E;
// Unusable item, invalid session path, or the log file could not be opened.
inline constexpr uint32_t KMQ_E_INVALID_ITEM = 0xE000000F;
// A listing line was not parsed and is skipped.
inline constexpr uint32_t KMQ_E_LINE_SKIPPED = 0xE0000010;
// A one-item listing gave no entry.
inline constexpr uint32_t KMQ_E_ITEM_NOT_LISTED = 0xE0000011;
// A listing or iteration ended; counts as success.
inline constexpr uint32_t KMQ_E_NO_MORE_ITEMS = 0xE0000012;
// Text "Invalid user specified for firewall parameters." in FormatErrorText; nothing raises it.
inline constexpr uint32_t KMQ_E_FIREWALL_USER = 0xE0000014;
// Cancelled by the user, a prompt or an abort; also an exit code.
inline constexpr uint32_t KMQ_E_CANCELLED = 0xE0000015;
// An abort timed out, or the idle time-out closed the connection.
inline constexpr uint32_t KMQ_E_TIMED_OUT = 0xE0000016;
// Started; the completion follows.
inline constexpr uint32_t KMQ_E_PENDING = 0xE0000017;
// PASS refused with "login incorrect" in the reply.
inline constexpr uint32_t KMQ_E_LOGIN_INCORRECT = 0xE0000018;
// The data connection closed: end of data.
inline constexpr uint32_t KMQ_E_DATA_CLOSED = 0xE0000019;
// "Retry Attempts" reached.
inline constexpr uint32_t KMQ_E_RETRIES_EXHAUSTED = 0xE000001A;
// The connection failed and the failure was already reported.
inline constexpr uint32_t KMQ_E_CONNECT_REPORTED = 0xE000001B;
// An operation failed and its message was already given; also an exit code.
inline constexpr uint32_t KMQ_E_OPERATION_FAILED = 0xE000001C;
// The server refused a permission change of a remote file operation.
inline constexpr uint32_t KMQ_E_PERMISSIONS_FAILED = 0xE000001D;
// Progress: connection established.
inline constexpr uint32_t KMQ_E_CONNECTED = 0xE0000040;
// Progress: waiting to retry the connection.
inline constexpr uint32_t KMQ_E_RETRY_WAIT = 0xE0000041;
// Progress: login sent.
inline constexpr uint32_t KMQ_E_LOGGING_IN = 0xE0000042;
// Progress: logged in.
inline constexpr uint32_t KMQ_E_LOGGED_IN = 0xE0000043;
// Progress: determining the remote system type.
inline constexpr uint32_t KMQ_E_DETECTING_SYSTEM = 0xE0000044;
// Progress: remote system type determined.
inline constexpr uint32_t KMQ_E_SYSTEM_DETECTED = 0xE0000045;
// Progress: setting the file creation mask.
inline constexpr uint32_t KMQ_E_SETTING_UMASK = 0xE0000046;
// Progress: reply to the file creation mask.
inline constexpr uint32_t KMQ_E_UMASK_SET = 0xE0000047;
// Progress: the current directory was stored in the session.
inline constexpr uint32_t KMQ_E_CURRENT_DIRECTORY = 0xE0000048;
// Progress: a server-to-server transfer command went out after its restart offset was accepted;
// the start reply follows.
inline constexpr uint32_t KMQ_E_TRANSFER_COMMAND_SENT = 0xE0000049;
// The server refused the restart offset of a transfer (its reply to REST was a refusal).
inline constexpr uint32_t KMQ_E_RESTART_REFUSED = 0xE000004A;
// A connection failure that the network layer has already reported; the FTP engine turns it into
// 0xE000001B. None of the built-in network layers raises it.
inline constexpr uint32_t KMQ_E_NETWORK_REPORTED = 0xE0020001;

// An FTP error reply as a status code: the reply's three decimal digits are the code's last three
// hexadecimal digits (550 gives 0xE0000550). Used for 331, 332, 421, 425, 426, 500, 502, 503, 504,
// 530, 550 and 553.
constexpr uint32_t KMQ_E_FTP_REPLY(uint32_t reply) {
    return 0xE0000000 | ((reply / 100 % 10) << 8) | ((reply / 10 % 10) << 4) | (reply % 10);
}

// The FTP replies that have a status code of their own.
inline constexpr std::array<uint32_t, 12> KMQ_FTP_REPLIES_WITH_CODES = {
    331, 332, 421, 425, 426, 500, 502, 503, 504, 530, 550, 553};
