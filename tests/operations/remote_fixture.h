/*
 * Runs remote file operations against an in-memory map of paths that plays the server. A supported
 * command changes the map as soon as it is called and queues its answer; Pump delivers the queue,
 * and an answer can make the operation send its next command, which queues more. The fixture joins
 * server, session, operation and a recording sink. A test fills the map, starts an operation,
 * pumps, and then reads the commands sent, the map and the recorded result.
 */
#pragma once
// A bench for the remote file operations: a fake connection over a small Unix file system with
// files, folders and symbolic links. It records every command with its argument and answers
// through the sink only when the test pumps, as a real connection answers later. The working
// folder after CWD is the physical one (the link resolved), as vsftpd keeps it, so CDUP after
// entering a link goes to the link target's parent.

#include <stdlib.h>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ErrorNumbers.h"
#include "platform/FakeClock.h"
#include "platform/Registry.h"
#include "src/connection/interface/Connection.h"
#include "src/connection/remote/files/FileAttributes.h"
#include "src/connection/session/Session.h"
#include "src/operations/remote/FileOperation.h"
#include "src/store/GlobalConfiguration.h"
#include "tests/common/FakeConnectionBase.h"
#include "tests/common/PrivateHives.h"
#include "tools/common/StandInApp.h"

namespace remotetest {

// The general refusal of this server: also the answer to MKD for a path that exists and to RMD for
// a folder that still has entries.
constexpr uint32_t kNoSuchFile = 0xE0000550;

class FakeServer final : public FakeConnectionBase {
  public:
    // A link's target is resolved from the root, so a relative one would not be taken from the
    // link's own folder.
    struct Node {
        char kind = 'f';                                   // 'f' file, 'd' folder, 'l' link
        std::string target;                                // a link's absolute target
        uint64_t size = 0;                                 // as listed
        uint64_t time = 0;                                 // as listed (a FILETIME)
        TimePrecision precision = TimePrecision::kSecond;  // what the listing line showed
    };

    // A test that copied the shared pointer beforehand can still read the flag after the server is
    // destroyed.
    ~FakeServer() override { *alive = false; }

    // ---- the file system ----
    void File(const std::string& path, uint64_t size = 0, uint64_t time = 0,
              TimePrecision precision = TimePrecision::kSecond) {
        // Replaces whatever was at the path and does not create the folders above it. Listings go
        // by the text of the paths, but CWD wants a folder node, so a folder to be entered needs
        // its own Folder call.
        nodes[path] = Node{'f', {}, size, time, precision};
    }
    void Folder(const std::string& path, uint64_t time = 0) {
        nodes[path] = Node{'d', {}, 0, time};
    }
    void Link(const std::string& path, const std::string& target) {
        nodes[path] = Node{'l', target};
    }
    bool Exists(const std::string& path) const { return nodes.count(path) != 0; }

