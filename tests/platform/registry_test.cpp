// Registry keys and values through the handle API, in memory and across a flush and reload.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/Registry.h"

namespace platform {
namespace {

// Exercises registry keys and values through RegistryKey handles, with both hives kept as files in
// a new temporary directory for each test. The fixture points the two hive variables into that
// directory and then resets the registry, whose state is shared by the whole process. Tests create
// keys, change them and compare what handles report, several of them again after reload(), which
// writes the hives and forgets the keys in memory. A reset kills open handles, so tests open their
// keys again after a reload.
class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "regtest.XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so it needs a mutable buffer, and pattern holds
        // the real directory name only after this call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        ::setenv("BREVANT_USER_HIVE", (dir_ / "user.reg").c_str(), 1);
        ::setenv("BREVANT_MACHINE_HIVE", (dir_ / "machine.reg").c_str(), 1);
        // The reset comes after the variables are set, so keys left by an earlier test are dropped
        // and later reads go to this test's paths.
        resetRegistry();
    }
    void TearDown() override {
        // Keys are forgotten while the variables still point into the directory, and before that
        // directory is removed.
        resetRegistry();
        ::unsetenv("BREVANT_USER_HIVE");
        ::unsetenv("BREVANT_MACHINE_HIVE");
        std::filesystem::remove_all(dir_);
    }

    // Writes everything, forgets it and starts over from the files.
    void reload() {
        // ASSERT leaves only this helper, so a failed flush skips the reset and the calling test
        // carries on with the failure recorded.
        ASSERT_EQ(flushRegistry(), kRegOk);
        resetRegistry();
    }

    std::filesystem::path dir_;
};

// Pairs any type with any bytes, unchecked, so tests can build values that fromString and
// fromDword do not make, such as a Dword of three bytes.
RegValue bytesValue(RegType type, std::vector<uint8_t> data) {
    RegValue value;
    value.type = type;
    value.data = std::move(data);
    return value;
}

// Stops at the first result other than kRegOk, so a dead handle gives the same empty list as a key
// without subkeys. Tests that must tell them apart check the code of enumSubKey itself.
std::vector<std::string> subKeys(const RegistryKey& key) {
    std::vector<std::string> names;
    std::string name;
    for (uint32_t i = 0; key.enumSubKey(i, name) == kRegOk; ++i) {
        names.push_back(name);
    }
    return names;
}

// Lists names in enumeration order, the default value as an empty string. As with subKeys, an
// error ends the list silently.
std::vector<std::string> valueNames(const RegistryKey& key) {
    std::vector<std::string> names;
    std::string name;
    for (uint32_t i = 0; key.enumValue(i, name) == kRegOk; ++i) {
        names.push_back(name);
    }
    return names;
}

TEST_F(RegistryTest, OpenAndCreate) {
    RegistryKey key;
    // Opening never creates, and a failed open leaves a fresh handle closed.
    EXPECT_EQ(RegistryKey::open(RegRoot::CurrentUser, "Software\\Zandrell", false, key),
              kRegNotFound);
    EXPECT_FALSE(key.isOpen());
    // Neither Software nor Zandrell exists yet, so this also proves that create makes the missing
    // keys along the path.
    ASSERT_EQ(RegistryKey::create(RegRoot::CurrentUser, "Software\\Zandrell\\Brevant", key),
              kRegOk);
    EXPECT_TRUE(key.isOpen());
    EXPECT_EQ(key.path(), "Software\\Zandrell\\Brevant");
    EXPECT_EQ(key.root(), RegRoot::CurrentUser);

    RegistryKey parent;
    ASSERT_EQ(RegistryKey::open(RegRoot::CurrentUser, "Software\\Zandrell", false, parent), kRegOk);
    EXPECT_EQ(subKeys(parent), std::vector<std::string>{"Brevant"});
    RegistryKey sub;
    EXPECT_EQ(parent.openSubKey("Missing", false, sub), kRegNotFound);
    ASSERT_EQ(parent.openSubKey("Brevant", false, sub), kRegOk);
    // The path counts from the root of the hive, not from the parent the key was opened through.
    EXPECT_EQ(sub.path(), "Software\\Zandrell\\Brevant");

    // The root opens with the empty path; the hives are separate.
    RegistryKey root;
    ASSERT_EQ(RegistryKey::open(RegRoot::CurrentUser, "", false, root), kRegOk);
    EXPECT_EQ(subKeys(root), std::vector<std::string>{"Software"});
    EXPECT_EQ(RegistryKey::open(RegRoot::LocalMachine, "Software", false, key), kRegNotFound);

    // A path may not have an empty component, whether doubled, leading or trailing separators
    // cause it, nor a control character. The first literal is a, two backslashes, b once the
    // compiler has read the escapes.
    for (const char* bad : {"a\\\\b", "\\a", "a\\", "tab\there"}) {
        EXPECT_EQ(RegistryKey::open(RegRoot::CurrentUser, bad, false, key), kRegInvalidParam)
            << bad;
        EXPECT_EQ(RegistryKey::create(RegRoot::CurrentUser, bad, key), kRegInvalidParam) << bad;
    }
    // A single component of 256 characters is too long for a key name.
    EXPECT_EQ(RegistryKey::create(RegRoot::CurrentUser, std::string(256, 'k'), key),
              kRegInvalidParam);
}

