// Events of the control connection, the reply reader's driver, and reply dispatch.

#include <cinttypes>
#include <cstdio>
#include <utility>

#include "platform/ErrorNumbers.h"
#include "src/connection/ftp/FTP.h"
#include "src/connection/ftp/FTPHelperWnd.h"
#include "src/connection/ftp/FTPReplyCode.h"
#include "src/connection/ftp/FTPReplyParsers.h"
#include "src/util/ResultCodes.h"

// ---- Event routing: each event names its connection ----

void FTP::OnConnected(ConnectionIdentity id, uint32_t error) {
    // An event is matched by identity, first against the control connection and then against the
    // data connection. A late event of a connection that has since been replaced matches neither
    // and is dropped.
    if (control_ && id == control_->GetConnectionIdentity()) {
        OnControlConnected(error);
    } else if (data_ != nullptr && id == data_->GetIdentity()) {
        OnDataConnected(error);
    }
}

void FTP::OnDataReceived(ConnectionIdentity id, uint32_t error) {
    if (control_ && id == control_->GetConnectionIdentity()) {
        OnControlData(error);
    } else if (data_ != nullptr && id == data_->GetIdentity()) {
        // While an abort runs, arriving data is neither parsed as a listing nor reported to the
        // owner.
        if (Aborting()) {
            DiscardData();
            return;
        }
        switch (dataKind_) {
            case DataKind::List:
            case DataKind::FileInfo:
                OnListingData(error);
                break;
            case DataKind::Download:
                if (owner_ != nullptr) {
                    // Activity is noted before the callback, since the owner may destroy this
                    // object inside it and nothing may be touched afterwards.
                    NoteActivity();
                    owner_->OnDataReadable(error);
                }
                break;
            default:
                break;
        }
    }
}

void FTP::OnReadyToSend(ConnectionIdentity id, uint32_t error) {
    if (data_ == nullptr || id != data_->GetIdentity()) {
        return;  // the control connection's is of no use here
    }
    // An error is passed on at once, but a writable socket is reported only after transferStarted_
    // is set, so the owner is not asked for data too early.
    if (dataKind_ == DataKind::Upload && (error != 0 || transferStarted_) && owner_ != nullptr) {
        NoteActivity();
        owner_->OnDataWritable(error);
    }
}

void FTP::OnClosed(ConnectionIdentity id, uint32_t error) {
    if (control_ && id == control_->GetConnectionIdentity()) {
        OnControlClosed(error);
    } else if (data_ != nullptr && id == data_->GetIdentity()) {
        OnDataClosed(error);
    }
}

void FTP::OnAccepted(ConnectionIdentity id, uint32_t error, NetworkConnection* connection) {
    // An accepted connection counts only if it comes from the current listener.
    if (listener_ == nullptr || id != listener_->GetIdentity()) {
        // Not ours (any more): the connection's reference is ours to give back.
        if (connection != nullptr && connection != listener_ && manager_ != nullptr) {
            manager_->DestroyConnection(connection);
        }
        return;
    }
    OnDataAccepted(error, connection);
}

void FTP::OnListening(ConnectionIdentity id, uint32_t error) {
    if (listener_ != nullptr && id == listener_->GetIdentity()) {
        OnDataListening(error);
    }
}

// ---- Control connection ----

