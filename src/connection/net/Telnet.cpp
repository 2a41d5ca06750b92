/*
 * Offers one manager-made connection as a line channel and sits between it and the owner.
 * Initialize must succeed before Connect or ConnectAddress can work; SendLine and SendUrgentLine
 * then push their bytes through SendAll, while Receive takes no Telnet commands out of what
 * arrives. Connection events come in here and go straight on to owner_. The shared state is
 * connection_, null before Initialize and after Close, when sending and receiving fail with
 * KMQ_E_FAILED.
 */
#include "src/connection/net/Telnet.h"

#include <algorithm>
#include <limits>
#include <string>

#include "platform/ErrorNumbers.h"
#include "src/util/ResultCodes.h"

namespace {

bool HoldsLineEnd(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

Telnet::Telnet(INetworkConnectionSink* owner, NetworkConnectionManager* manager)
    : owner_(owner), manager_(manager) {}

Telnet::~Telnet() {
    Close();
}

bool Telnet::Initialize() {
    if (owner_ == nullptr || manager_ == nullptr) {
        return false;
    }
    connection_ = manager_->CreateConnection(this);
    if (connection_ == nullptr) {
        return false;
    }
    // When Create fails, connection_ stays set, so Close or the destructor still hands the object
    // back to the manager.
    if (!connection_->Create()) {
        return false;
    }
    connection_->SetNoDelay(true);  // a failure only costs latency
    return true;
}

bool Telnet::IsConnected() {
    return connection_ != nullptr && connection_->IsConnected();
}

bool Telnet::Connect(std::string_view host, uint16_t port) {
    return connection_ != nullptr && connection_->ConnectByName(host, port);
}

bool Telnet::ConnectAddress(const sockaddr* address, socklen_t length) {
    return connection_ != nullptr && connection_->ConnectByAddress(address, length);
}

bool Telnet::Close() {
    if (connection_ == nullptr) {
        return false;
    }
    // Cleared before the destroy call, so a call back into this object meanwhile finds no
    // connection, and a second Close returns false instead of destroying twice.
    NetworkConnection* connection = connection_;
    connection_ = nullptr;
    manager_->DestroyConnection(connection);
    return true;
}

// Callers check connection_ first. An error can come after some bytes have gone out, and how many
// is not reported.
uint32_t Telnet::SendAll(const char* bytes, size_t length, bool urgent) {
    while (length > 0) {
        const auto chunk =
            static_cast<int32_t>(std::min<size_t>(length, std::numeric_limits<int32_t>::max()));
        uint32_t error = 0;
        const int32_t sent = connection_->Send(bytes, chunk, urgent, &error);
        if (sent < 0) {
            return error;
        }
        if (sent == 0) {
            return platform::kErrWouldBlock;  // no progress: never spin on it
        }
        bytes += sent;
        // Capped at chunk so that the unsigned length cannot wrap below zero and keep the loop
        // running.
        length -= static_cast<size_t>(std::min(sent, chunk));
    }
    return 0;
}

uint32_t Telnet::SendLine(std::string_view text) {
    if (connection_ == nullptr || HoldsLineEnd(text)) {
        return KMQ_E_FAILED;
    }
    // 0xFF is Telnet's IAC: sent alone, it would make the server read it and the byte after it
    // as a Telnet command, and take a shorter argument.
    std::string line;
    line.reserve(text.size() + 2);
    for (const char c : text) {
        // For example, the bytes 41 FF 42 go out as 41 FF FF 42 0D 0A.
        line += c;
        if (static_cast<uint8_t>(c) == kIAC) {
            line += c;
        }
    }
    line.append("\r\n");
    return SendAll(line.data(), line.size(), false);
}

uint32_t Telnet::SendUrgentLine(std::string_view text) {
    // The text is checked before the interrupt goes out; SendLine's own check would come only
    // after both sequences were sent.
    if (connection_ == nullptr || HoldsLineEnd(text)) {
        return KMQ_E_FAILED;
    }
    // These pairs go to SendAll directly, since SendLine would double their IAC. They are sent
    // apart because only the mark is urgent.
    const char interrupt[] = {static_cast<char>(kIAC), static_cast<char>(kIP)};
    const char mark[] = {static_cast<char>(kIAC), static_cast<char>(kDM)};
    if (const uint32_t error = SendAll(interrupt, sizeof interrupt, false); error != 0) {
        return error;
    }
    if (const uint32_t error = SendAll(mark, sizeof mark, true); error != 0) {
        return error;
    }
    return SendLine(text);
}

uint32_t Telnet::Receive(void* buffer, uint32_t* length) {
    if (connection_ == nullptr) {
        return KMQ_E_FAILED;
    }
    return connection_->Receive(buffer, length);
}

ConnectionIdentity Telnet::GetConnectionIdentity() const {
    return connection_ != nullptr ? connection_->GetIdentity() : nullptr;
}

// owner_ needs no null test here: Initialize refuses a null owner before it makes the connection
// that reports events.
void Telnet::OnConnected(ConnectionIdentity identity, uint32_t error) {
    owner_->OnConnected(identity, error);
}

void Telnet::OnAccepted(ConnectionIdentity listening, uint32_t error,
                        NetworkConnection* connection) {}

void Telnet::OnDataReceived(ConnectionIdentity identity, uint32_t error) {
    owner_->OnDataReceived(identity, error);
}

void Telnet::OnReadyToSend(ConnectionIdentity identity, uint32_t error) {
    owner_->OnReadyToSend(identity, error);
}

void Telnet::OnClosed(ConnectionIdentity identity, uint32_t error) {
    owner_->OnClosed(identity, error);
}

void Telnet::OnListening(ConnectionIdentity identity, uint32_t error) {}
