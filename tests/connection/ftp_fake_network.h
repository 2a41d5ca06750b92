/*
 * Stands in for the network layer with objects in memory: sent bytes are appended to strings,
 * received bytes are taken from one, and no socket is opened. Connect and listen calls report that
 * they are pending, and the outcome comes when the test calls the matching Complete method. Those
 * methods, like Deliver and PeerClose, call the sink directly, so the engine reacts before they
 * return. The manager holds on to the connections it makes, which lets a test read their records
 * even after the engine has destroyed them.
 */
#pragma once
// A scripted network for FTP engine tests: connections that record what the engine sends and
// deliver what the test plays as the server, with every completion triggered by the test.

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <string>
#include <vector>

#include "YUtils/YUnknown.h"
#include "src/connection/net/NetworkConnection.h"
#include "src/connection/net/NetworkConnectionManager.h"

// The port is given in host order and stored in network order. The address must be valid dotted
// IPv4 text, as the result of inet_pton is not looked at.
inline sockaddr_in FakeAddress(const char* dotted, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, dotted, &address.sin_addr);
    address.sin_port = htons(port);
    return address;
}

inline std::string DottedOf(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

class FakeConnection final : public NetworkConnection {
  public:
    explicit FakeConnection(INetworkConnectionSink* owner) : NetworkConnection(owner) {}
    uint32_t ListenAddress() const { return listenAddress_; }

    int32_t AddRef() override { return ++references_; }
    int32_t Release() override {
        // The count is copied because the member no longer exists once the object has deleted
        // itself. It is a plain integer, so all references must be handled on one thread.
        const int32_t left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    bool IsConnected() override { return connected; }
    ConnectionIdentity GetIdentity() override { return this; }
    uint32_t GetLastError() override { return lastError; }
    uint32_t GetLocalAddress(sockaddr* address, socklen_t* length) override {
        return Copy(local, address, length);
    }
    uint32_t GetPeerAddress(sockaddr* address, socklen_t* length) override {
        // Clearing hasPeer lets a test play a connection whose peer address cannot be had.
        return hasPeer ? Copy(peer, address, length) : 0xE1040038;
    }
    bool Create() override { return true; }
    bool ConnectByName(std::string_view host, uint16_t port) override {
        connectHost = host;
        connectPort = port;
        // False together with this error means that the connect is under way; the test ends it
        // with CompleteConnect. The other connect call and Listen answer the same way.
        lastError = 10035;
        return false;
    }
    bool ConnectByAddress(const sockaddr* address, socklen_t length) override {
        // Copies a whole sockaddr_in whatever length says, so the caller must pass at least that
        // many bytes.
        std::memcpy(&connectAddress, address, sizeof connectAddress);
        connectedByAddress = true;
        lastError = 10035;
        return false;
    }
    bool Listen(int backlog, std::string_view host, uint16_t port) override {
        // Host, port and backlog are not kept; a test sees only that a listen was asked for.
        listening = true;
        lastError = 10035;
        return false;
    }
    uint32_t Close() override {
        // The sent and incoming strings are left alone, so they can still be read after the close.
        // A second call changes nothing more.
        closed = true;
        connected = false;
        owner_ = nullptr;  // no event after a close
        return 0;
    }
    int32_t Send(const void* data, int32_t length, bool urgent, uint32_t* error) override {
        // With sendError set, nothing is recorded and -1 is returned. Otherwise the whole length
        // is taken at once; there are no partial sends.
        if (sendError != 0) {
            *error = sendError;
            return -1;
        }
        (urgent ? urgentSent : sent)
            .append(static_cast<const char*>(data), static_cast<size_t>(length));
        // allSent is not cut by TakeLines, so it keeps the full history of ordinary data. Urgent
        // bytes go only to urgentSent.
        if (!urgent) {
            allSent.append(static_cast<const char*>(data), static_cast<size_t>(length));
        }
        *error = 0;
        return length;
    }
    uint32_t Receive(void* buffer, uint32_t* length) override {
        // Hands over the smaller of the buffer and what is waiting: 10 bytes read with a buffer of
        // 4 come as 4, 4, 2 and then 0. Reading nothing is still a success, with length 0.
        const size_t take = std::min<size_t>(*length, incoming.size());
        std::memcpy(buffer, incoming.data(), take);
        incoming.erase(0, take);
        *length = static_cast<uint32_t>(take);
        return 0;
    }
    bool Shutdown(int how) override { return true; }
    bool SetBufferSize(int which, int* size) override {
        // A size set for another value of which is accepted but not stored, and GetBufferSize
        // returns this one field for either.
        if (which == 0) {
            bufferSize = *size;
        }
        return true;
    }
    bool GetBufferSize(int which, int* size) override {
        *size = bufferSize;
        return true;
    }
    bool SetNoDelay(bool on) override { return true; }

    // ---- The test's side ----
    void CompleteConnect(uint32_t error) {
        // Set before the callback, so a sink that asks IsConnected from inside it gets the new
        // state.
        connected = error == 0;
        if (owner_ != nullptr) {
            owner_->OnConnected(this, error);
        }
        // Checked again because the sink may have closed the connection inside OnConnected, which
        // clears owner_. After a failed connect no ready event follows.
        if (error == 0 && owner_ != nullptr) {
            owner_->OnReadyToSend(this, 0);
        }
    }
    void CompleteListen(uint32_t error) {
        if (owner_ != nullptr) {
            owner_->OnListening(this, error);
        }
    }
    void Deliver(const std::string& bytes) {
        // Added before the signal, so a Receive made inside the callback finds the bytes. There is
        // one signal for each call, and bytes not read then stay for later.
        incoming += bytes;
        if (owner_ != nullptr) {
            owner_->OnDataReceived(this, 0);
        }
    }
    void PeerClose(uint32_t error = 0) {
        // Unlike Close this keeps the sink and the unread bytes, so the engine can still drain
        // what arrived before the peer went away.
        connected = false;
        if (owner_ != nullptr) {
            owner_->OnClosed(this, error);
        }
    }
    // Command lines sent so far (without CR LF), and forgets them.
    std::vector<std::string> TakeLines() {
        std::vector<std::string> lines;
        size_t start = 0;
        // Takes only finished lines. With "USER a\r\nPA" in sent it returns "USER a" and erases 8
        // bytes, leaving "PA" to be joined by the rest of the command.
        for (size_t end; (end = sent.find("\r\n", start)) != std::string::npos; start = end + 2) {
            lines.push_back(sent.substr(start, end - start));
        }
        sent.erase(0, start);
        return lines;
    }

    sockaddr_in local = FakeAddress("127.0.0.1", 40000);
    sockaddr_in peer = FakeAddress("127.0.0.1", 21);
    bool hasPeer = true;
    std::string connectHost;
    uint16_t connectPort = 0;
    sockaddr_in connectAddress{};
    bool connectedByAddress = false;
    bool listening = false;
    bool connected = false;
    bool closed = false;
    uint32_t lastError = 0;
    uint32_t sendError = 0;
    int bufferSize = 4096;
    std::string sent;
    std::string allSent;
    std::string urgentSent;
    std::string incoming;

  private:
    static uint32_t Copy(const sockaddr_in& from, sockaddr* address, socklen_t* length) {
        // A buffer that is too small is refused and left untouched, not filled in part. On success
        // length becomes the size written.
        if (*length < sizeof from) {
            return 10014;
        }
        std::memcpy(address, &from, sizeof from);
        *length = sizeof from;
        return 0;
    }

    // Starts at one for the creator's reference, which DestroyConnection gives back for a
    // connection the manager made.
    int32_t references_ = 1;
};

class FakeManager final : public NetworkConnectionManager {
  public:
    FakeManager() : NetworkConnectionManager(nullptr) {}
    int32_t AddRef() override { return ++references_; }
    int32_t Release() override {
        const int32_t left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    bool CanListen() override { return canListen; }
    bool Poll() override { return false; }
    bool SetFirewallUI(IFirewallUI*) override { return true; }
    void SetLogSink(ILogSink*) override {}
    NetworkConnection* CreateConnection(INetworkConnectionSink* owner) override {
        auto* connection = new FakeConnection(owner);
        made.emplace_back(connection);  // kept for the test's inspection
        return connection;
    }
    void DestroyConnection(NetworkConnection* connection) override {
        ++destroyed;
        // Closed before the release, because the object can live on in made and must not call a
        // sink that may be gone.
        connection->Close();
        connection->Release();
    }
    // A connection made for an accept, as the listening socket hands it over.
    FakeConnection* MakeAccepted(INetworkConnectionSink* owner, const char* peerAddress) {
        auto* connection = new FakeConnection(owner);
        // Comes already connected, so no CompleteConnect is needed and no event is raised here.
        // Being the newest in made, it is also what Last returns.
        connection->peer = FakeAddress(peerAddress, 20);
        connection->connected = true;
        made.emplace_back(connection);
        return connection;
    }
    FakeConnection* Last() { return made.empty() ? nullptr : made.back().Get(); }

    bool canListen = true;
    int destroyed = 0;
    std::vector<YRef<FakeConnection>> made;

  private:
    int32_t references_ = 1;
};
