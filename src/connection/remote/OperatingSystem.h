#pragma once
// The model of one server: its system type (1 to 11), the path style and separator that follow
// from it, whether names compare with case, its time zone, the path operations by style and the
// dispatch of listing lines to the parser of its type. Every session owns one.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "src/connection/remote/dates/TimeZoneRules.h"
#include "src/connection/remote/files/FileAttributes.h"

// System types (the SYST reply's numbers); 0 not known.
enum SystemType : int {
    kSystemUnknown = 0,
    kSystemUnix = 1,
    kSystemVms = 2,
    kSystemWindowsNt = 3,
    kSystemDos = 4,
    kSystemMacOs = 5,
    kSystemPsos = 6,
    kSystemMvs = 7,
    kSystemNetWare = 8,
    kSystemVos = 9,
    kSystemVm = 10,
    kSystemOs400 = 11,
};

class OperatingSystem {
  public:
    // The clock answers "now" for year inference and daylight questions; it must outlive this.
    explicit OperatingSystem(const platform::Clock& clock = platform::systemClock());
    virtual ~OperatingSystem() = default;

    // Type and style. False, with nothing changed, for a type outside 0 to 11.
    bool SetSystemType(int type);
    int GetSystemType() const { return systemType_; }
    // Fixes style and separator from the type and, where the type needs one, a sample path (the
    // PWD reply); an empty sample counts as none.
    bool DeterminePathStyle(std::string_view sample);
    bool IsPathStyleKnown() const { return pathStyle_ != 0 && separator_ != 0; }
    int GetPathStyle() const { return pathStyle_; }
    char GetSeparator() const { return separator_; }
    int GetNamingMode() const { return namingMode_; }
    bool IsCaseSensitive() const { return (caseFlags_ & 1) != 0; }
    void SetCaseFlags(int flags) { caseFlags_ = flags; }
    int GetCaseFlags() const { return caseFlags_; }

    // Server time zone. An empty name selects the local machine's zone (mode -1); a known name
    // that zone (mode 1 or 0: daylight time in effect when chosen); an unknown name the local
    // zone and false. Conversions decide daylight time at each converted time whatever the mode.
    bool SetTimeZone(std::string_view name);
    const TimeZoneInformation& GetTimeZoneInformation() const { return zone_; }
    int GetZoneMode() const { return zoneMode_; }
    bool UtcToServerTime(uint64_t utc, uint64_t* serverTime) const;
    bool UtcToServerSystemTime(const SystemTime& utc, SystemTime* serverTime) const;
    // The server zone's offset now equals the local machine's.
    bool IsServerZoneLocal() const;

    // Items.
    bool IsPlainFile(const FileAttributes* item) const;
    bool IsDirectory(const FileAttributes* item) const;
    bool GetItemInformation(const FileAttributes& item, LocalFindData& data) const;
    void AdjustTargetName(std::string&) const {}
    uint32_t GetComponentKind(std::string_view) const { return kAttributeDirectory; }

    // Paths.
    // The new length, or -1 for a VMS syntax error or an unknown type.
    std::ptrdiff_t AppendPath(std::string& path, std::string_view name, bool isDirectory) const;
    void SplitPath(std::string_view text, std::string& directory, std::string& name) const;
    bool IsRelativePath(std::string_view text) const;
    bool MakeAbsolutePath(std::string_view path, std::string_view currentDirectory,
                          std::string& result) const;
    int ComparePaths(std::string_view a, std::string_view b) const;
    bool MakeRootItem(std::string_view path, FileAttributes& item) const;
    bool PathToComponents(std::string_view path, std::vector<FileAttributes>& components) const;
    bool IsValidPath(std::string_view path) const;
    void CanonicalizePath(std::string_view text, std::string& result) const;
    void GetDisplayPathParts(const FileAttributes& item, std::string& directory,
                             std::string& name) const;
    bool GetFullPath(const FileAttributes& item, std::string& result) const;
    void GetVersionedName(const FileAttributes& item, std::string& result) const;
    void GetNameOrFullPath(const FileAttributes& item, std::string& result, bool full) const;

    // Listings. 0 when the line gave (part of) an entry, KMQ_E_LINE_SKIPPED when it is none,
    // KMQ_E_FAILED for an unknown type. `continuation` carries a VMS entry over two lines.
    // A complete entry always has a plain name (IsPlainListedName) and no path, whatever parser
    // read it: any other is no entry and the item is cleared; all but "." and ".." are logged as
    // a warning. `unread`, when given, is set for a line that no parser read although it is
    // neither blank nor a block count ("total 24"): an entry may stand there unseen.
    uint32_t ParseListingLine(std::string_view line, FileAttributes& item, int& continuation,
                              bool* unread = nullptr) const;
    uint32_t ClassifyListingError(std::string_view replyText) const;
    bool FormatPermissions(uint32_t permissions, std::string& result) const;

  private:
    // The parser of the system type; only ParseListingLine calls it, so that no parser's entry
    // escapes the name rule.
    uint32_t ParseWithFamilyParser(std::string_view line, FileAttributes& item,
                                   int& continuation) const;
    // VMS entries: the name field, and the details on the same line or the next.
    uint32_t ParseVmsLine(std::string_view line, FileAttributes& item, int& continuation) const;

    const platform::Clock& clock_;
    int systemType_ = 0;
    int caseFlags_ = 0;
    int pathStyle_ = 0;
    int namingMode_ = 0;
    char separator_ = 0;
    TimeZoneInformation zone_;
    int zoneMode_ = -1;
};
