/*
 * Pins down how a remote file record is filled, cleared, copied, compared, saved and loaded, along
 * with the path, time and find-data helpers around it. Several tests start from Sample(), whose
 * values differ from the cleared ones, so a member that is dropped or left behind shows as a
 * mismatch. Each test builds its own objects, so their order does not matter. Result codes are
 * compared as plain numbers, with 0 for success.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "src/connection/remote/dates/ListingDateSystemTime.h"
#include "src/connection/remote/files/FileAttributes.h"
#include "src/connection/remote/files/FileAttributesPath.h"
#include "src/connection/remote/files/FileAttributesTime.h"
#include "src/util/SerializeBuffer.h"

namespace {

FileAttributes Sample() {
    FileAttributes item;
    item.permissions = 0644;
    item.attributes = kAttributeFile;
    item.creationTime = 11;
    item.lastAccessTime = 22;
    // Both 32-bit halves are nonzero and differ, 0x01D91234 and 0x56789ABC, so swapped or
    // truncated halves cannot pass the save and load check.
    item.lastWriteTime = 0x01D9123456789ABCULL;
    item.size = 5'000'000'000ULL;  // over 4 GiB: both words matter
    item.version = 3;
    item.SetOwner("joe");
    item.SetGroup("staff");
    item.SetName("big.iso");
    item.SetPath("/pub");
    item.accessControl.push_back({1, 2, 3, u"everyone"});
    item.literalName = true;
    return item;
}

TEST(FileAttributesTest, NewRecordIsCleared) {
    FileAttributes item;
    EXPECT_EQ(item.GetType(), kFileAttributesType);
    EXPECT_EQ(item.version, -1);
    EXPECT_EQ(item.size, 0u);
    EXPECT_EQ(item.GetOwner(), "");
    EXPECT_EQ(item.GetName(), "");
    FileAttributes used = Sample();
    used.Clear();
    EXPECT_TRUE(used.Equals(FileAttributes()));
    EXPECT_TRUE(used.accessControl.empty());
    EXPECT_FALSE(used.literalName);
}

TEST(FileAttributesTest, SaveAndLoadKeepTheStoredFieldsOnly) {
    const FileAttributes item = Sample();
    SerializeBuffer buffer;
    item.Save(buffer);
    // 47 bytes in all. The two texts take just their characters, with no terminating null, and
    // owner and group have no place in the sum, so storing another field must change it.
    EXPECT_EQ(buffer.GetLength(), 4u + 32u + 4u + 7u);  // count, fixed fields, path, name
    std::unique_ptr<FileAttributes> loaded;
    ASSERT_EQ(LoadFileAttributes(buffer, &loaded), 0u);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->attributes, item.attributes);
    EXPECT_EQ(loaded->lastWriteTime, item.lastWriteTime);
    EXPECT_EQ(loaded->size, 5'000'000'000ULL);
    EXPECT_EQ(loaded->GetPath(), "/pub");
    EXPECT_EQ(loaded->GetName(), "big.iso");
    EXPECT_EQ(loaded->version, 3);
    EXPECT_EQ(loaded->permissions, 0u);
    EXPECT_EQ(loaded->GetOwner(), "");
    EXPECT_EQ(loaded->creationTime, 0u);
    EXPECT_EQ(loaded->lastAccessTime, 0u);
    EXPECT_TRUE(loaded->accessControl.empty());
}

TEST(FileAttributesTest, LoadFailures) {
    std::unique_ptr<FileAttributes> loaded;
    SerializeBuffer none;
    EXPECT_EQ(LoadFileAttributes(none, nullptr), 87u);
    EXPECT_EQ(LoadFileAttributes(none, &loaded), 13u);

    SerializeBuffer empty;
    empty.WriteBuffer(SerializeBuffer());
    // Starts with a record in place, so the null result proves that loading an empty entry resets
    // the caller's pointer instead of leaving the old record there.
    loaded = std::make_unique<FileAttributes>();
    EXPECT_EQ(LoadFileAttributes(empty, &loaded), 0u);
    EXPECT_FALSE(loaded);

    SerializeBuffer tenBytes;
    // Taken as a four-byte count, "0123" is over 800 million in either byte order, while six bytes
    // follow it, so the load has to fail.
    tenBytes.WriteBytes("0123456789", 10);
    EXPECT_EQ(LoadFileAttributes(tenBytes, &loaded), 13u);
    EXPECT_FALSE(loaded);
    SerializeBuffer again;
    again.WriteBytes("0123456789", 10);
    EXPECT_EQ(ReadFileAttributes(again), nullptr);
}

TEST(FileAttributesTest, KindTests) {
    // The two predicates are not opposites: a bare link and a device answer false to both. Adding
    // the file bit turns the link into a regular file but not the device, and no bits at all count
    // as a regular file.
    struct Case {
        uint32_t attributes;
        bool regular;
        bool directoryOrSpecial;
    };
    const Case cases[] = {
        {kAttributeFile, true, false},
        {kAttributeLink | kAttributeFile, true, false},  // a link whose target is a file
        {kAttributeLink, false, false},                  // a bare link
        {kAttributeDirectory, false, true},
        {kAttributeUncRoot, false, true},
        {kAttributeDriveRoot, false, true},
        // Devices, pipes and sockets are no regular files: reading one never ends.
        {kAttributeDevice, false, false},
        {kAttributeDevice | kAttributeFile, false, false},
        {0, true, false},
    };
    for (const Case& c : cases) {
        FileAttributes item;
        item.attributes = c.attributes;
        EXPECT_EQ(item.IsRegularFile(), c.regular) << std::hex << c.attributes;
        EXPECT_EQ(item.IsDirectoryOrSpecial(), c.directoryOrSpecial) << std::hex << c.attributes;
    }
}

TEST(FileAttributesTest, SubdirectoryNeedsARealName) {
    for (const char* name : {"", ".", ".."}) {
        FileAttributes item;
        item.attributes = kAttributeDirectory;
        item.SetName(name);
        EXPECT_FALSE(item.IsSubdirectory()) << name;
    }
    FileAttributes docs;
    docs.attributes = kAttributeDirectory;
    docs.SetName("docs");
    EXPECT_TRUE(docs.IsSubdirectory());
}

TEST(FileAttributesTest, EqualsComparesCaseButNotAccessEntriesOrFlags) {
    const FileAttributes a = Sample();
    FileAttributes b = Sample();
    b.accessControl.clear();
    b.flag1 = true;
    EXPECT_TRUE(a.Equals(b));
    // Owners are compared with case, unlike the names in CompareFileAttributesByName, where
    // "Readme" equals "README".
    b.SetOwner("JOE");
    EXPECT_FALSE(a.Equals(b));
    FileAttributes c = Sample();
    c.size += 1ULL << 32;  // high word only
    EXPECT_FALSE(a.Equals(c));
}

TEST(FileAttributesTest, AssignCopiesEverythingAndSelfAssignIsHarmless) {
    const FileAttributes a = Sample();
    FileAttributes b;
    b.Assign(a);
    EXPECT_TRUE(b.Equals(a));
    EXPECT_EQ(b.accessControl, a.accessControl);
    EXPECT_TRUE(b.literalName);  // a copy of a named item is no mask either
    b.Assign(b);
    EXPECT_EQ(b.GetName(), "big.iso");
}

TEST(FileAttributesTest, TextSetters) {
    FileAttributes item;
    // The length is an upper limit in bytes: -1 takes the whole text, 0 gives an empty name, and
    // 10 for a two-character text stops at its end.
    item.SetName("abcdef", 3);
    EXPECT_EQ(item.GetName(), "abc");
    item.SetName("abc", -1);
    EXPECT_EQ(item.GetName(), "abc");
    item.SetName("abc", 0);
    EXPECT_EQ(item.GetName(), "");
    item.SetName(nullptr, 5);
    EXPECT_EQ(item.GetName(), "");
    item.SetName("ab", 10);  // never past the end of the text
    EXPECT_EQ(item.GetName(), "ab");
    // The limit of 2 covers 'a' and the first of the two bytes of the accented letter, so the
    // setter backs up to 1 byte rather than store broken UTF-8.
    item.SetName("a\xC3\xA9z", 2);  // would cut "é" in two
    EXPECT_EQ(item.GetName(), "a");
    item.SetName("readme.TXT");
    EXPECT_EQ(item.GetExtension(), "TXT");
    item.SetName("Makefile");
    EXPECT_EQ(item.GetExtension(), "");
}

TEST(FileAttributesTest, FindDataRoundTrip) {
    LocalFindData data;
    data.attributes = kAttributeFile;
    data.lastWriteTime = 77;
    data.size = 1ULL << 33;
    data.fileName = "x.bin";
    // Begins with a filled record to show that owner, path, permissions and version are reset by
    // the find data and not kept from before.
    FileAttributes item = Sample();
    item.SetFromFindData(data);
    EXPECT_EQ(item.permissions, 0u);
    EXPECT_EQ(item.GetOwner(), "");
    EXPECT_EQ(item.GetPath(), "");
    EXPECT_EQ(item.version, -1);
    LocalFindData back;
    ASSERT_TRUE(item.GetFindData(back));
    EXPECT_EQ(back.size, 1ULL << 33);
    EXPECT_EQ(back.fileName, "x.bin");
    EXPECT_EQ(back.lastWriteTime, 77u);
}

TEST(FileAttributesTest, CompareByNameThenVersion) {
    FileAttributes a;
    a.SetName("Readme");
    a.version = 1;
    FileAttributes b;
    b.SetName("README");
    b.version = 2;
    EXPECT_EQ(CompareFileAttributesByName(&a, &b), -1);
    EXPECT_EQ(CompareFileAttributesByName(&b, &a), 1);
    b.version = 1;
    EXPECT_EQ(CompareFileAttributesByName(&a, &b), 0);
    EXPECT_EQ(CompareFileAttributesByName(&a, nullptr), 0);
}

TEST(FileSystemObjectTest, DotDirectoriesAndDeletion) {
    LocalFindData dot;
    dot.attributes = kAttributeDirectory;
    dot.fileName = "..";
    EXPECT_TRUE(IsDotDirectory(dot));
    dot.attributes = kAttributeFile;
    EXPECT_FALSE(IsDotDirectory(dot));

    std::vector<std::unique_ptr<FileSystemObject>> objects;
    objects.push_back(std::make_unique<FileAttributes>());
    objects.push_back(nullptr);
    // The count is of slots, not of objects freed: one record and one null give 2. The vector
    // keeps its length, and the freed record's slot becomes null.
    EXPECT_EQ(DeleteFileSystemObjects(&objects), 2u);
    EXPECT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0], nullptr);
    EXPECT_EQ(DeleteFileSystemObjects(nullptr), 0u);
}

struct AppendCase {
    const char* path;
    const char* component;
    const char* expected;
};

TEST(FileAttributesPathTest, AppendAndSplit) {
    const AppendCase appends[] = {
        {"a", "b", "a/b"}, {"a/", "b", "a/b"}, {"", "b", "b"}, {"a", "", "a"}, {"/", "x", "/x"}};
    for (const AppendCase& c : appends) {
        std::string path = c.path;
        const std::size_t length = AppendPathComponent(path, c.component, '/');
        EXPECT_EQ(length, path.size());
        EXPECT_EQ(path, c.expected) << c.path << " + " << c.component;
    }
    struct SplitCase {
        const char* text;
        const char* directory;
        const char* name;
    };
    // The directory part keeps its trailing separator, so joining both parts gives the text back,
    // and "/file" stays distinct from "file".
    const SplitCase splits[] = {{"dir/file", "dir/", "file"},
                                {"/file", "/", "file"},
                                {"dir/", "dir/", ""},
                                {"file", "", "file"},
                                {"", "", ""}};
    for (const SplitCase& c : splits) {
        std::string directory = "junk";
        std::string name = "junk";
        SplitPathAtSeparator(c.text, directory, name, '/');
        EXPECT_EQ(directory, c.directory) << c.text;
        EXPECT_EQ(name, c.name) << c.text;
    }
    FileAttributes item = Sample();
    std::string full;
    EXPECT_TRUE(GetFullPath(item, full, '/'));
    EXPECT_EQ(full, "/pub/big.iso");
    GetNameOrFullPath(item, full, false, '/');
    EXPECT_EQ(full, "big.iso");
}

TEST(FileAttributesTimeTest, FormatsShortAndLongAndRefusesBadTimes) {
    SystemTime t;
    t.wYear = 2003;
    t.wMonth = 7;
    t.wDay = 10;
    t.wHour = 9;
    t.wMinute = 4;
    t.wSecond = 5;
    uint64_t ft = 0;
    ASSERT_TRUE(SystemTimeToFileTime(t, &ft));
    std::string text;
    // The weekday in the long form comes from the file time, since t never had one set. The hour
    // returns as 9, so no time zone shift is applied.
    FormatFileTime(text, ft, false);
    EXPECT_EQ(text, "7/10/2003 09:04");
    FormatFileTime(text, ft, true);
    EXPECT_EQ(text, "Thursday, July 10, 2003 09:04:05");
    // A value with the top bit set is refused, and the text is emptied, so the long form from the
    // previous call does not linger.
    FormatFileTime(text, 0x8000000000000000ULL, false);
    EXPECT_EQ(text, "");
}

TEST(SystemTimeTest, ConversionsValidateFields) {
    struct Case {
        uint16_t year, month, day, hour, minute, second;
        bool ok;
    };
    // Rows sit at the limits: the first day of 1601 and the day before it, 29 February in a leap
    // and a common year, and values one past the range such as hour 24, minute 60 and month 13.
    const Case cases[] = {
        {1601, 1, 1, 0, 0, 0, true},     {1600, 12, 31, 0, 0, 0, false},
        {2024, 2, 29, 23, 59, 59, true}, {2023, 2, 29, 0, 0, 0, false},
        {2003, 4, 31, 0, 0, 0, false},   {2003, 13, 1, 0, 0, 0, false},
        {2003, 7, 0, 0, 0, 0, false},    {2003, 7, 10, 24, 0, 0, false},
        {2003, 7, 10, 12, 60, 0, false}, {30827, 12, 31, 23, 59, 59, true},
        {1900, 1, 1, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        SystemTime t;
        t.wYear = c.year;
        t.wMonth = c.month;
        t.wDay = c.day;
        t.wHour = c.hour;
        t.wMinute = c.minute;
        t.wSecond = c.second;
        uint64_t ft = 0;
        EXPECT_EQ(SystemTimeToFileTime(t, &ft), c.ok) << c.year << "-" << c.month << "-" << c.day;
        if (c.ok) {
            SystemTime back;
            ASSERT_TRUE(FileTimeToSystemTime(ft, &back));
            // The input leaves the weekday unset while the reverse conversion computes it, so it
            // is copied over to let the comparison cover the other fields.
            t.wDayOfWeek = back.wDayOfWeek;
            EXPECT_EQ(back, t);
        }
    }
    SystemTime epoch;
    // In units of 100 ns since 1601 this is 11,644,473,600 seconds, or 134,774 days, the start of
    // 1970. 1 January 1601 was a Monday, and 134,774 leaves 3 when divided by 7, hence Thursday.
    ASSERT_TRUE(FileTimeToSystemTime(116444736000000000ULL, &epoch));
    EXPECT_EQ(epoch.wYear, 1970);
    EXPECT_EQ(epoch.wDayOfWeek, 4);  // a Thursday
}

}  // namespace
