/*
 * Answers the questions a file transfer meets on its way, each from the values passed in; nothing
 * is remembered between calls, so the caller holds the records and acts on the answers. What the
 * queries said of a target becomes a presence, which SettleTarget turns into a step; the overwrite
 * rule is then applied first to the records and, where those do not settle it, to the sizes.
 * WriteTaken builds the record of a write, and after a loss or a given-up upload that record
 * alone, held against the target's size now, tells which bytes are this run's own. The remaining
 * rules judge refused commands, stored sizes, time stamps and disk errors once bytes have moved or
 * failed to. Unknown sizes travel as -1 and unknown times as 0 or an unknown precision, and the
 * comparisons depend on those marks.
 */
#include "src/operations/transfer/decisions/TransferDecisions.h"

#include <cerrno>
#include <string_view>

#include "platform/ErrorNumbers.h"
#include "src/connection/interface/Connection.h"
#include "src/connection/remote/OperatingSystem.h"
#include "src/connection/remote/dates/ListingDate.h"
#include "src/operations/transfer/records/TransferOperationParameters.h"
#include "src/store/FileType.h"
#include "src/store/FileTypeManager.h"
#include "src/store/GlobalConfiguration.h"
#include "src/util/IPrompts.h"
#include "src/util/ResultCodes.h"

// The order of the pair is the precedence. Any value other than the two real types, such as the -1
// of a type not remembered, is passed over.
int32_t SettledTransferType(int32_t type, int32_t remembered) {
    for (const int32_t candidate : {type, remembered}) {
        if (candidate == kTransferTypeASCII || candidate == kTransferTypeBinary) {
            return candidate;
        }
    }
    return 0;
}

std::string TransferTypeQuestion(const std::string& name) {
    return "The transfer type of '" + name + "'";
}

bool AskTransferType(IPrompts* prompts, const std::string& name, int32_t& type,
                     int32_t& remembered) {
    // The answer is taken into locals, so a cancelled question leaves both type and remembered as
    // the caller had them.
    int answer = kTransferTypeBinary;
    bool forAll = false;
    if (prompts == nullptr || prompts->ChooseTransferType(answer, forAll, name) != 1) {
        return false;
    }
    type = answer;
    if (forAll) {
        remembered = answer;
    }
    return true;
}

int32_t TransferTypeForName(const TransferEnvironment& environment, int32_t requestedType,
                            int32_t defaultType, const std::string& name) {
    if (requestedType == kTransferTypeASCII || requestedType == kTransferTypeBinary) {
        return requestedType;
    }
    const GlobalConfiguration* config = environment.Configuration();
    const size_t dot = name.rfind('.');
    // The last dot decides, and something must follow it: "README" and "README." go on to the
    // global type, while ".profile" is looked up as "profile".
    if (config != nullptr && dot != std::string::npos && dot + 1 < name.size()) {
        if (FileTypeManager* types = environment.FileTypes()) {
            if (FileType* type = types->FindByExtension(std::string_view(name).substr(dot + 1))) {
                const int32_t value = type->transferType.GetValue();
                // An entry found in the table ends the search even when its type is undefined:
                // without a default the 0 goes back to the caller, and the global type is not
                // consulted.
                return value == 0 && defaultType != -1 ? defaultType : value;
            }
        }
    }
    return config != nullptr ? config->transferType.GetValue() : kTransferTypeBinary;
}

int32_t CompareTransferType(const TransferEnvironment& environment, const std::string& name,
                            int32_t remembered, int32_t defaultType) {
    // Both -1 arguments matter: the first lets the name decide, the second keeps an undefined
    // table entry at 0, so that the remembered type is tried before defaultType.
    const int32_t typed = TransferTypeForName(environment, -1, -1, name);
    for (const int32_t candidate : {typed, remembered, defaultType}) {
        if (candidate == kTransferTypeASCII || candidate == kTransferTypeBinary) {
            return candidate;
        }
    }
    return 0;
}

