/*
 * Turns the argument list into the sources, the destination and the operation of one run. Parse
 * walks the words once and offers each to ParseOption, then to ParseEndpoint if it is no option.
 * The newest endpoint waits in pendingEndpoint, since only what follows shows whether it is a
 * source or the destination; the next endpoint or ResolveOperation settles that. Mistakes are kept
 * in the rejected fields for the caller to report, and ValidateCommandLine then checks the
 * finished result for combinations that cannot be run.
 */
#include "src/app/CommandLineOptions.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <system_error>
#include <utility>

#include "YUtils/AsciiText.h"
#include "src/connection/session/URL.h"
#include "src/util/ResultCodes.h"
#include "src/util/URLPasswordMask.h"

namespace {

// A plain range, so the answer does not depend on the locale.
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Session paths are absolute in the session database.
std::string AbsoluteSessionPath(std::string_view text) {
    // "site" becomes "/site", "/site" stays as it is, and an empty text becomes "/".
    if (!text.empty() && text.front() == '/') {
        return std::string(text);
    }
    return "/" + std::string(text);
}

// Known apart from the options because /S begins an endpoint: ParseOption leaves it unhandled and
// ParseEndpoint takes it.
bool IsSessionSwitch(std::string_view arg) {
    return EqualsNoCase(arg, "/S") || EqualsNoCase(arg, "-S");
}

// The scheme of a "scheme://..." argument, read as the URL parser reads it (blanks at the start
// skipped, the scheme ends at the first ':'), whether or not the rest is valid; empty when the
// argument has no such form.
std::string_view URLScheme(std::string_view arg) {
    const size_t start = arg.find_first_not_of(" \t\r\n\v\f");
    if (start == std::string_view::npos) {
        return {};
    }
    arg.remove_prefix(start);
    const size_t colon = arg.find(':');
    if (colon == std::string_view::npos || colon == 0 || arg.substr(colon + 1, 2) != "//") {
        return {};
    }
    const std::string_view scheme = arg.substr(0, colon);
    // RFC 3986: a letter, then letters, digits, '+', '-' and '.'.
    const auto schemeChar = [](char c) {
        return IsLetter(c) || IsDigit(c) || c == '+' || c == '-' || c == '.';
    };
    if (!IsLetter(scheme.front()) || !std::all_of(scheme.begin(), scheme.end(), schemeChar)) {
        return {};
    }
    return scheme;
}

bool IsKnownURLScheme(std::string_view scheme) {
    // Filled in by the call but of no use here; only the kind of the scheme counts.
    uint16_t defaultPort = 0;
    return URLSchemeInfo(scheme, defaultPort) != kURLSchemeUnknown;
}

// A word that looks like a switch but names none. Linux paths begin with '/' too: a word of one
// level that exists ("/tmp") stays a path, and so does any deeper one ("/tmp/new.txt"), which
// no switch can be. A word beginning with '-' is never taken for a path.
bool IsUnknownSwitch(std::string_view arg) {
    // A lone "/" or "-" is too short for a switch, and /S is left to ParseEndpoint.
    if (arg.size() < 2 || IsSessionSwitch(arg)) {
        return false;
    }
    if (arg.front() == '-') {
        return true;
    }
    if (arg.front() != '/' || arg.find('/', 1) != std::string_view::npos) {
        return false;
    }
    std::error_code error;
    // Looks at the link itself, so a link with a missing target still counts as an existing path.
    // An error other than "not found", such as a refused access, also leaves the word a path.
    const auto status = std::filesystem::symlink_status(std::string(arg), error);
    return status.type() == std::filesystem::file_type::not_found;
}

bool HasWildcard(const std::string& path) {
    return path.find_first_of("*?") != std::string::npos;
}

// An endpoint as the user wrote it, for a line that names it (which masks it as it quotes it).
std::string ShownEndpoint(const HostPath& endpoint) {
    // Shows the first path only; SecondRenameSource therefore builds an endpoint that holds just
    // the path it wants to name.
    switch (endpoint.kind) {
        case HostPath::kSession:
            return "/S " + endpoint.text + (endpoint.paths.empty() ? "" : " " + endpoint.paths[0]);
        case HostPath::kURL:
            return endpoint.text;
        case HostPath::kLocal:
            return endpoint.paths.empty() ? std::string() : endpoint.paths[0];
        default:
            return {};
    }
}

}  // namespace

