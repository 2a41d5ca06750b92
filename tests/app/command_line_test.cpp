#include "src/app/CommandLineOptions.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kUsage = 0xE1050011;
constexpr uint32_t kLocalCopy = 0xE105000C;
constexpr uint32_t kLocalDelete = 0xE105000D;
constexpr uint32_t kLocalRename = 0xE105000E;
constexpr uint32_t kRenameWildcard = 0xE105000F;
constexpr uint32_t kRenameSources = 0xE105001A;

using Paths = std::vector<std::string>;

HostPath Make(int kind, std::string text, Paths paths) {
    HostPath h;
    h.Assign(std::move(text), std::move(paths), kind);
    return h;
}
HostPath Local(Paths paths) {
    return Make(HostPath::kLocal, "", std::move(paths));
}
HostPath Session(std::string path, Paths remote) {
    return Make(HostPath::kSession, std::move(path), std::move(remote));
}
HostPath Url(std::string text) {
    return Make(HostPath::kURL, std::move(text), {});
}
HostPath None() {
    return HostPath{};
}

}  // namespace

bool operator==(const HostPath& a, const HostPath& b) {
    return a.kind == b.kind && a.text == b.text && a.paths == b.paths;
}

void PrintTo(const HostPath& h, std::ostream* os) {
    *os << "{kind " << h.kind << ", \"" << h.text << "\", [";
    for (const std::string& p : h.paths) {
        *os << " \"" << p << "\"";
    }
    *os << " ]}";
}

