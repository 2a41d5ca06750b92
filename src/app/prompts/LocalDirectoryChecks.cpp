/*
 * Vets a local folder before a transfer uses it, in two independent ways. ValidateLocalDirectory
 * talks to the user and may create the folder, while CheckLocalPathAccess asks nothing and creates
 * nothing. Both reject an empty or malformed path first, then work on the absolute form built by
 * FullPath, so a relative entry is judged against the current directory of that moment.
 */
#include "src/app/prompts/LocalDirectoryChecks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "src/app/prompts/ConsoleMessageBox.h"
#include "src/app/prompts/PromptConsole.h"
#include "src/util/ResultCodes.h"
#include "src/util/local/LocalPaths.h"
#include "src/util/report/Report.h"
#include "src/util/report/ReportTopics.h"

namespace {

constexpr uint32_t kYesNoQuestion = 0x24;  // a window's yes/no buttons and question icon

// Returns false so that a caller can report and leave in one statement.
bool Refuse(std::string_view text) {
    ReportCode(kTopicWarning, KMQ_E_TEXT, {text});
    return false;
}

// The full path of `path`: relative to the current directory, "." and ".." resolved by their
// text, without a trailing "/"; empty when the current directory is unknown.
std::string FullPath(std::string_view path) {
    std::error_code error;
    std::filesystem::path full(path);
    if (!full.is_absolute()) {
        const std::filesystem::path cwd = std::filesystem::current_path(error);
        if (error) {
            return {};
        }
        full = cwd / full;
    }
    std::string text = full.lexically_normal().string();
    // Normalizing "/a/b/.." yields "/a/", so the slash is cut here; the size test keeps the root
    // "/" from becoming empty.
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

}  // namespace

bool ValidateLocalDirectory(const PromptConsole& console, std::string& path) {
    int badPosition = -1;
    if (path.empty() || !ValidateLocalPath(path, badPosition)) {
        return Refuse("Invalid path syntax specified for creating a local directory.");
    }
    const std::string full = FullPath(path);
    if (full.empty()) {
        return Refuse("Invalid directory specified for creation.");
    }
    if (path.front() != '/') {
        const std::string question = "The directory '" + path +
                                     "' entered does not specify a full path.\n\nIts equivalent "
                                     "full path is '" +
                                     full +
                                     "'.\n\nWould you like to replace the entry with its full "
                                     "path?";
        const int answer = ConsoleMessageBox(console, question, kYesNoQuestion);
        // After "no" the entry stays relative, yet the checks below still use the full path. Any
        // other answer ends the check before anything is created.
        if (answer == kDialogYes) {
            path = full;
        } else if (answer != kDialogNo) {
            return false;
        }
    }
    struct stat info {};
    // stat follows symbolic links, so a link to a folder passes as a folder.
    if (::stat(full.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            return true;
        }
        return Refuse("Invalid directory specified for creation.");
    }
    // Only a missing path leads to the offer to create; a file used as a parent folder gives
    // ENOTDIR and is refused.
    if (errno != ENOENT) {
        return Refuse("Invalid directory specified for creation.");
    }
    if (ConsoleMessageBox(console,
                          "The directory specified does not exist.\n\nWould you like to create it?",
                          kYesNoQuestion) != kDialogYes) {
        return false;
    }
    if (!CreateDirectoryPath(full)) {
        return Refuse("Failed to create new directory.");
    }
    return true;
}

bool CheckLocalPathAccess(std::string_view path) {
    int badPosition = -1;
    if (path.empty() || !ValidateLocalPath(path, badPosition)) {
        return false;
    }
    std::string existing;
    std::string missing;
    if (!FindExistingParentDirectory(FullPath(path), existing, missing)) {
        return false;
    }
    // O_DIRECTORY makes the open fail on anything but a folder.
    const int fd = ::open(existing.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    // AT_EACCESS tests the effective user and group, which decide real file operations; adding
    // entries to a folder needs both write and search permission.
    return ::faccessat(AT_FDCWD, existing.c_str(), R_OK | W_OK | X_OK, AT_EACCESS) == 0;
}