TEST_F(RegistryTest, NamesAreCaseInsensitiveAndKeepTheirCase) {
    RegistryKey key;
    ASSERT_EQ(RegistryKey::create(RegRoot::CurrentUser, "Software\\MixedCase", key), kRegOk);
    ASSERT_EQ(key.setString("Value Name", "v1"), kRegOk);

    RegistryKey again;
    ASSERT_EQ(RegistryKey::create(RegRoot::CurrentUser, "SOFTWARE\\mixedcase", again), kRegOk);
    // The handle reports the spelling stored when the key was made, not the one used to reach it.
    EXPECT_EQ(again.path(), "Software\\MixedCase");
    EXPECT_EQ(again.getString("VALUE NAME"), "v1");
    // Replacing through another spelling keeps the first one.
    ASSERT_EQ(again.setString("value name", "v2"), kRegOk);
    // The write went through the other handle, so this also shows that both handles work on one
    // key rather than on copies.
    EXPECT_EQ(valueNames(key), std::vector<std::string>{"Value Name"});
    EXPECT_EQ(key.getString("Value Name"), "v2");

    // The stored spelling has to survive the file as well, and lookups in the loaded hive must
    // still ignore case.
    reload();
    ASSERT_EQ(RegistryKey::open(RegRoot::CurrentUser, "software\\MIXEDCASE", false, key), kRegOk);
    EXPECT_EQ(key.path(), "Software\\MixedCase");
    EXPECT_EQ(valueNames(key), std::vector<std::string>{"Value Name"});
}

TEST_F(RegistryTest, EnumerationOrder) {
    RegistryKey key;
    ASSERT_EQ(RegistryKey::create(RegRoot::CurrentUser, "Order", key), kRegOk);
    for (const char* name : {"b", "_x", "C", "A", "a2"}) {
        RegistryKey sub;
        ASSERT_EQ(key.createSubKey(name, sub), kRegOk);
    }
    for (const char* name : {"zeta", "Alpha", "mid", ""}) {
        ASSERT_EQ(key.setDword(name, 1), kRegOk);
    }
    ASSERT_EQ(key.setDword("zeta", 2), kRegOk);  // a replaced value keeps its place
    ASSERT_EQ(key.deleteValue("ALPHA"), kRegOk);
    ASSERT_EQ(key.setDword("alpha", 3), kRegOk);  // and a deleted one comes back last

    // Subkeys come sorted without regard to case, whatever order they were made in. The underscore
    // sorts after the letters, which fits comparing in upper case: C is 0x43 and _ is 0x5F, while
    // lower-case c, 0x63, would come after it.
    const std::vector<std::string> keys = {"A", "a2", "b", "C", "_x"};
    // Values keep the order they were added in. From zeta, Alpha, mid and the default, deleting
    // Alpha leaves three, and setting alpha again appends it with its new spelling.
    const std::vector<std::string> values = {"zeta", "mid", "", "alpha"};
    EXPECT_EQ(subKeys(key), keys);
    EXPECT_EQ(valueNames(key), values);

    std::string name;
    RegValue value;
    // Five subkeys have indexes 0 to 4 and four values 0 to 3, so these are the first indexes past
    // each end.
    EXPECT_EQ(key.enumSubKey(5, name), kRegNoMoreItems);
    EXPECT_EQ(key.enumValue(4, name, &value), kRegNoMoreItems);
    ASSERT_EQ(key.enumValue(0, name, &value), kRegOk);
    EXPECT_EQ(value.asDword(), 2u);

    // Both orders must come back from the file, the order of the values included, which no sorting
    // could restore.
    reload();
    ASSERT_EQ(RegistryKey::open(RegRoot::CurrentUser, "Order", false, key), kRegOk);
    EXPECT_EQ(subKeys(key), keys);
    EXPECT_EQ(valueNames(key), values);
}

