#pragma once
// Asks what to do with a target file that already exists: overwrite, skip or resume, for this
// file or, when several files are transferred, for all of them.

#include <cstdint>
#include <string>
#include <string_view>

#include "src/util/IPrompts.h"

struct PromptConsole;

// The options a console question lists and the keys that answer it.
struct OverwriteOptions {
    std::string list;  // "[Y]es, Yes to [a]ll, ..."
    std::string keys;  // the listed options' letters: "YANORC"
};

// Adds one option to a list, behind ", " when the list is not empty.
void AppendPromptOption(std::string& list, std::string_view option);

class ConfirmOverwriteDialog {
  public:
    // action and forAll: out, the choice. allowed: the kOverwriteAllow* bits. severalFiles: the
    // answers for all files and a cancel are offered.
    ConfirmOverwriteDialog(int& action, uint32_t allowed, bool& forAll, bool severalFiles,
                           std::string_view targetName)
        : action_(action),
          allowed_(allowed),
          forAll_(forAll),
          severalFiles_(severalFiles),
          targetName_(targetName) {}

    // kDialogOk with both variables set; C, Esc, Ctrl-C or end of input give kDialogCancel and
    // leave them.
    int Prompt(const PromptConsole& console);

    static OverwriteOptions Options(uint32_t allowed, bool severalFiles);
    // "Overwrite <name> (<options>)".
    static std::string QuestionText(std::string_view targetName, const OverwriteOptions& options);

  private:
    int& action_;
    uint32_t allowed_;
    bool& forAll_;
    bool severalFiles_;
    std::string targetName_;
};
