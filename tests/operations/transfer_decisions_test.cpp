// The overwrite and resume rules that both transfer engines call.

#include <gtest/gtest.h>

#include <cerrno>

#include "src/connection/remote/OperatingSystem.h"
#include "src/connection/remote/dates/ListingDate.h"
#include "src/operations/transfer/decisions/TransferDecisions.h"
#include "src/operations/transfer/records/TransferOperationParameters.h"
#include "src/store/FileTypeManager.h"
#include "src/store/GlobalConfiguration.h"
#include "src/util/IPrompts.h"
#include "src/util/ResultCodes.h"
#include "tests/common/PrivateHives.h"
#include "tests/util/UnansweredPrompts.h"
#include "tools/common/StandInApp.h"

namespace {

TEST(TransferDecisions, WithRecords) {
    struct Time {
        uint64_t at;
        TimePrecision precision = TimePrecision::kSecond;
    };
    const Time unknown{kUnknownListingDate, TimePrecision::kUnknown};
    const Time year1900{kUnknownListingDate};  // a real time of that very instant
    struct Case {
        OverwriteMode overwrite;
        bool reconnect, exists;
        Time targetTime, sourceTime;
        RecordsDecision expected;
    };
    const Case cases[] = {
        {OverwriteMode::Ask, false, false, {0}, {0}, RecordsDecision::OpenFromStart},
        {OverwriteMode::Skip, false, true, {0}, {0}, RecordsDecision::Skip},
        {OverwriteMode::Always, false, true, {0}, {0}, RecordsDecision::OpenFromStart},
        {OverwriteMode::IfOlder, false, true, {1}, {2}, RecordsDecision::OpenFromStart},
        {OverwriteMode::IfOlder, false, true, {2}, {2}, RecordsDecision::SkipNotOlder},
        {OverwriteMode::Resume, false, true, {0}, {0}, RecordsDecision::AskSize},
        {OverwriteMode::Ask, false, true, {0}, {0}, RecordsDecision::AskSize},
        // A reconnect goes on with the file it was moving.
        {OverwriteMode::Skip, true, true, {0}, {0}, RecordsDecision::AskSize},
        // A listed time that could not be read tells neither side older.
        {OverwriteMode::IfOlder, false, true, unknown, {2}, RecordsDecision::SkipTimeUnknown},
        {OverwriteMode::IfOlder, false, true, {1}, unknown, RecordsDecision::SkipTimeUnknown},
        {OverwriteMode::Always, false, true, unknown, {2}, RecordsDecision::OpenFromStart},
        {OverwriteMode::IfOlder, true, true, unknown, {2}, RecordsDecision::AskSize},
        // A file really dated 1900-01-01 00:00:00 is older than any later one.
        {OverwriteMode::IfOlder,
         false,
         true,
         year1900,
         {kUnknownListingDate + 1},
         RecordsDecision::OpenFromStart},
        {OverwriteMode::IfOlder,
         false,
         true,
         {kUnknownListingDate + 1},
         year1900,
         RecordsDecision::SkipNotOlder},
    };
    for (const Case& c : cases) {
        FileRecord target;
        target.exists = c.exists;
        target.lastWriteTime = c.targetTime.at;
        target.lastWritePrecision = c.targetTime.precision;
        FileRecord source;
        source.exists = true;
        source.lastWriteTime = c.sourceTime.at;
        source.lastWritePrecision = c.sourceTime.precision;
        EXPECT_EQ(DecideWithRecords(c.overwrite, c.reconnect, target, source), c.expected)
            << static_cast<int>(c.overwrite) << " " << c.reconnect << " " << c.exists << " "
            << c.targetTime.at << " " << c.sourceTime.at;
    }
}

TEST(TransferDecisions, WithSizes) {
    struct Case {
        OverwriteMode overwrite;
        bool reconnect, exists, resume, complete;
        SizeDecision expected;
    };
    const Case cases[] = {
        {OverwriteMode::Ask, false, false, false, false, SizeDecision::OpenFromStart},
        {OverwriteMode::Skip, false, true, false, false, SizeDecision::Skip},
        {OverwriteMode::Always, false, true, true, false, SizeDecision::OpenFromStart},
        {OverwriteMode::Resume, false, true, true, false, SizeDecision::OpenAtOffset},
        {OverwriteMode::Resume, false, true, false, true, SizeDecision::Skip},
        // A copy as long as the source is whole only to a resume: the others ask or write.
        {OverwriteMode::Ask, false, true, false, true, SizeDecision::Ask},
        {OverwriteMode::Always, false, true, false, true, SizeDecision::OpenFromStart},
        {OverwriteMode::Resume, false, true, false, false, SizeDecision::Ask},
        {OverwriteMode::Ask, false, true, true, false, SizeDecision::Ask},
        {OverwriteMode::Skip, true, true, true, false, SizeDecision::OpenAtOffset},
        {OverwriteMode::Skip, true, true, false, false, SizeDecision::OpenFromStart},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecideWithSizes(c.overwrite, c.reconnect, c.exists, c.resume, c.complete),
                  c.expected)
            << static_cast<int>(c.overwrite) << " " << c.reconnect << " " << c.resume << " "
            << c.complete;
    }
}

