#pragma once
// The parsed command line: endpoints, options, and the operation they name.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One command-line endpoint.
struct HostPath {
    static constexpr int kNone = 0;
    static constexpr int kLocal = 1;
    static constexpr int kSession = 2;
    static constexpr int kURL = 3;

    int kind = kNone;
    // Session: the session path, always beginning with "/". URL: the whole URL. Local: empty.
    std::string text;
    // Local: its path(s). Session: its remote path(s). URL: none (the URL's own path is used).
    std::vector<std::string> paths;

    void Assign(std::string newText, std::vector<std::string> newPaths, int newKind);
    void Clear() { Assign({}, {}, kNone); }
};

class CommandLineOptions {
  public:
    // Operation codes.
    static constexpr int kOpNone = 0;            // no endpoint: usage
    static constexpr int kOpSessionOnly = 1;     // one /S endpoint: usage
    static constexpr int kOpSingleEndpoint = 2;  // one local or URL endpoint: usage
    static constexpr int kOpTransfer = 3;
    static constexpr int kOpQuickSync = 4;
    static constexpr int kOpDelete = 5;
    static constexpr int kOpRename = 6;
    static constexpr int kOpAutomation = 7;
    static constexpr int kOpRegServer = 8;
    static constexpr int kOpUnregServer = 9;

    // Quick-synchronize directions.
    static constexpr int kDirectionNone = 0;
    static constexpr int kDirectionUpload = 1;
    static constexpr int kDirectionDownload = 2;
    static constexpr int kDirectionMirror = 3;

    // Retry modes.
    static constexpr int kRetryNotGiven = 0;
    static constexpr int kRetryInfinite = 1;
    static constexpr int kRetryCount = 2;

    int operationCode = kOpNone;
    int quickSyncDirection = kDirectionNone;
    int defaultTransferType = -1;  // 0 prompt, 1 ASCII, 2 binary
    int overwriteAction = -1;      // 0 prompt, 1 always, 2 never, 3 older
    std::string sessionPath;       // the one endpoint of kOpSessionOnly
    std::string singlePath;        // the one endpoint of kOpSingleEndpoint
    std::string configurationFolder;
    std::string logFile;
    std::vector<HostPath> sources;
    HostPath destination;
    bool quiet = false;
    bool noPrompt = false;
    int retryMode = kRetryNotGiven;
    int retryCount = -1;
    int retryDelay = -1;  // seconds
    bool automation = false;
    bool embedding = false;
    std::string identityFile;
    std::string passphrase;
    int endpointCount = 0;
    HostPath pendingEndpoint;  // the endpoint read last, not yet placed
    // An endpoint that names a known URL scheme but is no valid URL, its password masked; the
    // parse fails on it.
    std::string invalidURL;
    // The usage was asked for ("/?", "-h", "--help"): it is the answer, not an error.
    bool helpRequested = false;
    // A word the parse failed on that is worth naming instead of the usage text: a switch that
    // names no option (KMQ_E_UNKNOWN_OPTION) or the scheme of a URL brevcmd does not speak
    // (KMQ_E_URL_SCHEME). With KMQ_E_OPTION_VALUE the word is the option as it was written and
    // rejectedValue the value it does not take. KMQ_E_MISSING_VALUE names an option without its
    // value, KMQ_E_MISSING_REMOTE_PATH a session without its remote path and
    // KMQ_E_MISSING_DESTINATION the one endpoint of a command line that lacks the next (shown
    // as written, a password masked); these two are also set when the parse succeeds but names
    // no operation, which the validation turns into the usage. The usage text follows these
    // four, and so do a /Delete or /Rename without a source (KMQ_E_MISSING_SOURCE), a rename onto
    // a session (KMQ_E_RENAME_NEW_NAME, the value the new name) and an endpoint that an option
    // excludes (KMQ_E_EXTRA_ENDPOINT, KMQ_E_NO_ENDPOINT, the value the first such endpoint). Both
    // words are kept with a URL's password masked. Code 0 when there is none.
    uint32_t rejectedCode = 0;
    std::string rejectedWord;
    std::string rejectedValue;
    // What the parse read: the index of the last argument it looked at, and the indexes of the
    // arguments it took as a pass phrase (a /P value), so that the echo and the wipe of secrets
    // follow its reading.
    int lastArgumentRead = 0;
    std::vector<int> passphraseArguments;
    // /Delete or /Rename as it was written, for a line that names a mistake of it.
    std::string operationWord;
    // The first endpoint read outside /QuickSync, as written (unmasked), for the same.
    std::string firstEndpoint;

    // Fills the record from argv[1..argc-1]; false sends the run to the usage text.
    bool Parse(int argc, const char* const* argv);

    // Reads the endpoint at argv[index] (with "/S" its session path and remote path) into the
    // pending endpoint, flushing the one before; `index` ends on the last argument used.
    bool ParseEndpoint(int& index, int argc, const char* const* argv);
    // Moves the pending endpoint into the source list, gathering paths of one endpoint.
    bool FlushPendingEndpoint();
    // "upload" 1, "download" 2, "mirror" 3 (any case); 0 otherwise.
    static int ParseDirection(std::string_view text);
    // A non-negative base-10 count that fits an int; leading blanks and a sign are allowed, and
    // nothing may follow the digits.
    static bool ParseCount(std::string_view text, int& value);
    // The largest /RetryCount the usage offers.
    static constexpr int kMaxRetryCount = 32767;

  private:
    // Flags that live only for one Parse call.
    struct ParseFlags {
        bool quickSync = false;
        bool remove = false;
        bool rename = false;
        bool regServer = false;
        bool unregServer = false;
        // As written, for a line that names a mistake of them.
        std::string_view quickSyncWord;
        std::string_view noEndpointWord;
    };

    // Returns false when the option is malformed; `handled` false when `name` is no option.
    bool ParseOption(std::string_view name, int& index, int argc, const char* const* argv,
                     ParseFlags& flags, bool& handled);
    bool ParseQuickSync(int& index, int argc, const char* const* argv);
    // Keeps the first mistake found for the line that names it.
    void Reject(uint32_t code, std::string_view word, std::string_view value = {});
    // Names this mistake, whatever was found before.
    void Name(uint32_t code, std::string_view word, std::string_view value = {});
    bool ResolveOperation(const ParseFlags& flags);
    // Whether the endpoint with this number is the local destination of a transfer from servers.
    bool IsDownloadDestination(int endpoint) const;
};

// Result codes of ValidateCommandLine.
inline constexpr uint32_t kCommandLineOk = 0;

// 0 when the parsed combination is supported; otherwise the usage code (no source on the command
// line), KMQ_E_RENAME_SOURCES (a rename of more than one item) or the code of the unsupported
// combination.
uint32_t ValidateCommandLine(const CommandLineOptions& options, bool isCommandLine);

// The second item of a rename's sources, as written, a URL's password masked.
std::string SecondRenameSource(const CommandLineOptions& options);
