#pragma once
// Asks for the account of a session: "Enter Account: ", shown as '*', an empty answer refused.

class YString;
struct PromptConsole;

class AccountDialog {
  public:
    AccountDialog(YString& account, int variant) : account_(account), variant_(variant) {}

    int Prompt(const PromptConsole& console);
    int GetVariant() const { return variant_; }
    bool GetSave() const { return false; }

  private:
    YString& account_;
    int variant_;
};
