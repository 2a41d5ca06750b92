// One flipped bit in a structural record of the session database (the store's root, "FTP Sites",
// the id counter, a folder's key record or its "Is Folder") costs no session: readers and writers
// open the database, every session is found with its values, and new items can be stored.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "src/store/GlobalConfiguration.h"
#include "src/store/SessionConfiguration.h"
#include "src/store/SessionValues.h"
#include "src/store/session/SessionDatabase.h"
#include "src/store/session/SessionStoreRepair.h"
#include "tests/common/CapturedWarnings.h"
#include "tests/store/FakeApp.h"
#include "tests/store/isam/IsamFixture.h"
#include "tests/store/tree/PlantRecord.h"
#include "tests/util/TempHive.h"

namespace {

namespace fs = std::filesystem;
using isam::test::Bytes;

class ModeApp final : public FakeApp {
  public:
    bool IsCommandLine() override { return commandLine; }
    bool commandLine = true;
};

constexpr int kSessions = 20;

class SessionStoreDamageTest : public TempHiveTest {
  protected:
    void SetUp() override {
        TempHiveTest::SetUp();
        global_ = std::make_unique<GlobalConfiguration>(&app_, section_);
        app_.configuration = global_.get();
        fs::create_directory(dir_ / "db");
        path_ = (dir_ / "db" / "Brevant").string();
        global_->sessionDatabasePath.SetValue(path_);
    }
    void TearDown() override {
        app_.configuration = nullptr;
        global_.reset();
        TempHiveTest::TearDown();
    }

    static std::string Host(const std::string& name) { return "host of " + name; }

    // /Work with kSessions sessions and /Other/Site; the ids of "FTP Sites" and /Work.
    void Build(int32_t& rootFolder, int32_t& work) {
        app_.commandLine = false;
        SessionDatabase database(&app_);
        ASSERT_TRUE(database.IsOpen()) << database.GetErrorText();
        rootFolder = static_cast<int32_t>(database.GetRootId());
        work = static_cast<int32_t>(database.CreateFolder(database.GetRootId(), "Work"));
        const auto other = database.CreateFolder(database.GetRootId(), "Other");
        for (int i = 0; i <= kSessions; ++i) {
            const std::string name = i == kSessions ? "Site" : "Site " + std::to_string(i);
            SessionValues values;
            values.name = name;
            SessionConfiguration site(&app_, values);
            site.hostAddress = Host(name);
            site.hostPort = 2121;
            ASSERT_NE(database.CreateSession(i == kSessions ? other : work, site), 0U);
        }
    }

    // The key id at a session path, as a reader finds it.
    uint32_t KeyOf(const std::string& path) {
        SessionDatabase database(&app_);
        return database.FindKey(path);
    }

    // Leaf name -> host of every session a writer's walk finds.
    std::map<std::string, std::string> Sessions() {
        app_.commandLine = false;
        SessionDatabase database(&app_);
        EXPECT_TRUE(database.IsOpen()) << database.GetErrorText();
        std::map<std::string, std::string> found;
        database.WalkTree([&](const std::string& path) {
            SessionConfiguration site(&app_);
            database.LoadSessionConfiguration(database.FindKey(path), site);
            found[path.substr(path.rfind('/') + 1)] = site.hostAddress;
        });
        return found;
    }