uint32_t ContentListingFlags(int32_t systemType, int32_t listOptions) {
    if (systemType != kSystemUnix) {
        return 0;
    }
    // The mask drops any other option bits of the session, so only these three can reach the
    // listing.
    const uint32_t chosen =
        static_cast<uint32_t>(listOptions) & (kListOptionAll | kListOptionLong | kListOptionFollow);
    return chosen == 0 ? 0 : chosen | kListOptionAll;
}

bool ListingMayHide(int32_t systemType, uint32_t flags, std::string_view name) {
    return systemType == kSystemUnix && (flags & kListOptionAll) == 0 && !name.empty() &&
           name.front() == '.';
}

bool ResumePossible(bool binary, bool supportsRestart, int64_t targetSize, int64_t sourceSize) {
    // The strict bounds also sort out the marks for unknown: a target of -1 or 0 has nothing to go
    // on from, and a source of -1 is below any target size. With 400 of 1000 bytes there the file
    // resumes; with 1000 of 1000 it does not.
    return binary && supportsRestart && targetSize > 0 && targetSize < sourceSize;
}

RecordsDecision DecideWithRecords(OverwriteMode overwrite, bool reconnectResume,
                                  const FileRecord& target, const FileRecord& source) {
    if (!target.exists) {
        return RecordsDecision::OpenFromStart;
    }
    // A reconnect passes over the overwrite rules, because the target it finds may be the very
    // file this run began; the sizes then tell where to go on.
    if (!reconnectResume) {
        if (overwrite == OverwriteMode::Skip) {
            return RecordsDecision::Skip;
        }
        if (overwrite == OverwriteMode::Always) {
            return RecordsDecision::OpenFromStart;
        }
        if (overwrite == OverwriteMode::IfOlder) {
            // This has to come before the comparison, since an unreadable time still carries a
            // value that would compare as a very old one.
            if (target.lastWritePrecision == TimePrecision::kUnknown ||
                source.lastWritePrecision == TimePrecision::kUnknown) {
                return RecordsDecision::SkipTimeUnknown;
            }
            // Equal times count as not older, so an unchanged pair is skipped.
            return target.lastWriteTime < source.lastWriteTime ? RecordsDecision::OpenFromStart
                                                               : RecordsDecision::SkipNotOlder;
        }
    }
    return RecordsDecision::AskSize;
}

TargetPresence TargetPresenceOf(uint32_t attributeResult, uint32_t sizeResult, bool sizeInAscii) {
    constexpr uint32_t kNoSuchFile = KMQ_E_FTP_REPLY(550);
    // Success of either query is tested before any 550, so a file that one of them found is not
    // called absent because the other refused.
    if (attributeResult == 0 || sizeResult == 0) {
        return TargetPresence::Exists;
    }
    if (attributeResult == kNoSuchFile || (sizeResult == kNoSuchFile && !sizeInAscii)) {
        return TargetPresence::Absent;
    }
    return TargetPresence::Unknown;
}

KnownTarget TargetBefore(uint32_t attributeResult, int64_t listedBytes, uint32_t sizeResult,
                         int64_t sizeAnswered, bool sizeInAscii, const KnownTarget& known) {
    if (attributeResult == KMQ_E_FAILED && sizeResult == kAttributesNotAsked) {
        return known;  // written over unasked
    }
    KnownTarget before{TargetPresenceOf(attributeResult, sizeResult, sizeInAscii), -1};
    if (before.presence == TargetPresence::Exists) {
        // SIZE's figure goes before the listed one. It is judged by its value and not by
        // sizeResult, so the caller must pass -1 when SIZE gave none; then a listing that answered
        // with 1200 bytes supplies the 1200.
        before.size = sizeAnswered >= 0 ? sizeAnswered : attributeResult == 0 ? listedBytes : -1;
    }
    return before;
}