void FTP::OnControlConnected(uint32_t error) {
    // The general code is replaced by the one for connecting before anything is logged, so the log
    // and the owner get the same value.
    if (error == KMQ_E_NETWORK_REPORTED) {
        error = KMQ_E_CONNECT_REPORTED;
    }
    // Transfer parameters agreed on an earlier control connection do not hold on a new one, so
    // they go back to their defaults whether or not the connect succeeded.
    current_ = TransferParameters();
    // Logging and owner callbacks may destroy this object. The guard is a local that outlives it:
    // once expired() is true, the method must return without touching a member.
    LifeGuard guard = Guard();
    if (error != 0) {
        LogStatus("Control connection could not be established (" + ErrorNumberText(error) + ").",
                  kMessageStatus);
        if (guard.expired()) {
            return;
        }
        // The connection is closed before the owner hears of the failure, so that the owner finds
        // no half-open channel if it reconnects from the callback, and no member is used after it.
        CloseControlConnection();
        if (owner_ != nullptr) {
            owner_->OnGreeting(error, nullptr);
        }
        return;
    }
    // Success is not reported to the owner yet: that waits for the server's greeting, which
    // arrives as a reply and ends in OnGreetingReply.
    NoteActivity();
    LogStatus("Control connection successfully established.", kMessageStatus);
}

void FTP::OnControlData(uint32_t error) {
    LifeGuard guard = Guard();
    // While busy_ is above 0 a reader is on the stack, and OnControlClosed puts off its teardown.
    // When the object is gone the count is not lowered, as it went with the object.
    ++busy_;
    if (error == 0) {
        bool gone = false;
        ReceiveControl(guard, gone);
        if (gone) {
            return;
        }
    }
    --busy_;
    if (busy_ == 0 && deferredClose_ && window_) {
        // The close is posted and not called, so that it runs after this call stack has unwound.
        // The message carries the code to OnDeferredClose.
        window_->post(FTPHelperWnd::kDeferredClose, 0, static_cast<intptr_t>(pendingCloseCode_));
    }
}

// Reads one buffer of control data and handles its lines. True means that something was received
// and another read is worth trying; false means nothing was read or the object is gone, which the
// gone flag tells apart.
bool FTP::ReceiveControl(const LifeGuard& guard, bool& gone) {
    if (!control_ || controlBuffer_.empty()) {
        return false;
    }
    const ConnectionIdentity identity = control_->GetConnectionIdentity();
    uint32_t length = static_cast<uint32_t>(controlBuffer_.size());
    // The length goes in as the buffer's size and comes back as the number of bytes received.
    if (control_->Receive(controlBuffer_.data(), &length) != 0 || length == 0) {
        return false;
    }
    // Telnet commands are no reply text; what is left may be nothing at all.
    controlText_.clear();
    controlTelnet_.Decode(std::string_view(controlBuffer_.data(), length), controlText_);
    // The lines are taken out first: callbacks may close or reset the channel.
    std::vector<std::string> lines;
    controlLines_.Split(controlText_.data(), controlText_.size(),
                        [&lines](std::string_view line, bool) { lines.emplace_back(line); });
    for (const std::string& line : lines) {
        if (!HandleControlLine(line, guard)) {
            gone = true;
            return false;
        }
        // Lines of a connection that was closed or replaced meanwhile are not read as replies
        // of the next one.
        if (!control_ || control_->GetConnectionIdentity() != identity) {
            break;
        }
    }
    return true;
}