    ModeApp app_;
    std::unique_ptr<GlobalConfiguration> global_;
    std::string path_;
};

Bytes Le(int32_t value) {
    Bytes bytes(4);
    for (int i = 0; i < 4; ++i) {
        bytes[static_cast<std::size_t>(i)] =
            static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
    }
    return bytes;
}

Bytes Record(char type, int32_t parent, const std::string& name) {
    Bytes bytes{static_cast<uint8_t>(type)};
    const Bytes parentBytes = Le(parent);
    bytes.insert(bytes.end(), parentBytes.begin(), parentBytes.end());
    bytes.insert(bytes.end(), name.begin(), name.end());
    bytes.push_back(0);
    return bytes;
}

TEST_F(SessionStoreDamageTest, OneBitInAStructuralRecordCostsNoSession) {
    int32_t rootFolder = 0;
    int32_t work = 0;
    Build(rootFolder, work);
    const std::map<std::string, std::string> all = Sessions();
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kSessions + 1));
    const Bytes clean = isam::test::ReadFile(path_ + ".dat");
    const Bytes index = isam::test::ReadFile(path_ + ".idx");
    struct Case {
        const char* record;
        Bytes start;  // the record's first bytes
        bool pathsKept;
    };
    const Case cases[] = {
        {"the store's root", Record('K', -1, ""), true},
        {"FTP Sites", Record('K', 0, "FTP Sites"), true},
        {"the id counter", Record('I', 0, "_.Next Id Value"), true},
        {"/Work's key", Record('K', rootFolder, "Work"), true},
        {"/Work's Is Folder", Record('I', work, "Is Folder"), true},
    };
    // A bit in the slot header before the record, and one in the record's last byte (a key's
    // own id, a value): the record's name may or may not survive.
    for (const Case& damage : cases) {
        for (const bool header : {true, false}) {
            SCOPED_TRACE(std::string(damage.record) + (header ? ", slot header" : ", record"));
            const auto at =
                std::search(clean.begin(), clean.end(), damage.start.begin(), damage.start.end());
            ASSERT_NE(at, clean.end());
            ASSERT_EQ(std::search(at + 1, clean.end(), damage.start.begin(), damage.start.end()),
                      clean.end());
            const auto record = static_cast<std::size_t>(at - clean.begin());
            Bytes damaged = clean;
            damaged[header ? record - 12 : record + damage.start.size() + 3] ^= 0x10;
            isam::test::WriteFile(path_ + ".dat", damaged);
            isam::test::WriteFile(path_ + ".idx", index);

            // A reader first, as brevcmd opens it.
            {
                app_.commandLine = true;
                SessionDatabase database(&app_);
                ASSERT_TRUE(database.IsOpen()) << database.GetErrorText();
                if (header) {
                    SessionConfiguration site(&app_);
                    database.LoadSessionConfiguration(database.FindKey("/Work/Site 7"), site);
                    EXPECT_EQ(site.hostAddress, Host("Site 7"));
                }
            }
            EXPECT_EQ(Sessions(), all);
            // Still writable: a new session beside the others and a new folder.
            {
                app_.commandLine = false;
                SessionDatabase database(&app_);
                ASSERT_TRUE(database.IsOpen()) << database.GetErrorText();
                SessionValues values;
                values.name = "New";
                SessionConfiguration site(&app_, values);
                site.hostAddress = Host("New");
                const uint32_t folder = database.FindKey(header ? "/Work" : "/Other");
                ASSERT_NE(folder, 0U);
                EXPECT_NE(database.CreateSession(folder, site), 0U);
                EXPECT_NE(database.CreateFolder(database.GetRootId(), "Folder"), 0U);
            }
            std::map<std::string, std::string> grown = all;
            grown["New"] = Host("New");
            EXPECT_EQ(Sessions(), grown);
        }
    }
}

// Damage to a session's key record that leaves it naming another session as its parent: the
// folder that lists it takes it back, and the other session stays a session.
TEST_F(SessionStoreDamageTest, ASessionKeyNamingAnotherSessionAsParentCostsNoSession) {
    int32_t rootFolder = 0;
    int32_t work = 0;
    Build(rootFolder, work);
    const std::map<std::string, std::string> all = Sessions();
    int32_t other = 0;
    {
        SessionDatabase database(&app_);
        other = static_cast<int32_t>(database.FindKey("/Work/Site 3"));
    }
    ASSERT_NE(other, 0);
    Bytes damaged = isam::test::ReadFile(path_ + ".dat");
    const Bytes start = Record('K', work, "Site 7");
    const auto at = std::search(damaged.begin(), damaged.end(), start.begin(), start.end());
    ASSERT_NE(at, damaged.end());
    const Bytes parent = Le(other);
    std::copy(parent.begin(), parent.end(), at + 1);
    isam::test::WriteFile(path_ + ".dat", damaged);

    {
        app_.commandLine = true;
        SessionDatabase database(&app_);
        ASSERT_TRUE(database.IsOpen()) << database.GetErrorText();
    }
    EXPECT_EQ(Sessions(), all);
    SessionDatabase database(&app_);
    EXPECT_FALSE(database.IsFolder(static_cast<uint32_t>(other)));
}

}  // namespace

