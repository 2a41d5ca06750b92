// The saved synchronize profile over a real hive: what a round trip keeps, which stored values
// count, and which task names would write into the wrong keys.

#include "src/store/SynchronizeProfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/store/GlobalConfiguration.h"
#include "tests/store/FakeApp.h"
#include "tests/util/TempHive.h"

namespace {

using platform::RegistryKey;
using platform::RegValue;

// Serves both as the profile's name and as the name of its key below the section.
constexpr char kProfileKey[] = "Quick Synchronize";

// The helpers reach the hive directly, without SynchronizeProfile, so what the class writes is
// checked against the raw values and what it reads comes from values put there by hand.
class SynchronizeProfileTest : public TempHiveTest {
  protected:
    // "Mirror" gives the section's path followed by "\Quick Synchronize\Mirror"; an empty argument
    // gives the profile key itself, without a trailing backslash.
    std::string ProfilePath(const std::string& below = "") const {
        std::string path = section_.keyPath + "\\" + kProfileKey;
        return below.empty() ? path : path + "\\" + below;
    }
    // Stores a value at a key path below the profile key, creating the keys.
    void PutBelow(const std::string& below, const std::string& name, const RegValue& value) {
        RegistryKey key;
        ASSERT_EQ(RegistryKey::create(section_.root, ProfilePath(below), key), platform::kRegOk);
        ASSERT_EQ(key.setValue(name, value), platform::kRegOk);
    }
    // Gives the value as text with its type, such as "dword:0" or "sz:Mirror". A missing key gives
    // "no key", which keeps it apart from a key that lacks the value.
    std::string StoredBelow(const std::string& below, const std::string& name) const {
        RegistryKey key;
        if (RegistryKey::open(section_.root, ProfilePath(below), false, key) != platform::kRegOk) {
            return "no key";
        }
        RegValue value;
        return Describe(key.queryValue(name, value) == platform::kRegOk
                            ? std::optional<RegValue>(value)
                            : std::nullopt);
    }
    // Subkey names of a key below the section, in enumeration order.
    std::vector<std::string> SubKeys(const std::string& path) const {
        // A missing key gives an empty list, just like a key without subkeys. The enumeration ends
        // at the first index that does not return kRegOk.
        std::vector<std::string> names;
        RegistryKey key;
        if (RegistryKey::open(section_.root, path, false, key) != platform::kRegOk) {
            return names;
        }
        std::string name;
        for (uint32_t i = 0; key.enumSubKey(i, name) == platform::kRegOk; ++i) {
            names.push_back(name);
        }
        return names;
    }
    // Like SubKeys(), but for the values of the key; the tests use it to show that nothing extra
    // was written there.
    std::vector<std::string> ValueNames(const std::string& path) const {
        std::vector<std::string> names;
        RegistryKey key;
        if (RegistryKey::open(section_.root, path, false, key) != platform::kRegOk) {
            return names;
        }
        std::string name;
        for (uint32_t i = 0; key.enumValue(i, name) == platform::kRegOk; ++i) {
            names.push_back(name);
        }
        return names;
    }
    // Loads into a new object each time, so a field that the hive does not supply shows its
    // default and not a value from an earlier load.
    SynchronizeProfile Loaded() const {
        SynchronizeProfile profile;
        profile.Load(section_, kProfileKey);
        return profile;
    }
    static std::vector<std::string> TaskNames(const SynchronizeProfile& profile) {
        std::vector<std::string> names;
        for (const auto& task : profile.tasks) {
            names.push_back(task.name);
        }
        return names;
    }
};

// The members of an entry are the session path, the file path and the subdirectory flag. The two
// sources differ in that flag, so mixed-up entries would show.
SynchronizeTask MirrorTask() {
    SynchronizeTask task;
    task.name = "Mirror";
    task.type = SynchronizeTask::kBothWays;
    task.sources = {{"", "/home/u/site/*.html", 0}, {"", "/home/u/img", 1}};
    task.targets = {{"/Work/Web", "/var/www"}};
    return task;
}

TEST_F(SynchronizeProfileTest, NoStoredProfileGivesTheDefaults) {
    SynchronizeProfile profile = Loaded();
    EXPECT_EQ(profile.GetName(), kProfileKey);
    EXPECT_EQ(profile.ignoreCase, 1);
    // -1 stands for a value that the run has not set; loading gives it even after a profile with
    // other values was saved.
    EXPECT_EQ(profile.defaultTransferType, -1);
    EXPECT_EQ(profile.overwriteMode, -1);
    EXPECT_TRUE(profile.tasks.empty());
}

TEST_F(SynchronizeProfileTest, RoundTripKeepsTasksButNotTheRunValues) {
    SynchronizeProfile saved = Loaded();
    // All three fields get values other than their defaults; otherwise a field that was not stored
    // would look the same as one that was.
    saved.ignoreCase = 0;
    saved.defaultTransferType = 2;
    saved.overwriteMode = 1;
    SynchronizeTask bare;
    bare.name = "Bare";
    saved.tasks = {bare, MirrorTask()};  // in the order the registry enumerates them
    ASSERT_TRUE(saved.Save(section_));
    NextRun();

    EXPECT_EQ(StoredBelow("", "IgnoreCase"), "dword:0");
    EXPECT_EQ(StoredBelow("Mirror", "Name"), "sz:Mirror");
    EXPECT_EQ(StoredBelow("Mirror", "Type"), "dword:2");
    // Entries are numbered by their position in the list, so the second source lies in "Source1".
    EXPECT_EQ(StoredBelow("Mirror\\Sources\\Source1", "FileObjectPath"), "sz:/home/u/img");
    EXPECT_EQ(StoredBelow("Mirror\\Sources\\Source0", "IncludeSubdirectories"), "dword:0");
    EXPECT_EQ(StoredBelow("Mirror\\Targets\\Target0", "SessionPath"), "sz:/Work/Web");
    EXPECT_EQ(ValueNames(ProfilePath()), std::vector<std::string>{"IgnoreCase"})
        << "the run's transfer type and overwrite mode are not stored";

    SynchronizeProfile loaded = Loaded();
    EXPECT_EQ(loaded.ignoreCase, 0);
    EXPECT_EQ(loaded.defaultTransferType, -1);
    EXPECT_EQ(loaded.overwriteMode, -1);
    EXPECT_EQ(loaded.tasks, saved.tasks);

    // Assignment must carry the name along with the tasks, because Save() is given only the
    // section and takes the profile's key from the name.
    SynchronizeProfile copy;
    copy = loaded;
    EXPECT_EQ(copy.GetName(), kProfileKey);
    EXPECT_EQ(copy.tasks, loaded.tasks);
}

// Values of another type than the one kept there leave the default. Read as raw bytes, a text
// "0" would give 0x30 and four bytes of text a number.
TEST_F(SynchronizeProfileTest, OnlyNumbersStoredAsNumbersCount) {
    // expected holds the number for the integer fields; the "Name" case ignores it and expects an
    // empty text.
    struct Case {
        const char* below;
        const char* name;
        RegValue stored;
        int32_t expected;
    };
    // Read as raw bytes this would be 0, while the fields it is stored in default to 1, so a
    // result of 1 shows that it was not taken.
    const RegValue fourBytes{platform::RegType::Binary, {0, 0, 0, 0}};
    // The stored values are chosen so that a wrong reading differs from the default: "0" where the
    // default is 1, and "1" or "abc" where it is 0.
    const Case cases[] = {
        {"", "IgnoreCase", RegValue::fromString("0"), 1},
        {"", "IgnoreCase", fourBytes, 1},
        {"", "IgnoreCase", RegValue::fromDword(0), 0},
        {"T", "Type", RegValue::fromString("abc"), 0},
        {"T", "Type", RegValue::fromString("1"), 0},
        {"T", "Type", RegValue::fromDword(1), 1},
        {"T\\Sources\\S", "IncludeSubdirectories", RegValue::fromString("0"), 1},
        {"T\\Sources\\S", "IncludeSubdirectories", fourBytes, 1},
        {"T\\Sources\\S", "IncludeSubdirectories", RegValue::fromDword(0), 0},
        // A number where a text is kept is no text.
        {"T", "Name", RegValue::fromDword(0x41), 0},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.below) + "/" + c.name;
        // Gives every case one task with one source, even those that store only "IgnoreCase", so
        // that the size checks below hold. The case's own value is added to it.
        PutBelow("T\\Sources\\S", "FileObjectPath", RegValue::fromString("/x"));
        PutBelow(c.below, c.name, c.stored);
        NextRun();
        SynchronizeProfile profile = Loaded();
        ASSERT_EQ(profile.tasks.size(), 1u) << what;
        const SynchronizeTask& task = profile.tasks[0];
        ASSERT_EQ(task.sources.size(), 1u) << what;
        const std::string name = c.name;
        if (name == "IgnoreCase") {
            EXPECT_EQ(profile.ignoreCase, c.expected) << what;
        } else if (name == "Type") {
            EXPECT_EQ(task.type, c.expected) << what;
        } else if (name == "Name") {
            // Taken as raw bytes, 0x41 would be the text "A".
            EXPECT_EQ(task.name, "") << what;
        } else {
            EXPECT_EQ(task.sources[0].includeSubdirectories, c.expected) << what;
        }
        RegistryKey section;
        ASSERT_EQ(RegistryKey::open(section_.root, section_.keyPath, true, section),
                  platform::kRegOk);
        // Clears the whole profile, so that a value from one case, such as the number stored as
        // "Type", does not carry over into the next.
        ASSERT_EQ(section.deleteSubKeyTree(kProfileKey), platform::kRegOk);
        NextRun();
    }
}