    // ---- Connection ----
    bool IsConnected() override { return connected; }
    bool IsDisconnected() override { return !connected; }
    void GetLastReplyText(std::string& text) override { text = lastReply; }
    uint32_t Reconnect() override {
        Record("LOGIN");
        // The result is returned at once instead of being queued. The working folder stays where
        // it was.
        connected = reconnectResult == 0;
        return reconnectResult;
    }
    uint32_t Rename(std::string_view from, std::string_view to) override {
        Record("RNFR " + S(from) + " RNTO " + S(to));
        // The folders on the way are resolved but not the last part, so renaming a link moves the
        // link and leaves its target alone.
        const std::string source = Resolve(Join(cwd, S(from)), false);
        const std::string target = Join(cwd, S(to));
        uint32_t code = kNoSuchFile;
        if (Exists(source) && !Exists(target)) {
            nodes[target] = nodes[source];
            nodes.erase(source);
            code = 0;
        }
        // Only the answer waits; the map has already changed. Sink and cookie are read when the
        // answer runs, not when the command is sent.
        return Later([this, code] { Sink()->OnRename(GetCookie(), code); });
    }
    uint32_t CreateDirectory(std::string_view path) override {
        Record("MKD " + S(path));
        const std::string made = Join(cwd, S(path));
        const uint32_t code = Exists(made) ? kNoSuchFile : 0;
        if (code == 0) {
            Folder(made);
        }
        return Later([this, code] { Sink()->OnCreateDirectory(GetCookie(), code); });
    }
    // Lists the working folder whatever `path` says; the path shows up just in the recorded
    // command. The entries are gathered now, so changes to the map before the answers are pumped
    // do not appear in them.
    uint32_t OpenDirectory(uint32_t flags, std::string_view path) override {
        Record(std::string("LIST") + ((flags & kListOptionFollow) != 0 ? " -L" : "") +
               (path.empty() ? "" : " " + S(path)));
        listing.clear();
        for (const auto& [name, node] : Children(cwd)) {
            if (hidesDotNames && (flags & kListOptionAll) == 0 && name.starts_with('.')) {
                continue;
            }
            FileAttributes entry;
            entry.SetName(name);
            // A copy, so that the kind can be changed for display while the stored node stays a
            // link. With following on, a link to a folder is listed as a folder, and one whose
            // target is missing as a file. Size and time remain those of the link's own node.
            Node shown = node;
            if (node.kind == 'l' && ((flags & kListOptionFollow) != 0 || linksAsFolders)) {
                const auto it = nodes.find(Resolve(node.target, true));
                shown.kind = it != nodes.end() ? it->second.kind : 'f';
            }
            entry.attributes = unknownKinds        ? 0
                               : shown.kind == 'd' ? kAttributeDirectory
                               : shown.kind == 'l' ? kAttributeLink
                                                   : kAttributeFile;
            entry.size = node.size;
            entry.lastWriteTime = node.time;
            entry.lastWritePrecision = node.precision;
            listing.push_back(entry);
        }
        // These names need no node behind them and skip the hiding of dot names above.
        for (const std::string& odd : extraNames) {
            FileAttributes entry;
            entry.SetName(odd);
            entry.attributes = kAttributeFile;
            listing.push_back(entry);
        }
        // One LIST queues two answers. The opening succeeds in each case; a fault arrives with the
        // closing, when the entries are already there.
        Later([this] { Sink()->OnOpenDirectory(GetCookie(), 0); });
        // Looked up by the physical folder: after entering a link, the fault has to be set under
        // the link's target.
        const auto fault = listingFaults.find(cwd);
        const uint32_t closed = fault != listingFaults.end() ? fault->second : 0;
        return Later([this, closed] { Sink()->OnCloseDirectory(GetCookie(), closed); });
    }
    uint32_t RemoveDirectory(std::string_view path) override {
        Record("RMD " + S(path));
        // The last part is not followed, so RMD on a link finds the kind 'l' and is refused, even
        // when the link leads to a folder.
        const std::string gone = Resolve(Join(cwd, S(path)), false);
        const auto it = nodes.find(gone);
        const uint32_t code =
            it != nodes.end() && it->second.kind == 'd' && Children(gone).empty() ? 0 : kNoSuchFile;
        if (code == 0) {
            nodes.erase(gone);
        }
        return Later([this, code] { Sink()->OnRemoveDirectory(GetCookie(), code); });
    }
    uint32_t ChangeDirectory(std::string_view path) override {
        Record("CWD " + S(path));
        // Follows the last part too: with /pub/l linking to /data/x, "CWD l" makes the working
        // folder /data/x, and a CDUP after it leads to /data, not to /pub.
        const std::string to = Resolve(Join(cwd, S(path)), true);
        const auto it = nodes.find(to);
        // The root is accepted by name because it normally has no node in the map. On a refusal
        // the working folder stays as it was.
        const bool ok = to == "/" || (it != nodes.end() && it->second.kind == 'd');
        if (ok) {
            cwd = to;
            ReplyNamingFolder();
        } else {
            lastReply = "550 Failed to change directory.";
        }
        return Later([this, ok] { Sink()->OnChangeDirectory(GetCookie(), ok ? 0 : kNoSuchFile); });
    }
    uint32_t ChangeToParentDirectory() override {
        Record("CDUP");
        // At the root the parent is the root again, so CDUP succeeds there too.
        cwd = Parent(cwd);
        ReplyNamingFolder();
        return Later([this] { Sink()->OnChangeDirectory(GetCookie(), 0); });
    }
    uint32_t GetCurrentDirectory() override {
        Record("PWD");
        // Both values are fixed when PWD is sent, so a CWD sent before the pump does not change
        // this answer. The text passed to the sink belongs to the queued answer and lasts only for
        // the duration of the call.
        const std::string where = cwd;
        const bool refuse = refusePwd;
        return Later([this, where, refuse] {
            Sink()->OnGetCurrentDirectory(GetCookie(), refuse ? 0xE0000500 : 0,
                                          refuse ? nullptr : where.c_str());
        });
    }
    // File transfer is not played here: these calls return at once, record nothing and queue
    // nothing.
    uint32_t OpenFile(std::string_view, uint32_t, uint32_t, uint32_t) override { return 1; }
    uint32_t Read(const char*&, uint32_t&) override { return 1; }
    uint32_t Write(const void*, uint32_t, uint32_t&) override { return 1; }
    uint32_t DeleteFile(std::string_view path) override {
        Record("DELE " + S(path));
        // Leaves before the map is touched, so the file still exists after the loss. The reply
        // text is emptied because the server said nothing.
        if (loseAtDele) {
            connected = false;
            lastReply.clear();
            return Later([this] { Sink()->OnDeleteFile(GetCookie(), KMQ_E_NOT_CONNECTED); });
        }
        // The last part is not followed: DELE on a link removes the link, even one to a folder,
        // and leaves the target. Real folders are refused.
        const std::string gone = Resolve(Join(cwd, S(path)), false);
        const auto it = nodes.find(gone);
        const uint32_t code = it != nodes.end() && it->second.kind != 'd' ? 0 : kNoSuchFile;
        if (code == 0) {
            nodes.erase(gone);
        }
        return Later([this, code] { Sink()->OnDeleteFile(GetCookie(), code); });
    }
    uint32_t CloseFile() override { return 0; }
    uint32_t GetAttributes(std::string_view path, const FileAttributes*, uint32_t) override {
        Record("ATTR " + S(path));
        // Here the last part is followed, so the answer describes what a link leads to: for /pub/l
        // linking to /data/x the name is "x".
        const std::string at = Resolve(Join(cwd, S(path)), true);
        const auto it = nodes.find(at);
        const bool found = it != nodes.end();
        // The one-item listing of what is there, under its own name.
        FileAttributes listed;
        listed.SetName(at.substr(at.rfind('/') + 1));
        if (found) {
            listed.attributes = it->second.kind == 'd' ? kAttributeDirectory : kAttributeFile;
            listed.size = it->second.size;
            listed.lastWriteTime = it->second.time;
            listed.lastWritePrecision = it->second.precision;
        }
        return Later([this, found, listed] {
            // The sink takes a pointer it may write through, while the captured value is const
            // inside the lambda. The copy lives just as long as the call, so a receiver has to
            // take what it needs before returning.
            FileAttributes copy = listed;
            Sink()->OnGetAttributes(GetCookie(), found ? 0 : kNoSuchFile, found ? &copy : nullptr);
        });
    }
    uint32_t Noop() override { return 1; }
    uint32_t SetPermissionsOctal(std::string_view path, uint32_t mode) override {
        // The mode is written in octal, so 420 becomes "644". A 32-bit value has at most 11 octal
        // digits, which fits. The answer is success even for a path that is not in the map.
        char text[16];
        std::snprintf(text, sizeof text, "%o", mode);
        Record("SITE CHMOD " + std::string(text) + " " + S(path));
        return Later([this] { Sink()->OnSetPermissionsOctal(GetCookie(), 0, nullptr); });
    }
    uint32_t SetPermissions(std::string_view path, uint32_t, const char* mode) override {
        Record("SITE CHMOD " + std::string(mode) + " " + S(path));
        return Later([this] { Sink()->OnSetPermissions(GetCookie(), 0); });
    }
    uint32_t Abort(int32_t) override { return 1; }
    uint32_t GetTransferBlockSize() override { return 8; }
    // A file's size as SIZE tells it: `sizeAnswers` where it says something else than the
    // listing (a negative answer is a refusal), else the listed size.
    uint32_t GetSize(std::string_view path, uint32_t, uint32_t flags) override {
        Record(std::string("SIZE ") + ((flags & kFileASCII) != 0 ? "(A) " : "(I) ") + S(path));
        const std::string at = Resolve(Join(cwd, S(path)), true);
        const auto it = nodes.find(at);
        // Folders and missing paths get -1, which turns into a refusal below.
        int64_t size = it != nodes.end() && it->second.kind == 'f'
                           ? static_cast<int64_t>(it->second.size)
                           : -1;
        // Looked up by the resolved path, so for a link the answer has to be set under its target.
        // It also overrides the refusal of a missing path.
        if (const auto answer = sizeAnswers.find(at); answer != sizeAnswers.end()) {
            size = answer->second;
        }
        return Later([this, size] {
            // The size travels as two 32-bit halves, low first: 5368709120 bytes arrive as
            // 1073741824 and 1. A refused size of -1 sends both halves with all bits set, so they
            // mean nothing beside the error code.
            const auto bytes = static_cast<uint64_t>(size);
            Sink()->OnGetSize(GetCookie(), size >= 0 ? 0 : kNoSuchFile,
                              static_cast<uint32_t>(bytes), static_cast<uint32_t>(bytes >> 32));
        });
    }