namespace {

// Where the record that begins with `start` lies in `file` (its slot header included), with
// `payload` bytes after the name.
std::pair<std::size_t, std::size_t> SlotOf(const Bytes& file, const Bytes& start,
                                           std::size_t payload) {
    const auto at = std::search(file.begin(), file.end(), start.begin(), start.end());
    if (at == file.end()) {
        return {0, 0};
    }
    const auto record = static_cast<std::size_t>(at - file.begin());
    return {record - 16, record + start.size() + payload};
}

}  // namespace

// Bytes zeroed where the first records lie (the store's root, the id counter, "FTP Sites", the
// first folder): the structure is rebuilt from what the other records say, and only the
// sessions whose own records lay inside are lost.
TEST_F(SessionStoreDamageTest, AZeroedSectorOrPageAtTheRootCostsOnlyTheRecordsInside) {
    int32_t rootFolder = 0;
    int32_t work = 0;
    Build(rootFolder, work);
    const std::map<std::string, std::string> all = Sessions();
    std::map<std::string, int32_t> ids;
    {
        SessionDatabase database(&app_);
        for (const auto& [name, host] : all) {
            ids[name] = static_cast<int32_t>(
                database.FindKey((name == "Site" ? "/Other/" : "/Work/") + name));
        }
    }
    const Bytes clean = isam::test::ReadFile(path_ + ".dat");
    const Bytes index = isam::test::ReadFile(path_ + ".idx");
    for (const std::size_t size : {std::size_t{512}, std::size_t{4096}}) {
        SCOPED_TRACE(size);
        constexpr std::size_t kAt = 16384;
        std::map<std::string, std::string> kept;
        for (const auto& [name, host] : all) {
            const auto key = SlotOf(clean, Record('K', name == "Site" ? 0 : work, name), 4);
            const auto value =
                SlotOf(clean, Record('S', ids[name], "Host Address"), host.size() + 1);
            const auto inside = [&](std::pair<std::size_t, std::size_t> slot) {
                return slot.first < kAt + size && slot.second > kAt;
            };
            if (!inside(value) && (name == "Site" || !inside(key))) {
                kept[name] = host;
            }
        }
        ASSERT_GT(kept.size(), all.size() / 2);
        Bytes damaged = clean;
        std::fill(damaged.begin() + kAt, damaged.begin() + kAt + size, 0);
        isam::test::WriteFile(path_ + ".dat", damaged);
        isam::test::WriteFile(path_ + ".idx", index);
        {
            app_.commandLine = true;
            SessionDatabase database(&app_);
            ASSERT_TRUE(database.IsOpen()) << database.GetErrorText();
        }
        std::map<std::string, std::string> found = Sessions();
        for (const auto& [name, host] : kept) {
            EXPECT_EQ(found[name], host) << name;
        }
        app_.commandLine = false;
        SessionDatabase database(&app_);
        ASSERT_TRUE(database.IsOpen()) << database.GetErrorText();
        SessionValues values;
        values.name = "New";
        SessionConfiguration site(&app_, values);
        site.hostAddress = Host("New");
        EXPECT_NE(database.CreateSession(database.GetRootId(), site), 0U);
    }
}

// A data file cut short keeps its whole records; one cut before any of them (every session lost)
// is made usable again by the next writer, and readers open it after that.
TEST_F(SessionStoreDamageTest, ADatabaseCutShortIsUsableByTheNextWriter) {
    int32_t rootFolder = 0;
    int32_t work = 0;
    Build(rootFolder, work);
    const Bytes clean = isam::test::ReadFile(path_ + ".dat");
    const Bytes index = isam::test::ReadFile(path_ + ".idx");
    for (const std::size_t length : {std::size_t{0}, std::size_t{64}, std::size_t{4096},
                                     std::size_t{16448}, std::size_t{16600}, clean.size() / 2}) {
        SCOPED_TRACE(length);
        isam::test::WriteFile(path_ + ".dat", Bytes(clean.begin(), clean.begin() + length));
        isam::test::WriteFile(path_ + ".idx", index);
        {
            app_.commandLine = false;
            SessionDatabase database(&app_);
            ASSERT_TRUE(database.IsOpen()) << database.GetErrorText();
            SessionValues values;
            values.name = "New";
            SessionConfiguration site(&app_, values);
            site.hostAddress = Host("New");
            EXPECT_NE(database.CreateSession(database.GetRootId(), site), 0U);
        }
        app_.commandLine = true;
        SessionDatabase database(&app_);
        ASSERT_TRUE(database.IsOpen()) << database.GetErrorText();
        SessionConfiguration site(&app_);
        database.LoadSessionConfiguration(database.FindKey("/New"), site);
        EXPECT_EQ(site.hostAddress, Host("New"));
    }
}

