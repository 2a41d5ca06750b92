#pragma once
// Asks for the user name of a session: "Enter Username: ", echoed, an empty answer refused.

class YString;
struct PromptConsole;

class UsernameDialog {
  public:
    // variant: 0 for the first question, 1 when asked again; only a window's label differs.
    UsernameDialog(YString& username, int variant) : username_(username), variant_(variant) {}

    // kDialogOk with the answer stored, kDialogCancel with the user name unchanged.
    int Prompt(const PromptConsole& console);
    int GetVariant() const { return variant_; }
    // The save choice; only the window form can offer it, so a console answer is never saved.
    bool GetSave() const { return false; }

  private:
    YString& username_;
    int variant_;
};
