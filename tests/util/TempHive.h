#pragma once
// A private user and machine hive in a temporary folder for the length of one test.

#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/Registry.h"
#include "src/util/profile/ProfileSection.h"
#include "tests/common/PrivateHives.h"

// A stored value as text for comparisons: "missing", "sz:<text>", "dword:<n>", or the type
// number and the bytes in hex.
inline std::string Describe(const std::optional<platform::RegValue>& value) {
    if (!value) {
        return "missing";
    }
    if (value->type == platform::RegType::Sz) {
        if (auto text = value->asString(); text && text->size() + 1 == value->data.size()) {
            return "sz:" + *text;
        }
    }
    if (auto number = value->asDword()) {
        return "dword:" + std::to_string(*number);
    }
    std::string out = "type" + std::to_string(static_cast<uint32_t>(value->type)) + ":";
    static constexpr char kHex[] = "0123456789abcdef";
    for (uint8_t byte : value->data) {
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 15]);
    }
    return out;
}

class TempHiveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        hives_.emplace("cfgtest", "config/user.reg");
        dir_ = hives_->Dir();
        ASSERT_FALSE(dir_.empty());
        userHive_ = dir_ / "config" / "user.reg";
        section_.keyPath = "Software\\Zandrell\\Brevant\\Global";
    }
    void TearDown() override { hives_.reset(); }

    // Stores a value straight through the registry layer.
    void Put(const std::string& name, const platform::RegValue& value) {
        platform::RegistryKey key;
        ASSERT_EQ(platform::RegistryKey::create(section_.root, section_.keyPath, key),
                  platform::kRegOk);
        ASSERT_EQ(key.setValue(name, value), platform::kRegOk);
    }
    void PutString(const std::string& name, const std::string& text) {
        Put(name, platform::RegValue::fromString(text));
    }
    void PutDword(const std::string& name, uint32_t value) {
        Put(name, platform::RegValue::fromDword(value));
    }
    std::string Stored(const std::string& name) const {
        return Describe(ReadProfileValue(section_, name));
    }
    // Writes the hive file and forgets everything loaded, as between two runs.
    void NextRun() {
        ASSERT_EQ(platform::flushRegistry(), platform::kRegOk);
        platform::resetRegistry();
    }

    std::optional<PrivateHives> hives_;
    std::filesystem::path dir_;
    std::filesystem::path userHive_;
    ProfileSection section_;
};