void HostPath::Assign(std::string newText, std::vector<std::string> newPaths, int newKind) {
    text = std::move(newText);
    paths = std::move(newPaths);
    kind = newKind;
}

// kDirectionNone doubles as "no direction word", which ParseQuickSync uses to tell its two forms
// apart.
int CommandLineOptions::ParseDirection(std::string_view text) {
    if (EqualsNoCase(text, "upload")) {
        return kDirectionUpload;
    }
    if (EqualsNoCase(text, "download")) {
        return kDirectionDownload;
    }
    if (EqualsNoCase(text, "mirror")) {
        return kDirectionMirror;
    }
    return kDirectionNone;
}

// Reads blanks, one optional sign and then digits up to the very end. The caller's value is
// written only on success.
bool CommandLineOptions::ParseCount(std::string_view text, int& value) {
    size_t pos = 0;
    while (pos < text.size() && IsAsciiSpace(text[pos])) {
        ++pos;
    }
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    if (pos >= text.size() || !IsDigit(text[pos])) {
        return false;
    }
    long long number = 0;
    for (; pos < text.size() && IsDigit(text[pos]); ++pos) {
        number = number * 10 + (text[pos] - '0');
        // Tested after each digit, so the number is at most INT_MAX before it is multiplied and
        // cannot overflow. "2147483648" is refused at its last digit.
        if (number > INT_MAX) {
            return false;
        }
    }
    // "1e3", "0x10", "1.5" and "7s" are not what they seem to say: a mistake, not 1, 0, 1 and 7.
    if (pos != text.size() || (negative && number != 0)) {
        // "-0" passes as 0 while "-5" and "7 " are refused.
        return false;
    }
    value = static_cast<int>(number);
    return true;
}

// Moves the waiting endpoint to the sources. Returns false when none is waiting or when a session
// has no remote path; only the second case records a mistake.
bool CommandLineOptions::FlushPendingEndpoint() {
    if (pendingEndpoint.kind == HostPath::kNone) {
        return false;
    }
    // A session source names the remote item it stands for.
    if (pendingEndpoint.kind == HostPath::kSession &&
        (pendingEndpoint.paths.empty() || pendingEndpoint.paths.front().empty())) {
        Reject(KMQ_E_MISSING_REMOTE_PATH, pendingEndpoint.text);
        return false;
    }
    // Endpoints of the same kind and text become one source. Local paths all have an empty text,
    // so "a.txt b.txt" is one source with two paths.
    auto same = std::find_if(sources.begin(), sources.end(), [this](const HostPath& source) {
        return source.kind == pendingEndpoint.kind && source.text == pendingEndpoint.text;
    });
    if (same == sources.end()) {
        sources.push_back(pendingEndpoint);
    } else if (pendingEndpoint.kind != HostPath::kURL) {
        // Only the paths are added to the source already there. A URL keeps its path in its text,
        // so a repeated one has nothing to add and is dropped.
        same->paths.insert(same->paths.end(), pendingEndpoint.paths.begin(),
                           pendingEndpoint.paths.end());
    }
    // Emptied so that the next endpoint does not store the same one again.
    pendingEndpoint.Clear();
    return true;
}

