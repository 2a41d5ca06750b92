/*
 * Carries one run from its first setting to its exit status. Startup chooses the company key and
 * builds the configuration, ProcessCommandLine parses the arguments and lays their values over
 * that configuration, and InitInstance loads the tables and starts the one operation. They have to
 * run in that order, since each dereferences or reads what the one before has set. The operation
 * lives in a ManualRun, which calls back here to create the work for each source. ExitInstance
 * takes the result from it, saves the settings and closes the log last.
 */
#include "src/app/BrevantApp.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <new>
#include <system_error>

#include "YUtils/Console.h"
#include "YUtils/YReportMessageParams.h"
#include "platform/CrashSignals.h"
#include "platform/MessageTables.h"
#include "platform/Registry.h"
#include "platform/Terminal.h"
#include "src/app/CommandLineEcho.h"
#include "src/app/CompanyKey.h"
#include "src/app/ExitStatus.h"
#include "src/app/SettingsNotices.h"
#include "src/app/manual/ManualOperation.h"
#include "src/app/sync/ManualSynchronize.h"
#include "src/connection/net/NetworkConnectionManager.h"
#include "src/connection/session/ProtocolTable.h"
#include "src/store/FileTypeManager.h"
#include "src/store/GlobalConfiguration.h"
#include "src/util/ProgramVersion.h"
#include "src/util/ResultCodes.h"
#include "src/util/report/LogFileDestination.h"
#include "src/util/report/Report.h"
#include "src/util/report/ReportMessageManager.h"
#include "src/util/report/ReportTopics.h"

namespace {

// Cuts the folder and the last extension: "/opt/bin/tool.x.sh" gives "tool.x". A dot in first
// place is no extension, so ".tool" stays whole. A null argv0 or one ending in '/' leaves nothing,
// and the fixed name is used.
std::string ProgramFileStem(const char* argv0) {
    std::string name = argv0 != nullptr ? argv0 : "";
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) {
        name.erase(0, slash + 1);
    }
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        name.erase(dot);
    }
    return name.empty() ? std::string("brevcmd") : name;
}

// The system's folder for temporary files, without a trailing '/'.
std::string TempFolder() {
    // A relative TMPDIR is passed over, because its meaning would change with the working
    // directory.
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = (tmp != nullptr && tmp[0] == '/') ? tmp : "/tmp";
    // The size test keeps a folder of "/" from being emptied; "/var/tmp//" becomes "/var/tmp".
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return folder;
}

}  // namespace

// The cache is given a callback rather than a folder, since no configuration exists yet when this
// object is made. As the last member, tempFiles_ is destroyed first, so the callback never
// outlives configuration_.
BrevantApp::BrevantApp()
    : tempFiles_([this] {
          return configuration_ ? configuration_->cacheDirectory.GetValue() : std::string();
      }) {}

BrevantApp::~BrevantApp() {
    // The one object outlives main: leave the router no destination that is gone.
    CloseLogFile();
    // Cleared only while it still points here, so that another object registered since then is
    // left in place.
    if (GetAppInterface() == this) {
        SetAppInterface(nullptr);
    }
}

std::string BrevantApp::RegistryBase() const {
    // The leading "::" reaches the free function; without it the name would find this member,
    // which takes no arguments.
    return ::RegistryBase(companyKey_, std::string("Brevant"));
}

bool BrevantApp::Startup() {
    // Has to come first: RegistryBase and GetSectionKey build their key names from companyKey_.
    companyKey_ = ChooseCompanyKey(std::string("Brevant"));
    const std::optional<std::string> stored = ReadStoredDatabasePath(RegistryBase());
    configurationPath_ = stored ? ConfigurationPathFromDatabasePath(*stored) : std::string();
    // Gets this object as its application, whose GetSectionKey already depends on the key chosen
    // above.
    configuration_ = std::make_unique<GlobalConfiguration>(this);
    // With nothing stored, the path the configuration builds is used, as an installer would
    // have stored it.
    if (configurationPath_.empty() && (!stored || stored->empty())) {
        // Taken only when the stored path is absent or empty. A stored path from which no folder
        // could be derived leaves configurationPath_ empty.
        configurationPath_ =
            ConfigurationPathFromDatabasePath(configuration_->sessionDatabasePath.GetValue());
    }
    return true;
}

