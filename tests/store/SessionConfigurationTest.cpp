// A session's stored values: what a stored key loads as (the rules for missing and old values),
// what Save writes (under the "Disable Passwords" policy too), copies, and the database look-up
// while there is no session database.

#include "src/store/SessionConfiguration.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>

#include "src/store/GlobalConfiguration.h"
#include "src/store/SessionValues.h"
#include "src/util/profile/ProfileScramble.h"
#include "tests/store/FakeApp.h"
#include "tests/util/TempHive.h"

namespace {

// The length is passed explicitly, so a zero byte inside the text would not cut the comparison
// short.
std::string Plain(const YString& text) {
    return std::string(static_cast<const char*>(text), static_cast<size_t>(text.GetLength()));
}

// Puts type and value in one text, so a single comparison checks both: the number 5 gives "I:5",
// the text "5" gives "S:5", an empty text gives "S:" and an absent name gives "missing". That
// keeps a value written as empty apart from one that was not written. A value that is neither a
// number nor a string would make std::get throw.
std::string Describe(const SessionValues& key, const std::string& name) {
    const auto found = key.values.find(name);
    if (found == key.values.end()) {
        return "missing";
    }
    if (const auto* number = std::get_if<int32_t>(&found->second)) {
        return "I:" + std::to_string(*number);
    }
    return "S:" + std::get<std::string>(found->second);
}

class SessionConfigurationTest : public TempHiveTest {
  protected:
    // The base goes first because the global configuration is built on section_, which comes from
    // it. The application and the configuration then point at each other: one gets the address in
    // its constructor, the other through the assignment.
    void SetUp() override {
        TempHiveTest::SetUp();
        global_ = std::make_unique<GlobalConfiguration>(&app_, section_);
        app_.configuration = global_.get();
    }
    // Undoes SetUp in reverse. The application holds a plain pointer, so it is cleared before the
    // configuration it points at is destroyed, and the base goes last.
    void TearDown() override {
        app_.configuration = nullptr;
        global_.reset();
        TempHiveTest::TearDown();
    }