bool CommandLineOptions::ParseEndpoint(int& index, int argc, const char* const* argv) {
    // A further endpoint proves that the waiting one was a source.
    if (pendingEndpoint.kind != HostPath::kNone && !FlushPendingEndpoint()) {
        return false;
    }
    const std::string_view arg = argv[index];
    if (IsSessionSwitch(arg)) {
        if (index + 1 >= argc) {
            Reject(KMQ_E_MISSING_VALUE, arg);
            return false;
        }
        // The index moves along with each word taken: after "/S site /dir" it stands on "/dir",
        // and the loop in Parse goes on from there.
        std::string sessionPath = AbsoluteSessionPath(argv[++index]);
        std::vector<std::string> remotePaths;
        // Whatever follows is the remote path, even when it looks like an option.
        if (index + 1 < argc) {
            remotePaths.emplace_back(argv[++index]);
        }
        pendingEndpoint.Assign(std::move(sessionPath), std::move(remotePaths), HostPath::kSession);
    } else if (IsURL(arg)) {
        // Nothing could be reached: "ftp:///x" and "ftp://user@/x" are a mistake of the word.
        if (!URLNamesHost(arg)) {
            Name(KMQ_E_URL_NO_HOST, arg);
            return false;
        }
        pendingEndpoint.Assign(std::string(arg), {}, HostPath::kURL);
    } else if (const std::string_view scheme = URLScheme(arg); !scheme.empty()) {
        // Taken as a local path it would make a folder "ftp:"; the user meant a URL.
        if (IsKnownURLScheme(scheme)) {
            // Kept in a field of its own, without a rejected code; ProcessCommandLine looks at it
            // before anything else.
            invalidURL = MaskURLPassword(arg);
        } else {
            Name(KMQ_E_URL_SCHEME, scheme);
        }
        return false;
    } else {
        // Any other word is a local path; whether it exists is not checked here.
        pendingEndpoint.Assign({}, {std::string(arg)}, HostPath::kLocal);
    }
    if (firstEndpoint.empty()) {
        // Kept for the messages about an endpoint that should not be there. ParseQuickSync does
        // not set it, so next to /QuickSync it names the endpoint outside that option.
        firstEndpoint = ShownEndpoint(pendingEndpoint);
    }
    return true;
}

void CommandLineOptions::Reject(uint32_t code, std::string_view word, std::string_view value) {
    // The first mistake found is the one named.
    if (rejectedCode == 0) {
        // Masks both texts, so callers pass the words as they were written.
        Name(code, word, value);
    }
}

// Unlike Reject, replaces a mistake that was recorded before.
void CommandLineOptions::Name(uint32_t code, std::string_view word, std::string_view value) {
    // A word the user wrote may be a URL with its password in it, wherever it stands.
    rejectedCode = code;
    rejectedWord = MaskURLPassword(word);
    rejectedValue = MaskURLPassword(value);
}

bool CommandLineOptions::ParseQuickSync(int& index, int argc, const char* const* argv) {
    // Long form: localpath /S sessionpath remotepath direction; short form without the /S.
    const int option = index;
    // The word k places after the option. It does not check the end of the list, so each use needs
    // its own test against argc; after(0) is the option itself.
    auto after = [&](int k) { return std::string_view(argv[option + k]); };
    int direction = kDirectionNone;
    std::string_view localPath, sessionPath, remotePath;
    // Where the direction stands when the form is the long one.
    const bool longForm = option + 2 < argc && EqualsNoCase(after(2), "/S");
    // Counted from the option, the long form has its direction in place 5 (path, /S, session,
    // remote, direction) and the short form in place 4.
    const int directionAt = longForm ? 5 : 4;
    // The long form is tried first, so in "docs /S site upload download" the word "upload" is the
    // remote path and "download" the direction.
    if (option + 5 < argc && ParseDirection(after(5)) != kDirectionNone && longForm) {
        localPath = after(1);
        sessionPath = after(3);
        remotePath = after(4);
        direction = ParseDirection(after(5));
        index = option + 5;
    } else {
        // Even the short form needs four words after the option.
        if (option + 4 >= argc) {
            Reject(KMQ_E_MISSING_VALUE, after(0));
            return false;
        }
        direction = ParseDirection(after(4));
        if (direction == kDirectionNone) {
            // In "/QuickSync docs /S site /up" the direction of the long form lies past the end,
            // which is a missing value. With "uplod" as a fifth word, that word is named as the
            // wrong value instead.
            if (option + directionAt >= argc) {
                Reject(KMQ_E_MISSING_VALUE, after(0));
            } else {
                Reject(KMQ_E_OPTION_VALUE, after(0), after(directionAt));
            }
            return false;
        }
        localPath = after(1);
        sessionPath = after(2);
        remotePath = after(3);
        // Left on the last word taken, as the loop in Parse expects.
        index = option + 4;
    }
    quickSyncDirection = direction;
    if (pendingEndpoint.kind != HostPath::kNone && !FlushPendingEndpoint()) {
        return false;
    }
    // The local side goes to the sources at once, while the session stays pending for
    // ResolveOperation to make it the destination.
    pendingEndpoint.Assign({}, {std::string(localPath)}, HostPath::kLocal);
    if (!FlushPendingEndpoint()) {
        return false;
    }
    pendingEndpoint.Assign(AbsoluteSessionPath(sessionPath), {std::string(remotePath)},
                           HostPath::kSession);
    // The whole option counts as one endpoint, so any other count than 1 tells ResolveOperation
    // that there was another endpoint.
    ++endpointCount;
    return true;
}

