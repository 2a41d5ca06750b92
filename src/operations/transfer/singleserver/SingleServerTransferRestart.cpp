// The single-server transfer's restart record: what an unfinished run leaves in its session.

#include "src/connection/session/Session.h"
#include "src/operations/transfer/restart/SessionRestartRecord.h"
#include "src/operations/transfer/singleserver/SingleServerTransferOperation.h"
#include "src/operations/transfer/singleserver/SingleServerTransferState.h"

// With the flag at 0 the session's record is left as it is. Otherwise it is always overwritten:
// with an empty record after a completed walk, which clears it, or with the state below when items
// remain.
void SingleServerTransferOperation::SaveRestartRecord() {
    State& s = *state_;
    if (s.saveRestartState == 0 || s.session == nullptr) {
        return;
    }
    SessionConfiguration& configuration = s.session->GetConfiguration();
    TransferRestartParameters record;
    if (!s.allDone) {
        TransferRestartValues v;
        // The first top item stands for the kind of the whole list; an empty list gives 0.
        // RestoreFromRecord compares this number with the kind its own direction needs.
        const std::vector<FileSystemObject*> top = s.list.GetLevelItems(0);
        v.sourceKind = !top.empty() && top.front() != nullptr ? top.front()->GetType() : 0;
        v.targetKind = request_.targetObject != nullptr ? request_.targetObject->GetType() : 0;
        v.id = id_;
        v.direction = s.download ? kRestartDownload : kRestartUpload;
        v.mode = static_cast<int32_t>(request_.mode);
        v.text = request_.text;
        v.level = s.level;
        v.rememberedType = request_.rememberedType;
        v.overwriteMode = static_cast<int32_t>(request_.overwriteForAll);
        v.requestedType = request_.requestedType;
        v.defaultType = defaultType_;
        v.transferType = s.transferType;
        v.resumeOffset = s.resumeOffset;
        v.totalBytes = totalBytes_;
        v.doneBytes = doneBytes_;
        v.fileNumber = fileNumber_;
        v.fileCount = fileCount_;
        v.skipped = skipped_;
        SerializeBuffer list;
        s.list.Save(list);
        record.Set(v, request_.targetObject, list, SerializeBuffer(), SerializeBuffer());
    }
    SetTransferRestartParameters(configuration, record);
}

// The list and target are loaded first and checked, and only then are counters and request values
// overwritten. A refused record stays in the session, since it is cleared only after acceptance.
bool SingleServerTransferOperation::RestoreFromRecord() {
    State& s = *state_;
    SessionConfiguration& configuration = s.session->GetConfiguration();
    const OperatingSystem* os = RelativeMode() ? nullptr : &s.session->GetOperatingSystem();
    const TransferRestartParameters record = GetTransferRestartParameters(configuration, os);
    if (record.IsEmpty()) {
        return false;
    }
    const TransferRestartValues& v = record.Values();
    // The walk reads the items as the kind its direction gives: a record of the other kind
    // would be read as the wrong objects.
    const int32_t sourceKind = s.download ? kFileAttributesType : kShellFileObjectType;
    const int32_t targetKind = s.download ? kShellFileObjectType : kFileAttributesType;
    if (v.sourceKind != sourceKind || v.targetKind != targetKind) {
        return false;
    }
    SerializeBuffer target = record.TargetObject();
    s.restoredTarget = ReadRestartObject(targetKind, target);
    SerializeBuffer list = record.DirectoryList();
    // The level is checked after the load because the bound is the loaded list's own: a list of
    // three levels accepts levels 0 to 2.
    if (s.restoredTarget == nullptr || s.list.Load(list, RestartObjectReader(sourceKind)) != 0 ||
        v.level < 0 || v.level >= s.list.GetLevelCount()) {
        return false;
    }
    id_ = v.id;
    // A stored number that names no mode is kept and matches none, as it always has.
    request_.mode = static_cast<TransferRunMode>(v.mode);
    request_.text = v.text;
    s.level = v.level;
    request_.rememberedType = v.rememberedType;
    // A stored number that names no overwrite mode becomes Ask, so the user is asked rather than a
    // file replaced on a misread value.
    request_.overwriteForAll =
        OverwriteModeFromNumber(v.overwriteMode).value_or(OverwriteMode::Ask);
    request_.requestedType = v.requestedType;
    defaultType_ = v.defaultType;
    s.transferType = v.transferType;
    totalBytes_ = v.totalBytes;
    doneBytes_ = v.doneBytes;
    fileNumber_ = v.fileNumber;
    fileCount_ = v.fileCount;
    skipped_ = v.skipped;
    // request_ only borrows this object; s.restoredTarget owns it and must live as long as the
    // request is used.
    request_.targetObject = s.restoredTarget.get();
    request_.topItems = s.list.GetLevelItems(0);
    // The record is used up here. If this run stops early too, Finish stores a new one.
    SetTransferRestartParameters(configuration, TransferRestartParameters());
    FileSystemObject* current = nullptr;
    // The item in hand when the record was saved is to be resumed, not restarted. The restored
    // flag keeps BuildNames from resetting this overwrite mode and NameSource from deciding the
    // transfer type anew.
    if (s.list.GetCurrentItem(s.level, current) == 0) {
        s.overwrite = OverwriteMode::Resume;
        s.restored = true;
        s.list.StepBack(s.level);  // the walk's next item is the one that was being moved
    }
    return true;
}