// An empty name would write the task into the profile key itself and "a\b" into a key two
// levels down; such tasks are not saved, the others are.
TEST_F(SynchronizeProfileTest, TaskNamesThatAreNotOneKeyAreNotSaved) {
    SynchronizeProfile profile = Loaded();
    // "c\" shows that a backslash at the end counts as much as one in the middle.
    for (const char* name : {"", "a\\b", "\\", "Good", "c\\"}) {
        SynchronizeTask task = MirrorTask();
        task.name = name;
        profile.tasks.push_back(task);
    }
    // Save() reports success although four of the five tasks are left out.
    EXPECT_TRUE(profile.Save(section_));
    NextRun();
    EXPECT_EQ(SubKeys(ProfilePath()), std::vector<std::string>{"Good"});
    // Had the task with the empty name been written, its "Name" and "Type" would stand here beside
    // "IgnoreCase".
    EXPECT_EQ(ValueNames(ProfilePath()), std::vector<std::string>{"IgnoreCase"});
    EXPECT_EQ(TaskNames(Loaded()), std::vector<std::string>{"Good"});
}

TEST_F(SynchronizeProfileTest, ProfileNamesThatAreNotOneKeyAreRefused) {
    // Makes the path "Quick Synchronize\Task" a key that exists, so that refusing it as a profile
    // name is not merely a failure to find it.
    PutBelow("Task", "Name", RegValue::fromString("Task"));
    NextRun();
    for (const char* name : {"", "Quick Synchronize\\Task", "\\"}) {
        SynchronizeProfile profile;
        profile.Load(section_, name);
        EXPECT_TRUE(profile.tasks.empty()) << '"' << name << '"';
        profile.tasks = {MirrorTask()};
        // Unlike an unusable task name, which is skipped, an unusable profile name makes the whole
        // save fail.
        EXPECT_FALSE(profile.Save(section_)) << '"' << name << '"';
    }
    NextRun();
    // The refused saves must have left the hive as it was: one profile key, its one task, and no
    // values in the section itself.
    EXPECT_EQ(SubKeys(section_.keyPath), std::vector<std::string>{kProfileKey});
    EXPECT_EQ(SubKeys(ProfilePath()), std::vector<std::string>{"Task"});
    EXPECT_EQ(ValueNames(section_.keyPath), std::vector<std::string>{});
}

