// The file-type table: built from the file associations (the machine's classes), loaded from and
// saved to a private hive, and looked up by extension.

#include "src/store/FileTypeManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "src/store/FileTypeShellReader.h"
#include "tests/util/TempHive.h"

namespace {

// Tests prepare the machine's associations with Classes or Machine and the user's definitions with
// StoreType, then load a table. After SaveToProfile they call NextRun before reading with StoredOf
// or StoredNames, so that those see what was saved and not what the table holds in memory.
class FileTypeManagerTest : public TempHiveTest {
  protected:
    void SetUp() override {
        TempHiveTest::SetUp();
        section_.keyPath = "Software\\Zandrell\\Brevant\\File Types";
        Classes(
            "text/plain\t\ttxt text log\n"
            "application/x-msdos-program\texe com bat dll\n"
            "image/vnd.microsoft.icon\tico\n"
            "text/html\thtml htm\n"
            "application/pdf\tpdf\n");
    }
    // The machine's classes from lines of a media type and its extensions: each extension's key
    // names the type as its prog-id and its content type. An extension named again, in any
    // case, stays with its first type (a registry holds one key for it).
    void Classes(const std::string& lines) {
        // Words are split at white space, so tabs and single spaces serve equally between a type
        // and its extensions.
        std::istringstream in(lines);
        std::string hive;
        // Kept across all lines, not per type. With "text/plain txt" followed by
        // "application/x-foo TXT foo", TXT folds to the known txt and is skipped, so the second
        // type gets a key for foo alone.
        std::set<std::string> seen;
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string type;
            words >> type;
            for (std::string extension; words >> extension;) {
                std::string folded = extension;
                std::transform(folded.begin(), folded.end(), folded.begin(), ::tolower);
                if (seen.insert(folded).second) {
                    // The key is written in the case given, not the folded one, so tests can check
                    // which spelling ends up in the table.
                    hive += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\." + extension + "]\n@=\"" +
                            type + "\"\n\"Content Type\"=\"" + type + "\"\n";
                }
            }
        }
        Machine(hive);
    }
    // Overwrites machine.reg, so each call replaces the associations of the one before, including
    // those from SetUp. The temporary stream has closed the file before the registry is reset, so
    // a lookup after the reset finds the complete new text.
    void Machine(const std::string& text) {
        std::ofstream(dir_ / "machine.reg") << text;
        platform::resetRegistry();
    }
    // Stores a definition straight through the registry layer.
    void StoreType(const std::string& name, const std::string& extensions, uint32_t type) {
        // Going past FileTypeManager lets a test store text that the manager wouldn't write
        // itself, such as stray separators or an extension claimed twice.
        platform::RegistryKey key;
        // A failed ASSERT leaves only this helper; the test that called it is marked as failed but
        // goes on.
        ASSERT_EQ(platform::RegistryKey::create(platform::RegRoot::CurrentUser,
                                                section_.keyPath + "\\" + name, key),
                  platform::kRegOk);
        key.setString("Extensions", extensions);
        key.setDword("Transfer Type", type);
    }
    std::string StoredOf(const std::string& name, const std::string& value) {
        // Works on a copy, because section_ has to keep pointing at the parent key for the other
        // helpers. The result carries the value's type in front, as in "sz:txt|log" or "dword:1".
        ProfileSection section = section_;
        section.keyPath += "\\" + name;
        return Describe(ReadProfileValue(section, value));
    }
    std::vector<std::string> StoredNames() {
        std::vector<std::string> names;
        platform::RegistryKey key;
        if (platform::RegistryKey::open(platform::RegRoot::CurrentUser, section_.keyPath, false,
                                        key) != platform::kRegOk) {
            // A key that doesn't exist counts as having no definitions, so a test sees an empty
            // list and not an error.
            return names;
        }
        std::string name;
        // Index after index until the registry answers with something other than success, which is
        // how the end of the list shows.
        for (uint32_t i = 0; key.enumSubKey(i, name) == platform::kRegOk; ++i) {
            names.push_back(name);
        }
        return names;
    }
    // "name:ext|ext:type" of the owner of an extension, or "none".
    static std::string Owner(const FileTypeManager& table, const char* extension) {
        const FileType* type = table.FindByExtension(extension);
        if (type == nullptr) {
            return "none";
        }
        return type->GetName() + ":" + JoinFileTypeExtensions(type->extensions) + ":" +
               std::to_string(type->transferType.GetValue());
    }
};