namespace {

// Runs the parser on "brevcmd" followed by `args`.
bool ParseArgs(CommandLineOptions& options, const std::vector<std::string>& args) {
    std::vector<const char*> argv{"brevcmd"};
    for (const std::string& a : args) {
        argv.push_back(a.c_str());
    }
    return options.Parse(static_cast<int>(argv.size()), argv.data());
}

struct EndpointCase {
    const char* note;
    std::vector<std::string> args;
    bool parses;
    int op = 0;
    std::vector<HostPath> sources = {};
    HostPath destination = {};
    uint32_t validation = 0;  // ValidateCommandLine on the command line
};

const std::vector<EndpointCase> kEndpointCases = {
    {"nothing", {}, true, CommandLineOptions::kOpNone, {}, None(), kUsage},
    {"local to session",
     {"/tmp/a.txt", "/S", "/site", "/up"},
     true,
     3,
     {Local({"/tmp/a.txt"})},
     Session("/site", {"/up"}),
     0},
    {"download from a session",
     {"/S", "/site", "/dir/a.txt", "/tmp/in"},
     true,
     3,
     {Session("/site", {"/dir/a.txt"})},
     Local({"/tmp/in"}),
     0},
    {"-s starts a session like /S",
     {"-s", "/site", "/dir/a.txt", "/tmp/in"},
     true,
     3,
     {Session("/site", {"/dir/a.txt"})},
     Local({"/tmp/in"}),
     0},
    {"session path gets its leading slash",
     {"/S", "site", "/x", "ftp://h/"},
     true,
     3,
     {Session("/site", {"/x"})},
     Url("ftp://h/"),
     0},
    {"two-letter local name ending in s",
     {"as", "/S", "site", "/up"},
     true,
     3,
     {Local({"as"})},
     Session("/site", {"/up"}),
     0},
    // A word that names no option and no existing path is refused by name (below).
    {"unknown option is refused", {"/as", "/S", "site", "/up"}, false},
    {"local sources gather in one entry",
     {"a.txt", "b.txt", "/S", "/site", "/up"},
     true,
     3,
     {Local({"a.txt", "b.txt"})},
     Session("/site", {"/up"}),
     0},
    {"a repeated URL is used once",
     {"ftp://h/x", "ftp://h/x", "/tmp/d"},
     true,
     3,
     {Url("ftp://h/x")},
     Local({"/tmp/d"}),
     0},
    {"URLs differing in case are kept apart",
     {"ftp://h/x", "ftp://h/X", "/tmp/d"},
     true,
     3,
     {Url("ftp://h/x"), Url("ftp://h/X")},
     Local({"/tmp/d"}),
     0},
    {"session sources gather by session path",
     {"a", "/S", "s", "/r1", "b", "/S", "/s", "/r2", "/S", "t", "/r3", "ftp://h/"},
     true,
     3,
     {Local({"a", "b"}), Session("/s", {"/r1", "/r2"}), Session("/t", {"/r3"})},
     Url("ftp://h/"),
     0},
    {"server to server",
     {"ftp://a/x", "ftp://b/"},
     true,
     3,
     {Url("ftp://a/x")},
     Url("ftp://b/"),
     0},
    {"local to local is refused",
     {"/tmp/a", "/tmp/b"},
     true,
     3,
     {Local({"/tmp/a"})},
     Local({"/tmp/b"}),
     kLocalCopy},
    {"'-' alone is a local path", {"-", "ftp://h/"}, true, 3, {Local({"-"})}, Url("ftp://h/"), 0},
    {"URL with a port above 65535 is refused, not taken as a local path",
     {"ftp://h:99999/x", "/tmp/d"},
     false},
    {"'ftp:' without '//' is a local path",
     {"ftp:notes", "ftp://h/"},
     true,
     3,
     {Local({"ftp:notes"})},
     Url("ftp://h/"),
     0},
    {"one local endpoint",
     {"/tmp/a"},
     true,
     CommandLineOptions::kOpSingleEndpoint,
     {},
     None(),
     kUsage},
    {"one URL", {"ftp://h/x"}, true, CommandLineOptions::kOpSingleEndpoint, {}, None(), kUsage},
    {"one session", {"/S", "site"}, true, CommandLineOptions::kOpSessionOnly, {}, None(), kUsage},
    {"/S takes the next argument as its remote path",
     {"/S", "/site", "/Q"},
     true,
     CommandLineOptions::kOpSessionOnly,
     {},
     None(),
     kUsage},
    {"an option after /S is its remote path",
     {"/S", "/site", "/Q", "/tmp/d"},
     true,
     3,
     {Session("/site", {"/Q"})},
     Local({"/tmp/d"}),
     0},
    {"/S with no session path", {"/S"}, false},
    {"session source with an empty remote path", {"/S", "site", "", "/tmp/d"}, false},
    {"/? shows usage", {"ftp://h/x", "/?", "/tmp/d"}, false},
    {"/Log last", {"ftp://h/x", "/tmp/d", "/Log"}, false},

    {"quick sync, long form, /Q after the direction",
     {"/QuickSync", "/tmp/l", "/S", "/site", "/r", "upload", "/Q"},
     true,
     4,
     {Local({"/tmp/l"})},
     Session("/site", {"/r"}),
     0},
    {"quick sync, short form, /Q after the direction",
     {"/QuickSync", "/tmp/l", "site", "/r", "upload", "/Q"},
     true,
     4,
     {Local({"/tmp/l"})},
     Session("/site", {"/r"}),
     0},
    {"quick sync, lower-case /s in the long form",
     {"-quicksync", "/tmp/l", "/s", "site", "/r", "MIRROR"},
     true,
     4,
     {Local({"/tmp/l"})},
     Session("/site", {"/r"}),
     0},
    {"quick sync, -S is not the long form",
     {"/QuickSync", "/tmp/l", "-S", "/site", "/r", "mirror"},
     false},
    {"quick sync, direction sideways",
     {"/QuickSync", "/tmp/l", "/S", "/site", "/r", "sideways"},
     false},
    {"quick sync, short form sideways", {"/QuickSync", "/tmp/l", "site", "/r", "sideways"}, false},
    {"quick sync, too few arguments", {"/QuickSync", "/tmp/l", "site", "/r"}, false},
    {"quick sync with another endpoint after",
     {"/QuickSync", "/tmp/l", "site", "/r", "download", "/tmp/x"},
     false},
    {"quick sync with another endpoint before",
     {"/tmp/x", "/QuickSync", "/tmp/l", "site", "/r", "download"},
     false},

    {"-delete works like /Delete",
     {"-delete", "/S", "site", "/a.txt"},
     true,
     5,
     {Session("/site", {"/a.txt"})},
     None(),
     0},
    {"delete several URLs",
     {"/Delete", "ftp://h/a", "ftp://h/b"},
     true,
     5,
     {Url("ftp://h/a"), Url("ftp://h/b")},
     None(),
     0},
    {"delete a local file is refused",
     {"/Delete", "/tmp/x.txt"},
     true,
     5,
     {Local({"/tmp/x.txt"})},
     None(),
     kLocalDelete},
    {"delete with nothing", {"/Delete"}, false},
    {"delete a session without remote path", {"/Delete", "/S", "/site"}, false},
    {"delete wins over rename",
     {"/Rename", "/Delete", "ftp://h/a"},
     true,
     5,
     {Url("ftp://h/a")},
     None(),
     0},

    {"rename",
     {"/Rename", "/S", "/site", "/a.txt", "b.txt"},
     true,
     6,
     {Session("/site", {"/a.txt"})},
     Local({"b.txt"}),
     0},
    {"rename with a wildcard source",
     {"/Rename", "/S", "/site", "/a*.txt", "b.txt"},
     true,
     6,
     {Session("/site", {"/a*.txt"})},
     Local({"b.txt"}),
     kRenameWildcard},
    {"rename to a wildcard name",
     {"/Rename", "/S", "/site", "/a.txt", "b?.txt"},
     true,
     6,
     {Session("/site", {"/a.txt"})},
     Local({"b?.txt"}),
     kRenameWildcard},
    {"rename of two paths onto one name",
     {"/Rename", "/S", "/site", "/a.txt", "/S", "/site", "/b.txt", "c.txt"},
     true,
     6,
     {Session("/site", {"/a.txt", "/b.txt"})},
     Local({"c.txt"}),
     kRenameSources},
    {"rename of two URLs onto one name",
     {"/Rename", "ftp://h/a", "ftp://h/b", "c"},
     true,
     6,
     {Url("ftp://h/a"), Url("ftp://h/b")},
     Local({"c"}),
     kRenameSources},
    {"rename of a URL and a session path onto one name",
     {"/Rename", "ftp://h/a", "/S", "/site", "/b", "c"},
     true,
     6,
     {Url("ftp://h/a"), Session("/site", {"/b"})},
     Local({"c"}),
     kRenameSources},
    {"rename without a new name", {"/Rename", "/S", "/site", "/a.txt"}, false},
    {"rename with nothing", {"/Rename"}, false},
    {"rename to a session endpoint", {"/Rename", "/S", "/site", "/a", "/S", "/site", "/b"}, false},
    {"rename a local file is refused",
     {"/Rename", "a.txt", "b.txt"},
     true,
     6,
     {Local({"a.txt"})},
     Local({"b.txt"}),
     kLocalRename},
    {"rename to a URL text",
     {"/Rename", "ftp://h/a", "ftp://h/b"},
     true,
     6,
     {Url("ftp://h/a")},
     Make(HostPath::kURL, "", {"ftp://h/b"}),
     0},

    {"automation", {"/Automation"}, true, CommandLineOptions::kOpAutomation, {}, None(), kUsage},
    {"embedding", {"-EMBEDDING"}, true, CommandLineOptions::kOpAutomation, {}, None(), kUsage},
    {"automation with an endpoint", {"/Automation", "/tmp/x"}, false},
    {"regserver", {"/RegServer"}, true, CommandLineOptions::kOpRegServer, {}, None(), kUsage},
    {"unregserver", {"/unregserver"}, true, CommandLineOptions::kOpUnregServer, {}, None(), kUsage},
    {"regserver with an endpoint", {"/regserver", "/tmp/x"}, false},
};

TEST(CommandLineParseTest, EndpointsAndOperations) {
    for (const EndpointCase& c : kEndpointCases) {
        SCOPED_TRACE(c.note);
        CommandLineOptions options;
        const bool parsed = ParseArgs(options, c.args);
        ASSERT_EQ(parsed, c.parses);
        if (!parsed) {
            continue;
        }
        EXPECT_EQ(options.operationCode, c.op);
        EXPECT_EQ(options.sources, c.sources);
        if (c.op >= CommandLineOptions::kOpTransfer) {
            EXPECT_EQ(options.destination, c.destination);
        }
        EXPECT_EQ(ValidateCommandLine(options, true), c.validation);
    }
}

TEST(CommandLineParseTest, MalformedURLEndpointIsRefused) {
    struct Case {
        const char* note;
        std::vector<std::string> args;
        const char* invalidURL;  // nullptr: the parse succeeds
    };
    for (const Case& c : std::vector<Case>{
             {"port above 65535", {"ftp://h:99999/x", "/tmp/d"}, "ftp://h:99999/x"},
             {"port with letters", {"/tmp/a", "ftp://h:21a/x"}, "ftp://h:21a/x"},
             {"bad escape in the user", {"ftp://us%zzer@h/x", "/tmp/d"}, "ftp://us%zzer@h/x"},
             {"line break in the path", {"ftp://h/a\r\nDELE b", "/tmp/d"}, "ftp://h/a\r\nDELE b"},
             {"raw '/' in the password",
              {"ftp://joe:Se/cret10@h/x", "/tmp/d"},
              "ftp://joe:****@h/x"},
             {"nothing after '//'", {"ftp://", "/tmp/d"}, "ftp://"},
             {"scheme in capitals", {"/tmp/a", "SFTP://h:70000"}, "SFTP://h:70000"},
             {"as the new name of a rename",
              {"/Rename", "ftp://h/a", "ftp://h:0x15/b"},
              "ftp://h:0x15/b"},
             {"as the item of a delete", {"/Delete", "ftp://h:/a", "ftp://h:-1/b"}, "ftp://h:-1/b"},
             {"'ftp:/' is a local path", {"ftp:/x", "ftp://h/"}, nullptr},
             {"session path is no endpoint URL", {"/S", "ftp://h:99999", "/r", "/tmp/d"}, nullptr},
             {"remote path is no endpoint URL", {"/S", "s", "ftp://h:99999", "/tmp/d"}, nullptr},
             {"option values are no endpoint URLs", {"/Log", "ftp://h:99999", "ftp://h/"}, nullptr},
         }) {
        SCOPED_TRACE(c.note);
        CommandLineOptions options;
        const bool parsed = ParseArgs(options, c.args);
        EXPECT_EQ(parsed, c.invalidURL == nullptr);
        EXPECT_EQ(options.invalidURL, c.invalidURL == nullptr ? "" : c.invalidURL);
    }
}

// Words that look like switches or URLs but name nothing brevcmd knows end the parse with the
// word named; local paths that begin with '/' keep working.
TEST(CommandLineParseTest, WordsThatNameNothingAreRejectedByName) {
    constexpr uint32_t kUnknownOption = 0xE1050013;
    constexpr uint32_t kURLScheme = 0xE1050014;
    struct Case {
        const char* note;
        std::vector<std::string> args;
        bool parses;
        uint32_t code = 0;
        const char* word = "";
    };
    for (const Case& c : std::vector<Case>{
             {"misspelt switch",
              {"/Overwirte", "always", "a", "ftp://h/"},
              false,
              kUnknownOption,
              "/Overwirte"},
             {"switch in any case",
              {"ftp://h/x", "/tmp/d", "/BOGUS"},
              false,
              kUnknownOption,
              "/BOGUS"},
             {"double dash",
              {"--overwrite", "always", "ftp://h/x", "d"},
              false,
              kUnknownOption,
              "--overwrite"},
             {"single dash", {"a", "-x", "ftp://h/"}, false, kUnknownOption, "-x"},
             {"bare double dash", {"--", "ftp://h/x", "d"}, false, kUnknownOption, "--"},
             {"first unknown word is named",
              {"/nope", "-x", "ftp://h/"},
              false,
              kUnknownOption,
              "/nope"},
             {"-h is the usage", {"-h", "ftp://h/x", "d"}, false},
             {"--help is the usage", {"ftp://h/x", "d", "--HELP"}, false},
             {"existing folder of one level", {"/tmp", "ftp://h/"}, true},
             {"missing path of two levels", {"ftp://h/x", "/tmp/brev-missing/new.txt"}, true},
             {"missing folder to make", {"ftp://h/x", "/brev-missing/"}, true},
             {"new file of one level as a download's destination",
              {"ftp://h/x", "/brev-missing.txt"},
              true},
             {"new folder of one level after a session source",
              {"/S", "site", "/r", "/brev-missing", "/Q"},
              true},
             {"one level that is not the last endpoint",
              {"ftp://h/x", "/brev-missing", "d"},
              false,
              kUnknownOption,
              "/brev-missing"},
             {"one level after a local source",
              {"a", "/brev-missing"},
              false,
              kUnknownOption,
              "/brev-missing"},
             {"one level after /Delete's source",
              {"/Delete", "ftp://h/x", "/brev-missing"},
              false,
              kUnknownOption,
              "/brev-missing"},
             {"the first of two doubtful words is named",
              {"ftp://h/x", "/brev-one", "/brev-two"},
              false,
              kUnknownOption,
              "/brev-one"},
             {"root folder", {"ftp://h/x", "/"}, true},
             {"lone dash is a path", {"ftp://h/x", "-"}, true},
             {"-s starts a session", {"-s", "site", "/r", "d"}, true},
             {"switch values may begin with '-'",
              {"/Log", "-log", "/P", "--", "ftp://h/x", "d"},
              true},
             {"remote path may look like a switch", {"/S", "site", "--r", "d"}, true},
             {"quick sync operands are not switches",
              {"/QuickSync", "/l", "-site", "/r", "upload"},
              true},
             {"unknown URL scheme", {"ftps://h/x", "d"}, false, kURLScheme, "ftps"},
             {"unknown scheme after blanks",
              {"a", " gopher://h:99999/x"},
              false,
              kURLScheme,
              "gopher"},
             {"scheme in capitals", {"FTPS://u:pw@h/x", "d"}, false, kURLScheme, "FTPS"},
             {"no scheme before '://'", {"1x://h/x", "ftp://h/"}, true},
             {"known scheme other than ftp is a URL endpoint", {"sftp://h/x", "d"}, true},
             {"URL without a host", {"ftp://u:pw@/x", "d"}, false, 0xE105001E, "ftp://u:****@/x"},
             {"URL with a port and no host", {"a", "ftp://:21/"}, false, 0xE105001E, "ftp://:21/"},
         }) {
        SCOPED_TRACE(c.note);
        CommandLineOptions options;
        EXPECT_EQ(ParseArgs(options, c.args), c.parses);
        EXPECT_EQ(options.rejectedCode, c.code);
        EXPECT_EQ(options.rejectedWord, c.word);
        EXPECT_EQ(options.invalidURL, "");
    }
}

TEST(CommandLineParseTest, SingleEndpointFields) {
    CommandLineOptions options;
    ASSERT_TRUE(ParseArgs(options, {"/tmp/a"}));
    EXPECT_EQ(options.singlePath, "/tmp/a");
    ASSERT_TRUE(ParseArgs(options, {"ftp://h/x"}));
    EXPECT_EQ(options.singlePath, "ftp://h/x");
    ASSERT_TRUE(ParseArgs(options, {"/S", "site", "/Q"}));
    EXPECT_EQ(options.sessionPath, "/site");
    EXPECT_FALSE(options.quiet);
    EXPECT_EQ(options.endpointCount, 1);
}

TEST(CommandLineParseTest, QuickSyncFields) {
    CommandLineOptions options;
    ASSERT_TRUE(ParseArgs(options, {"/QuickSync", "/tmp/l", "site", "/r", "Download", "/Q"}));
    EXPECT_EQ(options.quickSyncDirection, CommandLineOptions::kDirectionDownload);
    EXPECT_TRUE(options.quiet);
    EXPECT_EQ(options.endpointCount, 1);
}

TEST(CommandLineParseTest, ParseStartsFromDefaults) {
    CommandLineOptions options;
    ASSERT_TRUE(ParseArgs(options, {"/Q", "/RetryCount", "3", "a", "ftp://h/"}));
    ASSERT_TRUE(ParseArgs(options, {"b", "ftp://h/"}));
    EXPECT_FALSE(options.quiet);
    EXPECT_EQ(options.retryMode, CommandLineOptions::kRetryNotGiven);
    EXPECT_EQ(options.sources, std::vector<HostPath>{Local({"b"})});
}

// Options; each case also names a source and a destination so that the parse can succeed.
struct OptionCase {
    const char* note;
    std::vector<std::string> options;
    bool parses;
    int defaultTransferType = -1;
    int overwriteAction = -1;
    int retryMode = 0;
    int retryCount = -1;
    int retryDelay = -1;
    bool quiet = false;
    bool noPrompt = false;
    std::string configurationFolder = {};
    std::string logFile = {};
    std::string identityFile = {};
    std::string passphrase = {};
};

const std::vector<OptionCase> kOptionCases = {
    {"none", {}, true},
    {"overwrite older", {"/Overwrite", "older"}, true, -1, 3},
    {"overwrite in capitals", {"-OVERWRITE", "ALWAYS"}, true, -1, 1},
    {"overwrite never", {"/overwrite", "never"}, true, -1, 2},
    {"overwrite prompt", {"/Overwrite", "Prompt"}, true, -1, 0},
    {"overwrite unknown", {"/Overwrite", "sometimes"}, false},
    {"default type ascii", {"/DefaultType", "ascii"}, true, 1},
    {"default type binary", {"/defaulttype", "Binary"}, true, 2},
    {"default type prompt", {"/DefaultType", "PROMPT"}, true, 0},
    {"default type unknown", {"/DefaultType", "ebcdic"}, false},
    {"retry count infinite", {"/RetryCount", "Infinite"}, true, -1, -1, 1},
    {"retry count 0", {"/RetryCount", "0"}, true, -1, -1, 2, 0},
    {"retry count 5x", {"/RetryCount", "5x"}, false},
    {"retry count 1e3", {"/RetryCount", "1e3"}, false},
    {"retry count 0x10", {"/RetryCount", "0x10"}, false},
    {"retry count 1.5", {"/RetryCount", "1.5"}, false},
    {"retry count with blanks and sign", {"/RetryCount", " +7"}, true, -1, -1, 2, 7},
    {"retry count largest the usage offers", {"/RetryCount", "32767"}, true, -1, -1, 2, 32767},
    {"retry count above the usage's range", {"/RetryCount", "32768"}, false},
    {"retry count negative", {"/RetryCount", "-1"}, false},
    {"retry count beyond int", {"/RetryCount", "2147483648"}, false},
    {"retry count far beyond int", {"/RetryCount", "99999999999"}, false},
    {"retry count without digits", {"/RetryCount", "x5"}, false},
    {"retry count empty", {"/RetryCount", ""}, false},
    {"retry delay", {"/RetryDelay", "30"}, true, -1, -1, 0, -1, 30},
    {"retry delay 7s", {"-retrydelay", "7s"}, false},
    {"retry delay 1.5", {"/RetryDelay", "1.5"}, false},
    {"retry delay negative", {"/RetryDelay", "-5"}, false},
    {"retry delay beyond int", {"/RetryDelay", "99999999999"}, false},
    {"quiet and no prompt", {"-q", "/NOPROMPT"}, true, -1, -1, 0, -1, -1, true, true},
    {"configuration folder and log",
     {"/F", "/etc/brev", "-log", "/tmp/run.log"},
     true,
     -1,
     -1,
     0,
     -1,
     -1,
     false,
     false,
     "/etc/brev",
     "/tmp/run.log"},
    {"identity and passphrase",
     {"/I", "id_key", "/p", "secret"},
     true,
     -1,
     -1,
     0,
     -1,
     -1,
     false,
     false,
     "",
     "",
     "id_key",
     "secret"},
    {"a value is taken whatever it looks like",
     {"/P", "/Q"},
     true,
     -1,
     -1,
     0,
     -1,
     -1,
     false,
     false,
     "",
     "",
     "",
     "/Q"},
};

TEST(CommandLineParseTest, Options) {
    for (const OptionCase& c : kOptionCases) {
        SCOPED_TRACE(c.note);
        std::vector<std::string> args = c.options;
        args.push_back("ftp://h/x");
        args.push_back("/tmp/d");
        CommandLineOptions o;
        const bool parsed = ParseArgs(o, args);
        ASSERT_EQ(parsed, c.parses);
        if (!parsed) {
            continue;
        }
        EXPECT_EQ(o.operationCode, CommandLineOptions::kOpTransfer);
        EXPECT_EQ(o.defaultTransferType, c.defaultTransferType);
        EXPECT_EQ(o.overwriteAction, c.overwriteAction);
        EXPECT_EQ(o.retryMode, c.retryMode);
        EXPECT_EQ(o.retryCount, c.retryCount);
        EXPECT_EQ(o.retryDelay, c.retryDelay);
        EXPECT_EQ(o.quiet, c.quiet);
        EXPECT_EQ(o.noPrompt, c.noPrompt);
        EXPECT_EQ(o.configurationFolder, c.configurationFolder);
        EXPECT_EQ(o.logFile, c.logFile);
        EXPECT_EQ(o.identityFile, c.identityFile);
        EXPECT_EQ(o.passphrase, c.passphrase);
    }
}

// A value an option does not take is named with the option as it was written.
TEST(CommandLineParseTest, ValuesAnOptionDoesNotTakeAreNamed) {
    constexpr uint32_t kOptionValue = 0xE1050015;
    struct Case {
        std::vector<std::string> args;
        const char* word;
        const char* value;
    };
    for (const Case& c : std::vector<Case>{
             {{"/Overwrite", "nevr"}, "/Overwrite", "nevr"},
             {{"-DEFAULTTYPE", "text"}, "-DEFAULTTYPE", "text"},
             {{"/RetryCount", "40000"}, "/RetryCount", "40000"},
             {{"/retrycount", "x5"}, "/retrycount", "x5"},
             {{"/RetryDelay", "-5"}, "/RetryDelay", "-5"},
             {{"/Q", "/RetryDelay", ""}, "/RetryDelay", ""},
         }) {
        SCOPED_TRACE(c.word);
        std::vector<std::string> args = c.args;
        args.push_back("ftp://h/x");
        args.push_back("/tmp/d");
        CommandLineOptions o;
        EXPECT_FALSE(ParseArgs(o, args));
        EXPECT_EQ(o.rejectedCode, kOptionValue);
        EXPECT_EQ(o.rejectedWord, c.word);
        EXPECT_EQ(o.rejectedValue, c.value);
    }
}

// An option without its value is named as it was written.
TEST(CommandLineParseTest, OptionWithoutItsValueFails) {
    constexpr uint32_t kMissingValue = 0xE1050016;
    for (const char* option : {"/Overwrite", "/DefaultType", "/F", "/Log", "/RetryCount",
                               "/RetryDelay", "/I", "/P", "-s"}) {
        SCOPED_TRACE(option);
        CommandLineOptions o;
        EXPECT_FALSE(ParseArgs(o, {"ftp://h/x", "/tmp/d", option}));
        EXPECT_EQ(o.rejectedCode, kMissingValue);
        EXPECT_EQ(o.rejectedWord, option);
    }
}

TEST(CommandLineParseTest, ParseDirection) {
    struct Case {
        const char* text;
        int direction;
    };
    for (const Case& c : std::vector<Case>{{"upload", 1},
                                           {"UPLOAD", 1},
                                           {"Download", 2},
                                           {"mirror", 3},
                                           {"up", 0},
                                           {"", 0},
                                           {"mirrors", 0}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CommandLineOptions::ParseDirection(c.text), c.direction);
    }
}

TEST(CommandLineParseTest, ParseCount) {
    struct Case {
        const char* text;
        bool ok;
        int value;
    };
    for (const Case& c : std::vector<Case>{{"0", true, 0},
                                           {"42", true, 42},
                                           {"\t 9", true, 9},
                                           {"+3", true, 3},
                                           {"-0", true, 0},
                                           {"12abc", false, 0},
                                           {"1e3", false, 0},
                                           {"0x10", false, 0},
                                           {"1.5", false, 0},
                                           {"7 ", false, 0},
                                           {"000000000000000000000001", true, 1},
                                           {"2147483647", true, 2147483647},
                                           {"2147483648", false, 0},
                                           {"-1", false, 0},
                                           {"- 1", false, 0},
                                           {"", false, 0},
                                           {" ", false, 0},
                                           {"abc", false, 0},
                                           {"+", false, 0}}) {
        SCOPED_TRACE(c.text);
        int value = -99;
        EXPECT_EQ(CommandLineOptions::ParseCount(c.text, value), c.ok);
        EXPECT_EQ(value, c.ok ? c.value : -99);
    }
}

TEST(ValidateCommandLineTest, WithoutCommandLineAnEmptySourceListIsNoUsage) {
    CommandLineOptions options;
    EXPECT_EQ(ValidateCommandLine(options, true), kUsage);
    EXPECT_EQ(ValidateCommandLine(options, false), 0u);
}

}  // namespace

