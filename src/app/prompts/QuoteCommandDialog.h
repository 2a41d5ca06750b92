#pragma once
// Edits one raw command text. It exists only as a window, and this program has none: showing it
// fails and the text stays as it was.

#include <string>

class QuoteCommandDialog {
  public:
    explicit QuoteCommandDialog(std::string& command) : command_(command) {}

    // kDialogOk would store the edited text; here always kDialogFailed.
    int DoModal();
    const std::string& GetCommand() const { return command_; }

  private:
    std::string& command_;
};
