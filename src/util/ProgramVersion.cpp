#include "src/util/ProgramVersion.h"

namespace {

constexpr uint32_t kMajor = 1;
constexpr uint32_t kMinor = 0;
constexpr uint32_t kBuild = 0;
constexpr uint32_t kRevision = 0;

}  // namespace

bool GetProgramFileVersion(ProgramFileVersion& version) {
    version.signature = ProgramFileVersion::kSignature;
    version.fileVersionMS = version.productVersionMS = (kMajor << 16) | kMinor;
    version.fileVersionLS = version.productVersionLS = (kBuild << 16) | kRevision;
    return true;
}

bool GetProgramVersionString(std::string& text) {
    ProgramFileVersion version;
    if (!GetProgramFileVersion(version) || version.signature != ProgramFileVersion::kSignature) {
        return false;
    }
    text = std::to_string(version.productVersionMS >> 16) + '.' +
           std::to_string(version.productVersionMS & 0xFFFF) + '.' +
           std::to_string(version.productVersionLS >> 16) + '.' +
           std::to_string(version.productVersionLS & 0xFFFF);
    return true;
}