// Tasks load from every key whatever its name and save under their Name; nothing is deleted, so
// a renamed task's old key is found again.
TEST_F(SynchronizeProfileTest, TasksSaveUnderTheirNameAndOldKeysStay) {
    // The key name and the stored name differ on purpose: "A" holds "X", and "B" holds an empty
    // name.
    PutBelow("A", "Name", RegValue::fromString("X"));
    PutBelow("B", "Name", RegValue::fromString(""));
    PutBelow("B\\Targets\\Anything", "FileObjectPath", RegValue::fromString("/t"));
    NextRun();
    SynchronizeProfile profile = Loaded();
    ASSERT_EQ(TaskNames(profile), (std::vector<std::string>{"X", ""}));
    ASSERT_EQ(profile.tasks[1].targets.size(), 1u);
    EXPECT_EQ(profile.tasks[1].targets[0].fileObjectPath, "/t");
    // "X" is written to a new key beside "A", while the task with the empty name is skipped and
    // its key "B" stays as it was.
    EXPECT_TRUE(profile.Save(section_));
    NextRun();
    EXPECT_EQ(SubKeys(ProfilePath()), (std::vector<std::string>{"A", "B", "X"}));
    // "A" and "X" both load as "X", and "B" again as the empty name, so one save has turned two
    // tasks into three.
    EXPECT_EQ(TaskNames(Loaded()), (std::vector<std::string>{"X", "", "X"}));
}

TEST_F(SynchronizeProfileTest, GlobalConfigurationLoadsAndSavesIt) {
    // The key has no "Name" value, and the task therefore loads with an empty name, not with that
    // of its key.
    PutBelow("Up", "Type", RegValue::fromDword(0));
    NextRun();
    {
        FakeApp app;
        GlobalConfiguration config(&app, section_);
        EXPECT_EQ(config.quickSynchronize.GetName(), kProfileKey);
        ASSERT_EQ(TaskNames(config.quickSynchronize), std::vector<std::string>{""});
        // Without a name the task would not be saved; with "Up" it goes back into the key it came
        // from, so no second task appears.
        config.quickSynchronize.tasks[0].name = "Up";
        config.quickSynchronize.tasks.push_back(MirrorTask());
        config.Save();
    }
    NextRun();
    EXPECT_EQ(StoredBelow("Up", "Name"), "sz:Up");
    // The constructor loads the profile by itself, here even with a null application.
    GlobalConfiguration config(nullptr, section_);
    // The tasks were saved as "Up", "Mirror" and come back in the order in which the registry
    // enumerates their keys.
    EXPECT_EQ(TaskNames(config.quickSynchronize), (std::vector<std::string>{"Mirror", "Up"}));
    EXPECT_EQ(config.quickSynchronize.tasks[0], MirrorTask());
}

}  // namespace