// Has three outcomes. False ends the parse; true with handled set means that the option and its
// value were taken; true without handled means that the word is no option and Parse should try it
// as an endpoint. The name comes without its first character, '/' or '-'.
bool CommandLineOptions::ParseOption(std::string_view name, int& index, int argc,
                                     const char* const* argv, ParseFlags& flags, bool& handled) {
    auto is = [name](std::string_view keyword) { return EqualsNoCase(name, keyword); };
    // Remembered before a value moves the index, so that a message names the option and not its
    // value.
    const std::string_view written = argv[index];
    // An option's value is the next argument, whatever it looks like.
    auto takeValue = [&](std::string_view& value) {
        if (index + 1 >= argc) {
            Reject(KMQ_E_MISSING_VALUE, written);
            return false;
        }
        value = argv[++index];
        return true;
    };

    handled = true;
    std::string_view value;
    auto refuseValue = [&] {
        Reject(KMQ_E_OPTION_VALUE, written, value);
        return false;
    };
    if (is("QUICKSYNC")) {
        flags.quickSync = true;
        flags.quickSyncWord = written;
        return ParseQuickSync(index, argc, argv);
    }
    if (is("OVERWRITE")) {
        if (!takeValue(value)) {
            return false;
        }
        // The position in the list is the number stored, so "older" gives 3. Changing the order
        // would change what the numbers mean to the configuration and to the default that
        // ProcessCommandLine passes.
        static constexpr std::string_view kActions[] = {"prompt", "always", "never", "older"};
        for (int i = 0; i < 4; ++i) {
            if (EqualsNoCase(value, kActions[i])) {
                overwriteAction = i;
                return true;
            }
        }
        return refuseValue();
    }
    if (is("DEFAULTTYPE")) {
        if (!takeValue(value)) {
            return false;
        }
        // Stored by position as well: "prompt" 0, "ascii" 1, "binary" 2.
        static constexpr std::string_view kTypes[] = {"prompt", "ascii", "binary"};
        for (int i = 0; i < 3; ++i) {
            if (EqualsNoCase(value, kTypes[i])) {
                defaultTransferType = i;
                return true;
            }
        }
        return refuseValue();
    }
    if (is("F") || is("LOG") || is("I") || is("P")) {
        if (!takeValue(value)) {
            return false;
        }
        // The four options differ only in the field they fill. When one is given twice, the later
        // value replaces the earlier.
        std::string& field = is("F")     ? configurationFolder
                             : is("LOG") ? logFile
                             : is("I")   ? identityFile
                                         : passphrase;
        field.assign(value);
        if (&field == &passphrase) {
            // The index already stands on the value, so the word recorded is the pass phrase
            // itself. The masking of the echo and the wiping of argv go by these indexes.
            passphraseArguments.push_back(index);
        }
        return true;
    }
    // "-h" and "--help" as Linux programs take them.
    if (is("?") || is("H") || is("-HELP")) {
        // Ends the parse without a rejected code; the caller tells it from a mistake by this
        // field. "--help" arrives here as "-help", its first dash already cut.
        helpRequested = true;
        return false;
    }
    if (is("RETRYCOUNT")) {
        if (!takeValue(value)) {
            return false;
        }
        if (EqualsNoCase(value, "infinite")) {
            retryMode = kRetryInfinite;
            return true;
        }
        // ParseCount refuses whatever is no whole number, and the second test refuses a number
        // above the limit; 0 is accepted.
        if (!ParseCount(value, retryCount) || retryCount > kMaxRetryCount) {
            return refuseValue();
        }
        // The mode is set with each use, so of two /RetryCount options the last one counts.
        retryMode = kRetryCount;
        return true;
    }
    if (is("RETRYDELAY")) {
        if (!takeValue(value)) {
            return false;
        }
        // refuseValue records the mistake and returns false, so the one expression covers both
        // results.
        return ParseCount(value, retryDelay) || refuseValue();
    }
    bool* flag = is("Q")             ? &quiet
                 : is("NOPROMPT")    ? &noPrompt
                 : is("DELETE")      ? &flags.remove
                 : is("RENAME")      ? &flags.rename
                 : is("AUTOMATION")  ? &automation
                 : is("EMBEDDING")   ? &embedding
                 : is("REGSERVER")   ? &flags.regServer
                 : is("UNREGSERVER") ? &flags.unregServer
                                     : nullptr;
    if (flag == nullptr) {
        // Not a mistake yet: a path such as "/tmp" also comes through here, and Parse decides what
        // the word is.
        handled = false;
        return true;
    }
    *flag = true;
    if (flag == &flags.remove || flag == &flags.rename) {
        // Kept as the user wrote it, for messages that name the operation.
        operationWord = written;
    } else if (flag == &automation || flag == &embedding || flag == &flags.regServer ||
               flag == &flags.unregServer) {
        flags.noEndpointWord = written;
    }
    return true;
}