    // Delivers the answers in order, each possibly sending more; false when it does not settle.
    bool Pump(size_t limit = 10000) {
        // The limit ends a conversation in which answers keep causing commands. The empty check
        // comes before each delivery, so the limit has to be greater than the number of answers:
        // one answer with a limit of 1 is delivered but still gives false.
        for (size_t n = 0; n < limit; ++n) {
            if (answers.empty()) {
                return true;
            }
            // Taken off the queue before it runs, because running it may append further answers to
            // the same queue.
            auto next = std::move(answers.front());
            answers.pop_front();
            next();
        }
        return false;
    }

    // Keyed by absolute path without a slash at the end. The map's order makes listings come out
    // sorted by byte, capitals before small letters.
    std::map<std::string, Node> nodes;
    std::string cwd = "/";
    bool refusePwd = false;
    bool unknownKinds = false;    // listings without a kind for their entries
    bool linksAsFolders = false;  // listings show a link to a folder as the folder
    bool hidesDotNames = false;   // as vsftpd: names starting with '.' only with "a"
    bool namesFolders = false;    // CWD and CDUP replies name the folder reached
    std::string lastReply;
    bool connected = true;
    bool loseAtDele = false;  // the connection is lost at the first DELE, which has no reply
    std::vector<std::string> extraNames;  // odd names every listing adds
    std::map<std::string, int64_t> sizeAnswers;
    std::map<std::string, uint32_t> listingFaults;  // folder: the code its listing ends with
    uint32_t reconnectResult = 0;                   // what a login on a closed connection gives
    std::vector<std::string> commands;
    std::deque<std::function<void()>> answers;
    // False once the server is gone (its owner may destroy it).
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  private:
    IConnectionSink* Sink() { return GetSink(); }
    // Has to run after cwd is set, since the reply quotes it.
    void ReplyNamingFolder() {
        lastReply = namesFolders ? "250 \"" + cwd + "\" is the current directory." : "250 Ok.";
    }
    void Record(const std::string& command) { commands.push_back(command); }
    // The return value says just that an answer will follow; a refused command returns the same,
    // and its code comes with the answer.
    uint32_t Later(std::function<void()> answer) {
        answers.push_back(std::move(answer));
        return platform::kWouldBlock;
    }
    // "/pub/a" gives "/pub"; "/pub" and a path without a slash give "/".
    static std::string Parent(const std::string& path) {
        const size_t slash = path.rfind('/');
        return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    }
    // Works on the text alone: an absolute path ignores the base, empty parts and "." drop out,
    // and ".." removes the part before it but stops at the root. "/pub" with "../a//b/." becomes
    // "/a/b". Since links are not looked at, ".." after a link's name removes the link, not a part
    // of its target.
    static std::string Join(const std::string& base, const std::string& path) {
        std::vector<std::string> parts;
        const std::string whole = !path.empty() && path[0] == '/' ? path : base + "/" + path;
        size_t at = 0;
        // Equality is allowed for a path ending in a slash: the last round then sees an empty
        // part, finds no further slash and leaves.
        while (at <= whole.size()) {
            const size_t slash = whole.find('/', at);
            const std::string part =
                whole.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
            if (part == "..") {
                if (!parts.empty()) {
                    parts.pop_back();
                }
            } else if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            if (slash == std::string::npos) {
                break;
            }
            at = slash + 1;
        }
        std::string out;
        for (const std::string& part : parts) {
            out += "/" + part;
        }
        return out.empty() ? "/" : out;
    }
    // Follows the links of the folders on the way (and of the last part with `followLast`).
    std::string Resolve(const std::string& path, bool followLast, int depth = 0) const {
        // The depth ends links that lead to each other, such as /a to /b and /b to /a; the path
        // reached by then is returned as it is. Each folder level uses up depth as well as each
        // link.
        if (depth > 16 || path == "/") {
            return path;
        }
        // The parent is resolved first, links included, and the last name is put onto the result.
        // With /pub/l linking to /data, "/pub/l/x" has the parent "/data" and becomes "/data/x",
        // whatever `followLast` says.
        const std::string parent = Resolve(Parent(path), true, depth + 1);
        const std::string here = Join(parent, path.substr(path.rfind('/') + 1));
        const auto it = nodes.find(here);
        if (followLast && it != nodes.end() && it->second.kind == 'l') {
            return Resolve(it->second.target, true, depth + 1);
        }
        return here;
    }
    std::map<std::string, Node> Children(const std::string& folder) const {
        std::map<std::string, Node> out;
        const std::string prefix = folder == "/" ? "/" : folder + "/";
        for (const auto& [path, node] : nodes) {
            // Keeps direct entries only. For "/pub" the prefix is "/pub/": "/pub/a" passes,
            // "/pub/a/b" has a further slash, and "/public" does not match because the prefix ends
            // in a slash.
            if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
                path.find('/', prefix.size()) == std::string::npos) {
                out[path.substr(prefix.size())] = node;
            }
        }
        return out;
    }
};