// Works in stages: parse, validate, then apply to the configuration. The first stage that fails
// reports its mistake and returns false, so nothing is applied from a command line that was
// refused. Needs configuration_, which Startup makes.
bool BrevantApp::ProcessCommandLine(int argc, const char* const* argv) {
    programName_ = ProgramFileStem(argc > 0 ? argv[0] : nullptr);
    if (!options_.Parse(argc, argv)) {
        if (!options_.invalidURL.empty()) {
            // The parse has already masked the password in invalidURL, so it can be shown as it
            // is.
            ReportCode(kTopicCritical, KMQ_E_INVALID_URL, {std::string_view(options_.invalidURL)});
        } else if (options_.helpRequested) {
            ShowUsage(kTopicInformation);
        } else if (options_.rejectedCode == KMQ_E_UNKNOWN_OPTION ||
                   options_.rejectedCode == KMQ_E_URL_SCHEME ||
                   options_.rejectedCode == KMQ_E_URL_NO_HOST) {
            // These codes point at one wrong word, and the line that names it is shown without the
            // usage text.
            ReportCode(kTopicCritical, options_.rejectedCode,
                       {std::string_view(options_.rejectedWord)});
        } else {
            ShowMistakeAndUsage();
        }
        return false;
    }
    // Checks what the parse cannot tell from single words, such as local files given to /Delete; 0
    // means that nothing was found.
    const uint32_t invalid = ValidateCommandLine(options_, IsCommandLine());
    // The parse accepted this command line, so the fields that ShowMistakeAndUsage prints are
    // filled in here.
    if (invalid == KMQ_E_RENAME_SOURCES) {
        options_.rejectedCode = invalid;
        options_.rejectedWord = options_.operationWord;
        options_.rejectedValue = SecondRenameSource(options_);
    }
    // For a single endpoint the parse succeeds but has noted what is missing. The validation then
    // finds no source and answers KMQ_E_USAGE, and the noted line is printed above the usage text.
    if (invalid == KMQ_E_USAGE || invalid == KMQ_E_RENAME_SOURCES) {
        ShowMistakeAndUsage();
        return false;
    }
    if (invalid != 0) {
        ReportCode(kTopicCritical, invalid);
        return false;
    }

    GlobalConfiguration& config = *configuration_;
    // A negative field means that the option was not given. The numbers are positions in the value
    // lists of ParseOption: 2 is "binary" here, and 1 is "always" for the overwrite action below.
    config.OverrideTransferType(options_.defaultTransferType >= 0 ? options_.defaultTransferType
                                                                  : 2);
    config.OverrideOverwriteAction(options_.overwriteAction >= 0 ? options_.overwriteAction : 1);
    if (!options_.configurationFolder.empty()) {
        // The folder replaces both the path this object hands out and the configuration's database
        // path; changing one alone would let them disagree.
        configurationPath_ = options_.configurationFolder;
        config.SetSessionDatabasePath(options_.configurationFolder, true);
    }
    if (!options_.logFile.empty()) {
        config.OverrideLog(1, options_.logFile);
    } else {
        // Passed explicitly, so that a run without /Log does not simply go by whatever was set
        // before.
        config.OverrideLog(0, "");
    }
    if (config.enableLogFile.GetValue() != 0) {
        if (!OpenLogFile()) {
            // The value after /Log is any word the user typed, possibly a URL with a password in
            // it.
            const std::string shown = MaskURLPassword(options_.logFile);
            ReportCode(kTopicCritical, KMQ_W_LOG_FILE, {std::string_view(shown)});
            return false;
        }
        // Holds the program name too: the parse recorded the pass phrases by their argv index, and
        // leaving out element 0 would shift the masking by one word.
        const std::vector<std::string> args(argv, argv + argc);
        const std::string echo = MaskCommandLineSecrets(args, options_);
        ReportCode(kTopicLogOnly, KMQ_I_TEXT, {std::string_view(echo)});
    }
    // 20 attempts unless the command line says otherwise: "/RetryCount infinite" passes -1 and
    // "/RetryCount 5" passes 5. A delay of 0 is a given value and is kept; a negative one becomes
    // 10.
    int attempts = 20;
    if (options_.retryMode == CommandLineOptions::kRetryInfinite) {
        attempts = -1;
    } else if (options_.retryMode == CommandLineOptions::kRetryCount) {
        attempts = options_.retryCount;
    }
    config.OverrideRetry(attempts, options_.retryDelay >= 0 ? options_.retryDelay : 10);
    if (options_.quiet && !platform::standardInputIsTerminal()) {
        // Answers come from a pipe or a file, not from someone reading: /Q keeps the questions
        // off the output too. On a terminal they still show, or the user would type blind.
        prompts_ = std::make_unique<ConsolePrompts>(*this, nullptr, &ConsoleNoOutput());
    }
    return true;
}