// A damaged key record's name is never taken from its damaged bytes: one flipped bit is mended
// by the record's check, and a name that cannot be mended is replaced by a recovered one, which a
// warning names. No name ever holds a control character.
TEST_F(SessionStoreDamageTest, ADamagedNameIsMendedOrRecoveredWithAWarning) {
    int32_t rootFolder = 0;
    int32_t work = 0;
    Build(rootFolder, work);
    const uint32_t site3 = KeyOf("/Work/Site 3");
    const Bytes clean = isam::test::ReadFile(path_ + ".dat");
    const Bytes index = isam::test::ReadFile(path_ + ".idx");
    struct Case {
        const char* what;
        Bytes start;       // the record
        std::size_t byte;  // of its name
        uint8_t bits;
        const char* path;  // where Site 3 is found then
        const char* recovered;
    };
    const std::string recoveredWork = "/Recovered folder " + std::to_string(work);
    const std::string recoveredSite = "/Work/Recovered session " + std::to_string(site3);
    const Case cases[] = {
        {"/Work: o to n", Record('K', rootFolder, "Work"), 1, 0x01, "/Work/Site 3", nullptr},
        {"/Work: W to a control character", Record('K', rootFolder, "Work"), 0, 0x40,
         "/Work/Site 3", nullptr},
        {"Site 3: S to R", Record('K', work, "Site 3"), 0, 0x01, "/Work/Site 3", nullptr},
        {"/Work: two bits", Record('K', rootFolder, "Work"), 1, 0x11, "", recoveredWork.c_str()},
        {"Site 3: two bits", Record('K', work, "Site 3"), 5, 0x03, "", recoveredSite.c_str()},
    };
    for (const Case& damage : cases) {
        SCOPED_TRACE(damage.what);
        const auto at =
            std::search(clean.begin(), clean.end(), damage.start.begin(), damage.start.end());
        ASSERT_NE(at, clean.end());
        Bytes damaged = clean;
        damaged[static_cast<std::size_t>(at - clean.begin()) + 5 + damage.byte] ^= damage.bits;
        isam::test::WriteFile(path_ + ".dat", damaged);
        isam::test::WriteFile(path_ + ".idx", index);
        CapturedWarnings warnings;
        app_.commandLine = true;
        {
            SessionDatabase database(&app_);
            ASSERT_TRUE(database.IsOpen()) << database.GetErrorText();
            const std::string path = damage.recovered != nullptr
                                         ? std::string(damage.recovered) +
                                               (damage.recovered == recoveredWork ? "/Site 3" : "")
                                         : damage.path;
            std::vector<std::string> paths;
            database.WalkTree([&](const std::string& found) { paths.push_back(found); });
            EXPECT_EQ(paths.size(), static_cast<std::size_t>(kSessions + 1));
            for (const std::string& found : paths) {
                EXPECT_TRUE(std::none_of(found.begin(), found.end(), [](char c) {
                    return static_cast<unsigned char>(c) < 0x20;
                })) << found;
            }
            SessionConfiguration site(&app_);
            database.LoadSessionConfiguration(database.FindKey(path), site);
            EXPECT_EQ(site.hostAddress, Host("Site 3")) << path;
        }
        if (damage.recovered != nullptr) {
            ASSERT_EQ(warnings.texts.size(), 1U);
            EXPECT_NE(warnings.texts[0].find(damage.recovered), std::string::npos)
                << warnings.texts[0];
        } else {
            EXPECT_EQ(warnings.texts, std::vector<std::string>());
        }
    }
}

