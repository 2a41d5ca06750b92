#pragma once
// The protocol-neutral connection that sessions create and that transfer, compare and file
// operations drive: one object per control connection to a server. Operations return at once:
// 10035 when their outcome follows through the IConnectionSink callback named beside them, any
// other result is final and no callback follows. Connect and Reconnect answer KMQ_E_CONNECTING
// while the connection is being made; OnConnectStatus then reports progress and the outcome.
//
// The connection's "Connection Sink" target runs two timers under ids of their own: the idle
// (transfer-stall) timer, which this class implements, and the retry timer of a protocol's
// connect and login.

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "src/connection/interface/ConnectionHelperWnd.h"
#include "src/connection/interface/ConnectionSink.h"

class FileAttributes;
class FileSystemObject;
class GlobalConfiguration;
class ISessionServices;
class NetworkConnectionManager;

// OpenDirectory and GetAttributes flags: LIST options.
inline constexpr uint32_t kListOptionAll = 0x1;         // a
inline constexpr uint32_t kListOptionDirectory = 0x10;  // d
inline constexpr uint32_t kListOptionLong = 0x200;      // l
inline constexpr uint32_t kListOptionFollow = 0x400;    // L
// GetAttributes flags asking for something FTP cannot do here.
inline constexpr uint32_t kAttributesUnsupported = 0x10000000;
// OpenFile, GetSize and RequestDataConnection flags.
inline constexpr uint32_t kFileUpload = 0x2;
inline constexpr uint32_t kFileASCII = 0x10;
inline constexpr uint32_t kFileServerToServer = 0x1000;

// SetOption options.
inline constexpr int32_t kOptionDataConnectionType = 0;
inline constexpr int32_t kOptionReceiveBufferSize = 1;
inline constexpr int32_t kOptionSendBufferSize = 2;

class Connection : public IConnectionHelperWndSink {
  public:
    static constexpr uint32_t kIdleTimer = 1;
    static constexpr uint32_t kRetryTimer = 2;
    // The stall limit when the global "Timeout" is missing or not above 0.
    static constexpr int32_t kDefaultTimeoutSeconds = 180;

    Connection() = default;
    virtual ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    virtual bool IsConnected() = 0;
    // Not connected, and no connect under way.
    virtual bool IsDisconnected() = 0;
    virtual bool PollManager() = 0;
    // The last reply's text, as reports quote it: the session's secrets in it are masked. Only a
    // reply to the last command sent; empty while that one has none.
    virtual void GetLastReplyText(std::string& text) = 0;
    // The reply that last refused the login, quoted the same way; the last reply where none is
    // kept.
    virtual void GetLoginRefusalText(std::string& text) { GetLastReplyText(text); }
    // Why this side stopped the login itself (a challenge it must not answer): true with the
    // reason; false when it was the server that refused.
    virtual bool GetOwnLoginRefusal(std::string& reason) { return false; }
    // Why this side closed the connection where its result code would mislead (a server that
    // flooded it with lines that are no final reply); empty otherwise.
    virtual void GetCloseReason(std::string& text) { text.clear(); }
    // Keeps the session and creates the "Connection Sink"; false for a null session or when the
    // target cannot be made.
    virtual bool AttachSession(ISessionServices* session);

    // 0 already connected, KMQ_E_CONNECTING pending (OnConnectStatus follows), or an error.
    virtual uint32_t Connect() = 0;
    // A close later reaches OnDisconnect.
    virtual uint32_t Disconnect(bool force) = 0;
    virtual uint32_t Reconnect() = 0;