// With no recorded mistake (rejectedCode 0) just the usage text appears. The word and the value
// were masked when they were recorded.
void BrevantApp::ShowMistakeAndUsage() {
    // The usage that follows lists what the command line lacked or the values an option takes.
    if (options_.rejectedCode != 0) {
        ReportCode(
            kTopicCritical, options_.rejectedCode,
            {std::string_view(options_.rejectedWord), std::string_view(options_.rejectedValue)});
    }
    ShowUsage(kTopicCritical);
}

void BrevantApp::ShowUsage(int32_t topic) {
    const std::string firstLine = GetProgramUsageLine(programName_);
    ReportCode(topic, KMQ_E_USAGE, {std::string_view(programName_), std::string_view(firstLine)});
}

// Both a failed step and an operation that did not start return false. The difference is in
// initFailed_, which is set only for the protocol table and the file types; for the operation,
// status_ tells the result.
bool BrevantApp::InitInstance() {
    // Set before any step can fail, because SaveSettings does nothing without it; a run that stops
    // further down still writes its settings at exit.
    initialised_ = true;
    std::error_code error;
    const std::filesystem::path cwd = std::filesystem::current_path(error);
    // The working directory may be gone or unreadable; the program's folder then stands in as the
    // base for relative local paths.
    startDirectory_ = error ? GetAppDirectory() : cwd.string();
    YSetDefaultMessageModule(platform::kProgramModule);
    // The result is ignored: a run goes on without a crash file.
    SetupCrashDump();
    // Comes before the operation starts, since CreateConnectionManager returns null as long as
    // there is no protocol table.
    if (!LoadProtocols()) {
        initFailed_ = true;
        return false;
    }

    GlobalConfiguration& config = *configuration_;
    // Has to be filled before the operation starts, because tempFiles_ asks for this folder
    // through its callback.
    if (config.cacheDirectory.GetValue().empty()) {
        config.cacheDirectory.SetValue(TempFolder());
    }
    // With a count of 0 or less recentFiles_ stays null, and SaveSettings then writes no list.
    const int recentCount = config.maximumRecentFileListCount.GetValue();
    if (recentCount > 0) {
        recentFiles_ =
            std::make_unique<RecentFileList>("Recent File List", "File%d", recentCount, 30);
        recentFiles_->ReadList();
    }
    fileTypes_ = std::make_unique<FileTypeManager>();
    if (!fileTypes_->Load()) {
        initFailed_ = true;
        return false;
    }
    return StartOperation();
}

bool BrevantApp::SetupCrashDump() {
    // The preset 1 stands when the policy cannot be read, so only a stored 0 turns the handler
    // off.
    uint32_t create = 1;
    if (GetGlobalPolicyDword("Create Dump File", create) && create == 0) {
        return false;
    }
    // In the user's state folder: the program's own folder is not the user's to write.
    const std::string path = platform::crashFilePath(GetAppName() + ".dmp");
    std::string version;
    // The handler is installed last, once both the path and the version it is given are known.
    return !path.empty() && GetProgramVersionString(version) &&
           platform::installCrashHandler(path, version);
}

