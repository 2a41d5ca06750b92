/*
 * Reads one symlink through the error_code overload, so a failure gives an empty string instead of
 * an exception.
 */
#include "YUtils/ModulePath.h"

#include <filesystem>
#include <system_error>

YString GetModuleFilePath() {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return YString();
    }
    return YString(std::string_view(exe.native()));
}
