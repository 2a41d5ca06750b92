/*
 * Packs the build's four version numbers into a record, unpacks the record into dotted text and
 * wraps that text in a banner line; the usage line bypasses the record and takes the release name.
 */
#include "src/util/ProgramVersion.h"

#include "src/util/BuildVersion.h"

// The version record keeps each part in 16 bits.
static_assert(kBuildVersionMajor <= 0xFFFF && kBuildVersionMinor <= 0xFFFF &&
              kBuildVersionPatch <= 0xFFFF && kBuildVersionTweak <= 0xFFFF);

bool GetProgramFileVersion(ProgramFileVersion& version) {
    version.signature = ProgramFileVersion::kSignature;
    // Major fills the high 16 bits and minor the low ones: 2 and 5 give 0x00020005. A part above
    // 0xFFFF would spill into its neighbour, which the static_assert rules out.
    version.fileVersionMS = version.productVersionMS =
        (kBuildVersionMajor << 16) | kBuildVersionMinor;
    version.fileVersionLS = version.productVersionLS =
        (kBuildVersionPatch << 16) | kBuildVersionTweak;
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

// When the version text cannot be had, `line` keeps its previous content.
bool GetProgramVersionLine(std::string_view programName, std::string& line) {
    std::string version;
    if (!GetProgramVersionString(version)) {
        return false;
    }
    line = std::string(programName) + " version " + version + " (" + kBuildReleaseText + ")";
    return true;
}

std::string GetProgramUsageLine(std::string_view programName) {
    return std::string(programName) + " version " + kBuildReleaseName;
}