TEST_F(FileTypeManagerTest, BuiltFromTheClassesWhenNothingIsStored) {
    FileTypeManager table(section_);
    ASSERT_TRUE(table.Load());
    struct Case {
        const char* extension;
        const char* owner;
    } cases[] = {
        // "txt" is merged first, the others in the order of the associations' keys.
        {"txt", "text/plain:txt|log|text:1"},  // text/* is ASCII
        {"TXT", "text/plain:txt|log|text:1"},  // looked up without regard to case
        {"Log", "text/plain:txt|log|text:1"},
        {"html", "text/html:htm|html:1"},
        {"exe", "application/x-msdos-program:exe|bat|com|dll:2"},  // others binary
        {"ico", "image/vnd.microsoft.icon:ico:2"},
        {"pdf", "application/pdf:pdf:2"},
        {"", "none"},
        {"doc", "none"},
        {".txt", "none"},  // callers pass the text after the dot
    };
    // The expected texts also fix the order within a list: exe leads its type as txt does,
    // although bat would come first by name.
    for (const Case& c : cases) {
        EXPECT_EQ(Owner(table, c.extension), c.owner) << c.extension;
    }
    // One definition for each media type in SetUp, however many extensions it has.
    EXPECT_EQ(table.GetCount(), 5);
    // "%1" stands for the file itself, so a program is started directly instead of being passed to
    // another one.
    EXPECT_EQ(table.GetAt(table.GetExecutableIndex())->application.GetValue(), "%1");
    EXPECT_EQ(table.GetAt(table.GetIconTypeIndex())->remoteOpenAction.GetValue(), 2);

    // At exit every definition is written under "File Types".
    table.SaveToProfile();
    NextRun();
    // The names come back in sorted order, not in the order in which the types were listed in
    // SetUp.
    EXPECT_EQ(StoredNames(),
              (std::vector<std::string>{"application/pdf", "application/x-msdos-program",
                                        "image/vnd.microsoft.icon", "text/html", "text/plain"}));
    EXPECT_EQ(StoredOf("text/plain", "Extensions"), "sz:txt|log|text");
    EXPECT_EQ(StoredOf("text/plain", "Transfer Type"), "dword:1");
    EXPECT_EQ(StoredOf("application/x-msdos-program", "Application"), "sz:%1");
    EXPECT_EQ(StoredOf("image/vnd.microsoft.icon", "Remote File Open Action"), "dword:2");
    // The definition is new, so even a field that was never set is written, here as an empty
    // string.
    EXPECT_EQ(StoredOf("application/pdf", "Default Icon Path"), "sz:");
}

TEST_F(FileTypeManagerTest, DuplicateAndCaseVariantExtensionsStayWithTheFirstType) {
    // Replaces the classes from SetUp. Of the six extensions TXT and the second bar repeat earlier
    // ones, which leaves txt, foo and BAR.
    Classes("text/plain txt\napplication/x-foo TXT foo\ntext/x-bar BAR bar\n");
    FileTypeManager table(section_);
    ASSERT_TRUE(table.Load());
    EXPECT_EQ(Owner(table, "txt"), "text/plain:txt:1");
    EXPECT_EQ(Owner(table, "foo"), "application/x-foo:foo:2");
    // The stored spelling BAR is kept in the list, yet a lookup of "bar" finds it.
    EXPECT_EQ(Owner(table, "bar"), "text/x-bar:BAR:1");
}

TEST_F(FileTypeManagerTest, LoadSaveRoundTripWritesOnlyWhatChanged) {
    // Split at the bars this gives "", "txt ,", "log" and two more empty pieces. The empty ones
    // are dropped and the others trimmed, and the comma stays because it isn't a separator: "txt
    // ,|log".
    StoreType("Text Document", "| txt , | log ||", 1);
    StoreType("Images", "png", 2);
    FileTypeManager first(section_);
    ASSERT_TRUE(first.Load());
    EXPECT_EQ(Owner(first, "log"), "Text Document:txt ,|log:1");
    first.SaveToProfile();
    NextRun();
    // The stored text is kept as long as the list read from it is unchanged... except that the
    // pieces were trimmed, so it is written in its own form.
    EXPECT_EQ(StoredOf("Text Document", "Extensions"), "sz:txt ,|log");

    // A value changed by another process meanwhile survives a run that did not change it.
    FileTypeManager second(section_);
    ASSERT_TRUE(second.Load());
    // The second table has already loaded Images as "png" and doesn't touch it. If its save wrote
    // every definition, it would put "png" back over this newer text.
    StoreType("Images", "png|gif", 2);
    ASSERT_TRUE(second.SetTransferType(second.FindByName("text document", false), 2));
    second.SaveToProfile();
    NextRun();
    EXPECT_EQ(StoredOf("Images", "Extensions"), "sz:png|gif");
    EXPECT_EQ(StoredOf("Text Document", "Transfer Type"), "dword:2");

    // A fresh load has to see both changes, the one made through the registry and the one made
    // through the table.
    FileTypeManager third(section_);
    ASSERT_TRUE(third.Load());
    EXPECT_EQ(Owner(third, "GIF"), "Images:png|gif:2");
    EXPECT_EQ(Owner(third, "log"), "Text Document:txt ,|log:2");
}