// A key record that a newer one of the same parent and name shadows (as a record written twice
// leaves it, the first under a key that damage then spelt anew) is found only by its id. The
// repair reports success only when every key that items name is there: a shadowed folder is
// put back under a recovered name, and the store's own root, which the store itself keeps, is
// never a failure.
TEST_F(SessionStoreDamageTest, TheRepairSucceedsOnlyWhenEveryNamedKeyIsThere) {
    int32_t rootFolder = 0;
    int32_t work = 0;
    Build(rootFolder, work);
    const Bytes clean = isam::test::ReadFile(path_ + ".dat");
    const Bytes index = isam::test::ReadFile(path_ + ".idx");
    struct Case {
        const char* what;
        int32_t parent;
        const char* name;
        bool repaired;
    };
    const Case cases[] = {
        {"/Work shadowed", rootFolder, "Work", true},
        {"the store's root shadowed", tree::kRootParentId, "", true},
    };
    for (const Case& shadow : cases) {
        SCOPED_TRACE(shadow.what);
        isam::test::WriteFile(path_ + ".dat", clean);
        isam::test::WriteFile(path_ + ".idx", index);
        PlantRecord(path_, KeyRecordClaiming(shadow.parent, shadow.name, 900), shadow.parent,
                    tree::kKeyType, "planted");
        CTCTreeRegistry store;
        store.Open(path_, true);
        ASSERT_TRUE(store.IsValid());
        EXPECT_EQ(RepairSessionStructure(store), shadow.repaired);
    }
}

// A folder whose name a newer key record took keeps its sessions: whichever program opens the
// store first and meets damage, they are found under a recovered name, which a warning names,
// and the newer key keeps the name.
TEST_F(SessionStoreDamageTest, AShadowedFolderKeepsItsSessionsUnderARecoveredName) {
    int32_t rootFolder = 0;
    int32_t work = 0;
    Build(rootFolder, work);
    const uint32_t site7 = KeyOf("/Work/Site 7");
    const std::map<std::string, std::string> all = Sessions();
    const Bytes clean = isam::test::ReadFile(path_ + ".dat");
    const Bytes index = isam::test::ReadFile(path_ + ".idx");
    const std::string recovered = "/Recovered folder " + std::to_string(work);
    const Bytes value = Record('S', static_cast<int32_t>(site7), "Transfer Restart Parameters");
    const auto at = std::search(clean.begin(), clean.end(), value.begin(), value.end());
    ASSERT_NE(at, clean.end());
    for (const bool writer : {false, true}) {
        SCOPED_TRACE(writer ? "a writer first" : "a reader first");
        isam::test::WriteFile(path_ + ".dat", clean);
        isam::test::WriteFile(path_ + ".idx", index);
        PlantRecord(path_, KeyRecordClaiming(rootFolder, "Work", 900), rootFolder, tree::kKeyType,
                    "planted");
        // The index read anew from the records, which one flipped bit elsewhere has damaged:
        // the newer "Work" takes the name.
        Bytes damaged = isam::test::ReadFile(path_ + ".dat");
        damaged[static_cast<std::size_t>(at - clean.begin()) + 7] ^= 0x01;
        isam::test::WriteFile(path_ + ".dat", damaged);
        fs::remove(path_ + ".idx");
        CapturedWarnings warnings;
        {
            app_.commandLine = !writer;
            SessionDatabase database(&app_);
            ASSERT_TRUE(database.IsOpen()) << database.GetErrorText();
            SessionConfiguration site(&app_);
            database.LoadSessionConfiguration(database.FindKey(recovered + "/Site 3"), site);
            EXPECT_EQ(site.hostAddress, Host("Site 3"));
            EXPECT_EQ(database.FindKey("/Work"), 900U);
        }
        EXPECT_EQ(warnings.texts,
                  std::vector<std::string>{
                      "The session database is damaged: the name of a stored folder could not be "
                      "read; it is kept as " +
                      recovered + "."});
        std::map<std::string, std::string> found = Sessions();
        for (const auto& [name, host] : all) {
            EXPECT_EQ(found[name], host) << name;
        }
    }
}