// Keys with many values find them another way than keys with a few; both ways agree.
TEST_F(RegistryTest, ManyValuesAreFoundByAnySpellingAsTheyComeAndGo) {
    RegistryKey key;
    ASSERT_EQ(RegistryKey::create(RegRoot::CurrentUser, "Many", key), kRegOk);
    auto nameOf = [](uint32_t i) { return "Value " + std::to_string(i); };
    // Checks each remaining value by an upper-case spelling, then the full list of names in order.
    // Each value holds its own number, so a lookup that lands on a neighbour shows up as a wrong
    // result.
    auto expectAll = [&](const std::vector<uint32_t>& present) {
        std::vector<std::string> names;
        for (uint32_t i : present) {
            names.push_back(nameOf(i));
            EXPECT_EQ(key.getDword("VALUE " + std::to_string(i)), i) << i;
        }
        EXPECT_EQ(valueNames(key), names);
    };
    std::vector<uint32_t> present;
    for (uint32_t i = 0; i < 40; ++i) {
        ASSERT_EQ(key.setDword(nameOf(i), i), kRegOk);
        present.push_back(i);
    }
    ASSERT_EQ(key.setDword("value 7", 7), kRegOk);  // the same value by another spelling
    // The list still has 40 names, with Value 7 in its first spelling, so the write replaced the
    // value instead of adding one.
    expectAll(present);
    // Deleting moves the later values up, down to a few.
    for (uint32_t i = 0; i < 40; i += 3) {
        // Removes 0, 3, 6 and so on to 39, which is 14 values and leaves 26. Checking after each
        // deletion catches a lookup that still uses a position from before the values moved.
        ASSERT_EQ(key.deleteValue("VALUE " + std::to_string(i)), kRegOk) << i;
        // Erases by content, not by index, so present keeps the original numbers of the values
        // that are left.
        std::erase(present, i);
        expectAll(present);
    }
    // Removes 1, 4 and so on to 34, another 12, so 14 of the 40 remain: 2, 5 and so on to 38, and
    // 37.
    for (uint32_t i = 1; i < 35; i += 3) {
        ASSERT_EQ(key.deleteValue(nameOf(i)), kRegOk);
        std::erase(present, i);
    }
    expectAll(present);
    EXPECT_EQ(key.deleteValue(nameOf(0)), kRegNotFound);
}

TEST_F(RegistryTest, EveryTypeSurvivesFlushAndReload) {
    // The entries are chosen to strain the text form of the hive: an empty name, quotes and
    // backslashes in a name, a backslash at the very end of a string, line breaks, characters
    // outside ASCII and a type number without a name here.
    const std::vector<std::pair<std::string, RegValue>> values = {
        {"", RegValue::fromString("the default")},
        {"Empty", RegValue::fromString("")},
        {"Quote\"Back\\slash", RegValue::fromString("a \"quoted\" C:\\path\\")},
        {"Lines", RegValue::fromString("one\ntwo\r\n\tthree")},
        {"Unicode", RegValue::fromString("Grüße, 日本, 😀")},
        {"Expand", RegValue::fromString("%HOME%/x", RegType::ExpandSz)},
        {"Dword", RegValue::fromDword(0xdeadbeef)},
        {"Binary", bytesValue(RegType::Binary, {0, 1, 2, 0xff})},
        {"Multi", bytesValue(RegType::MultiSz, {'a', 0, 'b', 0, 0})},
        {"Qword", bytesValue(RegType::Qword, {8, 7, 6, 5, 4, 3, 2, 1})},
        {"Opaque", bytesValue(static_cast<RegType>(0x4242), {1, 2, 3})},
    };
    RegistryKey key;
    ASSERT_EQ(RegistryKey::create(RegRoot::CurrentUser, "Types", key), kRegOk);
    RegistryKey machine;
    ASSERT_EQ(RegistryKey::create(RegRoot::LocalMachine, "Types", machine), kRegOk);
    for (const auto& [name, value] : values) {
        ASSERT_EQ(key.setValue(name, value), kRegOk) << name;
        ASSERT_EQ(machine.setValue(name, value), kRegOk) << name;
    }
    reload();
    // The same values went to both hives, so each file is checked on its own. The old handles died
    // in the reload, hence the new open.
    for (RegRoot root : {RegRoot::CurrentUser, RegRoot::LocalMachine}) {
        ASSERT_EQ(RegistryKey::open(root, "Types", false, key), kRegOk);
        for (const auto& [name, expected] : values) {
            RegValue value;
            ASSERT_EQ(key.queryValue(name, value), kRegOk) << name;
            // Type and raw bytes are compared rather than decoded text, so a lost terminator or a
            // changed type would be noticed.
            EXPECT_EQ(value.type, expected.type) << name;
            EXPECT_EQ(value.data, expected.data) << name;
        }
    }
    EXPECT_EQ(key.getString(""), "the default");
    EXPECT_EQ(key.getDword("Dword"), 0xdeadbeefu);
}