// "A Text" is loaded first and so owns txt. From "b|TXT|b" the second type loses TXT, which is the
// same extension in another case, and the repeated b, and keeps just "b".
TEST_F(FileTypeManagerTest, TwoStoredDefinitionsClaimingOneExtension) {
    StoreType("A Text", "txt|a", 1);
    StoreType("B Text", "b|TXT|b", 1);
    FileTypeManager table(section_);
    ASSERT_TRUE(table.Load());
    EXPECT_EQ(Owner(table, "txt"), "A Text:txt|a:1");
    EXPECT_EQ(Owner(table, "b"), "B Text:b:1");
    table.SaveToProfile();
    NextRun();
    // The shortened list differs from the stored text, so the save writes it and the conflict is
    // gone from the hive too.
    EXPECT_EQ(StoredOf("B Text", "Extensions"), "sz:b");
}

TEST_F(FileTypeManagerTest, StoredTypesMergeWithTheBuiltInOnes) {
    // Named like the associations' definitions of .exe and .dll.
    StoreType("application/x-msdos-program", "exe", 1);
    FileTypeManager table(section_);
    ASSERT_TRUE(table.Load());
    // The stored type 1 gives way to 2, the type of the associations, and dll joins the list. The
    // com and bat of the same media type don't join, unlike in a table built when nothing is
    // stored.
    EXPECT_EQ(Owner(table, "exe"), "application/x-msdos-program:exe|dll:2");

    // Here the two prog-ids have keys of their own, whose default values "Library" and "Library 2"
    // become the names under which the stored definitions are matched.
    Machine(
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.dll]\n@=\"dllfile\"\n"
        "\"Content Type\"=\"text/x-dll\"\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.dl2]\n@=\"dl2file\"\n"
        "\"Content Type\"=\"text/x-dll\"\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\dllfile]\n@=\"Library\"\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\dl2file]\n@=\"Library 2\"\n");
    // Stored without extensions, so Library can come to own dll only by being merged with the
    // association of the same name.
    StoreType("Library", "", 0);
    StoreType("Library 2", "", 2);
    FileTypeManager pinned(section_);
    ASSERT_TRUE(pinned.Load());
    EXPECT_EQ(Owner(pinned, "dll"), "Library:dll:1");  // 0 takes the associations' type
    // The stored 2 remains although the content type of .dl2 is a text type.
    EXPECT_EQ(pinned.GetByName("library 2")->transferType.GetValue(), 2);
}

