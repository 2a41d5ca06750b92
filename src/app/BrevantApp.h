#pragma once
// The application object: where the settings live, the global configuration, the command line,
// the one operation of the run, the log destination and the run's status word.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/app/CommandLineOptions.h"
#include "src/app/TempFileCache.h"
#include "src/app/manual/ManualRun.h"
#include "src/app/prompts/ConsolePrompts.h"
#include "src/app/prompts/RecentFileList.h"
#include "src/store/SynchronizeProfile.h"
#include "src/util/IApp.h"

class FileTypeManager;
class GlobalConfiguration;
class LogFileDestination;
class ProtocolTable;

class BrevantApp final : public IApp {
  public:
    BrevantApp();
    ~BrevantApp();
    BrevantApp(const BrevantApp&) = delete;
    BrevantApp& operator=(const BrevantApp&) = delete;

    // Chooses the company key, reads the configuration path and loads the global settings.
    bool Startup();
    // Parses, validates and applies the command line for this run; false ends the run with 1
    // (the usage text or the error has been reported).
    bool ProcessCommandLine(int argc, const char* const* argv);
    // On stdout when asked for, on stderr when the command line was wrong.
    void ShowUsage(int32_t topic);
    // The line that names what the command line got wrong, when the parse found it, then the
    // usage text.
    void ShowMistakeAndUsage();
    // Starts the run's operation; false when nothing was started (the loop is not run).
    bool InitInstance();
    // Installs the crash-file handler unless the machine policy "Create Dump File" is 0.
    bool SetupCrashDump();
    // Tidies up and returns the status word.
    uint32_t ExitInstance();
    // An allocation failed somewhere in the run: what the run holds goes, then the run ends as
    // out of memory, saying so, and tidies up as ExitInstance does.
    uint32_t EndOutOfMemory();
    // Writes the global settings back when the run got as far as InitInstance.
    void SaveSettings();

    // The first Ctrl-C, handed over to the main thread.
    void CancelOperations();
    // The first SIGTERM or SIGHUP, handed over likewise: the running file is cancelled as by
    // Ctrl-C, then the run ends cancelled.
    void EndOperations();

    bool OpenLogFile();
    void CloseLogFile();

    uint32_t NextOperationId() { return operationCounter_++; }
    const std::string& GetStartDirectory() const override { return startDirectory_; }
    const CommandLineOptions& GetCommandLineOptions() const { return options_; }
    uint32_t GetStatus() const { return status_; }
    // Set when an initialisation step failed: the run ends with 1.
    bool InitFailed() const { return initFailed_; }
    const std::string& GetCompanyKey() const { return companyKey_; }
    // The file-type table, loaded by InitInstance; null before and after the run.
    FileTypeManager* GetFileTypes() const override { return fileTypes_.get(); }
    // Local copies of remote files in the cache folder; emptied (files deleted) at exit.
    TempFileCache& GetTempFiles() { return tempFiles_; }

    // IApp
    std::string GetAppDirectory() override;
    std::string GetAppName() override { return "Brevant"; }
    std::string GetConfigurationPath() override { return configurationPath_; }
    GlobalConfiguration& GetConfiguration() override { return *configuration_; }
    uint32_t ArePasswordsDisabled() override;
    ConnectionConfiguration* CreateProtocolConfiguration(
        const std::string& protocolName, SessionConfiguration& configuration,
        const std::map<std::string, std::string>& values) override;
    bool IsCommandLine() override { return true; }
    std::string GetSectionKey(const std::string& section) override;
    NetworkConnectionManager* CreateConnectionManager(const std::string& protocolName,
                                                      Session& session) override;
    void ReleaseConnectionManager(const std::string& protocolName,
                                  NetworkConnectionManager* manager) override;
    std::string GetProgramName() override { return "brevcmd"; }
    bool GetGlobalPolicyString(const std::string& name, std::string& out) override;
    bool GetGlobalPolicyDword(const std::string& name, uint32_t& out) override;
    bool CanPrompt() override { return !options_.noPrompt; }
    bool ArePromptsPostponed() override { return false; }  // a console asks at once
    IPrompts* GetPrompts() override { return prompts_.get(); }

  private:
    std::string RegistryBase() const;
    // Builds the protocol table; false when it cannot be made.
    bool LoadProtocols();
    bool StartOperation();
    // Runs the transfer sources one after another.
    bool StartTransfers();
    // Creates and starts the operation of one transfer source.
    uint32_t StartTransfer(size_t index, IManualOperationSink& sink,
                           std::unique_ptr<IManualSourceOperation>& operation);
    // /QuickSync: one synchronisation run as the run's only operation.
    bool StartQuickSynchronize();
    SynchronizeProfile QuickSynchronizeProfile() const;
    uint32_t StartSynchronize(IManualOperationSink& sink,
                              std::unique_ptr<IManualSourceOperation>& operation);

    std::string companyKey_;
    std::string configurationPath_;
    bool initialised_ = false;
    bool initFailed_ = false;
    std::string startDirectory_;
    std::string programName_ = "brevcmd";
    CommandLineOptions options_;
    uint32_t status_ = 0;
    uint32_t operationCounter_ = 1;
    std::unique_ptr<LogFileDestination> log_;
    std::unique_ptr<GlobalConfiguration> configuration_;
    std::unique_ptr<ProtocolTable> protocols_;
    std::unique_ptr<FileTypeManager> fileTypes_;
    // The transfer sources' run; null until a transfer starts.
    std::unique_ptr<ManualRun> manualRun_;
    std::unique_ptr<ConsolePrompts> prompts_ = std::make_unique<ConsolePrompts>(*this);
    // Kept so that its stored entries survive a run; null when the list has no room.
    std::unique_ptr<RecentFileList> recentFiles_;
    TempFileCache tempFiles_;
};

// The program's one application object, under both of its names.
BrevantApp& GetApplication();
BrevantApp& GetBrevantApp();
