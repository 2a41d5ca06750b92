#pragma once
// The proxy of a conndrive run given by --generic-proxy: a command-template proxy that every
// connection of the run goes through.

#include <cstdint>
#include <string>

#include "ConnOptions.h"
#include "YUtils/IFirewallUI.h"

class DriverFirewall final : public IFirewallUI {
  public:
    explicit DriverFirewall(const ConnOptions& options) : options_(options) {}

    YString GetType() override { return YString("Generic Proxy"); }
    YString GetHost() override { return YString(std::string_view(options_.proxyHost)); }
    uint16_t GetPort() override { return options_.proxyPort; }
    bool GetUser(IString&) override { return false; }
    bool GetPassword(IString&) override { return false; }
    YString GetPrompt() override { return YString(std::string_view(options_.proxyPrompt)); }
    YString GetCommand() override { return YString(std::string_view(options_.proxyCommand)); }

  private:
    const ConnOptions& options_;
};
