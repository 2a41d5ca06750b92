// Reply handlers of the commands that use no data connection. Each returns the engine to idle
// before it calls the owner, so the owner may send the next command from the callback.

#include <string>
#include <vector>

#include "platform/ErrorNumbers.h"
#include "src/connection/ftp/FTP.h"
#include "src/connection/ftp/FTPHelperWnd.h"
#include "src/connection/ftp/FTPReplyCode.h"
#include "src/connection/ftp/FTPReplyParsers.h"
#include "src/util/ResultCodes.h"

namespace {

// Longest path that a PWD reply may name.
constexpr int32_t kMaxPathLength = 1024;

uint32_t SuccessOrMapped(const FTPReply& reply) {
    return reply.Succeeded() ? 0 : ReplyCodeToError(reply.code);
}

std::string_view TextAfterCode(const FTPReply& reply) {
    const std::string_view last = reply.LastLine();
    return last.size() > 4 ? last.substr(4) : std::string_view();
}

bool ContainsLoginIncorrect(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower.find("login incorrect") != std::string::npos;
}

// The reply's lines as log records, valid while the reply lives.
std::vector<MessageString> AsMessages(const FTPReply& reply) {
    std::vector<MessageString> messages;
    messages.reserve(reply.lines.size());
    for (const std::string& line : reply.lines) {
        messages.push_back({line.c_str(), static_cast<int32_t>(line.size()), kMessageReply});
    }
    return messages;
}

}  // namespace

void FTP::ReportLoginFailureLater(uint32_t code) {
    loginRefusal_ = code;
    loginRefusalText_ = lastReplyText_;
    // Refused logins are reported a second later, from the loop, never from the reply reader.
    loginReportCode_ = code;
    if (!loginReportTimer_.startOneShot(window_.get(), 1000)) {
        owner_->OnLoginReply(code);
    }
}

void FTP::OnUserReply(const FTPReply& reply) {
    SetIdle();
    if (reply.Succeeded()) {
        loginRefusal_ = 0;
        loginRefusalText_.clear();
        owner_->OnLoginReply(0);
    } else if (reply.code == 331 || reply.code == 332) {
        owner_->OnLoginReply(KMQ_E_FTP_REPLY(static_cast<uint32_t>(reply.code)));
    } else {
        ReportLoginFailureLater(KMQ_E_USER_REFUSED);
    }
}

void FTP::OnPassReply(const FTPReply& reply) {
    SetIdle();
    if (reply.Succeeded()) {
        loginRefusal_ = 0;
        loginRefusalText_.clear();
        owner_->OnLoginReply(0);
    } else if (reply.code == 332 || reply.code == 503) {
        owner_->OnLoginReply(KMQ_E_FTP_REPLY(static_cast<uint32_t>(reply.code)));
    } else {
        ReportLoginFailureLater(ContainsLoginIncorrect(reply.LastLine()) ? KMQ_E_LOGIN_INCORRECT
                                                                         : KMQ_E_PASSWORD_REFUSED);
    }
}

void FTP::OnAcctReply(const FTPReply& reply) {
    SetIdle();
    if (reply.Succeeded()) {
        loginRefusal_ = 0;
        loginRefusalText_.clear();
        owner_->OnLoginReply(0);
    } else if (reply.code == 503) {
        owner_->OnLoginReply(KMQ_E_FTP_REPLY(503));
    } else {
        owner_->OnLoginReply(KMQ_E_ACCOUNT_REFUSED);
    }
}

void FTP::OnStructureModeReply(FTPCommand command, const FTPReply& reply) {
    SetIdle();
    const bool ok = reply.Succeeded();
    if (command == FTPCommand::Stru) {
        if (ok) {
            current_.structure = requested_.structure;
        }
        owner_->OnStructureReply(ok ? 0 : ReplyCodeToError(reply.code));
    } else {
        if (ok) {
            current_.mode = requested_.mode;
        }
        owner_->OnModeReply(ok ? 0 : ReplyCodeToError(reply.code));
    }
}

void FTP::OnRnfrReply(const FTPReply& reply) {
    SetIdle();
    if (reply.codeText[0] != '3') {
        // Without RNTO nothing was renamed, whatever the reply's code.
        owner_->OnRenameReply(RefusalToError(reply.code));
        return;
    }
    const std::string target = std::move(renameTarget_);
    renameTarget_.clear();
    const uint32_t result = SendCommand(FTPCommand::Rnto, target);
    if (result != platform::kErrWouldBlock) {
        owner_->OnRenameReply(result);
    }
}

void FTP::OnPwdReply(const FTPReply& reply) {
    SetIdle();
    if (!reply.Succeeded()) {
        owner_->OnPrintWorkingDirectoryReply(ReplyCodeToError(reply.code), nullptr);
        return;
    }
    // Only a 257 names a directory: any other text ("200 ok") would be taken for one. The path
    // is in quotes, or the first word when there are none.
    const std::string_view text = TextAfterCode(reply);
    std::string path;
    const int32_t length = ParseQuotedPath(text, path);
    if (reply.code != 257 || length < 0 || length > kMaxPathLength || HasLineBreak(path)) {
        owner_->OnPrintWorkingDirectoryReply(KMQ_E_FAILED, nullptr);
        return;
    }
    owner_->OnPrintWorkingDirectoryReply(0, path.c_str());
}

void FTP::OnSystReply(const FTPReply& reply) {
    SetIdle();
    if (reply.Succeeded()) {
        owner_->OnSystemType(ParseSystemType(TextAfterCode(reply)), 0);
    } else {
        owner_->OnSystemType(0, ReplyCodeToError(reply.code));
    }
}

void FTP::OnLinesReply(FTPCommand command, const FTPReply& reply) {
    SetIdle();
    const std::vector<MessageString> messages = AsMessages(reply);
    const ReplyLines lines{messages.data(), static_cast<int32_t>(messages.size())};
    // A raw line's reply is the owner's to read, whatever its code.
    ReportCommandResult(command, command == FTPCommand::Raw ? 0 : SuccessOrMapped(reply), lines);
}