    virtual uint32_t Rename(std::string_view from, std::string_view to) = 0;  // OnRename
    virtual uint32_t CreateDirectory(std::string_view path) = 0;              // OnCreateDirectory
    // OnOpenDirectory, OnReadDirectory as lines arrive, OnCloseDirectory.
    virtual uint32_t OpenDirectory(uint32_t flags, std::string_view path) = 0;
    // 0 entry filled; KMQ_E_LINE_SKIPPED the line is no entry; 10035 no more lines yet;
    // KMQ_E_NO_MORE_ITEMS the listing is finished; or a parse error.
    virtual uint32_t ReadDirectory(FileSystemObject& out) = 0;
    virtual uint32_t RemoveDirectory(std::string_view path) = 0;  // OnRemoveDirectory
    virtual uint32_t ChangeDirectory(std::string_view path) = 0;  // OnChangeDirectory
    virtual uint32_t ChangeToParentDirectory() = 0;               // OnChangeDirectory
    virtual uint32_t GetCurrentDirectory() = 0;                   // OnGetCurrentDirectory
    // Frees the buffered listing.
    virtual uint32_t CloseDirectory() = 0;
    // Lines of the listing read since OpenDirectory that no parser could read, though they were
    // no blank line or block count: an entry may stand in one unseen.
    virtual uint32_t UnreadListingLines() const { return 0; }
    // The last OpenFile's transfer command went to the server, answered or not: a STOR whose
    // answer a lost connection took may still have made or truncated its file.
    virtual bool TransferCommandSent() const { return false; }
    // OnOpenFile, then OnRead or OnWrite repeatedly, then OnCloseFile. With kFileServerToServer
    // the transfer command goes at once without an offset; with one it follows the restart
    // reply, and OnOpenFile (KMQ_E_TRANSFER_COMMAND_SENT) tells that it went, before the start
    // reply.
    virtual uint32_t OpenFile(std::string_view path, uint32_t flags, uint32_t offsetLow,
                              uint32_t offsetHigh) = 0;
    // data stays valid until the next call.
    virtual uint32_t Read(const char*& data, uint32_t& length) = 0;
    virtual uint32_t Write(const void* data, uint32_t length, uint32_t& written) = 0;
    virtual uint32_t DeleteFile(std::string_view path) = 0;  // OnDeleteFile
    // Ends the file transfer's data connection.
    virtual uint32_t CloseFile() = 0;
    // OnGetAttributes.
    virtual uint32_t GetAttributes(std::string_view path, const FileAttributes* unused,
                                   uint32_t flags) = 0;
    virtual uint32_t Noop() = 0;  // OnNoop
    // OnSetPermissionsOctal.
    virtual uint32_t SetPermissionsOctal(std::string_view path, uint32_t mode) = 0;
    // OnSetPermissions; a null mode is refused.
    virtual uint32_t SetPermissions(std::string_view path, uint32_t unused, const char* mode) = 0;
    // OnRawReply; KMQ_E_FAILED here.
    virtual uint32_t SendRawCommand(std::string_view text);
    virtual uint32_t Abort(int32_t seconds) = 0;  // OnAbort
    // Stops the retry and idle timers; with notify also closes (OnForcedClose follows, 10035).
    virtual uint32_t StopRetry(bool notify) = 0;
    // OnDataConnectionAddress; KMQ_E_FAILED here.
    virtual uint32_t RequestDataConnection(uint32_t flags, const sockaddr_in* peer,
                                           socklen_t length);
    // 0 here.
    virtual uint32_t SetOption(int32_t option, int32_t value);
    // The address and port that the control connection reaches, while it stands and nothing
    // (a firewall, a proxy) stands between; false otherwise, and here.
    virtual bool GetServerAddress(sockaddr_in& address);
    // Every later callback goes to this sink with this cookie; a null sink gets nothing.
    void SetSink(IConnectionSink* sink, uint32_t cookie);
    IConnectionSink* GetSink() const { return sink_; }
    uint32_t GetCookie() const { return cookie_; }

    virtual uint32_t GetExtendedState() = 0;
    virtual void GetExtendedText(std::string& text) = 0;
    virtual uint32_t GetExtendedFlags() = 0;
    // Bytes per read or write chunk.
    virtual uint32_t GetTransferBlockSize() = 0;
    virtual uint32_t GetSize(std::string_view path, uint32_t unused,
                             uint32_t flags) = 0;  // OnGetSize

    // The last activity becomes now and the idle timer runs for "Timeout" seconds; the idle
    // timer id (0 without a "Connection Sink").
    virtual uint32_t StartIdleTimer();
    virtual void StopIdleTimer();
    // False when more than "Timeout" passed since the last activity; otherwise the idle timer
    // runs again for the whole seconds that remain, never less than one.
    virtual bool RestartIdleTimer();

    ISessionServices* GetSession() const { return session_; }

  protected:
    // The session's protocol object, or null.
    NetworkConnectionManager* GetConnectionManager() const;
    // The application's global configuration, or null without an application.
    static GlobalConfiguration* GetGlobalConfiguration();
    // The global "Timeout" in seconds.
    static int32_t GetTimeoutSeconds();
    // The loop clock's milliseconds.
    int64_t NowMs() const;
    void NoteActivity() { lastActivityMs_ = NowMs(); }

    IConnectionSink* sink_ = nullptr;
    uint32_t cookie_ = 0xFFFFFFFF;
    ISessionServices* session_ = nullptr;
    int32_t retryCount_ = 0;
    int64_t lastActivityMs_ = 0;
    std::unique_ptr<ConnectionHelperWnd> helper_;
};