TEST(TransferDecisions, WhatTheQueriesSayOfATarget) {
    constexpr uint32_t kMissing = KMQ_E_FTP_REPLY(550);
    constexpr uint32_t kBusy = KMQ_E_FTP_REPLY(450);
    constexpr uint32_t kNoCommand = KMQ_E_FTP_REPLY(502);
    struct Case {
        uint32_t attributes, size;
        bool ascii;
        TargetPresence expected;
    };
    const Case cases[] = {
        {0, kMissing, true, TargetPresence::Exists},  // listed: SIZE's 550 is ASCII mode's
        {kMissing, kNoCommand, false, TargetPresence::Absent},
        {kBusy, 0, false, TargetPresence::Exists},
        {KMQ_E_ITEM_NOT_LISTED, 0, true, TargetPresence::Exists},
        {kBusy, kMissing, false, TargetPresence::Absent},
        // Neither query could tell.
        {kBusy, kMissing, true, TargetPresence::Unknown},  // "SIZE not allowed in ASCII mode"
        {kBusy, kNoCommand, false, TargetPresence::Unknown},
        {KMQ_E_ITEM_NOT_LISTED, kNoCommand, false, TargetPresence::Unknown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TargetPresenceOf(c.attributes, c.size, c.ascii), c.expected)
            << std::hex << c.attributes << " " << c.size << " " << c.ascii;
    }
}

TEST(TransferDecisions, ATargetNobodyCanTellAboutIsKeptUnlessAlwaysOverwritten) {
    struct Case {
        OverwriteMode overwrite;
        bool reconnect;
        UnknownTargetDecision expected;
    };
    const Case cases[] = {
        {OverwriteMode::Always, false, UnknownTargetDecision::OpenFromStart},
        {OverwriteMode::Skip, false, UnknownTargetDecision::Keep},
        {OverwriteMode::IfOlder, false, UnknownTargetDecision::Keep},
        {OverwriteMode::Ask, false, UnknownTargetDecision::Ask},
        {OverwriteMode::Resume, false, UnknownTargetDecision::Ask},
        // A reconnect goes on with the file it was writing.
        {OverwriteMode::Skip, true, UnknownTargetDecision::OpenFromStart},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecideWithUnknownTarget(c.overwrite, c.reconnect), c.expected)
            << static_cast<int>(c.overwrite) << " " << c.reconnect;
    }
}

TEST(TransferDecisions, TheTargetRecordFollowsWhatTheQueriesSaid) {
    struct Case {
        TargetPresence presence;
        OverwriteMode overwrite;
        TargetStep step;
        bool exists;
        int64_t size;
    };
    const Case cases[] = {
        {TargetPresence::Exists, OverwriteMode::Skip, TargetStep::GoOn, true, 5},
        {TargetPresence::Absent, OverwriteMode::Skip, TargetStep::OpenFromStart, false, 0},
        // Asked about as existing, with no size to resume from.
        {TargetPresence::Unknown, OverwriteMode::Ask, TargetStep::GoOn, true, 0},
        {TargetPresence::Unknown, OverwriteMode::IfOlder, TargetStep::Keep, true, 5},
        {TargetPresence::Unknown, OverwriteMode::Always, TargetStep::OpenFromStart, false, 0},
    };
    for (const Case& c : cases) {
        FileRecord target{true, 5, 1, 2, 3};
        EXPECT_EQ(SettleTarget(c.presence, c.overwrite, false, target), c.step)
            << static_cast<int>(c.overwrite);
        EXPECT_EQ(target.exists, c.exists) << static_cast<int>(c.overwrite);
        EXPECT_EQ(target.size, c.size) << static_cast<int>(c.overwrite);
    }
}

TEST(TransferDecisions, ADownloadTakesListedTimesOnlyWhenWhole) {
    using D = DownloadStamp;
    constexpr uint64_t t = 133000000000000000ULL;
    struct Case {
        bool ascii;
        int64_t bytes, size, unit;
        DownloadStamp expected;
        uint64_t listed = t;
        TimePrecision precision = TimePrecision::kSecond;
    };
    const Case cases[] = {
        {false, 10, 10, 1, D::ListedTimes},
        {false, 0, 0, 1, D::ListedTimes},
        {true, 12, 10, 1, D::ListedTimes},   // ASCII changes the count
        {false, 3, 10, 1, D::Incomplete},    // cut short
        {false, 12, 10, 1, D::ArrivalTime},  // it changed since it was listed
        {false, 12, 0, 1, D::ArrivalTime},   // nobody said how long it is
        // A VMS listing counts 512-byte blocks: the size is rounded up to a whole block.
        {false, 110, 512, 512, D::ListedTimes},
        {false, 512, 512, 512, D::ListedTimes},
        {false, 500, 1024, 512, D::Incomplete},
        {false, 512, 1024, 512, D::Incomplete},  // one whole block short
        {false, 110, 500, 512, D::Incomplete},   // not a block count: exact
        // Whole, with no time listed: the time it arrived.
        {false, 10, 10, 1, D::ArrivalTime, 0},
        {false, 10, 10, 1, D::ArrivalTime, kUnknownListingDate, TimePrecision::kUnknown},
        {true, 12, 10, 1, D::ArrivalTime, kUnknownListingDate, TimePrecision::kUnknown},
        {false, 110, 512, 512, D::ArrivalTime, kUnknownListingDate, TimePrecision::kUnknown},
        {false, 3, 10, 1, D::Incomplete, kUnknownListingDate, TimePrecision::kUnknown},
        // 1900-01-01 00:00:00 listed with its year is a time like any other.
        {false, 10, 10, 1, D::ListedTimes, kUnknownListingDate, TimePrecision::kDay},
        {false, 10, 10, 1, D::ListedTimes, kUnknownListingDate, TimePrecision::kSecond},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StampForDownload(c.ascii, c.bytes, c.size, c.unit, c.listed, c.precision),
                  c.expected)
            << c.bytes << " of " << c.size << " in units of " << c.unit << " listed " << c.listed
            << " precision " << static_cast<int>(c.precision);
    }
}