// Decides the operation once all words are known, since the role of the last endpoint depends on
// the flags and on how many endpoints there are. The modes without endpoints come first, then a
// single endpoint, then none or several. False means that a mistake was recorded.
bool CommandLineOptions::ResolveOperation(const ParseFlags& flags) {
    const int count = endpointCount;
    if (automation || embedding || flags.regServer || flags.unregServer) {
        operationCode = automation || embedding ? kOpAutomation
                        : flags.regServer       ? kOpRegServer
                                                : kOpUnregServer;
        if (count != 0) {
            Reject(KMQ_E_NO_ENDPOINT, flags.noEndpointWord, firstEndpoint);
            return false;
        }
        return true;
    }
    if (count == 1) {
        if (flags.quickSync) {
            operationCode = kOpQuickSync;
            // The local side is already in sources, so the endpoint still waiting is the session.
            destination = pendingEndpoint;
            return true;
        }
        if (flags.remove) {
            operationCode = kOpDelete;
            // A deletion has no destination, so the waiting endpoint is a source too.
            return FlushPendingEndpoint();
        }
        if (flags.rename) {
            // A rename needs a source and a new name.
            operationCode = kOpRename;
            Reject(KMQ_E_MISSING_DESTINATION, ShownEndpoint(pendingEndpoint));
            return false;
        }
        // One endpoint names no operation: the validation shows the usage after this line.
        if (pendingEndpoint.kind == HostPath::kSession && pendingEndpoint.paths.empty()) {
            Reject(KMQ_E_MISSING_REMOTE_PATH, pendingEndpoint.text);
        } else {
            // Recorded although the function returns true: sources is still empty,
            // ValidateCommandLine answers KMQ_E_USAGE for that, and this line is then shown with
            // the usage text.
            Reject(KMQ_E_MISSING_DESTINATION, ShownEndpoint(pendingEndpoint));
        }
        switch (pendingEndpoint.kind) {
            case HostPath::kLocal:
                operationCode = kOpSingleEndpoint;
                singlePath = pendingEndpoint.paths.empty() ? "" : pendingEndpoint.paths.front();
                break;
            case HostPath::kSession:
                operationCode = kOpSessionOnly;
                sessionPath = pendingEndpoint.text;
                break;
            case HostPath::kURL:
                operationCode = kOpSingleEndpoint;
                singlePath = pendingEndpoint.text;
                break;
            default:
                break;
        }
        return true;
    }
    if (flags.quickSync) {
        // Its own endpoints count as one: there is another.
        Reject(KMQ_E_EXTRA_ENDPOINT, flags.quickSyncWord, firstEndpoint);
        return false;
    }
    if ((flags.remove || flags.rename) && count == 0) {
        operationCode = flags.remove ? kOpDelete : kOpRename;
        Reject(KMQ_E_MISSING_SOURCE, operationWord);
        return false;
    }
    if (flags.remove) {
        operationCode = kOpDelete;
        // The earlier endpoints were stored as they were followed by others; the last one is still
        // waiting and belongs to the sources as well.
        return FlushPendingEndpoint();
    }
    if (flags.rename) {
        operationCode = kOpRename;
        // The new name is a plain name, not a session endpoint.
        if (pendingEndpoint.kind == HostPath::kSession) {
            Reject(KMQ_E_RENAME_NEW_NAME, operationWord, ShownEndpoint(pendingEndpoint));
            return false;
        }
        if (pendingEndpoint.kind == HostPath::kURL) {
            // The new name is read from paths, for example by the wildcard test in
            // ValidateCommandLine, so the text of the URL is moved there.
            pendingEndpoint.paths = {pendingEndpoint.text};
            pendingEndpoint.text.clear();
        }
        destination = pendingEndpoint;
        return true;
    }
    // With several endpoints the last one was never flushed and so becomes the destination: "a.txt
    // b.txt /S site /up" uploads both files to the session. Without any endpoint the operation
    // stays kOpNone, which the validation refuses for want of a source.
    if (pendingEndpoint.kind != HostPath::kNone) {
        operationCode = kOpTransfer;
        destination = pendingEndpoint;
    } else {
        operationCode = kOpNone;
    }
    return true;
}