namespace {

// A /QuickSync that cannot be read names what is wrong with it: too few words, or the word that
// stands where its direction should.
TEST(CommandLineParseTest, QuickSyncMistakesAreNamed) {
    constexpr uint32_t kOptionValue = 0xE1050015;
    constexpr uint32_t kMissingValue = 0xE1050016;
    struct Case {
        std::vector<std::string> args;
        uint32_t code;
        const char* value;
    };
    for (const Case& c : std::vector<Case>{
             {{"/QuickSync", "/l", "site", "/r"}, kMissingValue, ""},
             {{"/QuickSync", "/l", "/S", "/site", "/r"}, kMissingValue, ""},
             {{"/QuickSync", "/l", "site", "/r", "sideways"}, kOptionValue, "sideways"},
             {{"/QuickSync", "/l", "/S", "/site", "/r", "sideways"}, kOptionValue, "sideways"},
         }) {
        SCOPED_TRACE(c.args.size());
        CommandLineOptions o;
        EXPECT_FALSE(ParseArgs(o, c.args));
        EXPECT_EQ(o.rejectedCode, c.code);
        EXPECT_EQ(o.rejectedWord, "/QuickSync");
        EXPECT_EQ(o.rejectedValue, c.value);
    }
    // Four words after it with "/S" second are still the short form, as before.
    CommandLineOptions o;
    EXPECT_TRUE(ParseArgs(o, {"/QuickSync", "/l", "/S", "/site", "upload"}));
    EXPECT_EQ(o.rejectedCode, 0u);
}

}  // namespace