TEST(TransferDecisions, SizeAnswerKeepsListedTimes) {
    const FileRecord listed{true, 7, 11, 22, 33};
    struct Case {
        const char* name;
        uint32_t attributes;
        FileRecord expected;
    };
    const Case cases[] = {
        {"asked and listed", 0, listed},
        {"not asked: the folder listing gave the times",
         kAttributesNotAsked,
         {true, 9, 11, 22, 33}},
        // SIZE tells no time: a refused one-item listing keeps what the folder's listing said.
        {"asked and refused", KMQ_E_FTP_REPLY(550), {true, 9, 11, 22, 33}},
        {"asked and failed", KMQ_E_FTP_REPLY(450), {true, 9, 11, 22, 33}},
        {"asked, not listed", KMQ_E_ITEM_NOT_LISTED, {true, 9, 11, 22, 33}},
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

// A VMS file arrives under its name without the version, also when it was named with one.
TEST(TransferDecisions, RemoteFileTargetName) {
    struct Case {
        int32_t system;
        const char* shown;
        const char* item;
        const char* expected;
    };
    const Case cases[] = {
        {kSystemVms, "LOGIN.COM;3", "LOGIN.COM", "LOGIN.COM"},
        {kSystemVms, "LOGIN.COM;1", "LOGIN.COM;1", "LOGIN.COM"},
        {kSystemVms, "A;B;12", "A;B;12", "A;B"},
        // Only digits after the last ';' are a version.
        {kSystemVms, "NOTES;X", "NOTES;X", "NOTES;X"},
        {kSystemVms, "NOTES;", "NOTES;", "NOTES;"},
        {kSystemUnix, "a.txt;1", "a.txt;1", "a.txt;1"},
    };
    const TransferEnvironment environment(nullptr);
    for (const Case& c : cases) {
        EXPECT_EQ(RemoteFileTargetName(environment, c.system, c.shown, c.item), c.expected)
            << c.shown;
    }
}

// vsftpd and pure-ftpd list names that start with '.' only when asked with "a"; a session that
// sends letters gets it, one that sends none keeps its bare LIST and asks for such names.
TEST(TransferDecisions, AListingOfAFolderAsksForEveryNameWhereTheServerTakesLetters) {
    struct Case {
        int32_t system, options;
        uint32_t flags;
    };
    const Case cases[] = {
        {kSystemUnix, 0x400, 0x401},         // the default "-L" becomes "-aL"
        {kSystemUnix, 0x200, 0x201},         // "-l"
        {kSystemUnix, 0x1, 0x1},             // "a" chosen already
        {kSystemUnix, 0x601, 0x601},         // every letter a listing takes
        {kSystemUnix, 0x10 | 0x400, 0x401},  // "d" never goes to a folder's listing
        {kSystemUnix, 0x10, 0},              // so no letter is sent: none is added
        {kSystemUnix, 0, 0},                 // a bare LIST stays bare
        {kSystemDos, 0x400, 0},              // other systems' listings take no letters
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ContentListingFlags(c.system, c.options), c.flags)
            << c.system << " " << c.options;
    }
    struct Hidden {
        int32_t system;
        uint32_t flags;
        const char* name;
        bool mayHide;
    };
    const Hidden hidden[] = {
        {kSystemUnix, 0, ".env", true},
        {kSystemUnix, 0x400, ".env", true},
        {kSystemUnix, 0x401, ".env", false},  // asked with "a"
        {kSystemUnix, 0, "env.", false},      // only a leading '.' hides
        {kSystemUnix, 0, "", false},
        {kSystemDos, 0, ".env", false},  // DOS listings show every name
    };
    for (const Hidden& h : hidden) {
        EXPECT_EQ(ListingMayHide(h.system, h.flags, h.name), h.mayHide)
            << h.system << " " << h.flags << " " << h.name;
    }
}

TEST(TransferDecisions, ResumeOnlyPartOfABinaryFile) {
    EXPECT_TRUE(ResumePossible(true, true, 4, 10));
    EXPECT_FALSE(ResumePossible(false, true, 4, 10));  // ASCII
    EXPECT_FALSE(ResumePossible(true, false, 4, 10));  // no restart
    EXPECT_FALSE(ResumePossible(true, true, 0, 10));
    EXPECT_FALSE(ResumePossible(true, true, 10, 10));
    EXPECT_EQ(OverwriteFromAnswer(4, false), OverwriteMode::Skip);
    EXPECT_EQ(OverwriteFromAnswer(4, true), OverwriteMode::Resume);
    EXPECT_EQ(OverwriteFromAnswer(1, false), OverwriteMode::Always);
    // The question offers "another name" for downloads only, resume only where it is possible.
    struct Choices {
        bool resume, download;
        uint32_t mask;
    };
    constexpr uint32_t kAlways = kOverwriteAllowOverwrite | kOverwriteAllowSkip;
    const Choices choices[] = {
        {false, false, kAlways},
        {true, false, kAlways | kOverwriteAllowResume},
        {false, true, kAlways | kOverwriteAllowOtherTarget},
        {true, true, kAlways | kOverwriteAllowResume | kOverwriteAllowOtherTarget},
    };
    for (const Choices& c : choices) {
        EXPECT_EQ(OverwriteChoices(c.resume, c.download), c.mask) << c.resume << " " << c.download;
    }
}

// The item's own type wins over one remembered "for all"; only an answer "for all" is
// remembered, and a question nobody can answer changes nothing.
TEST(TransferDecisions, TransferTypeOfAnItemAndWhatIsRemembered) {
    struct Settled {
        int32_t type, remembered, expected;
    };
    const Settled settled[] = {
        {kTransferTypeASCII, kTransferTypeBinary, kTransferTypeASCII},
        {kTransferTypeBinary, kTransferTypeASCII, kTransferTypeBinary},
        {0, kTransferTypeASCII, kTransferTypeASCII},
        {-1, kTransferTypeBinary, kTransferTypeBinary},
        {0, 0, 0},
    };
    for (const Settled& c : settled) {
        EXPECT_EQ(SettledTransferType(c.type, c.remembered), c.expected)
            << c.type << " " << c.remembered;
    }

    class Answers final : public UnansweredPrompts {
      public:
        int ChooseTransferType(int& type, bool& all, std::string_view) override {
            type = answer;
            all = forAll;
            return result;
        }
        int answer = kTransferTypeASCII;
        bool forAll = false;
        int result = 1;
    };
    struct Asked {
        const char* note;
        int result;
        bool forAll, prompts, answered;
        int32_t type, remembered;
    };
    const Asked asked[] = {
        {"answered for this file", 1, false, true, true, kTransferTypeASCII, kTransferTypeBinary},
        {"answered for all", 1, true, true, true, kTransferTypeASCII, kTransferTypeASCII},
        {"cancelled", 2, true, true, false, 0, kTransferTypeBinary},
        {"nobody to ask", 1, true, false, false, 0, kTransferTypeBinary},
    };
    for (const Asked& c : asked) {
        Answers answers;
        answers.result = c.result;
        answers.forAll = c.forAll;
        int32_t type = 0;
        int32_t remembered = kTransferTypeBinary;
        EXPECT_EQ(AskTransferType(c.prompts ? &answers : nullptr, "f.x", type, remembered),
                  c.answered)
            << c.note;
        EXPECT_EQ(type, c.type) << c.note;
        EXPECT_EQ(remembered, c.remembered) << c.note;
    }
}

// A file's type: the one asked for; else its extension's in the file-type table, where a stored
// 0 (undefined) becomes /DefaultType when one was given; else the global "Transfer Type".
TEST(TransferDecisions, TransferTypeForAName) {
    PrivateHives hives("decisions");
    StandInApp app;
    GlobalConfiguration config(&app);
    config.transferType.SetValue(kTransferTypeASCII);
    app.configuration = &config;
    ProfileSection section;
    section.keyPath = "Software\\Zandrell\\Brevant\\File Types";
    FileTypeManager types(section);
    ASSERT_GE(types.AddForExtension("txt", kTransferTypeASCII), 0);
    ASSERT_GE(types.AddForExtension("bin", kTransferTypeBinary), 0);
    ASSERT_GE(types.AddForExtension("raw", 0), 0);
    app.fileTypes = &types;
    const TransferEnvironment environment(&app);
    struct Case {
        int32_t requested, defaultType;
        const char* name;
        int32_t expected;
    };
    const Case cases[] = {
        {kTransferTypeBinary, -1, "a.txt", kTransferTypeBinary},  // asked for
        {kTransferTypeASCII, -1, "a.bin", kTransferTypeASCII},
        {-1, -1, "a.TXT", kTransferTypeASCII},                    // the table, case ignored
        {-1, kTransferTypeASCII, "a.bin", kTransferTypeBinary},   // a defined type stays
        {-1, kTransferTypeBinary, "a.raw", kTransferTypeBinary},  // undefined: /DefaultType
        {-1, -1, "a.raw", 0},                                     // undefined, none given: ask
        {-1, kTransferTypeBinary, "a.zzz", kTransferTypeASCII},   // no entry: the global type
        {-1, -1, "README", kTransferTypeASCII},
        {-1, -1, "a.", kTransferTypeASCII},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TransferTypeForName(environment, c.requested, c.defaultType, c.name), c.expected)
            << c.name << " " << c.requested << " " << c.defaultType;
    }
}