TEST_F(RegistryTest, ValueHelpers) {
    RegValue text = RegValue::fromString("abc");
    EXPECT_EQ(text.data, (std::vector<uint8_t>{'a', 'b', 'c', 0}));  // the size counts the NUL
    EXPECT_EQ(text.asString(), "abc");
    EXPECT_EQ(text.asDword(), std::nullopt);
    EXPECT_EQ(RegValue::fromString("", RegType::ExpandSz).asString(), "");
    // The terminator is optional when reading: without one the whole data is the text, and with
    // one the text ends at the first NUL, so a, NUL, b, NUL reads as "a".
    EXPECT_EQ(bytesValue(RegType::Sz, {'a', 'b'}).asString(), "ab");
    EXPECT_EQ(bytesValue(RegType::Sz, {'a', 0, 'b', 0}).asString(), "a");
    // The type decides, not the bytes: the same data would read as "a" if it were Sz.
    EXPECT_EQ(bytesValue(RegType::Binary, {'a', 0}).asString(), std::nullopt);
    // The number is stored with its low byte first, so 0x01020304 becomes 4, 3, 2, 1.
    EXPECT_EQ(RegValue::fromDword(0x01020304).data, (std::vector<uint8_t>{4, 3, 2, 1}));
    // asDword needs both the Dword type and enough bytes; three bytes fail here, and four bytes
    // typed Binary fail on the next line.
    EXPECT_EQ(bytesValue(RegType::Dword, {1, 2, 3}).asDword(), std::nullopt);
    EXPECT_EQ(bytesValue(RegType::Binary, {1, 2, 3, 4}).asDword(), std::nullopt);

    RegistryKey key;
    ASSERT_EQ(RegistryKey::create(RegRoot::CurrentUser, "Helpers", key), kRegOk);
    ASSERT_EQ(key.setDword("n", 7), kRegOk);
    ASSERT_EQ(key.setString("s", "x"), kRegOk);
    // The typed getters don't convert, and they return nullopt both for another type and for a
    // missing value. Only queryValue tells the reason.
    EXPECT_EQ(key.getString("n"), std::nullopt);
    EXPECT_EQ(key.getDword("s"), std::nullopt);
    EXPECT_EQ(key.getDword("missing"), std::nullopt);
    RegValue value;
    EXPECT_EQ(key.queryValue("missing", value), kRegNotFound);
    EXPECT_EQ(key.deleteValue("missing"), kRegNotFound);
    EXPECT_EQ(key.setString(std::string(16384, 'v'), "x"), kRegInvalidParam);
}

