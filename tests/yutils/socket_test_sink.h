/*
 * Turns the callbacks of four sink interfaces into one ordered list of short strings, so a test
 * can check order, ids and results by comparing vectors. The callbacks build their text and pass
 * it to Note, which also checks inCall; bytes that were read are gathered separately in data. A
 * test sets inCall before a request, clears it after the call returns, and then looks at
 * calledInsideRequest.
 */
#pragma once
// A sink for socket tests that logs every callback as text, counts references without owning
// itself, and notes a callback that arrives inside a request call.

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "YUtils/IHostnameResolver.h"
#include "YUtils/ISocket.h"

class TestSocketSink : public ISocketSink,
                       public IListenSocketSink,
                       public IBindSocketSink,
                       public IHostnameResolverSink {
  public:
    // One pair of overrides serves all four bases, so references is the total over them. Reaching
    // zero deletes nothing, which lets the sink be a plain member of a fixture.
    int32_t AddRef() override { return ++references; }
    int32_t Release() override { return --references; }

    void OnReadComplete(uint32_t id, uint32_t error, IBuffer* buffer) override {
        std::string text = "read " + std::to_string(id) + " " + std::to_string(error);
        // The length is logged only on success, so a failed read has two numbers and a good one
        // three: four bytes for id 1 give "read 1 0 4".
        if (buffer != nullptr && error == 0) {
            data.append(reinterpret_cast<const char*>(buffer->GetData()), buffer->GetLength());
            text += " " + std::to_string(buffer->GetLength());
        }
        Note(text);
    }
    void OnWriteComplete(uint32_t id, uint32_t error, IBuffer*, uint32_t bytes) override {
        Note("write " + std::to_string(id) + " " + std::to_string(error) + " " +
             std::to_string(bytes));
    }
    void OnReadOutOfBandComplete(uint32_t id, uint32_t error, IBuffer* buffer) override {
        std::string text = "oobread " + std::to_string(error);
        if (buffer != nullptr && buffer->GetLength() > 0) {
            text += " " + std::string(reinterpret_cast<const char*>(buffer->GetData()),
                                      buffer->GetLength());
        }
        Note(text);
    }
    void OnWriteOutOfBandComplete(uint32_t id, uint32_t error, IBuffer*, uint32_t bytes) override {
        Note("oobwrite " + std::to_string(id) + " " + std::to_string(error) + " " +
             std::to_string(bytes));
    }
    void OnConnectComplete(uint32_t id, uint32_t error) override {
        Note("connect " + std::to_string(id) + " " + std::to_string(error));
    }
    void OnClose(uint32_t id, uint32_t error) override {
        Note("close " + std::to_string(id) + " " + std::to_string(error));
    }
    void OnAcceptComplete(uint32_t id, uint32_t error, ISocket* socket, IInternetAddress* local,
                          IInternetAddress* remote) override {
        // Only the presence of the addresses is logged, so a test must ask the socket for their
        // values.
        Note("accept " + std::to_string(id) + " " + std::to_string(error) +
             (local != nullptr ? " local" : "") + (remote != nullptr ? " remote" : ""));
    }
    void OnBindComplete(uint32_t id, uint32_t error) override {
        Note("bind " + std::to_string(id) + " " + std::to_string(error));
    }
    void OnResolveComplete(uint32_t id, uint32_t error, const YResolveResult& result) override {
        Note("resolved " + std::to_string(error) + " " + std::to_string(result.addresses.size()));
    }

    // Matches from the start of an entry, so "read" does not count "oobread", but "write 1" would
    // also count "write 12".
    size_t Count(const std::string& prefix) const {
        return static_cast<size_t>(std::count_if(log.begin(), log.end(), [&](const auto& e) {
            return e.compare(0, prefix.size(), prefix) == 0;
        }));
    }

    std::atomic<int32_t> references{0};
    std::vector<std::string> log;
    std::string data;
    // Set by a test around a request call; a callback meanwhile is a fault.
    bool inCall = false;
    bool calledInsideRequest = false;

  private:
    void Note(const std::string& text) {
        // The entry is still logged, so the flag adds to the log and does not replace it.
        if (inCall) {
            calledInsideRequest = true;
        }
        log.push_back(text);
    }
};