// Starts from a fresh object, so nothing of an earlier parse remains. On false the reason is in
// helpRequested, invalidURL or the rejected fields.
bool CommandLineOptions::Parse(int argc, const char* const* argv) {
    *this = CommandLineOptions{};
    ParseFlags flags;
    // A word that may be a misspelt switch or a new local path of one level ("/new.txt"); only
    // the destination of a download can be the latter. Its endpoint number, or -1.
    std::string_view doubtful;
    int doubtfulEndpoint = -1;
    for (int index = 1; index < argc; ++index) {
        const std::string_view arg = argv[index];
        // Set before the word is examined, so it is right even when the parse stops there.
        // CommandLineEcho trusts the recorded pass phrases up to this word and goes by the place
        // after /P beyond it.
        lastArgumentRead = index;
        bool handled = false;
        if (arg.size() >= 2 && (arg.front() == '/' || arg.front() == '-')) {
            if (!ParseOption(arg.substr(1), index, argc, argv, flags, handled)) {
                return false;
            }
            // Moved on over the values that the option took.
            lastArgumentRead = index;
        }
        if (!handled) {
            if (IsUnknownSwitch(arg)) {
                // Refused at once when the word begins with '-', when no endpoint stands before it
                // that could be downloaded, or when an earlier word was doubtful already; in the
                // last case the earlier word is the one named.
                if (arg.front() == '-' || endpointCount == 0 || doubtfulEndpoint >= 0) {
                    Name(KMQ_E_UNKNOWN_OPTION, doubtfulEndpoint >= 0 ? doubtful : arg);
                    return false;
                }
                doubtful = arg;
                // Counted from 0, as the endpoint is added to the count further down. In "/S site
                // /a /new.txt" the last word gets number 1 and the final count is 2.
                doubtfulEndpoint = endpointCount;
            }
            if (!ParseEndpoint(index, argc, argv)) {
                return false;
            }
            lastArgumentRead = index;
            ++endpointCount;
        }
    }
    if (!ResolveOperation(flags)) {
        return false;
    }
    // Can be judged only now that the operation and the destination are settled.
    if (doubtfulEndpoint >= 0 && !IsDownloadDestination(doubtfulEndpoint)) {
        Name(KMQ_E_UNKNOWN_OPTION, doubtful);
        return false;
    }
    return true;
}