KnownTarget KnownWithoutAsking(int32_t level, const KnownTarget& ownerKnew, bool folderMadeByRun) {
    if (level == 0) {
        return ownerKnew;
    }
    return folderMadeByRun ? KnownTarget{TargetPresence::Absent, -1} : KnownTarget{};
}

TargetRecord WriteTaken(const TargetRecord& record, const KnownTarget& heldNow, int64_t offset,
                        const SourceVersion& version, bool acknowledged) {
    TargetRecord taken = record;
    // Only the first write may set this: on a later one heldNow can be this run's own partial
    // file, which would then pass for what was there before.
    if (!record.written) {
        taken.before = heldNow;
    }
    // A write from byte 0 replaces whatever an earlier one sent, so the version starts afresh with
    // it.
    if (offset == 0 || !record.written) {
        taken.source = version;
    } else {
        // Going on from the same source: what was not known of it then is known now.
        if (taken.source.size < 0) {
            taken.source.size = version.size;
        }
        if (!KnownListedTime(taken.source.lastWrite, taken.source.lastWritePrecision)) {
            taken.source.lastWrite = version.lastWrite;
            taken.source.lastWritePrecision = version.lastWritePrecision;
        }
    }
    // Read from the old record, because taken is marked written on the next line. A first write at
    // 500 goes on after bytes found there and gives false; a second one at 800 after a loss gives
    // true.
    taken.resumedOwnBytes = record.written && offset > 0;
    taken.written = true;
    taken.acknowledged = acknowledged;
    // Bytes before the offset count as the source's already. Whoever moves the data has to raise
    // this as bytes go, or the checks against it will treat the new ones as foreign.
    taken.writtenUpTo = offset;
    taken.openedAt = offset;
    taken.heldAtOpen = heldNow;
    // These three tell how a write ended, so the outcome of the previous one must not carry over
    // to this one.
    taken.refused = false;
    taken.allSent = false;
    taken.whole = false;
    return taken;
}

int64_t ResumeOffsetAfterLoss(const TargetRecord& record, bool remoteTarget, int64_t sizeNow) {
    // With writtenUpTo at 5000, a target of 4096 bytes may be this run's, while one of 6000 holds
    // something else and cannot be resumed. An unknown size of -1 ends here too.
    if (!record.written || sizeNow <= 0 || sizeNow > record.writtenUpTo) {
        return 0;
    }
    const KnownTarget& held = record.heldAtOpen;
    if (!remoteTarget) {
        // A local file opened for this write holds only what this run put there.
        return record.acknowledged ? sizeNow : 0;
    }
    if (!SizeKnown(held)) {
        // Nothing to hold the size against: a server that keeps its old file whole while a STOR
        // runs would have it taken for this run's bytes.
        return 0;
    }
    // A file that held 3000 bytes and still does may be the old one untouched. If the write itself
    // went on at 3000 after this run's own bytes, the same size only means that nothing more
    // arrived, and 3000 is a good place to resume.
    if (held.presence == TargetPresence::Exists && held.size == sizeNow &&
        !record.resumedOwnBytes) {
        return 0;  // as it was: the server may never have written it
    }
    return sizeNow;
}

// Absent counts as a known size because any bytes found later are then new; a file that exists
// with size -1 gives nothing to compare with.
bool SizeKnown(const KnownTarget& target) {
    return target.presence == TargetPresence::Absent ||
           (target.presence == TargetPresence::Exists && target.size >= 0);
}

namespace {
// What the target's size is held against: what it held before this run's first write where that
// is known (whatever differs from it now, this run did), else what the last write found there.
const KnownTarget& HeldBeforeTheRun(const TargetRecord& record) {
    // The reference points into record and lasts no longer than it does.
    return SizeKnown(record.before) ? record.before : record.heldAtOpen;
}
}  // namespace

// FateOfCutUpload calls this to decide whether it may read the size it was given, so the two must
// keep to the same conditions.
bool CutUploadNeedsSize(const TargetRecord& record) {
    const KnownTarget& held = HeldBeforeTheRun(record);
    return record.written && !record.allSent && held.presence == TargetPresence::Exists &&
           held.size >= 0;
}