// A binary download that ends short of its announced size, or whose data breaks, was cut.
TEST(TransferDecisions, ADownloadShortOfItsAnnouncedSizeWasCut) {
    struct Case {
        bool binary;
        int64_t received, announced;
        bool cut;
    };
    const Case cases[] = {
        {true, 1000000, 3000000, true},   // a 226 after a third of the file
        {true, 3000000, 3000000, false},  // whole
        {true, 2999999, 3000000, true},   // one byte short
        {true, 3000001, 3000000, false},  // grew while it was sent: nothing missing
        {true, 0, 5, true},
        {true, 0, -1, false},         // nothing announced a size
        {false, 10, 3000000, false},  // ASCII changes the length on the way
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DownloadCutShort(c.binary, c.received, c.announced), c.cut)
            << c.binary << " " << c.received << " " << c.announced;
    }
    constexpr uint32_t kReset = 10054;
    struct Broken {
        bool download, binary, readFailed;
        uint32_t closeCode;
        bool cut;
    };
    const Broken broken[] = {
        {true, true, false, kReset, true},                 // reset mid-file, then 226 or 426
        {true, true, true, 0, true},                       // a read failed, then 226
        {true, true, false, 0, false},                     // ended cleanly: its size decides
        {true, true, false, KMQ_E_FTP_REPLY(426), false},  // the server's own refusal
        {true, true, false, KMQ_E_FTP_REPLY(451), false},
        {true, false, false, kReset, false},  // ASCII cannot resume
        {false, true, false, kReset, false},  // an upload whose data broke
    };
    for (const Broken& c : broken) {
        EXPECT_EQ(DownloadBrokeOff(c.download, c.binary, c.readFailed, c.closeCode), c.cut)
            << c.download << c.binary << c.readFailed << " " << c.closeCode;
    }
    EXPECT_TRUE(ListingCountsBytes(kSystemUnix));
    EXPECT_TRUE(ListingCountsBytes(kSystemWindowsNt));
    EXPECT_TRUE(ListingCountsBytes(kSystemDos));   // a DOS listing's cut download is seen too
    EXPECT_FALSE(ListingCountsBytes(kSystemVms));  // blocks
    EXPECT_FALSE(ListingCountsBytes(kSystemMvs));  // tracks
    EXPECT_FALSE(ListingCountsBytes(kSystemUnknown));
}

