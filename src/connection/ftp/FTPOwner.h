#pragma once
// The callbacks through which the FTP engine reports to its one owner (the FTP connection). Codes
// are 0 for success or a result code. The owner may send the next command, close the connection
// or destroy the engine from inside any of them; the engine touches nothing of itself after a
// callback that destroyed it.

#include <netinet/in.h>

#include <cstdint>
#include <vector>

#include "src/connection/net/FTPMessages.h"

class IFTPOwner {
  public:
    // Greeting reply, a failed control connect, or a greeting that did not come in time; zone is
    // the greeting's time-zone text ("" when none), null on failure.
    virtual void OnGreeting(uint32_t code, const char* zone) = 0;
    virtual void OnControlClosed(uint32_t code) = 0;
    virtual void OnStructureReply(uint32_t code) = 0;
    virtual void OnModeReply(uint32_t code) = 0;
    // USER, PASS and ACCT replies; refusals of USER and PASS come one second after the reply.
    virtual void OnLoginReply(uint32_t code) = 0;
    virtual void OnRenameReply(uint32_t code) = 0;
    virtual void OnMakeDirectoryReply(uint32_t code) = 0;
    virtual void OnListStarted(uint32_t code) = 0;
    virtual void OnListData(uint32_t code) = 0;
    virtual void OnListDone(uint32_t code) = 0;
    virtual void OnRemoveDirectoryReply(uint32_t code) = 0;
    virtual void OnChangeDirectoryReply(uint32_t code) = 0;
    // path: the directory on success, else null.
    virtual void OnPrintWorkingDirectoryReply(uint32_t code, const char* path) = 0;
    virtual void OnTransferStarted(uint32_t code) = 0;
    virtual void OnDataReadable(uint32_t code) = 0;
    virtual void OnDataWritable(uint32_t code) = 0;
    virtual void OnDeleteReply(uint32_t code) = 0;
    virtual void OnTransferDone(uint32_t code) = 0;
    virtual void OnAbortDone(uint32_t code) = 0;
    virtual void OnStatusLines(const ReplyLines* lines, uint32_t code) = 0;
    // The lines of a one-item listing; the engine frees them after the call.
    virtual void OnFileInfoLines(std::vector<QualifiedString>* lines, uint32_t code) = 0;
    virtual void OnSiteReply(const ReplyLines* lines, uint32_t code) = 0;
    virtual void OnSystemType(int32_t systemType, uint32_t code) = 0;
    virtual void OnNoopReply(uint32_t code) = 0;
    virtual void OnSizeReply(uint32_t code, uint32_t sizeLow, uint32_t sizeHigh) = 0;
    virtual void OnRawReply(const ReplyLines* lines, uint32_t code) = 0;
    // address: the data address to hand to the other server, or null.
    virtual void OnServerToServerAddress(uint32_t code, const sockaddr_in* address) = 0;
    // A server-to-server transfer command went out after its restart reply (without a restart
    // offset it goes with the call that begins the transfer).
    virtual void OnTransferCommandSent() = 0;
    virtual void OnLogMessages(const MessageString* messages, int32_t count) = 0;

  protected:
    ~IFTPOwner() = default;
};
