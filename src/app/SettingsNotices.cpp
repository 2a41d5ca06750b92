#include "src/app/SettingsNotices.h"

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

void ReportSettingsNotices(std::FILE* out) {
    for (const platform::HiveNotice& notice : platform::takeHiveNotices()) {
        const std::string line = SettingsNoticeText(notice) + "\n";
        std::fputs(line.c_str(), out);
    }
    std::fflush(out);
}
