#pragma once
// How a connection reports the outcome of its operations to the object that drives it. Every
// callback receives first the cookie that the driver gave with SetSink, so an operation that
// drives two connections knows which end reports. Pointers handed over are valid only during the
// call. The receiver may destroy the connection inside any callback.

#include <netinet/in.h>

#include <cstdint>

#include "src/connection/net/FTPMessages.h"

class FileAttributes;

class IConnectionSink {
  public:
    // Connect and login progress, 0 when ready, or the failure.
    virtual void OnConnectStatus(uint32_t cookie, uint32_t code) = 0;
    // The control connection closed (KMQ_E_TIMED_OUT after a transfer stall).
    virtual void OnDisconnect(uint32_t cookie, uint32_t code) = 0;
    virtual void OnOpenDirectory(uint32_t cookie, uint32_t code) = 0;
    // Listing lines are buffered: call ReadDirectory until it answers 10035 or KMQ_E_NO_MORE_ITEMS.
    virtual void OnReadDirectory(uint32_t cookie, uint32_t code) = 0;
    virtual void OnCloseDirectory(uint32_t cookie, uint32_t code) = 0;
    virtual void OnCreateDirectory(uint32_t cookie, uint32_t code) = 0;
    virtual void OnChangeDirectory(uint32_t cookie, uint32_t code) = 0;
    // path: the directory on success (or with KMQ_E_CURRENT_DIRECTORY during the login), else null.
    virtual void OnGetCurrentDirectory(uint32_t cookie, uint32_t code, const char* path) = 0;
    virtual void OnRemoveDirectory(uint32_t cookie, uint32_t code) = 0;
    virtual void OnOpenFile(uint32_t cookie, uint32_t code) = 0;
    // File data can be read; KMQ_E_DATA_CLOSED when the data connection closed.
    virtual void OnRead(uint32_t cookie, uint32_t code) = 0;
    // More file data can be written; KMQ_E_DATA_CLOSED when the data connection closed.
    virtual void OnWrite(uint32_t cookie, uint32_t code) = 0;
    // Final reply in and data connection closed: 0, the server's refusal, or the data
    // connection's own (socket) error when it broke, whatever the server's reply said.
    virtual void OnCloseFile(uint32_t cookie, uint32_t code) = 0;
    virtual void OnDeleteFile(uint32_t cookie, uint32_t code) = 0;
    virtual void OnRename(uint32_t cookie, uint32_t code) = 0;
    virtual void OnGetAttributes(uint32_t cookie, uint32_t code, FileAttributes* attributes) = 0;
    virtual void OnGetSize(uint32_t cookie, uint32_t code, uint32_t sizeLow, uint32_t sizeHigh) = 0;
    // SITE answered (chmod with a mode text, or the file-creation mask).
    virtual void OnSetPermissions(uint32_t cookie, uint32_t code) = 0;
    virtual void OnAbort(uint32_t cookie, uint32_t code) = 0;
    virtual void OnNoop(uint32_t cookie, uint32_t code) = 0;
    virtual void OnRawReply(uint32_t cookie, uint32_t code, const ReplyLines* lines) = 0;
    // The close that StopRetry(true) asked for is done.
    virtual void OnForcedClose(uint32_t cookie) = 0;
    virtual void OnSetPermissionsOctal(uint32_t cookie, uint32_t code, const ReplyLines* lines) = 0;
    // Protocol log lines.
    virtual void OnLog(uint32_t cookie, const MessageString* messages, int32_t count) = 0;
    // A server-to-server data-connection request answered: the PASV address, or null.
    virtual void OnDataConnectionAddress(uint32_t cookie, uint32_t code,
                                         const sockaddr_in* address) = 0;

  protected:
    ~IConnectionSink() = default;
};