// A key put back is warned about even when another cannot be: here /Work, shadowed and listed
// by its own subfolder, which would make it its own ancestor. The one left out is told too,
// with the advice to restore the files.
TEST_F(SessionStoreDamageTest, EveryKeyPutBackIsWarnedWhateverFailsAfter) {
    int32_t rootFolder = 0;
    int32_t work = 0;
    Build(rootFolder, work);
    const uint32_t site3 = KeyOf("/Work/Site 3");
    int32_t sub = 0;
    {
        app_.commandLine = false;
        SessionDatabase database(&app_);
        sub = static_cast<int32_t>(database.CreateFolder(static_cast<uint32_t>(work), "Sub"));
    }
    ASSERT_NE(sub, 0);
    PlantRecord(path_, KeyRecordClaiming(rootFolder, "Work", 900), rootFolder, tree::kKeyType,
                "planted");
    const std::string list = std::to_string(work);
    const std::vector<uint8_t> listBytes(list.c_str(), list.c_str() + list.size() + 1);
    PlantRecord(path_, tree::BuildRecord(tree::kStringType, sub, "Folder List", listBytes), sub,
                tree::kStringType, "planted list");
    Bytes damaged = isam::test::ReadFile(path_ + ".dat");
    const Bytes start = Record('K', work, "Site 3");
    const auto at = std::search(damaged.begin(), damaged.end(), start.begin(), start.end());
    ASSERT_NE(at, damaged.end());
    at[5 + 5] ^= 0x03;
    isam::test::WriteFile(path_ + ".dat", damaged);
    CapturedWarnings warnings;
    CTCTreeRegistry store;
    store.Open(path_, true);
    ASSERT_TRUE(store.IsValid());
    EXPECT_FALSE(RepairSessionStructure(store));
    EXPECT_EQ(warnings.texts,
              (std::vector<std::string>{
                  "The session database is damaged: the name of a stored session could not be "
                  "read; it is kept as /Recovered session " +
                      std::to_string(site3) + ".",
                  "The session database " + path_ +
                      " is damaged: some stored folders or sessions could not be put back, and "
                      "what they hold cannot be reached. Restore the database's files (.dat and "
                      ".idx) from a copy to get them back."}));
}

// A value whose record one flipped bit spoilt stays named as lost however the store was opened
// in between: a writer that met the damage and closed (writing the index anew without it), or a
// reader.
TEST_F(SessionStoreDamageTest, ALostValueStaysNamedAfterAnyOpenerMetTheDamage) {
    int32_t rootFolder = 0;
    int32_t work = 0;
    Build(rootFolder, work);
    const uint32_t site = KeyOf("/Work/Site 7");
    ASSERT_NE(site, 0U);
    const Bytes clean = isam::test::ReadFile(path_ + ".dat");
    const Bytes index = isam::test::ReadFile(path_ + ".idx");
    const Bytes start = Record('S', static_cast<int32_t>(site), "Transfer Restart Parameters");
    const auto at = std::search(clean.begin(), clean.end(), start.begin(), start.end());
    ASSERT_NE(at, clean.end());
    const auto unreadable = [&](bool writer) {
        app_.commandLine = !writer;
        SessionDatabase database(&app_);
        EXPECT_TRUE(database.IsOpen()) << database.GetErrorText();
        CTCTreeRegistryKey key = database.GetKeyById(site);
        return SessionDatabase::ReadValues(key).unreadable;
    };
    const std::vector<std::string> lost = {"Transfer Restart Parameters"};
    for (const bool writer : {true, false}) {
        SCOPED_TRACE(writer ? "a writer first" : "a reader first");
        Bytes damaged = clean;
        damaged[static_cast<std::size_t>(at - clean.begin()) + 7] ^= 0x01;
        isam::test::WriteFile(path_ + ".dat", damaged);
        isam::test::WriteFile(path_ + ".idx", index);
        EXPECT_EQ(unreadable(writer), lost);
        EXPECT_EQ(unreadable(false), lost);
        EXPECT_EQ(unreadable(true), lost);
        EXPECT_EQ(unreadable(false), lost);
    }
}
