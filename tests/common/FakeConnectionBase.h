#pragma once
// What the test fakes of a connection answer alike: the connection is up at once, a listing is
// read from `listing`, and there is no retry and no extended state. Each fake adds its commands.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "src/connection/interface/Connection.h"
#include "src/connection/remote/files/FileAttributes.h"
#include "src/util/ResultCodes.h"

class FakeConnectionBase : public Connection {
  public:
    bool PollManager() override { return true; }
    uint32_t Connect() override { return 0; }
    uint32_t Disconnect(bool) override { return 0; }
    // The entries of the listing the fake made, in order, then "no more items".
    uint32_t ReadDirectory(FileSystemObject& out) override {
        if (listing.empty()) {
            return KMQ_E_NO_MORE_ITEMS;
        }
        static_cast<FileAttributes&>(out) = listing.front();
        listing.pop_front();
        return 0;
    }
    uint32_t CloseDirectory() override { return 0; }
    uint32_t StopRetry(bool) override { return 0; }
    uint32_t GetExtendedState() override { return 0; }
    void GetExtendedText(std::string& text) override { text.clear(); }
    uint32_t GetExtendedFlags() override { return 0; }

    std::deque<FileAttributes> listing;

  protected:
    static std::string S(std::string_view text) { return std::string(text); }
};
