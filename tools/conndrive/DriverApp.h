#pragma once
// The application services of a conndrive run: the program's folder and the global settings,
// read from the user's hive (BREVANT_USER_HIVE in the tests) and never written back. With
// UseProtocolTable and SetPrompts it also hands sessions their protocol object and prompts.

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "src/connection/ProtocolTable.h"
#include "src/store/GlobalConfiguration.h"
#include "src/util/IApp.h"

class DriverApp final : public IApp {
  public:
    DriverApp() {
        SetAppInterface(this);
        configuration_ = std::make_unique<GlobalConfiguration>();
    }
    ~DriverApp() { SetAppInterface(nullptr); }
    DriverApp(const DriverApp&) = delete;
    DriverApp& operator=(const DriverApp&) = delete;

    std::string GetAppDirectory() override {
        std::error_code error;
        const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
        return error ? std::string() : exe.parent_path().string() + "/";
    }
    std::string GetAppName() override { return "Brevant"; }
    std::string GetConfigurationPath() override { return {}; }
    GlobalConfiguration& GetConfiguration() override { return *configuration_; }
    uint32_t ArePasswordsDisabled() override { return 0; }
    ConnectionConfiguration* CreateProtocolConfiguration(
        const std::string&, SessionConfiguration&,
        const std::map<std::string, std::string>&) override {
        return nullptr;
    }
    bool IsCommandLine() override { return true; }
    std::string GetSectionKey(const std::string& section) override {
        return "Software\\Zandrell\\Brevant\\" + section;
    }
    NetworkConnectionManager* CreateConnectionManager(const std::string& protocol,
                                                      Session& session) override {
        return protocols_ ? protocols_->CreateConnectionManager(protocol, &session) : nullptr;
    }
    void ReleaseConnectionManager(const std::string& protocol,
                                  NetworkConnectionManager* manager) override {
        if (protocols_) {
            protocols_->ReleaseConnectionManager(protocol, manager);
        }
    }
    std::string GetProgramName() override { return "conndrive"; }
    bool GetGlobalPolicyString(const std::string&, std::string&) override { return false; }
    bool GetGlobalPolicyDword(const std::string&, uint32_t&) override { return false; }
    bool CanPrompt() override { return canPrompt_; }
    IPrompts* GetPrompts() override { return prompts_; }

    bool UseProtocolTable() {
        protocols_ = std::make_unique<ProtocolTable>();
        return protocols_->Load(GetAppDirectory());
    }
    void SetPrompts(IPrompts* prompts, bool canPrompt) {
        prompts_ = prompts;
        canPrompt_ = canPrompt;
    }

  private:
    std::unique_ptr<ProtocolTable> protocols_;
    IPrompts* prompts_ = nullptr;
    bool canPrompt_ = true;
    std::unique_ptr<GlobalConfiguration> configuration_;
};
