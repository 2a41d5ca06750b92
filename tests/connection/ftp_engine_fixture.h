/*
 * Wires one FTP object to a recording owner and a fake manager, so that a test plays both the
 * server and the clock and then compares strings. A test calls an engine method, feeds server
 * lines or time through the helpers, and reads the callbacks from the owner and the commands from
 * the control connection. Reply and Advance also run the loop until it is idle, so work queued
 * there is done before the test looks at the result. The engine must have connected before the
 * connection helpers are used.
 */
#pragma once
// A test bench for the FTP engine: a fake clock and loop, the scripted network, and an owner
// that records every callback as text.

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ftp_fake_network.h"
#include "platform/EventLoop.h"
#include "platform/FakeClock.h"
#include "src/connection/ftp/FTP.h"

// Upper-case hex without prefix or padding: 0 gives "0" and 0xE000000D gives "E000000D". A 32-bit
// value needs at most 8 digits and a terminator, so 16 bytes are enough.
inline std::string HexCode(uint32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "%" PRIX32, code);
    return text;
}

class RecordingOwner final : public IFTPOwner {
  public:
    // A null zone leaves the suffix out while an empty one still adds " zone=", so a test can tell
    // the two apart.
    void OnGreeting(uint32_t code, const char* zone) override {
        Note("Greeting " + HexCode(code) + (zone != nullptr ? " zone=" + std::string(zone) : ""));
    }
    void OnControlClosed(uint32_t code) override { Note("ControlClosed " + HexCode(code)); }
    void OnStructureReply(uint32_t code) override { Note("Structure " + HexCode(code)); }
    void OnModeReply(uint32_t code) override { Note("Mode " + HexCode(code)); }
    void OnLoginReply(uint32_t code) override { Note("Login " + HexCode(code)); }
    void OnRenameReply(uint32_t code) override { Note("Rename " + HexCode(code)); }
    void OnMakeDirectoryReply(uint32_t code) override { Note("Mkd " + HexCode(code)); }
    void OnListStarted(uint32_t code) override { Note("ListStarted " + HexCode(code)); }
    void OnListData(uint32_t code) override { Note("ListData " + HexCode(code)); }
    void OnListDone(uint32_t code) override { Note("ListDone " + HexCode(code)); }
    void OnRemoveDirectoryReply(uint32_t code) override { Note("Rmd " + HexCode(code)); }
    void OnChangeDirectoryReply(uint32_t code) override { Note("Cwd " + HexCode(code)); }
    void OnPrintWorkingDirectoryReply(uint32_t code, const char* path) override {
        Note("Pwd " + HexCode(code) + (path != nullptr ? " " + std::string(path) : ""));
    }
    void OnTransferStarted(uint32_t code) override { Note("TransferStarted " + HexCode(code)); }
    void OnDataReadable(uint32_t code) override { Note("Readable " + HexCode(code)); }
    void OnDataWritable(uint32_t code) override { Note("Writable " + HexCode(code)); }
    void OnDeleteReply(uint32_t code) override { Note("Dele " + HexCode(code)); }
    void OnTransferDone(uint32_t code) override { Note("TransferDone " + HexCode(code)); }
    void OnAbortDone(uint32_t code) override { Note("AbortDone " + HexCode(code)); }
    // Only the number of lines is recorded, not their text; lines must not be null.
    void OnStatusLines(const ReplyLines* lines, uint32_t code) override {
        Note("Stat " + HexCode(code) + " " + std::to_string(lines->count));
    }
    void OnFileInfoLines(std::vector<QualifiedString>* lines, uint32_t code) override {
        std::string text = "FileInfo " + HexCode(code);
        for (const QualifiedString& line : *lines) {
            text += "|" + line.text;
        }
        Note(text);
    }
    void OnSiteReply(const ReplyLines* lines, uint32_t code) override {
        Note("Site " + HexCode(code) + " " + std::to_string(lines->count));
    }
    // The type comes first, in decimal, and the hex code second, the reverse of the other events.
    void OnSystemType(int32_t systemType, uint32_t code) override {
        Note("Syst " + std::to_string(systemType) + " " + HexCode(code));
    }
    void OnNoopReply(uint32_t code) override { Note("Noop " + HexCode(code)); }
    // Both words are decimal and in argument order: (0, 5, 1) is recorded as "Size 0 5 1".
    void OnSizeReply(uint32_t code, uint32_t low, uint32_t high) override {
        Note("Size " + HexCode(code) + " " + std::to_string(low) + " " + std::to_string(high));
    }
    void OnRawReply(const ReplyLines* lines, uint32_t code) override {
        std::string text = "Raw " + HexCode(code);
        for (int32_t i = 0; i < lines->count; ++i) {
            // The text is taken by its length, so it needs no terminator. Two lines come out as
            // "Raw 0|first|second".
            text += "|" +
                    std::string(lines->lines[i].text, static_cast<size_t>(lines->lines[i].length));
        }
        Note(text);
    }
    void OnServerToServerAddress(uint32_t code, const sockaddr_in* address) override {
        Note("S2S " + HexCode(code) + (address != nullptr ? " " + DottedOf(*address) : ""));
    }
    void OnTransferCommandSent() override { Note("CommandSent"); }
    void OnLogMessages(const MessageString* messages, int32_t count) override {
        for (int32_t i = 0; i < count; ++i) {
            log.push_back(std::to_string(messages[i].kind) + " " +
                          std::string(messages[i].text, static_cast<size_t>(messages[i].length)));
        }
    }

