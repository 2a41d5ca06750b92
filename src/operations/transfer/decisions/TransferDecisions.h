#pragma once
// The per-file decisions that every transfer engine shares: which transfer type a file takes,
// whether an existing target can be resumed, and what the overwrite rule says once the records
// of both ends are known. The engines gather the records (from the disk or a server) and act on
// the answer; the rules live only here.

#include <cstdint>
#include <string>
#include <string_view>

#include "src/operations/transfer/decisions/TargetRecord.h"
#include "src/operations/transfer/records/TransferEnums.h"
#include "src/operations/transfer/records/TransferEnvironment.h"
#include "src/operations/transfer/records/TransferFileRecord.h"

class IPrompts;

// The type of a file: the requested type when it is ASCII or binary; else the file-type table's
// entry for the name's extension (its undefined type becomes defaultType when one is given);
// else the global "Transfer Type". 0 means ask.
int32_t TransferTypeForName(const TransferEnvironment& environment, int32_t requestedType,
                            int32_t defaultType, const std::string& name);

// The type a compared file's size is asked in: the file type of the name's extension, else the
// global "Transfer Type"; when that is neither ASCII nor binary, the type chosen for all files
// (`remembered`, -1 when none was), else `defaultType` (-1 when none). 0 when the user must be
// asked.
int32_t CompareTransferType(const TransferEnvironment& environment, const std::string& name,
                            int32_t remembered, int32_t defaultType);

// A file's settled transfer type: its own, else the one remembered "for all"; 0 when the user
// must be asked.
int32_t SettledTransferType(int32_t type, int32_t remembered);

// The transfer-type question as it is named where nobody can answer it.
std::string TransferTypeQuestion(const std::string& name);
// Asks for a file's transfer type; false when nobody can be asked or the question is cancelled.
// An answer "for all" also becomes the remembered type.
bool AskTransferType(IPrompts* prompts, const std::string& name, int32_t& type,
                     int32_t& remembered);

// The option flags of a listing that tells what a folder holds (a compare's, a walk's, the check
// of one file): on a Unix server the session's "a", "l" and "L", and "a" with any of them, since
// vsftpd and pure-ftpd leave names that start with '.' out of a LIST without it. A session that
// sends no letters gets none: its server may not take them.
uint32_t ContentListingFlags(int32_t systemType, int32_t listOptions);

// Whether a listing asked with `flags` may have left out `name` although the server has it: a
// name that starts with '.' in a Unix listing asked without "a". Such a name is asked about
// before anything is written over it.
bool ListingMayHide(int32_t systemType, uint32_t flags, std::string_view name);

// Resume moves bytes unchanged, so only binary transfers resume, and only a target that holds
// part of the source.
bool ResumePossible(bool binary, bool supportsRestart, int64_t targetSize, int64_t sourceSize);

// What to do once the target's existence and both last-write times are known. A listed time that
// could not be read (TimePrecision::kUnknown) tells neither file older; a real time of any value,
// 1900-01-01 00:00:00 included, does.
enum class RecordsDecision {
    OpenFromStart,    // no target, or it is overwritten
    Skip,             // "Skipping file transfer: target exists"
    SkipNotOlder,     // only-if-older and the target is not older
    SkipTimeUnknown,  // only-if-older and a time could not be read: kUnknownTimeText
    AskSize,          // the sizes decide
};
RecordsDecision DecideWithRecords(OverwriteMode overwrite, bool reconnectResume,
                                  const FileRecord& target, const FileRecord& source);

inline constexpr const char* kUnknownTimeText =
    "Skipping file transfer: a time the server listed could not be read, so nobody can tell "
    "whether the target is older.";

// The attribute-query result of a file whose attributes were not asked for: the listing of its
// folder gave them. (A connection answers KMQ_E_ITEM_NOT_LISTED when a listing does not name a
// file, so "not asked" has a value of its own.)
inline constexpr uint32_t kAttributesNotAsked = 0xFFFFFFFF;

// A file's record once SIZE answered `size`: one its attribute query filled (attributeResult 0)
// stays as it is; any other takes the size and keeps the times it holds, those of the listing
// that named the item (its folder's, or a compare's) or none. SIZE tells no time, so a refused
// one-item listing must not cost the listed one.
FileRecord RecordWithSize(const FileRecord& record, uint32_t attributeResult, int64_t size);

// What the attribute query (a one-item listing) and SIZE together say of a remote target. A
// listed target exists whatever SIZE says; a 550 to SIZE says "absent" only in binary mode, since
// servers refuse SIZE in ASCII mode with 550 for files that exist.
TargetPresence TargetPresenceOf(uint32_t attributeResult, uint32_t sizeResult, bool sizeInAscii);