TEST_F(RegistryTest, DeleteTreeInvalidatesHandlesBelowIt) {
    RegistryKey top;
    RegistryKey child;
    RegistryKey grandChild;
    RegistryKey sibling;
    ASSERT_EQ(RegistryKey::create(RegRoot::CurrentUser, "Top", top), kRegOk);
    ASSERT_EQ(top.createSubKey("Child\\Grand", grandChild), kRegOk);
    // Opened as writable so that, once the key is gone, the refused writes below can't be put down
    // to a read-only handle.
    ASSERT_EQ(top.openSubKey("child", true, child), kRegOk);
    ASSERT_EQ(top.createSubKey("Sibling", sibling), kRegOk);
    ASSERT_EQ(grandChild.setDword("v", 1), kRegOk);

    EXPECT_EQ(top.deleteSubKeyTree("Missing"), kRegNotFound);
    // The empty path would name the key itself, and a handle can't delete its own key this way.
    EXPECT_EQ(top.deleteSubKeyTree(""), kRegInvalidParam);
    ASSERT_EQ(top.deleteSubKeyTree("CHILD"), kRegOk);
    EXPECT_EQ(subKeys(top), std::vector<std::string>{"Sibling"});

    std::string name;
    RegValue value;
    RegistryKey other;
    // Both the deleted key and the one below it must fail, in every operation, with
    // kRegInvalidHandle rather than kRegNotFound.
    for (RegistryKey* gone : {&child, &grandChild}) {
        EXPECT_EQ(gone->queryValue("v", value), kRegInvalidHandle);
        EXPECT_EQ(gone->setDword("v", 2), kRegInvalidHandle);
        EXPECT_EQ(gone->deleteValue("v"), kRegInvalidHandle);
        EXPECT_EQ(gone->enumSubKey(0, name), kRegInvalidHandle);
        EXPECT_EQ(gone->enumValue(0, name), kRegInvalidHandle);
        // An empty path asks for the handle's own key again, which is refused too once that key is
        // gone.
        EXPECT_EQ(gone->openSubKey("", false, other), kRegInvalidHandle);
        EXPECT_EQ(gone->createSubKey("x", other), kRegInvalidHandle);
        EXPECT_EQ(gone->deleteSubKeyTree("x"), kRegInvalidHandle);
    }
    EXPECT_EQ(sibling.setDword("still", 1), kRegOk);

    // A key made again under the same path is a different key.
    RegistryKey remade;
    ASSERT_EQ(top.createSubKey("Child\\Grand", remade), kRegOk);
    // The old handle doesn't come back to life with the path, and the new key doesn't inherit the
    // old value v.
    EXPECT_EQ(grandChild.queryValue("v", value), kRegInvalidHandle);
    EXPECT_EQ(remade.queryValue("v", value), kRegNotFound);

    // So is every key after a reset.
    resetRegistry();
    EXPECT_EQ(sibling.setDword("still", 1), kRegInvalidHandle);
    // A handle that was never opened gives the same code as one whose key is gone.
    EXPECT_EQ(RegistryKey().queryValue("v", value), kRegInvalidHandle);
}

// A handle remembers where it found its key; that must never outlive the key itself.
TEST_F(RegistryTest, AUsedHandleStillNoticesItsKeyReplaced) {
    RegistryKey key;
    RegistryKey top;
    ASSERT_EQ(RegistryKey::create(RegRoot::CurrentUser, "Top\\Key", key), kRegOk);
    ASSERT_EQ(RegistryKey::open(RegRoot::CurrentUser, "Top", true, top), kRegOk);
    // The handle has to be used before its key is replaced; otherwise it would have no remembered
    // place to get wrong.
    ASSERT_EQ(key.setDword("v", 1), kRegOk);
    RegistryKey other;
    ASSERT_EQ(RegistryKey::create(RegRoot::CurrentUser, "Other", other), kRegOk);
    EXPECT_EQ(key.getDword("v"), 1u);  // keys made elsewhere leave it alone
    ASSERT_EQ(top.deleteSubKeyTree("Key"), kRegOk);
    RegistryKey remade;
    ASSERT_EQ(RegistryKey::create(RegRoot::CurrentUser, "Top\\Key", remade), kRegOk);
    RegValue value;
    EXPECT_EQ(key.queryValue("v", value), kRegInvalidHandle);

    // A key of the time-zone table, once the machine hive holds that key itself.
    const std::string zones = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones";
    RegistryKey table;
    // Nothing in this test has created the key, yet it opens and has subkeys, so the table doesn't
    // come from the hive file.
    ASSERT_EQ(RegistryKey::open(RegRoot::LocalMachine, zones, false, table), kRegOk);
    std::string name;
    ASSERT_EQ(table.enumSubKey(0, name), kRegOk);
    RegistryKey pinned;
    // Creating the path puts a real, empty key in the hive, and that key takes the table's place:
    // the older handle becomes invalid, and the new one lists no subkeys.
    ASSERT_EQ(RegistryKey::create(RegRoot::LocalMachine, zones, pinned), kRegOk);
    EXPECT_EQ(table.enumSubKey(0, name), kRegInvalidHandle);
    EXPECT_EQ(pinned.enumSubKey(0, name), kRegNoMoreItems);
}