CutUploadVerdict FateOfCutUpload(const TargetRecord& record, uint32_t sizeResult, int64_t sizeNow) {
    if (!record.written) {
        return {CutUploadFate::Gone, nullptr};
    }
    // Tested before anything about the old target, so that a complete upload is not removed merely
    // because nothing was there before it.
    if (record.allSent) {
        return {CutUploadFate::Keep, "it was sent whole, and the server took it"};
    }
    // Nothing was there before this run's first write: whatever is there now, this run wrote
    // (a retry may have found its own earlier bytes and taken them for what the target held).
    if (record.heldAtOpen.presence == TargetPresence::Absent ||
        record.before.presence == TargetPresence::Absent) {
        return {CutUploadFate::Remove, nullptr};
    }
    // Absent targets are settled above, so what fails here is a target whose earlier state or size
    // is unknown; without that size, old bytes cannot be told from new ones.
    if (!CutUploadNeedsSize(record)) {
        return {CutUploadFate::Keep,
                record.refused ? "the server refused the upload and may have kept its file"
                               : "nothing is known of what the server held there before"};
    }
    if (sizeResult == KMQ_E_FTP_REPLY(550)) {
        return {CutUploadFate::Gone, nullptr};
    }
    if (sizeResult != 0) {
        return {CutUploadFate::Keep, "the server does not tell its size"};
    }
    if (record.source.size < 0) {
        return {CutUploadFate::Keep, "the size of its source is not known"};
    }
    // A copy as long as the source may be complete, or may be another file altogether, so only a
    // shorter one can go on to removal.
    if (sizeNow >= record.source.size) {
        return {CutUploadFate::Keep, "it is as long as the local file"};
    }
    if (sizeNow == HeldBeforeTheRun(record).size && !record.resumedOwnBytes) {
        return {CutUploadFate::Keep, "it holds as many bytes as before the upload"};
    }
    // Say the target held 2000 bytes, the source has 10000 and 6000 were sent. A size of 4096 now
    // is removed as this run's partial copy; 2000 was kept above as perhaps the old file, and 7000
    // is kept here because this run cannot account for it.
    return sizeNow <= record.writtenUpTo
               ? CutUploadVerdict{CutUploadFate::Remove, nullptr}
               : CutUploadVerdict{CutUploadFate::Keep, "it holds more than the upload sent"};
}

UnknownTargetDecision DecideWithUnknownTarget(OverwriteMode overwrite, bool reconnectResume) {
    if (overwrite == OverwriteMode::Always || reconnectResume) {
        return UnknownTargetDecision::OpenFromStart;
    }
    if (overwrite == OverwriteMode::Skip || overwrite == OverwriteMode::IfOlder) {
        return UnknownTargetDecision::Keep;
    }
    // The resume mode ends here as well: with no size known there is no offset to resume from, and
    // starting over needs the user's consent.
    return UnknownTargetDecision::Ask;
}

TargetStep SettleTarget(TargetPresence presence, OverwriteMode overwrite, bool reconnectResume,
                        FileRecord& target) {
    if (presence == TargetPresence::Exists) {
        return TargetStep::GoOn;
    }
    if (presence == TargetPresence::Unknown) {
        switch (DecideWithUnknownTarget(overwrite, reconnectResume)) {
            case UnknownTargetDecision::Ask:
                // Marked as existing so that DecideWithRecords does not open it as a new file; the
                // zero size fails ResumePossible, so the question comes without a resume.
                target = FileRecord{true, 0, 0, 0, 0};
                return TargetStep::GoOn;
            case UnknownTargetDecision::Keep:
                return TargetStep::Keep;
            case UnknownTargetDecision::OpenFromStart:
                break;
        }
    }
    // Reached both for an absent target and for an unknown one that is written over; clearing the
    // record keeps stale sizes or times from being taken for the new file's.
    target = FileRecord{};
    return TargetStep::OpenFromStart;
}

