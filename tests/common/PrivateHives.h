#pragma once
// A private user and machine hive in a temporary folder while the object exists: the registry
// reads and writes there and forgets what it loaded at both ends.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/Registry.h"

class PrivateHives {
  public:
    // userHive: the user hive's path inside the folder.
    explicit PrivateHives(const std::string& prefix, const std::string& userHive = "user.reg") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (prefix + ".XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "no temporary folder for the hives";
            return;
        }
        dir_ = pattern;
        ::setenv("BREVANT_USER_HIVE", (dir_ / userHive).c_str(), 1);
        ::setenv("BREVANT_MACHINE_HIVE", (dir_ / "machine.reg").c_str(), 1);
        platform::resetRegistry();
    }
    ~PrivateHives() {
        platform::resetRegistry();
        ::unsetenv("BREVANT_USER_HIVE");
        ::unsetenv("BREVANT_MACHINE_HIVE");
        if (!dir_.empty()) {
            std::filesystem::remove_all(dir_);
        }
    }
    PrivateHives(const PrivateHives&) = delete;
    PrivateHives& operator=(const PrivateHives&) = delete;

    const std::filesystem::path& Dir() const { return dir_; }

  private:
    std::filesystem::path dir_;
};
