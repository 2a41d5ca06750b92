#pragma once
// Asks for the transfer type of a file whose type is not defined: ASCII or binary, for this file
// or for all undefined types. The console form never changes the file-type table.

#include <string>
#include <string_view>

struct PromptConsole;

inline constexpr int kTransferTypeAscii = 1;
inline constexpr int kTransferTypeBinary = 2;

class ChooseTransferTypeDialog {
  public:
    // transferType: in, the type a window preselects; out, the choice. forAll: out, the choice
    // holds for every undefined type.
    ChooseTransferTypeDialog(int& transferType, bool& forAll, std::string_view fileName)
        : transferType_(transferType), forAll_(forAll), fileName_(fileName) {}

    // kDialogOk with both variables set; kDialogCancel (Esc, Ctrl-C, end of input) leaves them.
    int Prompt(const PromptConsole& console);

    // The console question for a file name.
    static std::string QuestionText(std::string_view fileName);

  private:
    int& transferType_;
    bool& forAll_;
    std::string fileName_;
};