// A disk that refuses every later file as well ends the run cancelled; any other error of the
// local disk fails its file alone.
TEST(TransferDecisions, OnlyAFullDiskOrTheSizeLimitCancelsTheRun) {
    struct Case {
        int error;
        LocalDiskFailure outcome;
    };
    const Case cases[] = {
        {ENOSPC, LocalDiskFailure::CancelRun}, {EDQUOT, LocalDiskFailure::CancelRun},
        {EFBIG, LocalDiskFailure::CancelRun},  {EIO, LocalDiskFailure::FailFile},
        {EISDIR, LocalDiskFailure::FailFile},  {EACCES, LocalDiskFailure::FailFile},
        {0, LocalDiskFailure::FailFile},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LocalDiskFailureOutcome(c.error), c.outcome) << c.error;
    }
}

}  // namespace

// The server's copy of an upload given up part way goes only when the upload wrote it: a file
// that was not there when its last write began, or one whose known size changed since and is still
// short of the local file and no longer than what was sent. With nothing known of what was there
// (a server that stores uploads aside keeps its old file, whatever size it has) it stays.
TEST(TransferDecisions, OnlyTheUploadsOwnPartialCopyIsRemoved) {
    constexpr uint32_t kNoSuchFile = KMQ_E_FTP_REPLY(550);
    constexpr auto Absent = TargetPresence::Absent;
    constexpr auto Exists = TargetPresence::Exists;
    constexpr auto Unknown = TargetPresence::Unknown;
    struct Case {
        const char* name;
        TargetPresence held;
        int64_t heldSize;
        bool refused;
        bool needsSize;
        uint32_t sizeResult;
        int64_t sizeNow;
        CutUploadFate expected;
    };
    // The local file holds 600 bytes; the upload sent up to 400.
    const Case cases[] = {
        {"not there before", Absent, -1, true, false, 0, 0, CutUploadFate::Remove},
        {"grown from before", Exists, 100, false, true, 0, 300, CutUploadFate::Remove},
        {"cut shorter than before", Exists, 500, true, true, 0, 300, CutUploadFate::Remove},
        {"as before: never written", Exists, 300, true, true, 0, 300, CutUploadFate::Keep},
        {"as long as the local file", Exists, 100, false, true, 0, 600, CutUploadFate::Keep},
        {"longer than sent", Exists, 100, false, true, 0, 401, CutUploadFate::Keep},
        {"gone since", Exists, 100, false, true, kNoSuchFile, 0, CutUploadFate::Gone},
        {"size not told", Exists, 100, false, true, 0xE0000502, 0, CutUploadFate::Keep},
        // Unknown before: the size now cannot tell the upload's copy from an old one kept aside.
        {"unknown, cut", Unknown, -1, false, false, 0, 400, CutUploadFate::Keep},
        {"unknown, refused by the server", Unknown, -1, true, false, 0, 0, CutUploadFate::Keep},
        {"blocks listed, refused", Exists, -1, true, false, 0, 0, CutUploadFate::Keep},
        {"blocks listed, cut", Exists, -1, false, false, 0, 200, CutUploadFate::Keep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TargetRecord record;
        record.written = record.acknowledged = true;
        record.writtenUpTo = 400;
        record.source = SourceVersion{600, 0};
        record.heldAtOpen = KnownTarget{c.held, c.heldSize};
        record.refused = c.refused;
        EXPECT_EQ(CutUploadNeedsSize(record), c.needsSize);
        EXPECT_EQ(FateOfCutUpload(record, c.sizeResult, c.sizeNow).fate, c.expected);
    }
    // Absent before the run's first write: a retry that found the run's own empty file there and
    // was cut again still removes it.
    TargetRecord retried;
    retried.written = retried.acknowledged = true;
    retried.writtenUpTo = 400;
    retried.source = SourceVersion{600, 0};
    retried.before = KnownTarget{Absent, -1};
    retried.heldAtOpen = KnownTarget{Exists, 0};
    EXPECT_EQ(FateOfCutUpload(retried, 0, 0).fate, CutUploadFate::Remove);
    // A copy between servers whose source's size is not known cannot be told short: it stays,
    // unless nothing was there before.
    TargetRecord unsized;
    unsized.written = true;
    unsized.writtenUpTo = 400;
    unsized.heldAtOpen = KnownTarget{Exists, 100};
    EXPECT_EQ(FateOfCutUpload(unsized, 0, 300).fate, CutUploadFate::Keep);
    unsized.heldAtOpen = KnownTarget{Absent, -1};
    EXPECT_EQ(FateOfCutUpload(unsized, 0, 300).fate, CutUploadFate::Remove);
    // Sent whole and taken with success: no cut, even where nothing was there before.
    unsized.allSent = true;
    EXPECT_FALSE(CutUploadNeedsSize(unsized));
    EXPECT_EQ(FateOfCutUpload(unsized, 0, 300).fate, CutUploadFate::Keep);
    // Nothing of this run reached it.
    EXPECT_EQ(FateOfCutUpload(TargetRecord{}, 0, 300).fate, CutUploadFate::Gone);
    // A resume after this run's own 300 bytes that stored nothing more: still its own copy.
    TargetRecord resumed;
    resumed.written = resumed.acknowledged = resumed.resumedOwnBytes = true;
    resumed.writtenUpTo = 400;
    resumed.source = SourceVersion{600, 0};
    resumed.openedAt = 300;
    resumed.heldAtOpen = KnownTarget{Exists, 300};
    EXPECT_EQ(FateOfCutUpload(resumed, 0, 300).fate, CutUploadFate::Remove);
}

// Where the run knew what the target held before its first write, the size now is held against
// that: a retry's look found only what the run itself left (a STOR whose answer was lost, a copy
// whose source refused the file after the target took STOR, both truncating the old file).
TEST(TransferDecisions, ACutCopyIsHeldAgainstWhatTheTargetHeldBeforeTheRun) {
    constexpr auto Exists = TargetPresence::Exists;
    constexpr auto Unknown = TargetPresence::Unknown;
    struct Case {
        const char* name;
        KnownTarget before;
        KnownTarget held;  // when the last write began
        int64_t writtenUpTo;
        int64_t sizeNow;
        CutUploadFate expected;
    };
    // The local file holds 600 bytes.
    const Case cases[] = {
        {"truncated by the run, nothing sent",
         {Exists, 5000},
         {Exists, 0},
         0,
         0,
         CutUploadFate::Remove},
        {"truncated, the retry unable to tell",
         {Exists, 5000},
         {Unknown, -1},
         0,
         0,
         CutUploadFate::Remove},
        {"as before the run", {Exists, 300}, {Exists, 0}, 400, 300, CutUploadFate::Keep},
        {"nothing known before: as the last write found it",
         {Unknown, -1},
         {Exists, 100},
         400,
         300,
         CutUploadFate::Remove},
        {"blocks listed before: as the last write found it",
         {Exists, -1},
         {Exists, 100},
         400,
         300,
         CutUploadFate::Remove},
        {"nothing known at all", {Unknown, -1}, {Unknown, -1}, 400, 300, CutUploadFate::Keep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TargetRecord record;
        record.written = true;
        record.writtenUpTo = c.writtenUpTo;
        record.source = SourceVersion{600, 0};
        record.before = c.before;
        record.heldAtOpen = c.held;
        EXPECT_EQ(FateOfCutUpload(record, 0, c.sizeNow).fate, c.expected);
    }
}

// A refused transfer command at an offset whose refusal was of the restart starts again from the
// first byte; between two servers a direct exchange refused otherwise goes relayed, unless the
// source refused the file itself.
TEST(TransferDecisions, ARefusedRestartStartsAgainAndASourcesRefusalEndsTheFile) {
    constexpr uint32_t kRestart = KMQ_E_RESTART_REFUSED;
    constexpr uint32_t kNoSuchFile = KMQ_E_FTP_REPLY(550);
    EXPECT_TRUE(StartAgainAfterRefusal(kRestart, 10));
    EXPECT_TRUE(StartAgainAfterRefusal(KMQ_E_FTP_REPLY(502), 10));
    EXPECT_TRUE(StartAgainAfterRefusal(KMQ_E_FTP_REPLY(504), 10));
    EXPECT_FALSE(StartAgainAfterRefusal(kRestart, 0));
    EXPECT_FALSE(StartAgainAfterRefusal(kNoSuchFile, 10));
    struct Case {
        const char* name;
        bool direct, source;
        uint32_t code;
        int64_t offset;
        AfterRefusal expected;
    };
    const Case cases[] = {
        {"restart refused, direct", true, false, kRestart, 10, AfterRefusal::StartAgain},
        {"restart refused, relayed", false, true, kRestart, 10, AfterRefusal::StartAgain},
        {"target refuses a direct exchange", true, false, kNoSuchFile, 0,
         AfterRefusal::RetryRelayed},
        {"source refuses the exchange", true, true, KMQ_E_FTP_REPLY(425), 0,
         AfterRefusal::RetryRelayed},
        {"source refuses the file", true, true, kNoSuchFile, 0, AfterRefusal::FailFile},
        {"source refuses the file at an offset", true, true, kNoSuchFile, 10,
         AfterRefusal::FailFile},
        {"relayed, refused", false, false, kNoSuchFile, 0, AfterRefusal::FailFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AfterEndRefused(c.direct, c.source, c.code, c.offset), c.expected);
    }
}

// A write the target took says what the target held before (its first write only) and where the
// last one began; a write from byte 0 starts a new version of the source, a resume keeps the one
// its first part came from; a failure reply or a success of an earlier try counts no more.
TEST(TransferDecisions, AWriteTakenIsRecordedOverWhatEarlierTriesLeft) {
    constexpr auto Absent = TargetPresence::Absent;
    constexpr auto Exists = TargetPresence::Exists;
    const SourceVersion first{600, 11};
    const SourceVersion second{600, 22};
    const TargetRecord one = WriteTaken(TargetRecord{}, {Absent, -1}, 0, first, true);
    EXPECT_TRUE(one.written && one.acknowledged);
    EXPECT_EQ(one.before.presence, Absent);
    EXPECT_EQ(one.heldAtOpen.presence, Absent);
    EXPECT_EQ(one.source.lastWrite, 11u);

    TargetRecord cut = one;
    cut.writtenUpTo = 300;
    cut.refused = true;
    cut.allSent = true;
    const TargetRecord resumed = WriteTaken(cut, {Exists, 300}, 300, second, false);
    EXPECT_EQ(resumed.before.presence, Absent);  // what was there before the run stays
    EXPECT_EQ(resumed.heldAtOpen.presence, Exists);
    EXPECT_EQ(resumed.heldAtOpen.size, 300);
    EXPECT_EQ(resumed.openedAt, 300);
    EXPECT_EQ(resumed.writtenUpTo, 300);
    EXPECT_TRUE(resumed.resumedOwnBytes);
    EXPECT_EQ(resumed.source.lastWrite, 11u);  // the first part's version
    // What was not known of the source when the first part went is taken from the resume.
    const TargetRecord unsized = WriteTaken(TargetRecord{}, {Absent, -1}, 0, {-1, 0}, true);
    const TargetRecord sized = WriteTaken(unsized, {Exists, 300}, 300, second, true);
    EXPECT_EQ(sized.source.size, 600);
    EXPECT_EQ(sized.source.lastWrite, 22u);
    // A date the listing could not read is no time either, whatever its value.
    const TargetRecord unread = WriteTaken(
        TargetRecord{}, {Absent, -1}, 0, {600, kUnknownListingDate, TimePrecision::kUnknown}, true);
    const TargetRecord timed = WriteTaken(unread, {Exists, 300}, 300, second, true);
    EXPECT_EQ(timed.source.lastWrite, 22u);
    EXPECT_EQ(timed.source.lastWritePrecision, TimePrecision::kSecond);
    // A real 1900 date is a time: the first part's version keeps it.
    const TargetRecord old =
        WriteTaken(TargetRecord{}, {Absent, -1}, 0, {600, kUnknownListingDate}, true);
    EXPECT_EQ(WriteTaken(old, {Exists, 300}, 300, second, true).source.lastWrite,
              kUnknownListingDate);
    EXPECT_FALSE(resumed.refused);
    EXPECT_FALSE(resumed.allSent);
    EXPECT_FALSE(resumed.acknowledged);

    const TargetRecord again = WriteTaken(cut, {Exists, 300}, 0, second, true);
    EXPECT_EQ(again.source.lastWrite, 22u);  // started again: the new version's bytes
    EXPECT_EQ(again.writtenUpTo, 0);
    EXPECT_FALSE(again.resumedOwnBytes);
    // A first write at an offset (the user resumes a file found there) goes on after bytes the
    // run did not write.
    EXPECT_FALSE(WriteTaken(TargetRecord{}, {Exists, 300}, 300, first, true).resumedOwnBytes);
}

// After a loss a file goes on only after bytes this run put at its target: a write acknowledged,
// a size no longer than what was written or sent, and, on a server, a size that is not simply
// what the file held when the write began.
TEST(TransferDecisions, AReconnectResumesOnlyWhatTheRunWrote) {
    constexpr auto Absent = TargetPresence::Absent;
    constexpr auto Exists = TargetPresence::Exists;
    constexpr auto Unknown = TargetPresence::Unknown;
    struct Case {
        const char* name;
        bool written, acknowledged;
        KnownTarget held;
        bool resumedOwn;
        bool remote;
        int64_t sizeNow;
        int64_t expected;
    };
    // The run wrote or sent bytes up to 500.
    const Case cases[] = {
        {"an older copy, nothing written", false, false, {}, false, false, 300, 0},
        {"an older copy on a server, nothing taken", false, false, {}, false, true, 300, 0},
        {"told to store, never acknowledged", true, false, {Unknown, -1}, false, true, 300, 0},
        {"told to store where none was", true, false, {Absent, -1}, false, true, 300, 300},
        {"told to store over another size", true, false, {Exists, 200}, false, true, 300, 300},
        {"told to store, as long as before", true, false, {Exists, 300}, false, true, 300, 0},
        {"told to store over blocks", true, false, {Exists, -1}, false, true, 300, 0},
        {"its own download", true, true, {}, false, false, 300, 300},
        {"longer than written", true, true, {}, false, false, 501, 0},
        {"its own upload", true, true, {Absent, -1}, false, true, 300, 300},
        {"a local file not opened", true, false, {}, false, false, 300, 0},
        // A server that keeps its old file whole during a STOR would have it joined.
        {"a server's file, nothing known before", true, true, {Unknown, -1}, false, true, 300, 0},
        {"a file of another size before", true, true, {Exists, 200}, false, true, 300, 300},
        {"as long as before the write", true, true, {Exists, 300}, false, true, 300, 0},
        {"as long as its own resumed part", true, true, {Exists, 300}, true, true, 300, 300},
        {"size unknown", true, true, {Absent, -1}, false, true, -1, 0},
        {"empty", true, true, {Absent, -1}, false, true, 0, 0},
    };
    for (const Case& c : cases) {
        TargetRecord record;
        record.written = c.written;
        record.acknowledged = c.acknowledged;
        record.writtenUpTo = 500;
        record.heldAtOpen = c.held;
        record.resumedOwnBytes = c.resumedOwn;
        EXPECT_EQ(ResumeOffsetAfterLoss(record, c.remote, c.sizeNow), c.expected) << c.name;
    }
}

// What a target held before its file was written: what its own checks found, else what the owner
// knew (a compare), else nothing.
TEST(TransferDecisions, WhatATargetHeldBeforeComesFromItsChecksElseFromItsOwner) {
    constexpr uint32_t kNotAsked = KMQ_E_FAILED;
    constexpr uint32_t kNoSuchFile = KMQ_E_FTP_REPLY(550);
    constexpr uint32_t kRefused = KMQ_E_FTP_REPLY(450);
    constexpr auto Absent = TargetPresence::Absent;
    constexpr auto Exists = TargetPresence::Exists;
    constexpr auto Unknown = TargetPresence::Unknown;
    struct Case {
        const char* name;
        uint32_t attributeResult;
        int64_t listedBytes;
        uint32_t sizeResult;
        int64_t sizeAnswered;
        bool ascii;
        KnownTarget known;
        KnownTarget expected;
    };
    const Case cases[] = {
        {"nothing asked or known", kNotAsked, -1, kAttributesNotAsked, -1, false, {}, {}},
        {"a compare found none",
         kNotAsked,
         -1,
         kAttributesNotAsked,
         -1,
         false,
         {Absent, -1},
         {Absent, -1}},
        {"a compare sized it",
         kNotAsked,
         -1,
         kAttributesNotAsked,
         -1,
         false,
         {Exists, 300},
         {Exists, 300}},
        {"listed in bytes", 0, 300, kAttributesNotAsked, -1, false, {}, {Exists, 300}},
        {"listed in blocks", 0, -1, kAttributesNotAsked, -1, false, {}, {Exists, -1}},
        {"SIZE over the listing", 0, 300, 0, 310, false, {}, {Exists, 310}},
        {"not listed", kNoSuchFile, -1, kAttributesNotAsked, -1, false, {}, {Absent, -1}},
        {"no listing, SIZE 550", kRefused, -1, kNoSuchFile, -1, false, {}, {Absent, -1}},
        {"no listing, ASCII SIZE 550", kRefused, -1, kNoSuchFile, -1, true, {}, {Unknown, -1}},
        {"no listing, SIZE", kRefused, -1, 0, 5, false, {}, {Exists, 5}},
        {"its own checks win",
         kNoSuchFile,
         -1,
         kAttributesNotAsked,
         -1,
         false,
         {Exists, 300},
         {Absent, -1}},
    };
    for (const Case& c : cases) {
        const KnownTarget got = TargetBefore(c.attributeResult, c.listedBytes, c.sizeResult,
                                             c.sizeAnswered, c.ascii, c.known);
        EXPECT_EQ(got.presence, c.expected.presence) << c.name;
        EXPECT_EQ(got.size, c.expected.size) << c.name;
    }
}

// Known without a look: what the owner found for its own item, and "absent" in a folder the run
// made (it holds only what the run wrote there); below the top, the owner's word counts nothing.
TEST(TransferDecisions, AFolderTheRunMadeHoldsNoTargetBeforeItsFirstWrite) {
    constexpr TargetPresence Absent = TargetPresence::Absent;
    constexpr TargetPresence Exists = TargetPresence::Exists;
    constexpr TargetPresence Unknown = TargetPresence::Unknown;
    struct Case {
        const char* name;
        int32_t level;
        KnownTarget owner;
        bool folderMade;
        KnownTarget expected;
    };
    const Case cases[] = {
        {"top item, owner knew", 0, {Exists, 5}, false, {Exists, 5}},
        {"top item, owner knew nothing", 0, {Unknown, -1}, false, {Unknown, -1}},
        {"below the top, folder there before", 1, {Exists, 5}, false, {Unknown, -1}},
        {"below the top, folder made", 1, {Unknown, -1}, true, {Absent, -1}},
        {"deeper, folder made", 3, {Exists, 5}, true, {Absent, -1}},
        {"deeper, folder there before", 3, {Unknown, -1}, false, {Unknown, -1}},
    };
    for (const Case& c : cases) {
        const KnownTarget got = KnownWithoutAsking(c.level, c.owner, c.folderMade);
        EXPECT_EQ(got.presence, c.expected.presence) << c.name;
        EXPECT_EQ(got.size, c.expected.size) << c.name;
    }
}

// An upload the server took is asked its stored size in a synchronize and after a resume; a
// difference is a cut, and after a resume a restart the server did not honour.
TEST(TransferDecisions, TheStoredSizeOfAnUploadDecidesWhetherItIsWhole) {
    struct CheckCase {
        bool binary, synchronizing;
        int64_t offset;
        bool expected;
    };
    const CheckCase checks[] = {
        {true, true, 0, true},     // a synchronize
        {true, false, 100, true},  // a resume
        {true, false, 0, false},   // a plain upload
        {false, true, 0, false},   // ASCII: the server counts other line ends
    };
    for (const CheckCase& c : checks) {
        EXPECT_EQ(UploadChecksStoredSize(c.binary, c.synchronizing, c.offset), c.expected)
            << c.binary << c.synchronizing << c.offset;
    }
    struct Case {
        const char* name;
        uint32_t sizeResult;
        int64_t stored, offset;
        StoredUpload expected;
    };
    const Case cases[] = {
        {"whole", 0, 600, 0, StoredUpload::Whole},
        {"size not told", 0xE0000502, 0, 0, StoredUpload::Whole},
        {"short", 0, 200, 0, StoredUpload::Cut},
        {"longer", 0, 700, 0, StoredUpload::Cut},
        {"resumed, short", 0, 500, 100, StoredUpload::RestartFailed},
        {"resumed, whole", 0, 600, 100, StoredUpload::Whole},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StoredUploadVerdict(c.sizeResult, c.stored, 600, c.offset), c.expected) << c.name;
    }
}

// A resumed binary download that ends longer than announced came from an earlier byte than the
// offset: the server did not honour REST.
TEST(TransferDecisions, AResumedDownloadLongerThanAnnouncedWasNotResumed) {
    struct Case {
        bool binary;
        int64_t received, announced, offset;
        bool overran;
    };
    const Case cases[] = {
        {true, 4000000, 3000000, 1000000, true},    // REST 350, then the whole file
        {true, 3000000, 3000000, 1000000, false},   // resumed whole
        {true, 3000001, 3000000, 0, false},         // not resumed: the file grew on its way
        {true, 4000000, -1, 1000000, false},        // nothing announced a size
        {false, 4000000, 3000000, 1000000, false},  // ASCII changes the length on the way
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DownloadOverran(c.binary, c.received, c.announced, c.offset), c.overran)
            << c.binary << " " << c.received << " " << c.announced << " " << c.offset;
    }
}

