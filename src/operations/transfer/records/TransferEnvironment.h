#pragma once
// What a transfer asks of the application while it runs, handed to it by its maker: the
// settings, the prompts and whether they wait, the file types, where relative local paths start.
// Each answer is read when asked, since the application may change it during a run.

#include <string>
#include <string_view>

class FileTypeManager;
class GlobalConfiguration;
class IApp;
class IPrompts;

class TransferEnvironment {
  public:
    // Null: no application; nothing is configured and nothing can be asked.
    explicit TransferEnvironment(IApp* app) : app_(app) {}

    GlobalConfiguration* Configuration() const;
    IPrompts* Prompts() const;
    bool PromptsPostponed() const;
    // For a question that went unanswered (`question` names it: "Whether to overwrite 'x'"):
    // when nobody could answer it, tells the user what was wanted and why it could not be asked,
    // or the run would end with a bare cancel code. Nothing when someone cancelled it.
    void TellUnanswered(std::string_view question) const;
    FileTypeManager* FileTypes() const;
    // "/" without an application.
    std::string StartDirectory() const;

  private:
    IApp* app_;
};
