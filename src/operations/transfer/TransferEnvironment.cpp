/*
 * Passes requests on to the application object, with a fixed answer for each when there is none,
 * so callers need not check app_ themselves.
 */
#include "src/operations/transfer/TransferEnvironment.h"

#include "src/store/GlobalConfiguration.h"
#include "src/util/IApp.h"

// Null without an application, so callers must test the result.
GlobalConfiguration* TransferEnvironment::Configuration() const {
    return app_ != nullptr ? &app_->GetConfiguration() : nullptr;
}

IPrompts* TransferEnvironment::Prompts() const {
    return app_ != nullptr ? app_->GetPrompts() : nullptr;
}

bool TransferEnvironment::PromptsPostponed() const {
    return app_ != nullptr && app_->ArePromptsPostponed();
}

FileTypeManager* TransferEnvironment::FileTypes() const {
    return app_ != nullptr ? app_->GetFileTypes() : nullptr;
}

// Without an application the start directory is the root.
std::string TransferEnvironment::StartDirectory() const {
    return app_ != nullptr ? app_->GetStartDirectory() : std::string("/");
}
