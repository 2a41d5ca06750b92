#pragma once
// The application's services as the global and session configurations need them, registered
// for one test.

#include <cstdlib>
#include <string>

#include "src/util/IApp.h"

class FakeApp : public IApp {
  public:
    FakeApp() { SetAppInterface(this); }
    ~FakeApp() { SetAppInterface(nullptr); }
    FakeApp(const FakeApp&) = delete;
    FakeApp& operator=(const FakeApp&) = delete;

    std::string GetAppDirectory() override { return appDirectory; }
    std::string GetAppName() override { return "Brevant"; }
    std::string GetConfigurationPath() override { return configurationPath; }
    // Only tests that set `configuration` may ask for it.
    GlobalConfiguration& GetConfiguration() override {
        if (configuration == nullptr) {
            std::abort();
        }
        return *configuration;
    }
    uint32_t ArePasswordsDisabled() override { return passwordsDisabled; }
    ConnectionConfiguration* CreateProtocolConfiguration(
        const std::string& protocol, SessionConfiguration&,
        const std::map<std::string, std::string>&) override {
        protocolConfigurationsAsked += protocol + ";";
        return nullptr;
    }
    bool IsCommandLine() override { return true; }
    std::string GetSectionKey(const std::string& section) override {
        return "Software\\Zandrell\\Brevant\\" + section;
    }
    NetworkConnectionManager* CreateConnectionManager(const std::string&, Session&) override {
        return nullptr;
    }
    void ReleaseConnectionManager(const std::string&, NetworkConnectionManager*) override {}
    std::string GetProgramName() override { return "brevcmd"; }
    bool GetGlobalPolicyString(const std::string&, std::string&) override { return false; }
    bool GetGlobalPolicyDword(const std::string&, uint32_t&) override { return false; }
    bool CanPrompt() override { return false; }
    IPrompts* GetPrompts() override { return nullptr; }

    std::string appDirectory = "/opt/brevant/bin/";
    std::string configurationPath;
    GlobalConfiguration* configuration = nullptr;
    uint32_t passwordsDisabled = 0;
    std::string protocolConfigurationsAsked;
};