// Takes one line through the reply reader, the flood counts, the log and, when it completes a
// reply, the dispatch. Returns false as soon as this object has been destroyed, and the caller
// must then stop.
bool FTP::HandleControlLine(std::string_view line, const LifeGuard& guard) {
    const FTPReplyStep step = replies_.Feed(line);
    // A reply that has begun but not ended, or is only preliminary, still leaves the command
    // waiting, so that wait needs a limit.
    if (!step.complete || replies_.InPreliminaryReply()) {
        BoundOpenWait();
    }
    // The log takes the first preliminary reply of a wait; the others are counted. Lines without
    // a reply code, and replies that no command asked for, likewise: a few of them.
    bool quiet = replies_.InPreliminaryReply() ? preliminaryReplies_.NextIsQuiet()
                                               : replies_.InReply() && state_ == State::Idle &&
                                                     unsolicitedReplies_.NextIsQuiet();
    // The count has three outcomes: the line is logged, it is left out of the log, or the
    // connection is given up.
    if (step.invalidFirstLine) {
        const FTPFloodCount::Verdict verdict = codelessLines_.Count();
        if (verdict == FTPFloodCount::Verdict::Drop) {
            // The number is read before the count is ended, because the message below still needs
            // it.
            const int count = codelessLines_.count();
            EndCodelessLines();
            if (guard.expired()) {
                return false;
            }
            DropFlood("The server sent " + std::to_string(count) +
                      " lines without a reply code and no reply");
            return !guard.expired();
        }
        quiet = verdict == FTPFloodCount::Verdict::Quiet;
    }
    if (step.logLine && !quiet) {
        LogLine(line, kMessageReply);
        if (guard.expired()) {
            return false;
        }
    }
    if (step.invalidFirstLine && !quiet) {
        LogStatus("Invalid syntax for first reply line from server.", kMessageError);
    }
    if (step.limitReached) {
        LogStatus("Reply from server is too long; its further lines are not kept.",
                  kMessageWarning);
    }
    if (step.codeMismatch) {
        LogStatus("Reply code mismatch in multi-line reply from server.", kMessageWarning);
    }
    if (guard.expired()) {
        return false;
    }
    if (step.complete) {
        const FTPReply reply = replies_.TakeReply();
        // The reply's text and lines are stored before dispatch, so that they already belong to
        // this reply when a handler or the owner looks at them.
        lastReplyText_.assign(reply.LastLine());
        lastReplyLines_ = reply.lines;
        // Any complete reply ends a run of lines without a code, so the limit applies to such
        // lines between two replies and not to the whole session.
        EndCodelessLines();
        if (guard.expired()) {
            return false;
        }
        if (reply.codeText[0] == '1') {
            return HandlePreliminaryReply(reply, guard);
        }
        // A reply that is not preliminary ends the run of preliminary ones, and the number left
        // out of the log is written now.
        EndPreliminaryReplies();
        if (guard.expired()) {
            return false;
        }
        // With no command waiting, the reply is counted but not dispatched, as no handler could
        // take it as an answer.
        if (state_ == State::Idle) {
            return HandleUnsolicitedReply(guard);
        }
        EndUnsolicitedReplies();
        if (guard.expired()) {
            return false;
        }
        // Preliminary and unsolicited replies have returned before this point, so here only a
        // final reply that was waited for counts as activity.
        NoteActivity();
        DispatchReply(reply);
        if (guard.expired()) {
            return false;
        }
    }
    return true;
}

// Starts the reply timer if it is not running yet. A running one is left alone, so a server that
// keeps sending lines cannot push the deadline back. A timeout of 30 seconds is started as 30000
// milliseconds.
void FTP::BoundOpenWait() {
    if ((state_ == State::Greeting || state_ == State::Reply) && window_ &&
        !replyTimer_.running()) {
        replyTimer_.startOneShot(window_.get(),
                                 static_cast<uint32_t>(replyTimeoutSeconds_) * 1000u);
    }
}

bool FTP::HandlePreliminaryReply(const FTPReply& reply, const LifeGuard& guard) {
    if (preliminaryReplies_.Count() == FTPFloodCount::Verdict::Drop) {
        const int count = preliminaryReplies_.count();
        // This count is reset without a log line about replies left out, since the message below
        // gives the full number.
        preliminaryReplies_.Reset();
        DropFlood("The server sent " + std::to_string(count) +
                  " preliminary replies and no final one");
        return !guard.expired();
    }
    // A transfer command starts at its first one; every other command, and the greeting, waits
    // for its final reply.
    const bool transfer = pending_ == FTPCommand::Retr || pending_ == FTPCommand::Stor ||
                          pending_ == FTPCommand::List;
    // Given 150, 150 and 226, the first 150 is dispatched, the second is only counted, and the 226
    // arrives through HandleControlLine as the final reply. Without the test for 1, the transfer
    // would be started twice.
    if (preliminaryReplies_.count() == 1 && state_ == State::Reply && transfer) {
        DispatchReply(reply);
    }
    return !guard.expired();
}