TEST_F(FileTypeManagerTest, ShellReaderOfPinnedAssociations) {
    ::setenv("BREVANT_TEST_ICONS", "/usr/share/icons", 1);
    // Each extension key shows one way in which an association can be incomplete: no values at
    // all, a prog-id that points into CLSID, a full chain with command and icon, and a prog-id
    // whose own key is absent.
    Machine(
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.xyz]\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.cls]\n@=\"CLSID\\\\{0}\"\n"
        "\"Content Type\"=\"text/plain\"\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.doc]\n@=\"Word.Doc\"\n"
        "\"Content Type\"=\"application/msword\"\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.odd]\n@=\"Missing.Prog\"\n"
        "\"Content Type\"=\"TEXT/odd\"\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.odd\\shell\\open\\command]\n@=\"edit %1\"\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\Word.Doc]\n@=\"Word Document\"\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\Word.Doc\\shell\\open\\command]\n"
        "@=\"word %BREVANT_TEST_ICONS% %NO_SUCH_VARIABLE% 100%\"\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\Word.Doc\\DefaultIcon]\n"
        "@=\"%BREVANT_TEST_ICONS%/word.ico,3\"\n");
    // For xyz the name is made from the extension in capitals. The prog-id of odd has no key, so
    // the prog-id itself serves as the name and the command comes from the key of the extension.
    // "TEXT/odd" still counts as text, so the case of a content type doesn't matter. An extension
    // without a key, like one that points into CLSID, isn't read at all.
    struct Case {
        const char* extension;
        bool read;
        const char* name;
        int32_t type;
        const char* application;
        const char* icon;
    } cases[] = {
        {"xyz", true, "XYZ File", 0, "", ""},
        {"cls", false, "", 0, "", ""},
        {"doc", true, "Word Document", 2, "word /usr/share/icons %NO_SUCH_VARIABLE% 100%",
         "/usr/share/icons/word.ico#3"},
        {"odd", true, "Missing.Prog", 1, "edit %1", "#0"},
        {"none", false, "", 0, "", ""},
    };
    for (const Case& c : cases) {
        // A new record for each case, so that no field is left over from the one before.
        FileType record;
        EXPECT_EQ(ReadShellFileType(c.extension, record), c.read) << c.extension;
        if (c.read) {
            EXPECT_EQ(record.GetName(), c.name) << c.extension;
            EXPECT_EQ(record.transferType.GetValue(), c.type) << c.extension;
            EXPECT_EQ(record.application.GetValue(), c.application) << c.extension;
            // Path and index are compared as one text: "word.ico,3" in the hive becomes
            // "word.ico#3" with its folder in front. A case with an empty icon expects no path and
            // index 0, which reads "#0".
            EXPECT_EQ(
                record.iconPath.GetValue() + "#" + std::to_string(record.iconIndex.GetValue()),
                c.icon[0] == '\0' ? std::string("#0") : std::string(c.icon))
                << c.extension;
            EXPECT_EQ(record.extensions, std::vector<std::string>{c.extension});
        }
    }
    ::unsetenv("BREVANT_TEST_ICONS");
}

// A reference to an unknown variable stays in the text as it is, while one whose value is too long
// disappears, so the two failures look different in the result.
TEST_F(FileTypeManagerTest, EnvironmentReferences) {
    ::setenv("BREVANT_TEST_LONG", std::string(260, 'x').c_str(), 1);
    ::setenv("BREVANT_TEST_SHORT", "s", 1);
    // In the last case the first two percent signs enclose the unknown name "1 ", which uses up
    // the sign that opens BREVANT_TEST_SHORT. The one left at the end has no partner, so nothing
    // is replaced.
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"%BREVANT_TEST_SHORT%/a", "s/a"},
        {"a%BREVANT_TEST_LONG%b", "ab"},  // too long: dropped with its reference
        {"%UNKNOWN_VARIABLE_X%", "%UNKNOWN_VARIABLE_X%"},
        {"100%", "100%"},
        {"%%", "%%"},
        {"%1 x", "%1 x"},
        // Percent signs pair up in order: "1 " is the unknown name here.
        {"%1 %BREVANT_TEST_SHORT%", "%1 %BREVANT_TEST_SHORT%"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExpandEnvironmentReferences(c.text), c.expected) << c.text;
    }
    ::unsetenv("BREVANT_TEST_LONG");
    ::unsetenv("BREVANT_TEST_SHORT");
}

// Registry keys ignore case, so writing to "Text Document" while "text document" exists would
// reach the old key with its old spelling. The old key has to go first, and then every value must
// be written again, including those that didn't change.
TEST_F(FileTypeManagerTest, ANameDifferingOnlyInCaseIsRewrittenWhole) {
    StoreType("text document", "txt", 1);
    FileTypeManager table(section_);
    ASSERT_TRUE(table.Load());
    const int index = table.FindByName("Text Document", false);
    ASSERT_GE(index, 0);
    ASSERT_TRUE(table.SetName(index, "Text Document"));
    table.SaveToProfile();
    NextRun();
    const std::vector<std::string> names = StoredNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "Text Document"), names.end());
    // std::find compares case exactly, which a lookup through the registry wouldn't do.
    EXPECT_EQ(std::find(names.begin(), names.end(), "text document"), names.end());
    EXPECT_EQ(StoredOf("Text Document", "Extensions"), "sz:txt");
    EXPECT_EQ(StoredOf("Text Document", "Transfer Type"), "dword:1");
}