// What a target's checks found there before its file was written: the one-item listing's answer
// (KMQ_E_FAILED when not asked) and the size it listed when that listing counts bytes (-1
// otherwise); SIZE's answer (kAttributesNotAsked when not asked) and the size it gave. When
// neither was asked, what the owner knew (`known`: a compare's findings, or nothing).
KnownTarget TargetBefore(uint32_t attributeResult, int64_t listedBytes, uint32_t sizeResult,
                         int64_t sizeAnswered, bool sizeInAscii, const KnownTarget& known);

// What an upload's target held before its first write, known without asking the server: for the
// top item, what the owner found (a compare's findings, or nothing); below it, "absent" in a
// folder this run made, which holds nothing the run did not write; else nothing.
KnownTarget KnownWithoutAsking(int32_t level, const KnownTarget& ownerKnew, bool folderMadeByRun);

// A write of this run that the target took at `offset`, of the source `version`, where the
// target's checks just before it found `heldNow`. acknowledged: the local file opened or the
// server's start reply came; else the target was only told to store (between two servers it may
// write before its start reply arrives). A write that goes on from this run's own bytes keeps the
// version they came from (what was not known of it then is taken from `version`); the first write
// also says what the target held before.
TargetRecord WriteTaken(const TargetRecord& record, const KnownTarget& heldNow, int64_t offset,
                        const SourceVersion& version, bool acknowledged);

// Whether a record of a target tells its size: absent, or there with a size.
bool SizeKnown(const KnownTarget& target);

// Where a file cut by a loss goes on, from its target's size now (-1 when unknown): only after
// what this run itself put there, and only where the target cannot hold anything else. 0 (start
// again: the run overwrites) when no write of this run reached it, when the target holds more than
// the run wrote or sent, when a server's file is as long as before the last write (unless that
// write went on after the run's own bytes), which the server may never have touched (one that
// stores uploads aside drops them), when nothing was known of a server's file before the last
// write (a server that keeps its old file whole during a STOR honours REST on it), or when a local
// file was not opened for the write.
int64_t ResumeOffsetAfterLoss(const TargetRecord& record, bool remoteTarget, int64_t sizeNow);

// A remote upload target that a run gave up on part way, and the record of what it holds.
struct CutTarget {
    std::string directory;
    std::string name;
    TargetRecord record;
};

// What becomes of the server's copy of an upload given up part way. Only the upload's own partial
// copy goes: the target held nothing before the run's first write or when its last write began,
// or held a file of a known size (before the run's first write where that is known, else when the
// last write began) that has changed since (or only this run's own bytes) and is still below the
// local file's and no longer than what was sent. A file the upload never wrote stays, and so does
// anything that cannot be told apart from one (nothing known of what was there, a size not told);
// `why` says why. An upload sent whole that the server took with success is no cut: it stays,
// unchecked.
enum class CutUploadFate { Remove, Keep, Gone };
struct CutUploadVerdict {
    CutUploadFate fate;
    const char* why;  // for Keep
};
// Whether the verdict needs the copy's size now.
bool CutUploadNeedsSize(const TargetRecord& record);
// sizeResult: SIZE's answer (0 with sizeNow, KMQ_E_FTP_REPLY(550) no such file); not looked at
// unless the size is needed.
CutUploadVerdict FateOfCutUpload(const TargetRecord& record, uint32_t sizeResult, int64_t sizeNow);

// A target that may exist is not written over on a guess: only "always" writes it, and a
// reconnect goes on with the file it was writing; "never" and "only if older" keep it.
enum class UnknownTargetDecision {
    OpenFromStart,
    Keep,  // skip the file with kUnknownTargetText
    Ask,   // the overwrite question, without resume
};
UnknownTargetDecision DecideWithUnknownTarget(OverwriteMode overwrite, bool reconnectResume);

// The step after the target's queries, with its record settled: cleared when it is absent or
// written over from the start, taken as existing (size unknown) when the question decides.
enum class TargetStep {
    GoOn,           // the overwrite rules decide
    Keep,           // skip: nobody can tell whether the target exists
    OpenFromStart,  // no target, or one that may exist and is written over
};
TargetStep SettleTarget(TargetPresence presence, OverwriteMode overwrite, bool reconnectResume,
                        FileRecord& target);
inline constexpr const char* kUnknownTargetText =
    "Skipping file transfer: cannot tell whether the target exists.";