namespace {

// A command line that names no operation it can run says what it lacks or has too much of: the
// option as written and the word in question, a URL's password masked.
TEST(CommandLineParseTest, MistakesOfTheOperationAreNamed) {
    struct Case {
        std::vector<std::string> args;
        uint32_t code;
        const char* word;
        const char* value;
    };
    for (const Case& c : std::vector<Case>{
             {{"/Delete"}, 0xE1050019, "/Delete", ""},
             {{"-RENAME", "/Q"}, 0xE1050019, "-RENAME", ""},
             {{"/Rename", "/S", "/s", "/a", "/S", "/t", "/b"}, 0xE105001B, "/Rename", "/S /t /b"},
             {{"ftp://u:pw@h/x", "/QuickSync", "/l", "s", "/r", "upload"},
              0xE105001C,
              "/QuickSync",
              "ftp://u:****@h/x"},
             {{"/QuickSync", "/l", "s", "/r", "upload", "/S", "/t", "/x"},
              0xE105001C,
              "/QuickSync",
              "/S /t /x"},
             {{"/Automation", "a"}, 0xE105001D, "/Automation", "a"},
             {{"-embedding", "ftp://h/x"}, 0xE105001D, "-embedding", "ftp://h/x"},
             {{"/UnRegServer", "/S", "/s", "/a"}, 0xE105001D, "/UnRegServer", "/S /s /a"},
             {{"-ftp://u:pw@h/x", "d"}, 0xE1050013, "-ftp://u:****@h/x", ""},
             {{"/Overwrite", "ftp://u:pw@h/x", "d"}, 0xE1050015, "/Overwrite", "ftp://u:****@h/x"},
             {{"/S", "ftp://u:pw@h/x"}, 0xE1050018, "/ftp://u:****@h/x", ""},
         }) {
        SCOPED_TRACE(c.args.front());
        CommandLineOptions o;
        EXPECT_FALSE(ParseArgs(o, c.args) && ValidateCommandLine(o, true) == 0);
        EXPECT_EQ(o.rejectedCode, c.code);
        EXPECT_EQ(o.rejectedWord, c.word);
        EXPECT_EQ(o.rejectedValue, c.value);
    }
}

TEST(CommandLineParseTest, SecondRenameSourceIsShownAsWritten) {
    struct Case {
        std::vector<std::string> args;
        const char* second;
    };
    for (const Case& c : std::vector<Case>{
             {{"/Rename", "ftp://h/a", "ftp://u:pw@h/b", "c"}, "ftp://u:****@h/b"},
             {{"/Rename", "/S", "/s", "/a", "/S", "/s", "/b", "c"}, "/S /s /b"},
             {{"/Rename", "ftp://h/a", "/S", "/s", "/b", "c"}, "/S /s /b"},
             {{"/Rename", "/S", "/s", "/a", "ftp://h/b", "c"}, "ftp://h/b"},
         }) {
        SCOPED_TRACE(c.second);
        CommandLineOptions o;
        ASSERT_TRUE(ParseArgs(o, c.args));
        EXPECT_EQ(ValidateCommandLine(o, true), kRenameSources);
        EXPECT_EQ(SecondRenameSource(o), c.second);
    }
}

}  // namespace