TEST_F(FileTypeManagerTest, ANewTypeForAnExtensionTakesAFreeName) {
    FileTypeManager table(section_);
    ASSERT_TRUE(table.Load());
    FileType taken;
    // The two names occupy "XYZ File" and its first numbered variant, the latter in lower case to
    // show that a free name is searched without regard to case. The next number that is free is 3.
    taken.SetName("XYZ File");
    ASSERT_GE(table.Add(taken), 0);
    taken.SetName("xyz file (2)");
    ASSERT_GE(table.Add(taken), 0);
    const int index = table.AddForExtension("xyz", 1);
    ASSERT_GE(index, 0);
    EXPECT_EQ(table.GetAt(index)->GetName(), "XYZ File (3)");
    EXPECT_EQ(Owner(table, "XYZ"), "XYZ File (3):xyz:1");
    // The leading dot is dropped here, whereas FindByExtension doesn't accept one.
    EXPECT_EQ(table.GetAt(table.AddForExtension(".q", 2))->GetName(), "Q File");
    EXPECT_EQ(table.AddForExtension("txt", 2), -1);  // owned already
    EXPECT_EQ(table.AddForExtension("a|b", 2), -1);  // would split in the stored list
    EXPECT_EQ(table.AddForExtension("", 2), -1);
}

TEST_F(FileTypeManagerTest, NamesThatCannotBeKeysAreRefused) {
    // Load isn't called, so the table is empty and the first definition that is accepted gets
    // index 0.
    FileTypeManager table(section_);
    FileType record;
    // A name becomes a registry key, in which a backslash separates levels, so it can't contain
    // one. Blanks are trimmed before the check, which makes "  " an empty name.
    for (const char* name : {"", "  ", "a\\b", "tab\x01"}) {
        record.SetName(name);
        EXPECT_EQ(table.Add(record), -1) << name;
    }
    record.SetName("  Padded  ");
    record.extensions = {"p"};
    ASSERT_EQ(table.Add(record), 0);
    EXPECT_EQ(table.GetAt(0)->GetName(), "Padded");
    EXPECT_FALSE(table.SetName(0, "x\\y"));
    // The table holds one definition, so index 1 is out of range and is refused like a bad name.
    EXPECT_FALSE(table.SetName(1, "z"));
    EXPECT_TRUE(table.RemoveExtension("P"));
    EXPECT_EQ(table.FindByExtension("p"), nullptr);
    EXPECT_TRUE(table.AddExtension(0, "q"));
    EXPECT_FALSE(table.AddExtension(0, "Q"));
    EXPECT_TRUE(table.RemoveAt(0));
    // Removing a definition must also free its extensions, or the lookup would lead to an entry
    // that no longer exists.
    EXPECT_EQ(table.FindByExtension("q"), nullptr);
}

// Lookups by name follow renames and removals, which move the later definitions up.
TEST_F(FileTypeManagerTest, FindByNameFollowsRenamesAndRemovals) {
    FileTypeManager table(section_);
    FileType record;
    for (const char* name : {"Alpha", "Beta", "Gamma"}) {
        record.SetName(name);
        ASSERT_GE(table.Add(record), 0);
    }
    // The table now holds Alpha, Delta and Gamma at 0, 1 and 2. After Alpha is removed below,
    // Delta moves to 0 and Gamma to 1, which are the indexes the cases expect.
    ASSERT_TRUE(table.SetName(1, "Delta"));
    EXPECT_FALSE(table.SetName(0, "GAMMA"));  // taken, case ignored
    ASSERT_TRUE(table.RemoveAt(0));
    const struct {
        const char* name;
        bool caseSensitive;
        int index;
    } cases[] = {
        {"Delta", true, 0},   {"delta", false, 0}, {"delta", true, -1}, {"Beta", false, -1},
        {"Alpha", false, -1}, {"GAMMA", false, 1}, {"Gamma", true, 1},  {"GAMMA", true, -1},
    };
    for (const auto& c : cases) {
        // Beta and Alpha check that the old names are forgotten; the others check that the names
        // still in use lead to the moved positions.
        EXPECT_EQ(table.FindByName(c.name, c.caseSensitive), c.index)
            << c.name << (c.caseSensitive ? " (case)" : "");
    }
    // Compares pointers: the lookup has to return the table's own entry and not an equal one.
    EXPECT_EQ(table.GetByName("gamma"), table.GetAt(1));
    EXPECT_EQ(table.IndexOf(table.GetAt(0)), 0);
    table.Clear();
    EXPECT_EQ(table.FindByName("Delta", false), -1);
}

}  // namespace