    // Declared before global_, so it is destroyed after it; global_ was given this object's
    // address.
    FakeApp app_;
    std::unique_ptr<GlobalConfiguration> global_;
};

// ---- Loading a stored key ----

struct LoadCase {
    // Shown by SCOPED_TRACE when a check of this row fails.
    const char* what;
    SessionValues key;
    // Runs on a configuration freshly built from key, so no row sees values left by another.
    std::function<void(const SessionConfiguration&)> check;
};

// Fills the values alone. Name, ids and connection settings keep their defaults, and a test that
// needs them sets them afterwards.
SessionValues Key(std::initializer_list<std::pair<const std::string, SessionValues::Value>> v) {
    SessionValues key;
    key.values = {v.begin(), v.end()};
    return key;
}

// Each row builds a configuration from a few stored values and checks what the rest turn into.
// Host Port 65557 (21 + 65536) loads as 21, its low 16 bits. The text "2121" also gives 21, but as
// the default, because a text is not accepted for a number. A stored LIST Options of 0x11 stays
// 0x11 even with Resolve Symbolic Links 1; the link value decides between 0x400 and 0 only when
// LIST Options is absent.
TEST_F(SessionConfigurationTest, StoredKeysLoadByTheRulesForMissingAndOldValues) {
    // Made with the real scrambler, since loading unscrambles what is stored and a plain text here
    // would not come back as the password.
    const std::string scrambled = ScrambleProfileText("pw-1234");
    const LoadCase cases[] = {
        {"password without its valid flag counts as valid", Key({{"Password", scrambled}}),
         [](const SessionConfiguration& c) {
             EXPECT_EQ(Plain(c.password), "pw-1234");
             // Without a stored flag, validity follows from the password itself: 1 here where
             // there is one, 0 in the next row where there is none.
             EXPECT_EQ(c.passwordValid, 1);
             // Loading has to give the text back as secure, not just with the right characters.
             EXPECT_TRUE(c.password.IsSecure());
         }},
        {"no password, no valid flag", Key({}),
         [](const SessionConfiguration& c) {
             EXPECT_EQ(Plain(c.password), "");
             EXPECT_EQ(c.passwordValid, 0);
         }},
        {"a stored valid flag wins", Key({{"Password", scrambled}, {"Password Valid", 0}}),
         [](const SessionConfiguration& c) { EXPECT_EQ(c.passwordValid, 0); }},
        {"a scrambled text of 8 characters reads as empty",
         Key({{"Password", std::string("12345678")}, {"Account", std::string("abcdefgh")}}),
         [](const SessionConfiguration& c) {
             // Neither text was made by the scrambler. Both come out empty instead of as
             // unreadable characters, and the account follows the same rule as the password.
             EXPECT_EQ(Plain(c.password), "");
             EXPECT_EQ(Plain(c.account), "");
         }},
        {"no LIST Options, no Resolve Symbolic Links: follow links", Key({}),
         [](const SessionConfiguration& c) { EXPECT_EQ(c.listOptions, 0x400); }},
        {"Resolve Symbolic Links 0", Key({{"Resolve Symbolic Links", 0}}),
         [](const SessionConfiguration& c) { EXPECT_EQ(c.listOptions, 0); }},
        {"LIST Options stored", Key({{"LIST Options", 0x11}, {"Resolve Symbolic Links", 1}}),
         [](const SessionConfiguration& c) { EXPECT_EQ(c.listOptions, 0x11); }},
        {"a data connection type makes it the session's own", Key({{"Data Connection Type", 1}}),
         [](const SessionConfiguration& c) {
             // The flag is not stored in this row; the presence of the type alone turns it on.
             EXPECT_EQ(c.useDataConnectionType, 1);
             EXPECT_EQ(c.dataConnectionType, 1);
         }},
        {"no data connection type", Key({}),
         [](const SessionConfiguration& c) {
             EXPECT_EQ(c.useDataConnectionType, 0);
             // The fallback type differs from the 1 stored in the row above, so the two rows
             // cannot be confused.
             EXPECT_EQ(c.dataConnectionType, 2);
         }},
        {"tcp protocol reads as FTP", Key({{"Connection Protocol ID", std::string("tcp")}}),
         [](const SessionConfiguration& c) { EXPECT_EQ(c.connectionProtocolId, "FTP"); }},
        {"Tcp protocol reads as FTP", Key({{"Connection Protocol ID", std::string("Tcp")}}),
         [](const SessionConfiguration& c) { EXPECT_EQ(c.connectionProtocolId, "FTP"); }},
        {"another protocol stays", Key({{"Connection Protocol ID", std::string("SFTP")}}),
         [](const SessionConfiguration& c) { EXPECT_EQ(c.connectionProtocolId, "SFTP"); }},
        {"port keeps its low 16 bits", Key({{"Host Port", 21 + 65536}}),
         [](const SessionConfiguration& c) { EXPECT_EQ(c.GetHostPort(), 21); }},
        {"a value of the wrong type counts as missing", Key({{"Host Port", std::string("2121")}}),
         [](const SessionConfiguration& c) { EXPECT_EQ(c.GetHostPort(), 21); }},
        {"the old restart text is read only without the new record",
         Key({{"Restart Parameters", std::string("old")},
              {"Transfer Restart Parameters", std::string("0a0b")}}),
         [](const SessionConfiguration& c) {
             // With both records stored the newer one wins, and the old field stays empty instead
             // of holding "old". The next row has the old text alone, and there it is taken.
             EXPECT_EQ(c.restartParameters, "");
             EXPECT_EQ(c.transferRestartParameters, "0a0b");
         }},
        {"the old restart text", Key({{"Restart Parameters", std::string("old")}}),
         [](const SessionConfiguration& c) { EXPECT_EQ(c.restartParameters, "old"); }},
        {"loaded configurations are not ad hoc", Key({}),
         [](const SessionConfiguration& c) { EXPECT_EQ(c.IsAdHoc(), 0); }},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The configuration is a temporary that lives until the end of this statement, so the
        // reference handed to the check stays valid while it runs.
        c.check(SessionConfiguration(&app_, c.key));
    }
}

// The default is worked out when a configuration is constructed: global type 3 gives 1 and type 0
// gives 0. A stored value overrides it, as the stored 0 under type 3 shows.
TEST_F(SessionConfigurationTest, UseFirewallFollowsTheGlobalTypeWhenNotStored) {
    global_->firewallType.SetValue(3);
    // The number is the ad hoc flag that IsAdHoc returns. This constructor reads no key, yet
    // follows the same firewall default as an empty key.
    EXPECT_EQ(SessionConfiguration(&app_, 1).useFirewall, 1);
    EXPECT_EQ(SessionConfiguration(&app_, Key({})).useFirewall, 1);
    EXPECT_EQ(SessionConfiguration(&app_, Key({{"Use Firewall", 0}})).useFirewall, 0);
    // Affects configurations built from here on, which is why a new one is constructed for the
    // check.
    global_->firewallType.SetValue(0);
    EXPECT_EQ(SessionConfiguration(&app_, 1).useFirewall, 0);
}

TEST_F(SessionConfigurationTest, KeyNameIdsAndConnectionSettingsAreTaken) {
    SessionValues key = Key({{"Host Address", std::string("ftp.example.com")}});
    key.name = "Mirror";
    key.id = 12;
    key.parentId = 3;
    // The settings are optional in SessionValues, so a map has to be assigned before there is one
    // to read.
    key.connectionSettings = std::map<std::string, std::string>{{"Cipher", "x"}};
    const SessionConfiguration c(&app_, key);
    EXPECT_EQ(c.GetName(), "Mirror");
    EXPECT_EQ(c.GetId(), 12u);
    EXPECT_EQ(c.GetParentId(), 3u);
    EXPECT_EQ(c.GetConnectionSettings().at("Cipher"), "x");
    // The key names no protocol, so the constructor asks the application for the default one, FTP.
    // The fake collects the requested names in one text, hence the search for a part of it.
    EXPECT_NE(app_.protocolConfigurationsAsked.find("FTP;"), std::string::npos);
}

// ---- Saving ----

TEST_F(SessionConfigurationTest, SaveWritesWhatLoadsBackTheSame) {
    // Starts from defaults. Port 2121 and data connection type 1 are chosen to differ from the
    // fallbacks 21 and 2, so a value that was not saved would show up after loading.
    SessionConfiguration original(&app_, 0);
    original.hostAddress = "ftp.example.com";
    original.hostPort = 2121;
    original.userName = "alice";
    // The last argument marks the text as secure, the state in which a loaded password also
    // arrives.
    original.password = YString("s3cret", -1, true);
    original.passwordValid = 1;
    original.account = YString("acct-9", -1, true);
    original.initialDirectory = "pub";
    original.listOptions = 0x400;
    original.dataConnectionType = 1;
    original.useDataConnectionType = 1;
    SessionValues key;
    original.Save(key);

    EXPECT_EQ(Describe(key, "Host Port"), "I:2121");
    // The name must be there in some form, but the readable password must not be part of what is
    // stored.
    EXPECT_EQ(Describe(key, "Password").find("s3cret"), std::string::npos);
    EXPECT_EQ(Describe(key, "Password Valid"), "I:1");
    // Window attributes only when the global setting asks for them.
    EXPECT_EQ(Describe(key, "RemoteFrame Window Placement"), "missing");

    // Loads from the very key that Save filled, so the scrambling and unscrambling of password and
    // account have to match.
    const SessionConfiguration loaded(&app_, key);
    EXPECT_EQ(loaded.hostAddress, "ftp.example.com");
    EXPECT_EQ(loaded.GetHostPort(), 2121);
    EXPECT_EQ(loaded.userName, "alice");
    EXPECT_EQ(Plain(loaded.password), "s3cret");
    EXPECT_EQ(loaded.passwordValid, 1);
    EXPECT_EQ(Plain(loaded.account), "acct-9");
    EXPECT_EQ(loaded.initialDirectory, "pub");
    EXPECT_EQ(loaded.listOptions, 0x400);
    EXPECT_EQ(loaded.dataConnectionType, 1);
    EXPECT_EQ(loaded.useDataConnectionType, 1);
}

// The policy acts at saving and depends on the user name: "alice" loses password and account,
// while "anonymous" and "FTP" keep theirs.
TEST_F(SessionConfigurationTest, DisablePasswordsBlanksNonAnonymousCredentialsAsNotValid) {
    app_.passwordsDisabled = 1;
    struct Case {
        const char* user;
        bool blanked;
    };
    for (const Case& c : {Case{"alice", true}, Case{"anonymous", false}, Case{"FTP", false}}) {
        SCOPED_TRACE(c.user);
        SessionConfiguration config(&app_, 0);
        config.userName = c.user;
        config.password = YString("pw-1234", -1, true);
        config.passwordValid = 1;
        config.account = YString("acct-1234", -1, true);
        // A new key for each user. Save leaves values it does not write in place, so a shared key
        // could carry results from one case to the next.
        SessionValues key;
        config.Save(key);
        if (c.blanked) {
            // Blanked means written as an empty text, "S:", not left out, which would read
            // "missing". An older password already in the key is therefore overwritten.
            EXPECT_EQ(Describe(key, "Password"), "S:");
            EXPECT_EQ(Describe(key, "Account"), "S:");
            // A blanked password is not valid: the next load asks for it.
            EXPECT_EQ(Describe(key, "Password Valid"), "I:0");
            // The stored 0 survives loading, although the configuration that was saved had the
            // flag at 1.
            EXPECT_EQ(SessionConfiguration(&app_, key).passwordValid, 0);
        } else {
            EXPECT_EQ(Plain(SessionConfiguration(&app_, key).password), "pw-1234");
            EXPECT_EQ(Describe(key, "Password Valid"), "I:1");
        }
    }
}

// Save merges into the key it is given: unknown values stay, and since this configuration has no
// connection settings of its own, the key's settings stay too.
TEST_F(SessionConfigurationTest, SaveKeepsOtherValuesAndWritesWindowAttributesWhenAsked) {
    // Has to be set before Save runs; without it the window values are absent, as the round trip
    // test checks.
    global_->saveSessionWindowAttributes.SetValue(1);
    SessionValues key = Key({{"Something Else", 5}});
    key.connectionSettings = std::map<std::string, std::string>{{"Kept", "1"}};
    SessionConfiguration(&app_, 0).Save(key);
    EXPECT_EQ(Describe(key, "Something Else"), "I:5");
    EXPECT_EQ(key.connectionSettings->at("Kept"), "1");
    EXPECT_NE(Describe(key, "RemoteFrame Window Placement"), "missing");
    EXPECT_NE(Describe(key, "Remote ExplorerFrame State"), "missing");
}

TEST_F(SessionConfigurationTest, WindowPlacementTextParsesFromZeros) {
    // The six numbers are flags, show command and the four edges of the normal position. The
    // maximized position is not in the text and stays zero, and the parser supplies the length
    // itself.
    const WindowPlacement p = ParseWindowPlacementText("2,3,10,20,30,40");
    EXPECT_EQ(p.length, 44u);
    EXPECT_EQ(p.flags, 2);
    EXPECT_EQ(p.showCommand, 3);
    EXPECT_EQ(p.normalPosition, (WindowRect{10, 20, 30, 40}));
    EXPECT_EQ(p.maxPosition, (WindowPoint{0, 0}));
    // Formatting writes the same six numbers, so the length and the zero positions are not stored.
    EXPECT_EQ(FormatWindowPlacementText(p), "2,3,10,20,30,40");
}

// ---- Copies and the database ----

TEST_F(SessionConfigurationTest, CopiesTakeEveryValueButTheErrorText) {
    SessionConfiguration source(&app_, 1);
    // The failing look-up serves to give the source an error text that the copies must not take
    // over.
    EXPECT_FALSE(source.LoadFromDatabase("/x"));
    // Stops the test if there is no error text, because the checks for an empty one below would
    // then prove nothing.
    ASSERT_FALSE(source.GetErrorText().empty());
    source.hostAddress = "h";
    source.password = YString("pw", -1, true);
    SessionConfiguration copy(source);
    EXPECT_EQ(copy.hostAddress, "h");
    EXPECT_EQ(Plain(copy.password), "pw");
    EXPECT_TRUE(copy.password.IsSecure());
    // Comes from the 1 passed to the source's constructor, so the flag is copied along with the
    // stored values.
    EXPECT_EQ(copy.IsAdHoc(), 1);
    EXPECT_TRUE(copy.GetErrorText().empty());
    SessionConfiguration assigned(&app_, 0);
    // Assignment is checked apart from copy construction, onto an object that already has values
    // of its own.
    assigned = source;
    EXPECT_EQ(assigned.hostAddress, "h");
    EXPECT_TRUE(assigned.GetErrorText().empty());
}

TEST_F(SessionConfigurationTest, LoadFromDatabaseFailsWithTheOpenMessageAndKeepsValues) {
    global_->sessionDatabasePath.SetValue("");
    SessionConfiguration config(&app_, 1);
    // Set before the failing loads, to show that a failure leaves the configuration as it was.
    config.hostAddress = "kept";
    EXPECT_FALSE(config.LoadFromDatabase("/Site"));
    EXPECT_EQ(config.GetErrorText(),
              "Failed to open the session database.\n\nInvalid configuration path.");
    EXPECT_EQ(config.hostAddress, "kept");
    // The parent folder does not exist, so the path is well formed but no database can be created
    // there. This gives a different message from the empty path.
    const std::string unusable = (dir_ / "no such folder" / "sessions").string();
    global_->sessionDatabasePath.SetValue(unusable);
    EXPECT_FALSE(config.LoadFromDatabase("/Site"));
    // The whole text is compared, so the second failure has to replace the first message, not add
    // to it.
    EXPECT_EQ(config.GetErrorText(), "Failed to create session database:\n\n" + unusable + ".");
    EXPECT_EQ(config.hostAddress, "kept");
    // Giving the configuration a new id drops the message of the earlier failure.
    config.SetId(4);
    EXPECT_TRUE(config.GetErrorText().empty());
    // The path is still unusable, so no database opens and the look-up of id 4 gives an empty
    // path.
    EXPECT_EQ(config.GetSessionPath(), "");
}

}  // namespace