// Counts a reply that came while idle. Below the limit nothing else happens; at the limit the
// count is ended and the connection is dropped as flooded.
bool FTP::HandleUnsolicitedReply(const LifeGuard& guard) {
    if (unsolicitedReplies_.Count() == FTPFloodCount::Verdict::Drop) {
        const int count = unsolicitedReplies_.count();
        EndUnsolicitedReplies();
        if (guard.expired()) {
            return false;
        }
        DropFlood("The server sent " + std::to_string(count) +
                  " replies that no command asked for");
    }
    return !guard.expired();
}

void FTP::EndUnsolicitedReplies() {
    // End() gives the number of replies kept out of the log; when it is 0, no summary is written.
    if (const int unlogged = unsolicitedReplies_.End(); unlogged > 0) {
        LogStatus("Further replies that no command asked for left out of the log: " +
                      std::to_string(unlogged) + ".",
                  kMessageStatus);
    }
}

void FTP::EndPreliminaryReplies() {
    if (const int unlogged = preliminaryReplies_.End(); unlogged > 0) {
        LogStatus(
            "Further preliminary replies left out of the log: " + std::to_string(unlogged) + ".",
            kMessageStatus);
    }
}

void FTP::EndCodelessLines() {
    if (const int unlogged = codelessLines_.End(); unlogged > 0) {
        LogStatus("Further lines without a reply code left out of the log: " +
                      std::to_string(unlogged) + ".",
                  kMessageStatus);
    }
}

// Reads what is left on the connection, works out what the close interrupted, and then either
// tears down at once or leaves that to OnDeferredClose.
void FTP::OnControlClosed(uint32_t error) {
    LifeGuard guard = Guard();
    LogStatus(error == 0
                  ? std::string("Control connection closed normally.")
                  : "Control connection closed with error code " + ErrorNumberText(error) + ".",
              kMessageStatus);
    if (guard.expired()) {
        return;
    }
    // What the server said last (often a 421) is still read.
    ++busy_;
    // The identity is remembered because replies handled below may lead the owner to close the
    // connection or open another, which this event must not tear down.
    const ConnectionIdentity identity = control_ ? control_->GetConnectionIdentity() : nullptr;
    for (;;) {
        bool gone = false;
        const bool more = ReceiveControl(guard, gone);
        if (gone) {
            return;
        }
        if (!more || !control_ || control_->GetConnectionIdentity() != identity) {
            break;
        }
    }
    --busy_;
    if (!control_ || control_->GetConnectionIdentity() != identity) {
        return;  // the owner closed or replaced the connection meanwhile
    }
    EndPreliminaryReplies();
    EndCodelessLines();
    EndUnsolicitedReplies();
    // A close while something waited on the connection is a failure, even a clean one.
    const uint32_t code = error == 0 && OperationPending() ? KMQ_E_NOT_CONNECTED : error;
    const LostOperation lost = TakeLostOperation();
    pendingCloseCode_ = code;
    // A reader further up the stack is still using the connection. The lost operation is stored
    // for later, and the state already says that no control connection is left.
    if (busy_ > 0) {
        deferredClose_ = lost;
        SetState(State::NoControl);
        return;
    }
    CloseControlConnection();
    ReportLostControl(lost, code);
}

// Completes a close that OnControlClosed put off. A message that finds no stored operation has
// nothing to do.
void FTP::OnDeferredClose(uint32_t code) {
    if (!deferredClose_) {
        return;
    }
    // The stored operation is emptied before anything is closed or reported, so a second message
    // arriving during those calls does not report the same loss again.
    const LostOperation lost = *std::exchange(deferredClose_, std::nullopt);
    CloseAll();
    ReportLostControl(lost, code);
}

// ---- Dispatch ----

