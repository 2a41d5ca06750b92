// The protocol table: the built-in "FTP" entry found by any case, the scan of the
// "Connection Protocols" folder, and which function releases a protocol object.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "src/connection/net/NetworkConnectionManager.h"
#include "src/connection/net/TCPConnectionManager.h"
#include "src/connection/session/ProtocolTable.h"

namespace {

namespace fs = std::filesystem;

// A protocol object that counts its Releases.
class CountingManager final : public NetworkConnectionManager {
  public:
    CountingManager() : NetworkConnectionManager(nullptr) {}
    int32_t AddRef() override { return ++references; }
    // The call is counted and the remaining references returned, but nothing is deleted at zero,
    // because the tests keep this object on the stack. A second release therefore works as well
    // and takes the count from 0 to -1.
    int32_t Release() override {
        ++releases;
        return --references;
    }
    bool CanListen() override { return true; }
    bool Poll() override { return false; }
    bool SetFirewallUI(IFirewallUI*) override { return true; }
    void SetLogSink(ILogSink*) override {}
    NetworkConnection* CreateConnection(INetworkConnectionSink*) override { return nullptr; }
    void DestroyConnection(NetworkConnection*) override {}

    int32_t references = 1;
    int releases = 0;
};

class ProtocolTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "prototest.XXXXXX").string();
        // mkdtemp writes the real name over the X's, so it needs the string's own buffer, and the
        // string holds the created path afterwards. If it fails, the assertion returns before
        // appDir_ is set.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        appDir_ = pattern + "/";
    }
    // This runs even after a fatal failure in SetUp; appDir_ is then empty and there is nothing to
    // remove.
    void TearDown() override { fs::remove_all(appDir_); }

    fs::path Folder() const { return fs::path(appDir_) / "Connection Protocols"; }
    // The folder is created on first use, so a test that never calls this runs Load without any
    // "Connection Protocols" folder. The default content is plain text, which no dynamic loader
    // can open as a library.
    void MakeFile(const std::string& name, const std::string& content = "not a library") {
        fs::create_directories(Folder());
        std::ofstream(Folder() / name) << content;
    }

    std::string appDir_;
    ProtocolTable table_;
};

TEST_F(ProtocolTableTest, BuiltInFtpIsFoundInAnyCase) {
    ASSERT_TRUE(table_.Load(appDir_));
    EXPECT_EQ(table_.GetCount(), 1u);
    for (const char* name : {"FTP", "ftp", "Ftp"}) {
        EXPECT_EQ(table_.FindProtocol(name), 0) << name;
    }
    // The whole name has to match: "ftps" only starts with the name, "sftp" only ends with it, and
    // a trailing space is not trimmed.
    for (const char* name : {"", "sftp", "FTP ", "ftps"}) {
        EXPECT_EQ(table_.FindProtocol(name), -1) << name;
    }
    std::string name;
    EXPECT_TRUE(table_.GetProtocolName(0, name));
    EXPECT_EQ(name, "FTP");
    // With one entry, 0 is the only valid index; 1 and -1 lie just outside on either side.
    EXPECT_FALSE(table_.GetProtocolName(1, name));
    EXPECT_FALSE(table_.GetProtocolName(-1, name));
}

// The built-in entry comes from Load, so before that call even "FTP" is unknown.
TEST_F(ProtocolTableTest, EmptyTableFindsNothing) {
    EXPECT_EQ(table_.FindProtocol("FTP"), -1);
    EXPECT_EQ(table_.CreateConnectionManager("FTP", nullptr), nullptr);
}

TEST_F(ProtocolTableTest, OnlySharedLibrariesOfTheFolderAreOfferedAndNoneIsAccepted) {
    // Only the first name qualifies. The second has another extension, the third has the letters
    // but no dot before them, and "folder.so" has the right name but is a directory.
    MakeFile("plugin.so");
    MakeFile("readme.txt");
    MakeFile("so");
    fs::create_directories(Folder() / "folder.so");
    std::vector<std::string> offered;
    // The predicate records each path before deciding, so the test can tell what the scan offers
    // apart from what is accepted.
    ASSERT_TRUE(table_.Load(appDir_, [&](const std::string& path) {
        offered.push_back(path);
        return IsAcceptedProtocolLibrary(path);
    }));
    EXPECT_EQ(offered, std::vector<std::string>{(Folder() / "plugin.so").string()});
    EXPECT_EQ(table_.GetCount(), 1u);
    EXPECT_EQ(table_.FindProtocol("plugin"), -1);
}

TEST_F(ProtocolTableTest, TheBuiltInListAcceptsNoLibrary) {
    MakeFile("plugin.so");
    EXPECT_FALSE(IsAcceptedProtocolLibrary((Folder() / "plugin.so").string()));
    ASSERT_TRUE(table_.Load(appDir_));
    EXPECT_EQ(table_.GetCount(), 1u);
}

TEST_F(ProtocolTableTest, AcceptedLibraryThatCannotLoadHasNoFunctions) {
    MakeFile("broken.so");
    ASSERT_TRUE(table_.Load(appDir_, [](const std::string&) { return true; }));
    ASSERT_EQ(table_.GetCount(), 2u);
    // An accepted library gets its entry even though it cannot be loaded. It follows the built-in
    // one at index 1, under its file name without the extension, and is matched in any case.
    EXPECT_EQ(table_.FindProtocol("BROKEN"), 1);
    EXPECT_EQ(table_.CreateConnectionManager("broken", nullptr), nullptr);
    std::map<std::string, std::string> values;
    EXPECT_EQ(table_.CreateProtocolConfiguration("broken", nullptr, values), nullptr);
    CountingManager manager;
    table_.ReleaseConnectionManager("broken", &manager);
    // With no release function to be had from the library, the release falls back to the manager's
    // own.
    EXPECT_EQ(manager.releases, 1);
}

TEST_F(ProtocolTableTest, ReleaseOfAnUnknownProtocolCallsTheManagersOwnRelease) {
    ASSERT_TRUE(table_.Load(appDir_));
    CountingManager manager;
    table_.ReleaseConnectionManager("gopher", &manager);
    EXPECT_EQ(manager.releases, 1);
    // The built-in release also hands a foreign manager to its own Release.
    table_.ReleaseConnectionManager("FTP", &manager);
    // The counter runs on from the call above: one release for "gopher" plus one for "FTP" makes
    // 2.
    EXPECT_EQ(manager.releases, 2);
}

TEST_F(ProtocolTableTest, BuiltInEntryMakesTcpManagersForASession) {
    ASSERT_TRUE(table_.Load(appDir_));
    // A known protocol is not enough: a null session yields no manager.
    EXPECT_EQ(table_.CreateConnectionManager("ftp", nullptr), nullptr);
    // The manager only keeps the session pointer; any non-null address stands for one here.
    alignas(8) char storage[8] = {};
    auto* session = reinterpret_cast<Session*>(storage);
    NetworkConnectionManager* manager = table_.CreateConnectionManager("ftp", session);
    ASSERT_NE(manager, nullptr);
    EXPECT_NE(dynamic_cast<TCPConnectionManager*>(manager), nullptr);
    // The manager was created as "ftp" and is released as "FTP"; both spellings lead to the same
    // entry.
    EXPECT_EQ(table_.ReleaseConnectionManager("FTP", manager), 0);
    std::map<std::string, std::string> values;
    EXPECT_EQ(table_.CreateProtocolConfiguration("FTP", nullptr, values), nullptr);
}

}  // namespace
