/*
 * Checks that the state of an interrupted transfer survives being stored as text, and that
 * unreadable text leaves an empty record. Records are filled with Set or parsed from hex text in
 * two layout versions, then compared field by field or by writing them out again. A second group
 * feeds an older five-line text through its parser and through a conversion that depends on local
 * paths on disk. The last test goes through the session settings, where the older text is
 * converted once and replaced by the new form.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "local_tree_fixture.h"
#include "src/connection/remote/OperatingSystem.h"
#include "src/connection/remote/files/FileAttributes.h"
#include "src/operations/local/ShellFileObject.h"
#include "src/operations/transfer/restart/RestartLegacyText.h"
#include "src/operations/transfer/restart/SessionRestartRecord.h"
#include "src/operations/transfer/restart/TransferRestartParameters.h"
#include "src/operations/transfer/walk/FileOperationDirectoryList.h"
#include "src/store/SessionConfiguration.h"

namespace {

// No number is zero, so a field lost on the way through the text tends to show up in a comparison.
// resumeOffset needs 33 bits and totalBytes 47, so code that narrowed either to 32 bits would
// fail.
TransferRestartValues SampleValues() {
    TransferRestartValues v;
    v.sourceKind = 2;
    v.targetKind = 1;
    v.id = 7;
    v.direction = 1;
    v.mode = 3;
    v.text = "nightly";
    v.level = 2;
    v.rememberedType = 2;
    v.overwriteMode = 4;
    v.requestedType = 1;
    v.defaultType = 2;
    v.transferType = 2;
    v.resumeOffset = 0x123456789LL;
    v.totalBytes = 0x7FFFFFFFFFFFLL;
    v.doneBytes = 4096;
    v.fileNumber = 5;
    v.fileCount = 9;
    v.skipped = 1;
    return v;
}

// The length is passed explicitly, so no terminating zero is counted and an empty text passes
// length zero.
SerializeBuffer Bytes(const std::string& text) {
    return SerializeBuffer(text.data(), text.size());
}

std::string Hex(const SerializeBuffer& buffer) {
    std::string text;
    buffer.ToHexText(&text);
    return text;
}

// A hand-written version-1 record: decimal offset text and no spare buffers.
std::string VersionOneText(const std::string& offsetDigits) {
    // Writes the fields in the order SampleValues sets them: five numbers, the text, six numbers,
    // the offset, two 64-bit byte counts and three more numbers. The offset digits go in
    // unchecked, so a caller can plant bad ones in an otherwise well-formed record.
    SerializeBuffer out;
    out.WriteInt(1);
    for (int32_t value : {2, 1, 7, 1, 3}) {
        out.WriteInt(value);
    }
    out.WriteString("old");
    for (int32_t value : {0, -1, -1, -1, -1, 2}) {
        out.WriteInt(value);
    }
    out.WriteString(offsetDigits);
    out.WriteInt64(100);
    out.WriteInt64(50);
    for (int32_t value : {1, 2, 0}) {
        out.WriteInt(value);
    }
    // The directory list is the second buffer: StoredTextTable reads "L" back as the list. Version
    // 1 ends after it.
    out.WriteBuffer(Bytes("T"));
    out.WriteBuffer(Bytes("L"));
    return Hex(out);
}

TEST(TransferRestartTest, BinaryFormRoundTripsEveryField) {
    FileAttributes target;
    target.SetPath(std::string_view("/pub/"));
    target.SetName(std::string_view("in"));
    TransferRestartParameters record;
    record.Set(SampleValues(), &target, Bytes("list"), Bytes("s1"), SerializeBuffer());
    const std::string text = record.ToString();
    ASSERT_FALSE(text.empty());
    // The text is an x followed by two hex digits per byte, low byte first. The 32-bit number 2
    // becomes 02 00 00 00, which makes nine characters with the x.
    EXPECT_EQ(text.substr(0, 9), "x02000000");  // version 2 first

    TransferRestartParameters back;
    // Assigning a string view parses it, so this covers the operator; the later tests call
    // FromString.
    back = std::string_view(text);
    ASSERT_FALSE(back.IsEmpty());
    EXPECT_EQ(back.Values(), SampleValues());
    EXPECT_EQ(Hex(back.DirectoryList()), Hex(Bytes("list")));
    EXPECT_EQ(Hex(back.Spare1()), Hex(Bytes("s1")));
    EXPECT_TRUE(back.Spare2().IsEmpty());
    SerializeBuffer stored = back.TargetObject();
    // The kind is named by constant because SampleValues carries targetKind 1, while the object
    // written here is a FileAttributes. Reading moves the read position of the buffer, hence the
    // local one.
    const auto object = ReadRestartObject(kFileAttributesType, stored);
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(object->Equals(target));
    EXPECT_EQ(back.ToString(), text);
}

TEST(TransferRestartTest, StoredTextTable) {
    TransferRestartParameters full;
    full.Set(SampleValues(), nullptr, Bytes("list"), Bytes("a"), Bytes("b"));
    const std::string good = full.ToString();
    struct Case {
        const char* what;
        std::string text;
        bool valid;
    };
    // good.substr(9) drops the x and the eight version digits, so those cases differ from a valid
    // text only in the version. The huge count keeps 40 further digits, the five 32-bit numbers
    // before the text, and puts FFFFFFFF where the length of the text belongs. The 20-digit offset
    // exceeds even an unsigned 64-bit number, whose limit is about 1.8e19.
    std::vector<Case> cases = {
        {"empty text is an empty record", "", false},
        {"version 1 with decimal offset", VersionOneText("4096"), true},
        {"version 1 offset not digits", VersionOneText("40x6"), false},
        {"version 1 offset with sign", VersionOneText("-5"), false},
        {"version 1 offset over 64 bits", VersionOneText("99999999999999999999"), false},
        {"version 1 empty offset", VersionOneText(""), false},
        {"version 0", "x00000000" + good.substr(9), false},
        {"version 3", "x03000000" + good.substr(9), false},
        {"not hex", "x0G000000", false},
        {"no x", good.substr(1), false},
        {"odd digit count", good + "0", false},
        {"huge text count", "x02000000" + good.substr(9, 40) + "FFFFFFFF", false},
    };
    // Cut anywhere, even inside the last spare buffer: never valid.
    for (std::size_t cut = 1; cut + 2 <= good.size(); cut += 2) {
        // Starting at 1 and stepping by 2 keeps the x plus whole bytes, so the digit count stays
        // even and the lost data is the only reason to reject. The first cut is the bare x; the
        // last drops exactly one byte.
        cases.push_back({"cut short", good.substr(0, cut), false});
    }
    for (const Case& c : cases) {
        TransferRestartParameters record;
        // The record starts out filled, so a rejected text has to wipe the old buffers as well as
        // report nothing usable.
        record.Set(SampleValues(), nullptr, Bytes("stale"), Bytes("x"), Bytes("y"));
        record.FromString(c.text);
        // The size in the message tells the cut-short cases apart, since they share one
        // description.
        EXPECT_EQ(!record.IsEmpty(), c.valid) << c.what << ": " << c.text.size();
        if (!c.valid) {
            EXPECT_TRUE(record.DirectoryList().IsEmpty()) << c.what;
            EXPECT_EQ(record.ToString(), "") << c.what;
        }
    }
    TransferRestartParameters one;
    one.FromString(VersionOneText("4096"));
    EXPECT_EQ(one.Values().resumeOffset, 4096);
    EXPECT_EQ(one.Values().text, "old");
    EXPECT_TRUE(one.Spare1().IsEmpty());
    EXPECT_TRUE(one.Spare2().IsEmpty());
    EXPECT_EQ(Hex(one.DirectoryList()), Hex(Bytes("L")));
}

TEST(TransferRestartTest, EmptyRecordAndCopies) {
    TransferRestartParameters empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty.ToString(), "");
    TransferRestartParameters full;
    full.Set(SampleValues(), nullptr, Bytes("list"), Bytes(""), Bytes(""));
    TransferRestartParameters copy(full);
    EXPECT_EQ(copy.ToString(), full.ToString());
    copy = copy;  // self-assignment keeps the record
    EXPECT_EQ(copy.ToString(), full.ToString());
    // Clear drops the buffers but keeps the plain values, so a caller must ask IsEmpty before
    // relying on Values.
    copy.Clear();
    EXPECT_TRUE(copy.IsEmpty());
    EXPECT_EQ(copy.Values(), SampleValues());  // plain values stay
    EXPECT_TRUE(copy.DirectoryList().IsEmpty());
}

TEST(TransferRestartTest, ManyRecordsWriteInLinearTime) {
    // A directory list of many entries: the writer's buffer must grow geometrically.
    SerializeBuffer list;
    std::size_t reallocations = 0;
    std::size_t capacity = list.GetCapacity();
    for (int i = 0; i < 200000; ++i) {
        list.WriteString("entry");
        if (list.GetCapacity() != capacity) {
            ++reallocations;
            capacity = list.GetCapacity();
        }
    }
    EXPECT_LT(reallocations, 40u);
    TransferRestartParameters record;
    record.Set(SampleValues(), nullptr, list, SerializeBuffer(), SerializeBuffer());
    TransferRestartParameters back;
    back.FromString(record.ToString());
    ASSERT_FALSE(back.IsEmpty());
    EXPECT_EQ(back.DirectoryList().GetLength(), list.GetLength());
}

TEST(TransferRestartLegacyTest, FieldTable) {
    // Exactly at the limit, which is still accepted; the cases that append one x are the first
    // length refused.
    const std::string longPath(kLegacyPathLimit, 'p');
    struct Case {
        const char* what;
        std::string text;
        bool parsed;
    };
    // The five lines are direction, transfer type, offset, source path and target path. Direction
    // and type tolerate a sign and surrounding blanks, but the offset takes plain digits only, 12
    // at most. A blank line counts as a field and is not skipped. The NUL case passes its length
    // of 13, because the literal alone would end at the NUL and be refused merely for having no
    // target path.
    const Case cases[] = {
        {"plain download", "1\n2\n4096\n/pub/a.bin\n/home/me", true},
        {"CR LF line ends", "1\r\n2\r\n4096\r\n/pub/a.bin\r\n/home/me\r\n", true},
        {"signed and blank-padded numbers", " -3 \n+2\n0\n/a\n/b", true},
        {"trailing lines ignored", "1\n2\n0\n/a\n/b\nextra\n", true},
        {"12-digit offset", "1\n2\n123456789012\n/a\n/b", true},
        {"13-digit offset", "1\n2\n1234567890123\n/a\n/b", false},
        {"offset not a number", "1\n2\n12ab\n/a\n/b", false},
        {"offset with blank", "1\n2\n12 3\n/a\n/b", false},
        {"negative offset", "1\n2\n-5\n/a\n/b", false},
        {"paths at the limit", "1\n2\n0\n" + longPath + "\n" + longPath, true},
        {"long source path", "1\n2\n0\n" + longPath + "x\n/b", false},
        {"long target path", "1\n2\n0\n/a\n" + longPath + "x", false},
        {"very long line", "1\n2\n0\n" + std::string(1 << 20, 'q') + "\n/b", false},
        {"blank line between fields", "1\n\n2\n0\n/a\n/b", false},
        {"blank first line", "\n1\n2\n0\n/a\n/b", false},
        {"empty target path", "1\n2\n0\n/a\n", false},
        {"missing target path", "1\n2\n0\n/a", false},
        {"only three fields", "1\n2\n0", false},
        {"empty text", "", false},
        {"direction over 32 bits", "99999999999\n2\n0\n/a\n/b", false},
        {"type not a number", "1\nbinary\n0\n/a\n/b", false},
        {"CR inside a path", "1\n2\n0\n/a\rb\n/b", false},
        {"NUL inside a path", std::string("1\n2\n0\n/a\0b\n/b", 13), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseRestartLegacyText(c.text).has_value(), c.parsed) << c.what;
    }
    // CR LF input is used here so that a CR left on the end of a path would fail the comparison.
    const auto fields =
        ParseRestartLegacyText("1\r\n2\r\n123456789012\r\n/pub/a.bin\r\n/home/me\r\n");
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->direction, 1);
    EXPECT_EQ(fields->transferType, 2);
    EXPECT_EQ(fields->resumeOffset, 123456789012LL);
    EXPECT_EQ(fields->sourcePath, "/pub/a.bin");
    EXPECT_EQ(fields->targetPath, "/home/me");
}

class TransferRestartConversionTest : public LocalTreeTest {
  protected:
    // The saved directory list: one level, the one item at level 0 under the cursor.
    static std::unique_ptr<FileSystemObject> OnlyListItem(const TransferRestartParameters& record) {
        // Reads from a local buffer, since each read advances its position. The order is fixed:
        // top count, level count, then for the level its directory flag, item count, cursor and
        // path, and last the item itself.
        SerializeBuffer list = record.DirectoryList();
        int32_t topCount = 0;
        int32_t levels = 0;
        // The starting values differ from the expected ones, so a read that stores nothing cannot
        // pass by accident.
        int32_t directory = -1;
        int32_t items = 0;
        int32_t cursor = -1;
        std::string path = "unset";
        EXPECT_EQ(list.ReadInt(&topCount), 0u);
        EXPECT_EQ(list.ReadInt(&levels), 0u);
        EXPECT_EQ(list.ReadInt(&directory), 0u);
        EXPECT_EQ(list.ReadInt(&items), 0u);
        EXPECT_EQ(list.ReadInt(&cursor), 0u);
        EXPECT_EQ(list.ReadString(&path), 0u);
        EXPECT_EQ(topCount, 1);
        EXPECT_EQ(levels, 1);
        EXPECT_EQ(directory, 0);
        EXPECT_EQ(items, 1);
        EXPECT_EQ(cursor, 0);
        auto item = ReadRestartObject(record.Values().sourceKind, list);
        // Nothing may follow the item: leftover bytes would mean the list holds more than this one
        // level.
        EXPECT_EQ(list.GetReadOffset(), list.GetLength());
        return item;
    }
};

TEST_F(TransferRestartConversionTest, DownloadSplitsTheRemotePathAndNamesTheLocalFolder) {
    MakeDir("down");
    OperatingSystem os;
    os.SetSystemType(kSystemUnix);
    // The path style has to be known before the conversion. With it, "/pub/data/a.bin" splits into
    // the path "/pub/data/" and the name "a.bin".
    os.DeterminePathStyle("/x");
    TransferRestartParameters record;
    record.FromLegacyText(&os, "1\n2\n4096\n/pub/data/a.bin\n" + At("down") + "\n");
    ASSERT_FALSE(record.IsEmpty());
    const TransferRestartValues& v = record.Values();
    EXPECT_EQ(v.sourceKind, 2);
    EXPECT_EQ(v.targetKind, 1);
    EXPECT_EQ(v.id, 0);
    EXPECT_EQ(v.direction, 1);
    EXPECT_EQ(v.transferType, 2);
    EXPECT_EQ(v.resumeOffset, 4096);
    // The older text has no line for these two settings, and -1 marks them as not set.
    EXPECT_EQ(v.rememberedType, -1);
    EXPECT_EQ(v.overwriteMode, -1);
    SerializeBuffer targetBytes = record.TargetObject();
    const auto target = ReadRestartObject(v.targetKind, targetBytes);
    ASSERT_NE(target, nullptr);
    std::string targetPath;
    // The cast itself checks nothing; it relies on the object having been read as kind 1, the
    // local one.
    ASSERT_TRUE(static_cast<const ShellFileObject&>(*target).GetPath(targetPath));
    EXPECT_EQ(targetPath, At("down"));
    const auto source = OnlyListItem(record);
    ASSERT_NE(source, nullptr);
    const auto& remote = static_cast<const FileAttributes&>(*source);
    EXPECT_EQ(remote.GetPath(), "/pub/data/");
    EXPECT_EQ(remote.GetName(), "a.bin");
    EXPECT_EQ(remote.attributes, kAttributeFile);
    // The converted record survives its own stored form.
    TransferRestartParameters back;
    back.FromString(record.ToString());
    EXPECT_EQ(back.ToString(), record.ToString());
}

// Direction 2 swaps the kinds: the source is now local (1) and the target remote (2). With no
// OperatingSystem given there are no rules for splitting, so the full remote path ends up in the
// name and the path stays empty.
TEST_F(TransferRestartConversionTest, UploadWithoutPathRulesKeepsTheWholeRemotePath) {
    MakeFile("up.bin");
    TransferRestartParameters record;
    record.FromLegacyText(nullptr, "2\n1\n10\n" + At("up.bin") + "\n/in/up.bin");
    ASSERT_FALSE(record.IsEmpty());
    EXPECT_EQ(record.Values().sourceKind, 1);
    EXPECT_EQ(record.Values().targetKind, 2);
    SerializeBuffer targetBytes = record.TargetObject();
    const auto target = ReadRestartObject(2, targetBytes);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(static_cast<const FileAttributes&>(*target).GetPath(), "");
    EXPECT_EQ(static_cast<const FileAttributes&>(*target).GetName(), "/in/up.bin");
    EXPECT_EQ(static_cast<const FileAttributes&>(*target).attributes, 0u);
    const auto source = OnlyListItem(record);
    ASSERT_NE(source, nullptr);
    std::string sourcePath;
    ASSERT_TRUE(static_cast<const ShellFileObject&>(*source).GetPath(sourcePath));
    EXPECT_EQ(sourcePath, At("up.bin"));
}

TEST_F(TransferRestartConversionTest, MissingLocalPathLeavesTheRecordEmpty) {
    TransferRestartParameters record;
    // Which line is local depends on the direction: the fifth for a download, the fourth for an
    // upload. Either one naming a path that does not exist ends the conversion.
    record.FromLegacyText(nullptr, "1\n2\n0\n/pub/a\n" + At("gone"));
    EXPECT_TRUE(record.IsEmpty());
    record.FromLegacyText(nullptr, "2\n2\n0\n" + At("gone") + "\n/in/a");
    EXPECT_TRUE(record.IsEmpty());
}

TEST_F(TransferRestartConversionTest, SessionConvertsTheOlderTextOnce) {
    MakeDir("down");
    SessionConfiguration configuration(nullptr);
    configuration.restartParameters = "1\n2\n7\n/pub/a\n" + At("down");
    // Filled with text that is no valid record, to show that the older text takes precedence and
    // its result overwrites this.
    configuration.transferRestartParameters = "xFF";
    const TransferRestartParameters first = GetTransferRestartParameters(configuration, nullptr);
    ASSERT_FALSE(first.IsEmpty());
    EXPECT_EQ(first.Values().resumeOffset, 7);
    EXPECT_EQ(configuration.restartParameters, "");
    EXPECT_EQ(configuration.transferRestartParameters, first.ToString());
    // The older text is gone by now, so this call can only read the stored new form; equal text
    // shows that nothing was lost.
    const TransferRestartParameters second = GetTransferRestartParameters(configuration, nullptr);
    EXPECT_EQ(second.ToString(), first.ToString());

    // Storing an empty record writes an empty string, and with the older text already cleared the
    // next call has nothing to convert.
    SetTransferRestartParameters(configuration, TransferRestartParameters());
    EXPECT_EQ(configuration.transferRestartParameters, "");
    EXPECT_TRUE(GetTransferRestartParameters(configuration, nullptr).IsEmpty());
}

}  // namespace
