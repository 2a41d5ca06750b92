// The overwrite and resume rules that both transfer engines call.

#include <gtest/gtest.h>

#include "src/connection/remote/OperatingSystem.h"
#include "src/operations/transfer/TransferDecisions.h"
#include "src/operations/transfer/TransferOperationParameters.h"

namespace {

TEST(TransferDecisions, WithRecords) {
    struct Case {
        int32_t overwrite;
        bool reconnect, exists;
        uint64_t targetTime, sourceTime;
        RecordsDecision expected;
    };
    const Case cases[] = {
        {kOverwriteAsk, false, false, 0, 0, RecordsDecision::OpenFromStart},
        {kOverwriteSkip, false, true, 0, 0, RecordsDecision::Skip},
        {kOverwriteAlways, false, true, 0, 0, RecordsDecision::OpenFromStart},
        {kOverwriteIfOlder, false, true, 1, 2, RecordsDecision::OpenFromStart},
        {kOverwriteIfOlder, false, true, 2, 2, RecordsDecision::SkipNotOlder},
        {kOverwriteResume, false, true, 0, 0, RecordsDecision::AskSize},
        {kOverwriteAsk, false, true, 0, 0, RecordsDecision::AskSize},
        // A reconnect goes on with the file it was moving.
        {kOverwriteSkip, true, true, 0, 0, RecordsDecision::AskSize},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecideWithRecords(c.overwrite, c.reconnect, c.exists, c.targetTime, c.sourceTime),
                  c.expected)
            << c.overwrite << " " << c.reconnect << " " << c.exists;
    }
}

TEST(TransferDecisions, WithSizes) {
    struct Case {
        int32_t overwrite;
        bool reconnect, exists, resume, complete;
        SizeDecision expected;
    };
    const Case cases[] = {
        {kOverwriteAsk, false, false, false, false, SizeDecision::OpenFromStart},
        {kOverwriteSkip, false, true, false, false, SizeDecision::Skip},
        {kOverwriteAlways, false, true, true, false, SizeDecision::OpenFromStart},
        {kOverwriteResume, false, true, true, false, SizeDecision::OpenAtOffset},
        {kOverwriteResume, false, true, false, true, SizeDecision::Skip},
        {kOverwriteResume, false, true, false, false, SizeDecision::Ask},
        {kOverwriteAsk, false, true, true, false, SizeDecision::Ask},
        {kOverwriteSkip, true, true, true, false, SizeDecision::OpenAtOffset},
        {kOverwriteSkip, true, true, false, false, SizeDecision::OpenFromStart},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecideWithSizes(c.overwrite, c.reconnect, c.exists, c.resume, c.complete),
                  c.expected)
            << c.overwrite << " " << c.reconnect << " " << c.resume << " " << c.complete;
    }
}

TEST(TransferDecisions, ResumeOnlyPartOfABinaryFile) {
    EXPECT_TRUE(ResumePossible(true, true, 4, 10));
    EXPECT_FALSE(ResumePossible(false, true, 4, 10));  // ASCII
    EXPECT_FALSE(ResumePossible(true, false, 4, 10));  // no restart
    EXPECT_FALSE(ResumePossible(true, true, 0, 10));
    EXPECT_FALSE(ResumePossible(true, true, 10, 10));
    EXPECT_EQ(OverwriteFromAnswer(4, false), kOverwriteSkip);
    EXPECT_EQ(OverwriteFromAnswer(4, true), kOverwriteResume);
    EXPECT_EQ(OverwriteFromAnswer(1, false), kOverwriteAlways);
}

TEST(TransferDecisions, SizeGivesTheLengthAndKeepsTheListedTimes) {
    struct Case {
        const char* name;
        uint32_t attributes;  // the attribute query's result
        FileRecord expected;
    };
    const FileRecord listed{false, 7, 11, 22, 33};
    const Case cases[] = {
        {"the query filled it", 0, {true, 7, 11, 22, 33}},
        {"the query was refused", 0xE0000550, {true, 9, 11, 22, 33}},
        {"not asked (a folder's file)", 0xE0000011, {true, 9, 11, 22, 33}},
    };
    for (const Case& c : cases) {
        const FileRecord r = RecordWithSize(listed, c.attributes, 9);
        EXPECT_TRUE(r.exists) << c.name;
        EXPECT_EQ(r.size, c.expected.size) << c.name;
        EXPECT_EQ(r.creationTime, c.expected.creationTime) << c.name;
        EXPECT_EQ(r.lastAccessTime, c.expected.lastAccessTime) << c.name;
        EXPECT_EQ(r.lastWriteTime, c.expected.lastWriteTime) << c.name;
    }
}

TEST(TransferDecisions, ADownloadShortOfItsAnnouncedSizeWasCut) {
    struct Case {
        bool binary;
        int64_t received, announced;
        bool cut;
    };
    const Case cases[] = {
        {true, 1000000, 3000000, true},   // a 226 after a third of the file
        {true, 3000000, 3000000, false},  // whole
        {true, 3000001, 3000000, false},  // grew while it was sent: nothing missing
        {true, 0, 5, true},
        {true, 0, -1, false},         // nothing announced a size
        {false, 10, 3000000, false},  // ASCII changes the length on the way
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DownloadCutShort(c.binary, c.received, c.announced), c.cut)
            << c.binary << " " << c.received << " " << c.announced;
    }
    EXPECT_TRUE(ListingCountsBytes(kSystemUnix));
    EXPECT_TRUE(ListingCountsBytes(kSystemWindowsNt));
    EXPECT_FALSE(ListingCountsBytes(kSystemVms));  // blocks
    EXPECT_FALSE(ListingCountsBytes(kSystemMvs));  // tracks
    EXPECT_FALSE(ListingCountsBytes(kSystemUnknown));
}

}  // namespace
