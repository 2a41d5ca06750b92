// The single-server transfer's restart record: what an unfinished run leaves in its session.

#include "src/connection/session/Session.h"
#include "src/operations/transfer/SessionRestartRecord.h"
#include "src/operations/transfer/SingleServerTransferOperation.h"
#include "src/operations/transfer/SingleServerTransferState.h"

// Returns without touching the session when saving is off or there is no session, so a record
// stored earlier stays as it was.
void SingleServerTransferOperation::SaveRestartRecord() {
    State& s = *state_;
    if (s.saveRestartState == 0 || s.session == nullptr) {
        return;
    }
    SessionConfiguration& configuration = s.session->GetConfiguration();
    TransferRestartParameters record;
    // After a complete run the record keeps its default values, and storing it below replaces
    // whatever the session held.
    if (!s.allDone) {
        TransferRestartValues v;
        const std::vector<FileSystemObject*> top = s.list.GetLevelItems(0);
        // The source kind comes from the first top-level item alone; an empty list or a null first
        // entry gives 0, as does a missing target object.
        v.sourceKind = !top.empty() && top.front() != nullptr ? top.front()->GetType() : 0;
        v.targetKind = s.targetObject != nullptr ? s.targetObject->GetType() : 0;
        v.id = id_;
        v.direction = s.download ? kRestartDownload : kRestartUpload;
        v.mode = s.mode;
        v.text = s.text;
        v.level = s.level;
        v.rememberedType = s.rememberedType;
        v.overwriteMode = s.overwriteForAll;
        v.requestedType = s.requestedType;
        v.defaultType = defaultType_;
        v.transferType = s.transferType;
        v.resumeOffset = s.resumeOffset;
        v.totalBytes = totalBytes_;
        v.doneBytes = doneBytes_;
        v.fileNumber = fileNumber_;
        v.fileCount = fileCount_;
        v.skipped = skipped_;
        // The list is written to its own buffer first, because Set takes it in serialized form
        // beside the plain values.
        SerializeBuffer list;
        s.list.Save(list);
        record.Set(v, s.targetObject, list, SerializeBuffer(), SerializeBuffer());
    }
    SetTransferRestartParameters(configuration, record);
}
