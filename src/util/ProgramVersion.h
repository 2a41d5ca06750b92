#pragma once
// The program's own version record, compiled in from the build's one definition of the version
// (there are no version resources here).

#include <cstdint>
#include <string>
#include <string_view>

struct ProgramFileVersion {
    static constexpr uint32_t kSignature = 0xFEEF04BDu;

    uint32_t signature = 0;
    uint32_t fileVersionMS = 0;
    uint32_t fileVersionLS = 0;
    uint32_t productVersionMS = 0;
    uint32_t productVersionLS = 0;
};

bool GetProgramFileVersion(ProgramFileVersion& version);
// "major.minor.build.revision" of the product version.
bool GetProgramVersionString(std::string& text);
// "<program> version <major.minor.build.revision> (Beta Release - <release date>)": the banner
// at the head of every session's log.
bool GetProgramVersionLine(std::string_view programName, std::string& line);
// "<program> version <release name>" ("brevcmd version 2.2B5 (build 188)"): the usage's first
// line.
std::string GetProgramUsageLine(std::string_view programName);