// Transfers, deletions and renames share one path; which of them a source needs is settled later,
// by ManualOperation::Create in StartTransfer.
bool BrevantApp::StartOperation() {
    switch (options_.operationCode) {
        case CommandLineOptions::kOpSingleEndpoint:
        case CommandLineOptions::kOpTransfer:
            return StartTransfers();
        case CommandLineOptions::kOpQuickSync:
            return StartQuickSynchronize();
        case CommandLineOptions::kOpDelete:
        case CommandLineOptions::kOpRename:
            return StartTransfers();
        // The remaining codes come from command lines without a source, which ValidateCommandLine
        // has already turned away as a usage mistake.
        default:
            return false;
    }
}

bool BrevantApp::StartTransfers() {
    // One entry for each element of sources, not for each file: the parse gathers local paths into
    // one source, so "a.txt b.txt /S site /up" runs a single operation with two items.
    manualRun_ = std::make_unique<ManualRun>(
        options_.sources.size(), [this](size_t index, IManualOperationSink& sink,
                                        std::unique_ptr<IManualSourceOperation>& operation) {
            return StartTransfer(index, sink, operation);
        });
    const bool started = manualRun_->Start();
    if (!started) {
        // No loop follows a failed start, so the result is copied now for callers of GetStatus.
        status_ = manualRun_->GetStatus();
    }
    return started;
}

bool BrevantApp::StartQuickSynchronize() {
    // The run's one "source" is the synchronisation: ManualRun gives it Ctrl-C, destroys it
    // once it has reported and ends the loop with its result.
    manualRun_ =
        std::make_unique<ManualRun>(1, [this](size_t, IManualOperationSink& sink,
                                              std::unique_ptr<IManualSourceOperation>& operation) {
            return StartSynchronize(sink, operation);
        });
    const bool started = manualRun_->Start();
    if (!started) {
        status_ = manualRun_->GetStatus();
    }
    return started;
}

// Turns the command line into a profile with one task, one source and one target. The parse
// refuses any endpoint beside those of /QuickSync, so sources[0] is its local path and destination
// its session.
SynchronizeProfile BrevantApp::QuickSynchronizeProfile() const {
    SynchronizeTask task;
    task.name = "Quick Synchronize";
    switch (options_.quickSyncDirection) {
        case CommandLineOptions::kDirectionDownload:
            task.type = SynchronizeTask::kDownload;
            break;
        case CommandLineOptions::kDirectionMirror:
            task.type = SynchronizeTask::kBothWays;
            break;
        default:
            task.type = SynchronizeTask::kUpload;
            break;
    }
    SynchronizeSource source;
    if (!options_.sources.empty() && !options_.sources[0].paths.empty()) {
        source.fileObjectPath = options_.sources[0].paths[0];
    }
    // A relative local path is taken below the folder the run started in.
    if (!source.fileObjectPath.empty() && source.fileObjectPath[0] != '/') {
        // Worked out on the text alone: "../out" started in "/home/docs" becomes "/home/out", with
        // no symbolic link followed.
        source.fileObjectPath =
            (std::filesystem::path(startDirectory_) / source.fileObjectPath).lexically_normal();
    }
    source.includeSubdirectories = 1;
    task.sources.push_back(source);
    SynchronizeTarget target;
    target.sessionPath = options_.destination.text;
    if (!options_.destination.paths.empty()) {
        target.fileObjectPath = options_.destination.paths[0];
    }
    task.targets.push_back(target);
    SynchronizeProfile profile;
    // These read back the values that ProcessCommandLine laid over the settings.
    profile.defaultTransferType = configuration_->transferType.GetValue();
    profile.overwriteMode = configuration_->overwriteAction.GetValue();
    profile.tasks.push_back(task);
    return profile;
}

