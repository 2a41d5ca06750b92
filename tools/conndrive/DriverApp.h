#pragma once
// The application services of a conndrive run: the program's folder and the global settings,
// read from the user's hive (BREVANT_USER_HIVE in the tests) and never written back. With
// UseProtocolTable and SetPrompts it also hands sessions their protocol object and prompts.

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "src/connection/session/ProtocolTable.h"
#include "src/store/GlobalConfiguration.h"
#include "tools/common/StandInApp.h"

class DriverApp final : public StandInApp {
  public:
    DriverApp() : configuration_(std::make_unique<GlobalConfiguration>(this)) {
        appDirectory = ProgramFolder();
        programName = "conndrive";
        configuration = configuration_.get();
        canPrompt = true;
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

    bool UseProtocolTable() {
        protocols_ = std::make_unique<ProtocolTable>();
        return protocols_->Load(GetAppDirectory());
    }
    void SetPrompts(IPrompts* answers, bool allowed) {
        prompts = answers;
        canPrompt = allowed;
    }

  private:
    static std::string ProgramFolder() {
        std::error_code error;
        const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
        return error ? std::string() : exe.parent_path().string() + "/";
    }

    std::unique_ptr<GlobalConfiguration> configuration_;
    std::unique_ptr<ProtocolTable> protocols_;
};
