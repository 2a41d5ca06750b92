#pragma once
// Asks for the password of a session: "Enter Password: ", shown as '*', an empty answer
// accepted.

class YString;
struct PromptConsole;

class PasswordDialog {
  public:
    // masked: the caller's wish, which a window would follow; the console always masks, as a
    // password shown on screen may be read over a shoulder or from the scroll-back.
    PasswordDialog(YString& password, bool masked, int variant)
        : password_(password), masked_(masked), variant_(variant) {}

    int Prompt(const PromptConsole& console);
    bool GetMasked() const { return masked_; }
    int GetVariant() const { return variant_; }
    bool GetSave() const { return false; }

  private:
    YString& password_;
    bool masked_;
    int variant_;
};