uint32_t BrevantApp::StartSynchronize(IManualOperationSink& sink,
                                      std::unique_ptr<IManualSourceOperation>& operation) {
    auto made = std::make_unique<ManualSynchronize>(sink, this, NextOperationId());
    // On failure the new object is dropped here and the caller's operation stays untouched.
    if (!made->Start(QuickSynchronizeProfile())) {
        return KMQ_E_OPERATION_FAILED;
    }
    // The compare may report its completion from inside this call; the run defers it.
    ManualSynchronize& started = *made;
    // The run must own the object before the compare starts. Moving the pointer does not move the
    // object, so the reference taken above stays valid.
    operation = std::move(made);
    started.StartCompare();
    return 0;
}

// Called by the run with the index of a source. A result other than 0 means that nothing was
// started and that operation was not set.
uint32_t BrevantApp::StartTransfer(size_t index, IManualOperationSink& sink,
                                   std::unique_ptr<IManualSourceOperation>& operation) {
    std::unique_ptr<ManualOperation> made;
    std::optional<ManualOperation::Mode> mode;
    std::vector<std::string> items;
    std::string target;
    const uint32_t result = ManualOperation::Create(options_, index, sink, this, NextOperationId(),
                                                    made, mode, items, target);
    if (result != 0) {
        return result;
    }
    // Both settings have to be in place before one of the calls below starts the work.
    made->SetDefaultTransferType(configuration_->transferType.GetValue());
    made->SetLocalBase(startDirectory_);
    // The operation may report its completion from inside these calls; the run defers it.
    ManualOperation& started = *made;
    operation = std::move(made);
    if (mode == ManualOperation::Mode::ServerToServer) {
        started.TransferServerToServer(items, target);
    } else if (mode == ManualOperation::Mode::Delete) {
        started.Delete(items);
    } else if (mode == ManualOperation::Mode::Rename) {
        started.Rename(items, target);
    } else if (mode == ManualOperation::Mode::Download) {
        // A download without a target goes to the folder the run started in.
        started.Download(items, target.empty() ? startDirectory_ : target);
    } else {
        started.Upload(items, target);
    }
    return 0;
}

// The order matters: the status is read before the run is destroyed, the file types reach the hive
// before SaveSettings flushes it, and the result is reported while the log is still open to
// receive it.
uint32_t BrevantApp::ExitInstance() {
    if (manualRun_) {
        status_ = manualRun_->GetStatus();
        manualRun_.reset();
    }
    // Into the hive in memory; SaveSettings writes the file.
    if (fileTypes_) {
        fileTypes_->SaveToProfile();
        fileTypes_.reset();
    }
    tempFiles_.RemoveAll();
    // Settings that could not be saved are told before the run's last line, its result.
    SaveSettings();
    ReportSettingsNotices(stderr);
    ReportResultCode(status_);
    CloseLogFile();
    return status_;
}

uint32_t BrevantApp::EndOutOfMemory() {
    // The operation's memory is what the report and the tidying up need.
    manualRun_.reset();
    // With the run already gone, ExitInstance has no status to read from it, and this one stands.
    status_ = KMQ_E_OUTOFMEMORY;
    ReportCode(kTopicCritical, KMQ_E_OUTOFMEMORY);
    return ExitInstance();
}

void BrevantApp::SaveSettings() {
    // A run that ended at its command line never reached InitInstance and writes nothing back.
    if (!initialised_ || !configuration_) {
        return;
    }
    configuration_->Save();
    if (recentFiles_) {
        recentFiles_->WriteList();
    }
    // Comes last, so that the flush takes in the configuration, the recent files and the file
    // types stored by ExitInstance.
    platform::flushRegistry();
}

void BrevantApp::CancelOperations() {
    // Null before an operation starts and after the tidying up; a signal handed over then has no
    // effect.
    if (manualRun_) {
        manualRun_->Cancel();
    }
}

void BrevantApp::EndOperations() {
    if (manualRun_) {
        manualRun_->End();
    }
}