void FTP::DispatchReply(const FTPReply& reply) {
    // The handlers rely on this check: OnGreetingReply, for one, uses owner_ without testing it
    // again.
    if (owner_ == nullptr) {
        return;
    }
    if (state_ == State::Greeting) {
        OnGreetingReply(reply);
        return;
    }
    if (state_ != State::Reply) {
        return;  // logged only
    }
    // The commands are split over two switches; false from the first one hands the reply to the
    // data side.
    if (!DispatchCommandReply(reply)) {
        DispatchDataReply(reply);
    }
}

bool FTP::DispatchCommandReply(const FTPReply& reply) {
    switch (pending_) {
        case FTPCommand::User:
            OnUserReply(reply);
            return true;
        case FTPCommand::Pass:
            OnPassReply(reply);
            return true;
        case FTPCommand::Acct:
            OnAcctReply(reply);
            return true;
        case FTPCommand::Stru:
        case FTPCommand::Mode:
            // Both commands share a handler, so pending_ is passed along to tell it which one was
            // answered.
            OnStructureModeReply(pending_, reply);
            return true;
        case FTPCommand::Rnfr:
            OnRnfrReply(reply);
            return true;
        case FTPCommand::Pwd:
            OnPwdReply(reply);
            return true;
        case FTPCommand::Syst:
            OnSystReply(reply);
            return true;
        case FTPCommand::Cwd:
        case FTPCommand::Cdup:
        case FTPCommand::Rnto:
        case FTPCommand::Dele:
        case FTPCommand::Rmd:
        case FTPCommand::Mkd:
        case FTPCommand::Site:
        case FTPCommand::Stat:
        case FTPCommand::Noop:
        case FTPCommand::Raw:
            OnLinesReply(pending_, reply);
            return true;
        case FTPCommand::Quit:
        // Nothing is read from these replies; they just end the wait.
        case FTPCommand::None:
            SetIdle();
            return true;
        default:
            return false;  // a command of the data side
    }
}

void FTP::DispatchDataReply(const FTPReply& reply) {
    switch (pending_) {
        case FTPCommand::Type:
            OnTypeReply(reply);
            break;
        case FTPCommand::Pasv:
            OnPasvReply(reply);
            break;
        case FTPCommand::Port:
            OnPortReply(reply);
            break;
        case FTPCommand::Rest:
            OnRestReply(reply);
            break;
        case FTPCommand::Retr:
        case FTPCommand::Stor:
            // This is reached twice in a usual transfer, for the first preliminary reply and for
            // the final one, so the handler has to tell them apart by the code.
            OnTransferReply(reply);
            break;
        case FTPCommand::List:
            OnListReply(reply);
            break;
        case FTPCommand::Size:
            OnSizeReply(reply);
            break;
        case FTPCommand::Abor:
            OnAbortReply(reply);
            break;
        default:
            break;
    }
}

void FTP::OnGreetingReply(const FTPReply& reply) {
    const char first = reply.codeText[0];
    if (first == '1') {
        return;  // the real greeting follows
    }
    // The state is set to idle before the owner is called, so that the owner may send its first
    // command from inside OnGreeting.
    SetIdle();
    if (first == '2') {
        const std::string_view last = reply.LastLine();
        // The first four characters are the code and its separator: "220 Ready" gives "Ready", and
        // a bare "220" gives empty text instead of a substr out of range.
        const std::string zone = ParseGreetingTimeZone(last.size() > 4 ? last.substr(4) : "");
        // The zone text is a local string, so the pointer is valid only during the callback.
        owner_->OnGreeting(0, zone.c_str());
        return;
    }
    // Any other code, such as 421, refuses the session and reaches the owner as an error without a
    // time zone.
    owner_->OnGreeting(ReplyCodeToError(reply.code), nullptr);
}

void FTP::OnLoginReportTimer() {
    // The timer is stopped before the callback, so that the result is reported once and no member
    // is touched after the owner has run.
    loginReportTimer_.stop();
    if (owner_ != nullptr) {
        owner_->OnLoginReply(loginReportCode_);
    }
}
