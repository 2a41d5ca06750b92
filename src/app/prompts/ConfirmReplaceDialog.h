#pragma once
// Asks whether to replace a file that an upload cannot check (yes or no, for this file or for
// all). It exists only as a window, and this program has none: showing it fails.

#include <string>
#include <string_view>

class ConfirmReplaceDialog {
  public:
    ConfirmReplaceDialog(std::string_view fileName, bool& forAll)
        : fileName_(fileName), forAll_(forAll) {}

    // The window's answer (yes or no); here always kDialogFailed, with forAll unchanged.
    int DoModal();
    const std::string& GetFileName() const { return fileName_; }
    bool GetForAll() const { return forAll_; }

  private:
    std::string fileName_;
    bool& forAll_;
};
