#include "src/app/SettingsNotices.h"

#include <filesystem>
#include <system_error>
#include <vector>

std::string SettingsNoticeText(const platform::HiveNotice& notice) {
    switch (notice.kind) {
        case platform::HiveNoticeKind::NotAHive:
            return "brevcmd: " + notice.path +
                   " is not a settings file; it is left unchanged and defaults are used.";
        case platform::HiveNoticeKind::ReadOnly:
            return "brevcmd: " + notice.path +
                   " is read-only; it is left unchanged and settings of this run are not saved.";
        case platform::HiveNoticeKind::WriteFailed:
            break;
    }
    return "brevcmd: the settings could not be saved to " + notice.path + ".";
}

bool SettingsNoticeWorthTelling(const platform::HiveNotice& notice) {
    if (notice.kind != platform::HiveNoticeKind::WriteFailed) {
        return true;
    }
    // Without a settings file there was nothing of the user's to keep: the run would only have
    // written the defaults, which the next run builds again. A user who can never have one (a
    // service account whose home cannot be written) is not told so on every run.
    std::error_code error;
    return std::filesystem::exists(notice.path, error) || error;
}

void ReportSettingsNotices(std::FILE* out) {
    for (const platform::HiveNotice& notice : platform::takeHiveNotices()) {
        if (!SettingsNoticeWorthTelling(notice)) {
            continue;
        }
        const std::string line = SettingsNoticeText(notice) + "\n";
        std::fputs(line.c_str(), out);
    }
    std::fflush(out);
}
