/*
 * Registers itself with the shared report manager when constructed and leaves it when destroyed;
 * warnings in between are appended to texts. Copying is ruled out because registration goes by
 * address.
 */
#pragma once
// The warnings reported while it lives, each without its line end.

#include <string>
#include <vector>

#include "YUtils/YReportMessageDestination.h"
#include "YUtils/YReportMessageParams.h"
#include "src/util/report/ReportMessageManager.h"
#include "src/util/report/ReportTopics.h"

class CapturedWarnings final : public YReportMessageDestination {
  public:
    CapturedWarnings() {
        AddTopic(kTopicWarning, "WARNING");
        ReportMessageManager::Instance().AddDestination(this);
    }
    ~CapturedWarnings() override { ReportMessageManager::Instance().RemoveDestination(this); }
    CapturedWarnings(const CapturedWarnings&) = delete;
    CapturedWarnings& operator=(const CapturedWarnings&) = delete;
    void Report(IReportMessageParams& message) override {
        std::string text(message.GetText());
        // Cuts one trailing pair: "late\r\n" becomes "late". The length check keeps the
        // subtraction from wrapping on shorter text.
        if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) {
            text.resize(text.size() - 2);
        }
        texts.push_back(text);
    }
    std::vector<std::string> texts;
};
