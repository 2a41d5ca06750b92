/*
 * Turns each connection callback into one log line through Note, so a test can run its loop and
 * then compare or count what happened. Note records the text and the identity first and calls the
 * hook last, so a hook already finds its own event in the log. An accepted connection is stored
 * before its event is noted, which lets the hook use it at once.
 */
#pragma once
// An owner for connection tests: logs each event as "<kind> <error>" and keeps the connections
// handed to it by OnAccepted.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "src/connection/net/INetworkConnectionSink.h"
#include "src/connection/net/NetworkConnection.h"

class TestConnectionOwner : public INetworkConnectionSink {
  public:
    void OnConnected(ConnectionIdentity identity, uint32_t error) override {
        Note("connected", identity, error);
    }
    void OnAccepted(ConnectionIdentity listening, uint32_t error,
                    NetworkConnection* connection) override {
        // A null connection is not stored, so `accepted` can be shorter than the number of
        // accepted events in the log.
        if (connection != nullptr) {
            accepted.push_back(connection);
        }
        Note("accepted", listening, error);
    }
    void OnDataReceived(ConnectionIdentity identity, uint32_t error) override {
        Note("data", identity, error);
    }
    void OnReadyToSend(ConnectionIdentity identity, uint32_t error) override {
        Note("ready", identity, error);
    }
    void OnClosed(ConnectionIdentity identity, uint32_t error) override {
        Note("closed", identity, error);
    }
    void OnListening(ConnectionIdentity identity, uint32_t error) override {
        Note("listening", identity, error);
    }

    size_t Count(const std::string& entry) const {
        return static_cast<size_t>(std::count(log.begin(), log.end(), entry));
    }

    std::vector<std::string> log;
    // Grows in step with `log`: entry i here belongs to entry i there.
    std::vector<ConnectionIdentity> identities;
    std::vector<NetworkConnection*> accepted;
    // Runs after each event is logged.
    std::function<void(const std::string& kind)> hook;

  private:
    void Note(const char* kind, ConnectionIdentity identity, uint32_t error) {
        log.push_back(std::string(kind) + " " + std::to_string(error));
        identities.push_back(identity);
        if (hook) {
            // The copy keeps the running function alive if the hook replaces or clears `hook` from
            // inside.
            auto h = hook;
            h(kind);
        }
    }
};