SizeDecision DecideWithSizes(OverwriteMode overwrite, bool reconnectResume, bool targetExists,
                             bool resumePossible, bool complete) {
    if (!targetExists) {
        return SizeDecision::OpenFromStart;
    }
    // A reconnect resumes the file it was moving, whatever the overwrite rule says.
    if (reconnectResume) {
        return resumePossible ? SizeDecision::OpenAtOffset : SizeDecision::OpenFromStart;
    }
    // A target of 1000 bytes for a source of 1000 cannot be resumed, so without this test a
    // finished file would fall through to the question.
    if (overwrite == OverwriteMode::Resume && complete) {
        return SizeDecision::Skip;
    }
    switch (overwrite) {
        case OverwriteMode::Skip:
            return SizeDecision::Skip;
        case OverwriteMode::Always:
            return SizeDecision::OpenFromStart;
        case OverwriteMode::Resume:
            if (resumePossible) {
                return SizeDecision::OpenAtOffset;
            }
            // Resume was asked for but cannot be done: the user is asked, since the mode gave no
            // leave to overwrite.
            break;
        default:
            break;
    }
    return SizeDecision::Ask;
}

bool StartAgainAfterRefusal(uint32_t code, int64_t offset) {
    // The offset test keeps this from repeating: once the file starts again at 0, the same code no
    // longer counts as a refused restart. 502 and 504 are FTP's replies for a command or parameter
    // that is not implemented.
    return offset > 0 && (code == KMQ_E_RESTART_REFUSED || code == KMQ_E_FTP_REPLY(502) ||
                          code == KMQ_E_FTP_REPLY(504));
}

AfterRefusal AfterEndRefused(bool direct, bool source, uint32_t code, int64_t offset) {
    // Checked first so that a direct exchange stays direct when only its restart was refused.
    if (StartAgainAfterRefusal(code, offset)) {
        return AfterRefusal::StartAgain;
    }
    // A 550 from the target still earns the relayed try, one from the source does not. The relayed
    // try comes back with direct false, so it is made only once.
    if (direct && !(source && code == KMQ_E_FTP_REPLY(550))) {
        return AfterRefusal::RetryRelayed;
    }
    return AfterRefusal::FailFile;
}

bool UploadChecksStoredSize(bool binary, bool synchronizing, int64_t offset) {
    // In ASCII mode line ends may be converted, so the stored size need not equal the local one
    // and would prove nothing.
    return binary && (synchronizing || offset > 0);
}

StoredUpload StoredUploadVerdict(uint32_t sizeResult, int64_t stored, int64_t local,
                                 int64_t offset) {
    if (sizeResult != 0 || stored == local) {
        return StoredUpload::Whole;
    }
    // For a local file of 1000 bytes resumed at 400, a stored size of 600 fits a server that wrote
    // the remaining 600 from the start, so its bytes cannot be built upon. The same 600 after a
    // start at 0 is simply the first part.
    return offset > 0 ? StoredUpload::RestartFailed : StoredUpload::Cut;
}

DownloadStamp StampForDownload(bool ascii, int64_t bytes, int64_t size, int64_t sizeUnit,
                               uint64_t listedTime, TimePrecision listedPrecision) {
    const DownloadStamp whole = KnownListedTime(listedTime, listedPrecision)
                                    ? DownloadStamp::ListedTimes
                                    : DownloadStamp::ArrivalTime;
    if (ascii || bytes == size) {
        return whole;
    }
    if (bytes > size) {
        return DownloadStamp::ArrivalTime;
    }
    // A listing of three 512-byte blocks gives 1536, and a file of 1025 to 1536 bytes would be
    // listed so. 1100 bytes received are therefore whole, while 1024 would have filled only two
    // blocks and are incomplete. A size that is no multiple of the unit was not rounded up, so it
    // must match exactly.
    const bool inLastUnit = sizeUnit > 1 && size % sizeUnit == 0 && bytes > size - sizeUnit;
    return inLastUnit ? whole : DownloadStamp::Incomplete;
}