TEST_F(RegistryTest, ReadOnlyHandleRefusesWrites) {
    RegistryKey writable;
    ASSERT_EQ(RegistryKey::create(RegRoot::CurrentUser, "RO\\Sub", writable), kRegOk);
    ASSERT_EQ(writable.setDword("v", 1), kRegOk);
    RegistryKey key;
    ASSERT_EQ(RegistryKey::open(RegRoot::CurrentUser, "RO", false, key), kRegOk);
    RegistryKey sub;
    EXPECT_EQ(key.setDword("v", 1), kRegAccessDenied);
    EXPECT_EQ(key.setString("v", "x"), kRegAccessDenied);
    // RO itself has no value v, since v belongs to Sub. The answer is still kRegAccessDenied, so
    // the access check comes before the lookup.
    EXPECT_EQ(key.deleteValue("v"), kRegAccessDenied);
    EXPECT_EQ(key.createSubKey("New", sub), kRegAccessDenied);
    EXPECT_EQ(key.deleteSubKeyTree("Sub"), kRegAccessDenied);
    // The refused calls left no trace: New wasn't made and Sub wasn't deleted.
    EXPECT_EQ(subKeys(key), std::vector<std::string>{"Sub"});
    // Reading works, and a writable handle can be opened from a read-only one.
    ASSERT_EQ(key.openSubKey("Sub", true, sub), kRegOk);
    EXPECT_EQ(sub.getDword("v"), 1u);
    EXPECT_EQ(sub.setDword("v", 2), kRegOk);
}

TEST_F(RegistryTest, ClassesRootIsAnEmptyReadOnlyTable) {
    RegistryKey key;
    EXPECT_EQ(RegistryKey::open(RegRoot::ClassesRoot, ".txt", false, key), kRegNotFound);
    // Creating is denied outright, where opening the same path to read only finds nothing. The
    // root itself can't be opened for writing either.
    EXPECT_EQ(RegistryKey::create(RegRoot::ClassesRoot, ".txt", key), kRegAccessDenied);
    EXPECT_EQ(RegistryKey::open(RegRoot::ClassesRoot, "", true, key), kRegAccessDenied);
    ASSERT_EQ(RegistryKey::open(RegRoot::ClassesRoot, "", false, key), kRegOk);
    std::string name;
    RegistryKey sub;
    EXPECT_EQ(key.enumSubKey(0, name), kRegNoMoreItems);
    EXPECT_EQ(key.enumValue(0, name), kRegNoMoreItems);
    EXPECT_EQ(key.openSubKey(".txt", false, sub), kRegNotFound);
    EXPECT_EQ(key.createSubKey(".txt", sub), kRegAccessDenied);
    EXPECT_EQ(key.setDword("v", 1), kRegAccessDenied);
}

TEST_F(RegistryTest, HivePaths) {
    EXPECT_EQ(userHivePath(), (dir_ / "user.reg").string());
    EXPECT_EQ(machineHivePath(), (dir_ / "machine.reg").string());
    ::unsetenv("BREVANT_USER_HIVE");
    ::unsetenv("BREVANT_MACHINE_HIVE");
    // Copies the text, because a later setenv may invalidate what getenv returned. nullopt means
    // the variable was unset, which restore must tell from one set to an empty string.
    auto saved = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value == nullptr ? std::nullopt : std::optional<std::string>(value);
    };
    auto restore = [](const char* name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    };
    std::optional<std::string> home = saved("HOME");
    std::optional<std::string> xdg = saved("XDG_CONFIG_HOME");
    ::setenv("HOME", "/home/someone", 1);
    ::setenv("XDG_CONFIG_HOME", "/xdg", 1);
    // With the hive variable gone, an absolute XDG_CONFIG_HOME comes before HOME. A relative one
    // counts as unset, and the path falls back to .config under HOME.
    EXPECT_EQ(userHivePath(), "/xdg/brevant/user.reg");
    ::setenv("XDG_CONFIG_HOME", "relative/is/ignored", 1);
    EXPECT_EQ(userHivePath(), "/home/someone/.config/brevant/user.reg");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(userHivePath(), "/home/someone/.config/brevant/user.reg");
    EXPECT_EQ(machineHivePath(), "/etc/brevant/machine.reg");
    // The checks above use EXPECT, which doesn't leave the test, so the variables are put back
    // even when one of them fails.
    restore("HOME", home);
    restore("XDG_CONFIG_HOME", xdg);
}

}  // namespace
}  // namespace platform