// A file resumes only from the source its first part came from: a size or a time that changed
// says it is another file; what was not known either time tells nothing.
TEST(TransferDecisions, AResumeGoesOnOnlyFromTheSameSource) {
    constexpr uint64_t t = 133000000000000000ULL;
    constexpr auto kUnread = TimePrecision::kUnknown;
    struct Case {
        const char* name;
        SourceVersion then, now;
        bool same;
    };
    const Case cases[] = {
        {"unchanged", {100, t}, {100, t}, true},
        {"another size", {100, t}, {90, t}, false},
        {"another time", {100, t}, {100, t + 1}, false},
        {"size unknown then", {-1, t}, {90, t}, true},
        {"size unknown now", {100, t}, {-1, t}, true},
        {"no time then", {100, 0}, {100, t}, true},
        {"an unreadable date now", {100, t}, {100, kUnknownListingDate, kUnread}, true},
        {"an unreadable date then", {100, kUnknownListingDate, kUnread}, {100, t}, true},
        // A local file may really be of 1900-01-01 00:00:00: replaced since, it is another file.
        {"a real 1900 date then", {100, kUnknownListingDate}, {100, t}, false},
        {"a real 1900 date now", {100, t}, {100, kUnknownListingDate}, false},
        {"listed 1900 with its year",
         {100, kUnknownListingDate, TimePrecision::kDay},
         {100, t, TimePrecision::kDay},
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SameSourceSince(c.then, c.now), c.same) << c.name;
    }
}
