/*
 * Puts a four-way question on the console and turns the key into two answers, the type and whether
 * it holds for later files. Both references are written only after one of the four keys, so an
 * early return leaves the caller's values alone.
 */
#include "src/app/prompts/ChooseTransferTypeDialog.h"

#include "YUtils/Console.h"
#include "src/app/prompts/PromptConsole.h"
#include "src/app/prompts/ShownName.h"

std::string ChooseTransferTypeDialog::QuestionText(std::string_view fileName) {
    return "Choose a transfer type for " + ShownName(fileName) +
           ":\n"
           "    [A]SCII\n"
           "    A[S]CII for all undefined file types\n"
           "    [B]inary\n"
           "    Bi[n]ary for all undefined file types\n"
           "Transfer type? ";
}

int ChooseTransferTypeDialog::Prompt(const PromptConsole& console) {
    if (const auto early = PromptStart(console)) {
        return *early;
    }
    const int key = ConsolePromptChoice(QuestionText(fileName_), "ASBN", console.keys, console.out);
    switch (key) {
        case 'A':
        case 'S':
            transferType_ = kTransferTypeAscii;
            break;
        case 'B':
        case 'N':
            transferType_ = kTransferTypeBinary;
            break;
        default:
            return kDialogCancel;
    }
    // 'S' gives ASCII with forAll_ true, 'A' gives ASCII with forAll_ false.
    forAll_ = key == 'S' || key == 'N';
    return kDialogOk;
}