uint32_t OverwriteChoices(bool resumePossible, bool download) {
    return kOverwriteAllowOverwrite | kOverwriteAllowSkip |
           (resumePossible ? kOverwriteAllowResume : 0u) |
           (download ? kOverwriteAllowOtherTarget : 0u);
}

OverwriteMode OverwriteFromAnswer(int action, bool resumePossible) {
    if (action == kOverwriteActionOverwrite) {
        return OverwriteMode::Always;
    }
    if (action == kOverwriteActionResume && resumePossible) {
        return OverwriteMode::Resume;
    }
    // A resume answer that cannot be carried out lands here too, as does any unexpected value, so
    // the target is left alone.
    return OverwriteMode::Skip;
}

FileRecord RecordWithSize(const FileRecord& record, uint32_t attributeResult, int64_t size) {
    FileRecord sized = record;
    sized.exists = true;
    if (attributeResult != 0) {
        sized.size = size;
    }
    return sized;
}

std::string RemoteFileTargetName(const TransferEnvironment& environment, int32_t systemType,
                                 const std::string& shownName, const std::string& itemName) {
    if (systemType != kSystemVms) {
        return shownName;
    }
    const GlobalConfiguration* config = environment.Configuration();
    if (config != nullptr && config->retainFileVersionNumber.GetValue() != 0) {
        return shownName;
    }
    // A name given with its version ("LOGIN.COM;1") keeps it in the name itself.
    const size_t semicolon = itemName.rfind(';');
    // "LOGIN.COM;1" becomes "LOGIN.COM", while "A;" and "A;B" stay whole. The empty tail needs its
    // own test, because the digit search finds nothing wrong in it and the semicolon would be cut
    // off.
    if (semicolon == std::string::npos || semicolon + 1 == itemName.size() ||
        itemName.find_first_not_of("0123456789", semicolon + 1) != std::string::npos) {
        return itemName;
    }
    return itemName.substr(0, semicolon);
}

bool ListingCountsBytes(int32_t systemType) {
    return systemType == kSystemUnix || systemType == kSystemWindowsNt || systemType == kSystemDos;
}

bool DownloadOverran(bool binary, int64_t received, int64_t announced, int64_t offset) {
    // received has to include the part kept from before the resume: 400 bytes kept and all 1000
    // sent again make 1400 against 1000 announced. From offset 0 a longer file has no restart to
    // blame.
    return binary && offset > 0 && announced >= 0 && received > announced;
}

bool KnownListedTime(uint64_t time, TimePrecision precision) {
    return time != 0 && precision != TimePrecision::kUnknown;
}

bool SameSourceSince(const SourceVersion& then, const SourceVersion& now) {
    // A value unknown on either side counts as unchanged, so two versions of which nothing is
    // known pass as the same.
    const bool sizeChanged = then.size >= 0 && now.size >= 0 && then.size != now.size;
    const bool timeChanged = KnownListedTime(then.lastWrite, then.lastWritePrecision) &&
                             KnownListedTime(now.lastWrite, now.lastWritePrecision) &&
                             then.lastWrite != now.lastWrite;
    return !sizeChanged && !timeChanged;
}

bool DownloadCutShort(bool binary, int64_t received, int64_t announced) {
    return binary && announced >= 0 && received < announced;
}

bool DownloadBrokeOff(bool download, bool binary, bool readFailed, uint32_t closeCode) {
    // Either sign is enough: reads may all have succeeded and the break show only when the
    // connection is closed.
    return download && binary && (readFailed || platform::isSocketError(closeCode));
}

LocalDiskFailure LocalDiskFailureOutcome(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return LocalDiskFailure::CancelRun;
        // An errno of 0 would end here as well, so this is to be asked only after a disk call has
        // failed.
        default:
            return LocalDiskFailure::FailFile;
    }
}
