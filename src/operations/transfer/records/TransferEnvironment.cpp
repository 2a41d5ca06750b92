/*
 * Answers a transfer's questions by passing each one on to the application at every call and
 * keeping no answer; without an application the getters fall back to null, false or "/".
 * TellUnanswered works the other way and reports to the user.
 */
#include "src/operations/transfer/records/TransferEnvironment.h"

#include "src/store/GlobalConfiguration.h"
#include "src/util/IApp.h"
#include "src/util/ResultCodes.h"
#include "src/util/UnaskedQuestion.h"
#include "src/util/report/Report.h"
#include "src/util/report/ReportTopics.h"

GlobalConfiguration* TransferEnvironment::Configuration() const {
    return app_ != nullptr ? &app_->GetConfiguration() : nullptr;
}

IPrompts* TransferEnvironment::Prompts() const {
    return app_ != nullptr ? app_->GetPrompts() : nullptr;
}

void TransferEnvironment::TellUnanswered(std::string_view question) const {
    const std::string_view why = WhyNotAsked(app_, Prompts());
    // An empty reason means the question could be put to someone, so the missing answer was a
    // cancel and is not reported.
    if (!why.empty()) {
        const std::string text =
            std::string(question) + " cannot be asked: " + std::string(why) + ".";
        ReportCode(kTopicCritical, KMQ_E_TEXT, {std::string_view(text)});
    }
}

bool TransferEnvironment::PromptsPostponed() const {
    return app_ != nullptr && app_->ArePromptsPostponed();
}

FileTypeManager* TransferEnvironment::FileTypes() const {
    return app_ != nullptr ? app_->GetFileTypes() : nullptr;
}

std::string TransferEnvironment::StartDirectory() const {
    return app_ != nullptr ? app_->GetStartDirectory() : std::string("/");
}
