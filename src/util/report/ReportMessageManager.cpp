#include "src/util/report/ReportMessageManager.h"

#include "src/util/MessageTable.h"

ReportMessageManager& ReportMessageManager::Instance() {
    // Deliberately leaked: a static object would be destroyed while later static destructors
    // may still report.
    static ReportMessageManager* const instance = new ReportMessageManager();
    return *instance;
}

ReportMessageManager::ReportMessageManager() {
    RegisterMessageTable();
    YSetReportMessageRouter(this);
}

void ReportMessageManager::Route(IReportMessageParams& message) {
    for (int i = 0;; ++i) {
        YReportMessageDestination* destination = GetDestination(i);
        if (destination == nullptr) {
            break;
        }
        destination->Report(message);
    }
}

namespace {
// Exists before main runs, as the program's router did.
[[maybe_unused]] ReportMessageManager& gStartupInstance = ReportMessageManager::Instance();
}  // namespace