// What to do once the sizes are known.
enum class SizeDecision {
    OpenFromStart,
    OpenAtOffset,  // resume at the target's size
    Skip,          // "Skipping file transfer: target exists."
    Ask,           // the overwrite question
};
// complete: both sizes answered and the target already holds the whole source.
SizeDecision DecideWithSizes(OverwriteMode overwrite, bool reconnectResume, bool targetExists,
                             bool resumePossible, bool complete);

// A transfer command refused at `offset` whose refusal was of the restart itself (a REST the
// server does not take): the file starts again from its first byte.
bool StartAgainAfterRefusal(uint32_t code, int64_t offset);

// What follows a transfer command that one end of a copy between two servers refused: a refused
// restart starts the file again from its first byte; a direct exchange is tried once more relayed,
// unless the source refused the file itself (550), which the relay, opening the source first,
// would hear again; else the file fails.
enum class AfterRefusal { FailFile, RetryRelayed, StartAgain };
AfterRefusal AfterEndRefused(bool direct, bool source, uint32_t code, int64_t offset);

// Whether an upload that the server took with success is asked the size it stored: a binary one
// in a synchronize (a short copy would pass there for the newer one) or one that resumed (a server
// may take REST and still write from the start).
bool UploadChecksStoredSize(bool binary, bool synchronizing, int64_t offset);
// What SIZE says of such an upload: whole (also when the server does not tell); cut short, to
// resume as after a loss; or, after a resume, a restart that cannot be trusted: the file starts
// again from 0.
enum class StoredUpload { Whole, Cut, RestartFailed };
StoredUpload StoredUploadVerdict(uint32_t sizeResult, int64_t stored, int64_t local,
                                 int64_t offset);

// The times a download that the server ended normally takes, by its bytes against the source's
// size: the listed times once it is whole, or the time it arrived when no time was listed; the
// time it arrived when it is longer than listed (it changed, or no size was known: 0); else it
// stays marked incomplete. ASCII changes the count and counts as whole. sizeUnit: 512 where a
// listing counts blocks (VMS), whose size is the file's rounded up to a block; else 1.
enum class DownloadStamp { ListedTimes, ArrivalTime, Incomplete };
DownloadStamp StampForDownload(bool ascii, int64_t bytes, int64_t size, int64_t sizeUnit,
                               uint64_t listedTime, TimePrecision listedPrecision);

// The choices offered by the overwrite question.
uint32_t OverwriteChoices(bool resumePossible, bool download);
// The overwrite mode that the question's answer (1 overwrite, 4 resume, other skip) stands for.
OverwriteMode OverwriteFromAnswer(int action, bool resumePossible);

// The name a remote file takes at its target: `shownName` (as the server shows it, with a VMS
// version), or for a file of a VMS server, unless "Retain File Version Number" is set, its
// name without the version: `itemName`, less the version it holds when it was given with one.
std::string RemoteFileTargetName(const TransferEnvironment& environment, int32_t systemType,
                                 const std::string& shownName, const std::string& itemName);

// Whether a listing's size is the file's length in bytes: VMS and VOS listings count blocks,
// MVS and VM ones records or tracks, so only UNIX and Windows listings are taken at their word.
bool ListingCountsBytes(int32_t systemType);
// A resumed binary download that ended longer than the size announced for it was sent from an
// earlier byte than asked: the server took REST and did not honour it.
bool DownloadOverran(bool binary, int64_t received, int64_t announced, int64_t offset);

// Whether a listed time is one: 0 is none, and so is a date the listing could not read, told by
// its precision alone (its value, 1900-01-01, is also a real file's time).
bool KnownListedTime(uint64_t time, TimePrecision precision);
// Whether a file to resume is still the one its first part came from: neither its size (-1 when
// unknown) nor its last-write time changed since, each compared only when known both times.
bool SameSourceSince(const SourceVersion& then, const SourceVersion& now);

// A binary download that ended cleanly short of the size its source announced (a SIZE answer
// or a listing that counts bytes; -1 when none did) was cut on its way.
bool DownloadCutShort(bool binary, int64_t received, int64_t announced);
// A binary download whose data connection broke (a read that failed, or a socket error as the
// close's answer, which the connection gives over the server's reply) was cut on its way as well,
// whatever the server said of it. Other files whose data broke fail.
bool DownloadBrokeOff(bool download, bool binary, bool readFailed, uint32_t closeCode);

// What an error of the local disk (an errno) does to a run. A full disk or quota, and the
// file-size limit, refuse every later file too: the run ends cancelled. Any other error (EIO, a
// file that became a folder) fails the file alone, and the run goes on with the next one.
enum class LocalDiskFailure { CancelRun, FailFile };
LocalDiskFailure LocalDiskFailureOutcome(int error);
