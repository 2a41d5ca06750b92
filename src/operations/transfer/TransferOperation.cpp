#include "src/operations/transfer/TransferOperation.h"

#include <cstdio>

#include "src/connection/interface/Connection.h"
#include "src/store/GlobalConfiguration.h"
#include "src/util/FormatErrorText.h"
#include "src/util/IApp.h"
#include "src/util/ResultCodes.h"
#include "src/util/SizeFormat.h"

namespace {
constexpr double kTicksPerSecond = 1e7;
}

TransferOperation::TransferOperation(const platform::Clock& clock) : clock_(clock) {}

TransferOperation::~TransferOperation() = default;

bool TransferOperation::Initialize(TransferOperationParameters& params) {
    helper_ = TransferHelperWnd::Create(this);
    return helper_ != nullptr;
}

void TransferOperation::Start() {
    startTime_ = NowTicks();
    activeTime_ = 0;
    segmentStart_ = 0;
    timing_ = false;
    fileNumber_ = 1;
}

int64_t TransferOperation::NowTicks() const {
    return static_cast<int64_t>(clock_.fileTimeNow());
}

void TransferOperation::UploadTargetOpened(const std::string& directory, const std::string& name) {
    openUpload_ = CutTarget{directory, name};
}

void TransferOperation::UploadTargetGivenUp() {
    if (openUpload_) {
        cutTargets_.push_back(std::move(*openUpload_));
        openUpload_.reset();
    }
}

std::vector<CutTarget> TransferOperation::TakeCutTargets() {
    UploadTargetGivenUp();
    return std::move(cutTargets_);
}

void TransferOperation::ResumeTiming() {
    segmentStart_ = NowTicks();
    timing_ = true;
}

void TransferOperation::PauseTiming() {
    if (timing_) {
        activeTime_ += NowTicks() - segmentStart_;
    }
    timing_ = false;
}

void TransferOperation::FileCompleted() {
    ++fileNumber_;
    doneBytes_ += fileBytes_;
    fileBytes_ = 0;
}

double TransferOperation::GetElapsedTime() const {
    return static_cast<double>(NowTicks() - startTime_) / kTicksPerSecond / 86400.0;
}

double TransferOperation::GetActiveSeconds() const {
    int64_t ticks = activeTime_;
    if (timing_) {
        ticks += NowTicks() - segmentStart_;
    }
    return static_cast<double>(ticks) / kTicksPerSecond;
}

double TransferOperation::GetRate() const {
    const double seconds = GetActiveSeconds();
    return seconds > 0 ? static_cast<double>(movedBytes_) / seconds : 0.0;
}

std::string TransferOperation::FormatLogLine(const char* prefix, const char* text,
                                             int32_t length) const {
    char head[64];
    std::snprintf(head, sizeof head, "%s(%08X): ", prefix,
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(sink_)));
    std::string line(head);
    line.append(text, length < 0 ? std::char_traits<char>::length(text) : size_t(length));
    return line;
}

std::string TransferOperation::ConnectionLossText(uint32_t code, Connection* connection) {
    std::string text;
    if (code != 0 && code != KMQ_E_NOT_CONNECTED) {
        FormatErrorText(code, text);
    } else if (connection != nullptr) {
        // A server that says why it closes (421) is quoted; any other last reply belongs to an
        // earlier step, not to the close.
        connection->GetLastReplyText(text);
        if (text.rfind("421", 0) != 0) {
            text = "The server closed the connection.";
        }
    }
    if (text.empty()) {
        text = "<no information available>";
    }
    return "Connection terminated abnormally (" + std::to_string(static_cast<int32_t>(code)) +
           ").\n\n" + text;
}

void TransferOperation::LogTransferSummary(int32_t side) {
    const double t = static_cast<double>(NowTicks() - segmentStart_) / kTicksPerSecond;
    char rate[64] = "";
    if (t > 0) {
        std::snprintf(rate, sizeof rate, " (%.2f KB/s)",
                      static_cast<double>(fileBytes_) / t / 1024.0);
    }
    int32_t style = 0;
    if (IApp* app = GetAppInterface()) {
        style = app->GetConfiguration().transferViewNumberStyle.GetValue();
    }
    std::string bytesText;
    std::string sizeText;
    FormatFileSize(fileBytes_, bytesText, style, " bytes");
    FormatFileSize(fileSize_, sizeText, style, " bytes");
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%.2f", t);
    std::string line = bytesText;
    if (fileBytes_ != fileSize_) {
        line += " (of " + sizeText + ")";
    }
    line += std::string(" transferred in ") + seconds + " seconds" + rate + ".";
    Log(side, line.c_str(), kLogStatus, -1);
}