// Registers the destination and its topics before opening the file. When opening fails, the
// destination stays registered until CloseLogFile, which the destructor calls at the latest.
bool BrevantApp::OpenLogFile() {
    CloseLogFile();
    log_ = std::make_unique<LogFileDestination>();
    ReportMessageManager::Instance().AddDestination(log_.get());
    log_->AddTopic(kTopicCritical, "CRITICAL");
    log_->AddTopic(kTopicWarning, "WARNING");
    log_->AddTopic(kTopicInformation, "INFORMATION");
    log_->AddTopic(kTopicLogOnly, "LOG ONLY INFORMATION");
    return log_->Open(configuration_->logFile.GetValue());
}

void BrevantApp::CloseLogFile() {
    if (!log_) {
        return;
    }
    log_->Close();
    // The manager was given a bare pointer, so it must let go of it before the object is
    // destroyed. A second call finds log_ null and returns.
    ReportMessageManager::Instance().RemoveDestination(log_.get());
    log_.reset();
}

// Follows the link to the running program, so neither argv[0] nor the working directory matters.
// "/opt/app/prog" gives "/opt/app/", and a failure gives an empty string.
std::string BrevantApp::GetAppDirectory() {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return {};
    }
    std::string folder = exe.parent_path().string();
    if (folder.empty()) {
        return {};
    }
    if (folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

// A policy that is missing or cannot be read counts as 0.
uint32_t BrevantApp::ArePasswordsDisabled() {
    uint32_t value = 0;
    return GetGlobalPolicyDword("Disable Passwords", value) ? value : 0;
}

bool BrevantApp::LoadProtocols() {
    // When there is no memory for the table itself, this gives null and so a plain false instead
    // of an exception.
    protocols_.reset(new (std::nothrow) ProtocolTable());
    return protocols_ && protocols_->Load(GetAppDirectory());
}

ConnectionConfiguration* BrevantApp::CreateProtocolConfiguration(
    const std::string& protocolName, SessionConfiguration& configuration,
    const std::map<std::string, std::string>& values) {
    if (!protocols_) {
        return nullptr;
    }
    return protocols_->CreateProtocolConfiguration(protocolName, &configuration, values);
}

// Adds the section below this program's base key; callers pass the section without a leading
// backslash.
std::string BrevantApp::GetSectionKey(const std::string& section) {
    return RegistryBase() + "\\" + section;
}

NetworkConnectionManager* BrevantApp::CreateConnectionManager(const std::string& protocolName,
                                                              Session& session) {
    if (!protocols_) {
        return nullptr;
    }
    return protocols_->CreateConnectionManager(protocolName, &session);
}

void BrevantApp::ReleaseConnectionManager(const std::string& protocolName,
                                          NetworkConnectionManager* manager) {
    // The table that created the manager also takes it back. Without a table the manager is
    // released directly, and null is allowed there.
    if (protocols_) {
        protocols_->ReleaseConnectionManager(protocolName, manager);
    } else if (manager != nullptr) {
        manager->Release();
    }
}

bool BrevantApp::GetGlobalPolicyString(const std::string& name, std::string& out) {
    platform::RegistryKey key;
    if (platform::RegistryKey::open(platform::RegRoot::LocalMachine, RegistryBase() + "\\Global",
                                    false, key) != platform::kRegOk) {
        return false;
    }
    std::optional<std::string> text = key.getString(name);
    // Text of 1024 bytes or more is treated like a missing policy, so 1023 is the longest
    // accepted. On every false return out keeps what the caller put there.
    if (!text || text->size() >= 1024) {
        return false;
    }
    out = *text;
    return true;
}

// Leaves out unchanged on failure; SetupCrashDump and ArePasswordsDisabled rely on this for their
// preset defaults.
bool BrevantApp::GetGlobalPolicyDword(const std::string& name, uint32_t& out) {
    platform::RegistryKey key;
    if (platform::RegistryKey::open(platform::RegRoot::LocalMachine, RegistryBase() + "\\Global",
                                    false, key) != platform::kRegOk) {
        return false;
    }
    std::optional<uint32_t> value = key.getDword(name);
    if (!value) {
        return false;
    }
    out = *value;
    return true;
}

BrevantApp& GetApplication() {
    // Made on first use, which main does before anything else.
    static BrevantApp theApp;
    return theApp;
}

BrevantApp& GetBrevantApp() {
    return GetApplication();
}
