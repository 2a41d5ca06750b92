#pragma once
// The application's services as the global and session configurations need them, registered
// for one test.

#include <cstdlib>
#include <map>
#include <string>

#include "tools/common/StandInApp.h"

class FakeApp : public StandInApp {
  public:
    FakeApp() { appDirectory = "/opt/brevant/bin/"; }

    // Only tests that set `configuration` may ask for it.
    GlobalConfiguration& GetConfiguration() override {
        if (configuration == nullptr) {
            std::abort();
        }
        return *configuration;
    }
    ConnectionConfiguration* CreateProtocolConfiguration(
        const std::string& protocol, SessionConfiguration&,
        const std::map<std::string, std::string>&) override {
        protocolConfigurationsAsked += protocol + ";";
        return nullptr;
    }

    std::string protocolConfigurationsAsked;
};