    // Moves the events out and leaves the list empty, so the next call gives only what came after
    // this one. The log is not touched.
    std::vector<std::string> Take() { return std::exchange(events, {}); }

    std::vector<std::string> events;
    // Kept apart from events, as "kind text", so log output does not disturb a test that compares
    // callbacks; it does not reach onEvent either.
    std::vector<std::string> log;
    // Runs after an event is recorded (the owner acting from inside a callback).
    std::function<void(const std::string&)> onEvent;

  private:
    void Note(const std::string& event) {
        // Recorded before the hook runs, so callbacks caused by the hook land after this event.
        // The hook gets the caller's string and not the list element, which a nested event or a
        // Take could invalidate.
        events.push_back(event);
        if (onEvent) {
            onEvent(event);
        }
    }
};

class FtpEngineTest : public ::testing::Test {
  protected:
    FtpEngineTest() : loop_(clock_) {
        ftp_ = std::make_unique<FTP>(&owner_, manager_.Get());
        // EXPECT and not ASSERT, because gtest's fatal assertions cannot be used in a constructor.
        EXPECT_TRUE(ftp_->Initialize());
        ftp_->SetReplyTimeout(60);
    }

    // The list of made connections only grows, so index 0 stays the first one however many data
    // connections follow. With none made yet, at() throws.
    FakeConnection* Control() { return manager_->made.at(0).Get(); }
    // The latest connection: until the engine makes a data connection this is the control
    // connection itself, and null before any connect.
    FakeConnection* Data() { return manager_->Last(); }

    // Connects, takes the greeting and logs in; the engine is then idle.
    void Login() {
        // A failed ASSERT leaves only this helper; the calling test runs on unless it checks
        // HasFatalFailure.
        ASSERT_EQ(ftp_->Connect("server", 21), 0xE000000Du);
        Control()->CompleteConnect(0);
        Reply("220 ready");
        ASSERT_EQ(ftp_->SendLoginCommand("anonymous", FTP::LoginCommand::User), 10035u);
        Reply("230 ok");
        // Drops the commands and events of the login, so a test compares only what it causes
        // itself.
        Control()->TakeLines();
        owner_.Take();
    }
    // Plays server lines on the control connection; each gets CR LF.
    void Reply(const std::string& lines) {
        // "220-a\n220 b" becomes "220-a\r\n220 b\r\n" and arrives in a single delivery. The last
        // line gets its end here too, so a trailing \n in the argument would add an empty line.
        std::string bytes;
        size_t start = 0;
        for (size_t end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1) {
            bytes += lines.substr(start, end - start) + "\r\n";
        }
        bytes += lines.substr(start) + "\r\n";
        Control()->Deliver(bytes);
        loop_.runUntilIdle();
    }
    std::vector<std::string> Sent() { return Control()->TakeLines(); }
    void Advance(int64_t ms) {
        // The clock moves the whole span before the loop runs, so this is one jump and not a
        // series of small steps.
        clock_.advance(ms);
        loop_.runUntilIdle();
    }
    // A passive data connection: the PASV reply and the connect.
    void OpenPassive() {
        // The port is 4 * 256 + 1 = 1025. The engine has to be waiting for this reply, since it
        // makes the data connection on receiving it; otherwise Data() below would still be an
        // older connection.
        Reply("227 Entering Passive Mode (127,0,0,1,4,1)");
        Data()->CompleteConnect(0);
    }

    platform::FakeClock clock_;
    platform::EventLoop loop_;
    YRef<FakeManager> manager_ = YRef<FakeManager>::Adopt(new FakeManager);
    RecordingOwner owner_;
    // Declared last and so destroyed first, while the owner, manager, loop and clock it works with
    // still exist.
    std::unique_ptr<FTP> ftp_;
};

using Lines = std::vector<std::string>;
