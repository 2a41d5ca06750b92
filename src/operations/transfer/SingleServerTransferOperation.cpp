/*
 * Gives the single-server transfer its methods with bodies that do no work: Initialize answers
 * false, and the steps and connection callbacks return at once. Start alone passes control on, to
 * the base class. Nothing here reads state_ after the constructor has made it.
 */
#include "src/operations/transfer/SingleServerTransferOperation.h"

// Must be complete before the constructor and destructor below, since make_unique creates a State
// and unique_ptr deletes one.
struct SingleServerTransferOperation::State {};

// The clock goes to the base class, and state_ is non-null from construction on.
SingleServerTransferOperation::SingleServerTransferOperation(const platform::Clock& clock)
    : TransferOperation(clock), state_(std::make_unique<State>()) {}

// Defaulted after State is defined, because unique_ptr cannot delete an incomplete type.
SingleServerTransferOperation::~SingleServerTransferOperation() = default;

// The literal lives as long as the program, so callers get a valid empty string and need not free
// it.
const char* SingleServerTransferOperation::GetSessionName() {
    return "";
}
// The walk is not built yet: the operation refuses every transfer.
bool SingleServerTransferOperation::Initialize(TransferOperationParameters& params) {
    // The answer does not depend on params, which is neither read nor changed.
    return false;
}
void SingleServerTransferOperation::Start() {
    // The qualified name is needed: a plain Start() would call this method again without end.
    TransferOperation::Start();
}
void SingleServerTransferOperation::Abort() {}
void SingleServerTransferOperation::ProcessNextItem(int32_t retry) {}
// The result is 0 whatever exists holds; TransferHelperWnd ignores it.
int32_t SingleServerTransferOperation::ProcessDirectory(int32_t exists) {
    return 0;
}
void SingleServerTransferOperation::CloseDirectory() {}
void SingleServerTransferOperation::OpenFiles() {}
void SingleServerTransferOperation::CloseFiles(int32_t deleteTarget) {}
// Reached through the helper window's kFinish message; it posts nothing further.
void SingleServerTransferOperation::Finish() {}
void SingleServerTransferOperation::CloseStep() {}
void SingleServerTransferOperation::Reconnect(int32_t side) {}
// Returns 0 for every timer id and sets no timer.
int32_t SingleServerTransferOperation::OnTimer(uint32_t timerId) {
    return 0;
}
void SingleServerTransferOperation::Log(int32_t side, const char* text, int32_t kind,
                                        int32_t length) {}
// From here on, connection events are accepted and dropped: none changes a member or starts
// another step.
void SingleServerTransferOperation::OnConnectStatus(uint32_t cookie, uint32_t code) {}
void SingleServerTransferOperation::OnDisconnect(uint32_t cookie, uint32_t code) {}
void SingleServerTransferOperation::OnOpenDirectory(uint32_t cookie, uint32_t code) {}
void SingleServerTransferOperation::OnReadDirectory(uint32_t cookie, uint32_t code) {}
void SingleServerTransferOperation::OnCloseDirectory(uint32_t cookie, uint32_t code) {}
void SingleServerTransferOperation::OnCreateDirectory(uint32_t cookie, uint32_t code) {}
void SingleServerTransferOperation::OnChangeDirectory(uint32_t cookie, uint32_t code) {}
void SingleServerTransferOperation::OnGetCurrentDirectory(uint32_t cookie, uint32_t code,
                                                          const char* path) {}
void SingleServerTransferOperation::OnOpenFile(uint32_t cookie, uint32_t code) {}
void SingleServerTransferOperation::OnRead(uint32_t cookie, uint32_t code) {}
void SingleServerTransferOperation::OnWrite(uint32_t cookie, uint32_t code) {}
void SingleServerTransferOperation::OnCloseFile(uint32_t cookie, uint32_t code) {}
void SingleServerTransferOperation::OnGetAttributes(uint32_t cookie, uint32_t code,
                                                    FileAttributes* attributes) {}
void SingleServerTransferOperation::OnGetSize(uint32_t cookie, uint32_t code, uint32_t sizeLow,
                                              uint32_t sizeHigh) {}
void SingleServerTransferOperation::OnSetPermissions(uint32_t cookie, uint32_t code) {}
void SingleServerTransferOperation::OnAbort(uint32_t cookie, uint32_t code) {}
void SingleServerTransferOperation::OnLog(uint32_t cookie, const MessageString* messages,
                                          int32_t count) {}
