/*
 * Lets code that asks for the application run without the real program. Construction registers the
 * object and destruction clears the registration, so it must outlive whatever still queries it.
 * Answers come from the public fields or are fixed, and a changed field shows in the next call.
 */
#pragma once
// The application's services for test benches and driver programs: plain answers for every
// question, registered as the application for the object's lifetime. A bench overrides what
// it needs and sets the public fields.

#include <cstdint>
#include <map>
#include <string>

#include "src/util/IApp.h"

class StandInApp : public IApp {
  public:
    StandInApp() { SetAppInterface(this); }
    // Registers null, not an application that was set earlier, so nested objects do not restore
    // one another.
    virtual ~StandInApp() { SetAppInterface(nullptr); }
    // A copy would not register itself, yet its destructor would clear the registration of the
    // original.
    StandInApp(const StandInApp&) = delete;
    StandInApp& operator=(const StandInApp&) = delete;

    std::string GetAppDirectory() override { return appDirectory; }
    std::string GetAppName() override { return "Brevant"; }
    std::string GetConfigurationPath() override { return configurationPath; }
    // Only benches that set `configuration` may ask for it.
    GlobalConfiguration& GetConfiguration() override { return *configuration; }
    uint32_t ArePasswordsDisabled() override { return passwordsDisabled; }
    ConnectionConfiguration* CreateProtocolConfiguration(
        const std::string&, SessionConfiguration&,
        const std::map<std::string, std::string>&) override {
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
    std::string GetProgramName() override { return programName; }
    // Reports no policy and leaves the output argument as the caller set it.
    bool GetGlobalPolicyString(const std::string&, std::string&) override { return false; }
    bool GetGlobalPolicyDword(const std::string&, uint32_t&) override { return false; }
    bool CanPrompt() override { return canPrompt; }
    bool ArePromptsPostponed() override { return promptsPostponed; }
    IPrompts* GetPrompts() override { return prompts; }
    FileTypeManager* GetFileTypes() const override { return fileTypes; }
    const std::string& GetStartDirectory() const override { return startDirectory; }

    std::string appDirectory = "/nonexistent/";
    std::string configurationPath;
    std::string programName = "brevcmd";
    // This and the other pointer fields are not owned: the destructor deletes none, so the bench
    // keeps their objects alive.
    FileTypeManager* fileTypes = nullptr;
    std::string startDirectory = "/";
    GlobalConfiguration* configuration = nullptr;
    uint32_t passwordsDisabled = 0;
    // Independent of `prompts`: a bench that turns this on must set that pointer too, or
    // GetPrompts still returns null.
    bool canPrompt = false;
    bool promptsPostponed = false;
    IPrompts* prompts = nullptr;
};