// Takes both roles, so one object sees the operation's end and its log lines. The connection's own
// events are accepted and dropped, apart from the log.
class RecordingSink final : public IFileOperationSink, public IConnectionSink {
  public:
    void OnDeleteComplete(uint32_t result) override { Done("delete", result); }
    void OnRenameComplete(uint32_t result) override { Done("rename", result); }
    void OnSetPermissionsComplete(uint32_t result) override { Done("permissions", result); }
    void OnRefreshComplete(uint32_t result, const std::vector<FileAttributes*>&) override {
        Done("refresh", result);
    }
    void OnMakeDirectoryComplete(uint32_t result) override { Done("mkdir", result); }

    void OnConnectStatus(uint32_t, uint32_t) override {}
    void OnDisconnect(uint32_t, uint32_t) override {}
    void OnOpenDirectory(uint32_t, uint32_t) override {}
    void OnReadDirectory(uint32_t, uint32_t) override {}
    void OnCloseDirectory(uint32_t, uint32_t) override {}
    void OnCreateDirectory(uint32_t, uint32_t) override {}
    void OnChangeDirectory(uint32_t, uint32_t) override {}
    void OnGetCurrentDirectory(uint32_t, uint32_t, const char*) override {}
    void OnRemoveDirectory(uint32_t, uint32_t) override {}
    void OnOpenFile(uint32_t, uint32_t) override {}
    void OnRead(uint32_t, uint32_t) override {}
    void OnWrite(uint32_t, uint32_t) override {}
    void OnCloseFile(uint32_t, uint32_t) override {}
    void OnDeleteFile(uint32_t, uint32_t) override {}
    void OnRename(uint32_t, uint32_t) override {}
    void OnGetAttributes(uint32_t, uint32_t, FileAttributes*) override {}
    void OnGetSize(uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void OnSetPermissions(uint32_t, uint32_t) override {}
    void OnAbort(uint32_t, uint32_t) override {}
    void OnNoop(uint32_t, uint32_t) override {}
    void OnRawReply(uint32_t, uint32_t, const ReplyLines*) override {}
    void OnForcedClose(uint32_t) override {}
    void OnSetPermissionsOctal(uint32_t, uint32_t, const ReplyLines*) override {}
    // The text is copied with its given length, so it need not end in a zero, and it outlives the
    // call.
    void OnLog(uint32_t, const MessageString* messages, int32_t count) override {
        for (int32_t i = 0; i < count; ++i) {
            logs.emplace_back(messages[i].text, static_cast<size_t>(messages[i].length));
        }
    }
    void OnDataConnectionAddress(uint32_t, uint32_t, const sockaddr_in*) override {}

    // Counts the ends reported, so a test can tell one completion from none or from two; kind and
    // result hold just the latest.
    int completions = 0;
    std::string kind;
    uint32_t result = 0;
    std::vector<std::string> logs;

  private:
    void Done(const char* what, uint32_t code) {
        ++completions;
        kind = what;
        result = code;
    }
};

class RemoteOperationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        hives_.emplace("remoteop");
        dir_ = hives_->Dir();
        ASSERT_FALSE(dir_.empty());
        config_ = std::make_unique<GlobalConfiguration>(&app_);
        app_.configuration = config_.get();
        SessionConfiguration configuration(&app_, 1);
        int32_t type = 0;
        ASSERT_TRUE(configuration.SetFromURL("ftp://ftp.example.com/", &type));
        // The user's options follow links; a delete must not.
        configuration.listOptions = kListOptionAll | kListOptionLong | kListOptionFollow;
        session_ = std::make_unique<Session>(configuration, &app_, clock_);
        session_->SetOperatingSystemType(kSystemUnix);
        auto server = std::make_unique<FakeServer>();
        // The plain pointer is taken before ownership moves to connection_. It is good for as long
        // as connection_ holds this server; `alive` tells when that has ended.
        server_ = server.get();
        // The starting folder needs a node, or a later CWD back to it would be refused.
        server_->Folder("/pub");
        server_->cwd = "/pub";
        connection_ = std::move(server);
        operation_ = std::make_unique<FileOperation>(*session_, connection_);
        operation_->Attach(&sink_, &sink_, 1);
    }
    void TearDown() override {
        // Taken down in reverse order of creation: the operation was built on the session and the
        // connection, so it goes before them.
        operation_.reset();
        connection_.reset();
        session_.reset();
        config_.reset();
        hives_.reset();
    }

    // A caller's item as the manual operation builds it: the path split, the kind unknown (or,
    // with tree detection off, the whole path as the name).
    FileAttributes* Item(const std::string& path) {
        auto item = std::make_unique<FileAttributes>();
        // With detection off the path is not split, so the folder stays unset and the name alone
        // carries the whole path.
        if (session_->GetDisableDirectoryTreeDetection()) {
            item->SetName(path);
        } else {
            std::string folder;
            std::string name;
            session_->GetOperatingSystem().SplitPath(path, folder, name);
            item->SetPath(folder);
            item->SetName(name);
        }
        items_.push_back(std::move(item));
        return items_.back().get();
    }
    // Starts a delete of the paths and runs it to its end.
    uint32_t DeleteAll(const std::vector<std::string>& paths) {
        // The list holds plain pointers and lives until the pump has finished; the items
        // themselves belong to items_.
        std::vector<FileAttributes*> items;
        for (const std::string& path : paths) {
            items.push_back(Item(path));
        }
        // Tells how the start went. The outcome of the delete is in sink_ once the pump has run.
        const uint32_t started = operation_->Delete(items);
        EXPECT_TRUE(server_->Pump()) << "the delete does not settle";
        return started;
    }
    // Compares the complete line with its argument as it was sent: "DELE a.txt" does not match
    // "DELE /pub/a.txt".
    bool Sent(const std::string& command) const {
        for (const std::string& c : server_->commands) {
            if (c == command) {
                return true;
            }
        }
        return false;
    }
    bool SentStarting(const std::string& prefix) const {
        for (const std::string& c : server_->commands) {
            // A command shorter than the prefix compares as different, so no length check is
            // needed.
            if (c.compare(0, prefix.size(), prefix) == 0) {
                return true;
            }
        }
        return false;
    }

    std::optional<PrivateHives> hives_;
    std::filesystem::path dir_;
    platform::FakeClock clock_;
    StandInApp app_;
    std::unique_ptr<GlobalConfiguration> config_;
    std::unique_ptr<Session> session_;
    std::unique_ptr<Connection> connection_;
    FakeServer* server_ = nullptr;
    std::unique_ptr<FileOperation> operation_;
    RecordingSink sink_;
    // Keeps what Item returns until the fixture is destroyed. Growing the vector moves the owners,
    // not the items, so pointers handed out earlier stay valid.
    std::vector<std::unique_ptr<FileAttributes>> items_;
};

}  // namespace remotetest