// In the example "/S site /a /new.txt", number 1 equals 2 - 1, the destination is local and the
// source is a session, so the word stays a path. With another endpoint after it the count is 3,
// and the word is refused.
bool CommandLineOptions::IsDownloadDestination(int endpoint) const {
    // none_of is true for an empty list as well, which is why the result below also asks for a
    // source.
    const bool remoteSources =
        std::none_of(sources.begin(), sources.end(),
                     [](const HostPath& source) { return source.kind == HostPath::kLocal; });
    return operationCode == kOpTransfer && endpoint == endpointCount - 1 &&
           destination.kind == HostPath::kLocal && !sources.empty() && remoteSources;
}

// Returns the code of the first rule broken, or kCommandLineOk. The operation's own rules come
// before the general one about local copies, so renaming a local file is named as that.
uint32_t ValidateCommandLine(const CommandLineOptions& options, bool isCommandLine) {
    const std::vector<HostPath>& sources = options.sources;
    // Also catches the single endpoint and the empty command line, which the parse lets through
    // without a source.
    if (isCommandLine && sources.empty()) {
        return KMQ_E_USAGE;
    }
    const bool localSource = std::any_of(sources.begin(), sources.end(), [](const HostPath& s) {
        return s.kind == HostPath::kLocal;
    });
    if (options.operationCode == CommandLineOptions::kOpDelete && localSource) {
        return KMQ_E_LOCAL_DELETE;
    }
    if (options.operationCode == CommandLineOptions::kOpRename) {
        if (localSource) {
            return KMQ_E_LOCAL_RENAME;
        }
        for (const HostPath& source : sources) {
            // Each path is tested, because several endpoints of one session were merged into one
            // source.
            if (std::any_of(source.paths.begin(), source.paths.end(), HasWildcard)) {
                return KMQ_E_RENAME_WILDCARD;
            }
        }
        const std::vector<std::string>& newName = options.destination.paths;
        if (!newName.empty() && HasWildcard(newName.front())) {
            return KMQ_E_RENAME_WILDCARD;
        }
        // Every source would be renamed onto the one new name, each replacing the one before.
        size_t items = 0;
        for (const HostPath& source : sources) {
            // A URL counts as one item, having no paths of its own. "/Rename /S site a /S site b
            // new" has one source with two paths, so items is 2 and the rename is refused.
            items += source.paths.size() + (source.kind == HostPath::kURL ? 1 : 0);
        }
        if (items > 1) {
            return KMQ_E_RENAME_SOURCES;
        }
    }
    // One local source is enough to refuse a local destination, even when the others are remote.
    if (options.destination.kind == HostPath::kLocal && localSource) {
        return KMQ_E_LOCAL_COPY;
    }
    return kCommandLineOk;
}

// Counts in the same order as the test in ValidateCommandLine and stops at the second item, the
// first one that is too many.
std::string SecondRenameSource(const CommandLineOptions& options) {
    size_t seen = 0;
    for (const HostPath& source : options.sources) {
        if (source.kind == HostPath::kURL && ++seen == 2) {
            return MaskURLPassword(source.text);
        }
        for (const std::string& path : source.paths) {
            if (++seen == 2) {
                // An endpoint with just this path, since ShownEndpoint would show the first path
                // of the source. For the paths a and b of one session it names b.
                HostPath one;
                one.Assign(source.text, {path}, source.kind);
                return MaskURLPassword(ShownEndpoint(one));
            }
        }
    }
    // Reached with fewer than two items, where there is nothing to name.
    return {};
}
