#pragma once
// The folders and sites of the other client's binary site files, read into memory before any of
// them is written to the session database:
//   "tree.dat"   (kind 1)  word N, class "TreeItem" + 17 bytes, N - 1 folder records, then
//                          class "CHostRec" and site records;
//   "smdata.dat" (kind 2)  word N, class "CFolderRec", N folder records, then "CHostRec" and
//                          sites (kind 3 when the first folder is "CuteFTP Wizard Sites");
//   "sm.dat"     (kind 4)  32-bit counts, class "CSMFTPItem" or "CTreeItem", then numbered
//                          folder and site records.
// Words are little-endian, texts a one-byte length and their bytes. A file that ends inside a
// record, an index outside the folder table or a folder that is its own ancestor is refused as a
// wrong format.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

inline constexpr int kCuteTreeFile = 1;
inline constexpr int kCuteFolderFile = 2;
inline constexpr int kCuteWizardFile = 3;
inline constexpr int kCuteSiteManagerFile = 4;

// Where a folder or site goes: kTargetFolder, or the index of an entry of CuteSiteList::folders
// that is not the target's own.
inline constexpr int32_t kTargetFolder = -1;

struct CuteFolder {
    std::string name;
    int32_t parent = kTargetFolder;
    // False for an entry of the folder table that no record filled ("sm.dat").
    bool present = false;
    // The entry stands for the target folder and is not created.
    bool isTarget = false;
};

struct CuteSite {
    std::string name;
    std::string host;
    std::string user;
    std::string password;
    std::string remoteDirectory;
    std::string localDirectory;
    std::string description;
    int32_t folder = kTargetFolder;
    uint16_t port = 0;
    uint32_t caseWord = 0;
    bool hasDataConnection = false;
    uint32_t dataConnection = 0;
    // "sm.dat" only.
    bool hasSiteManagerValues = false;
    uint32_t anonymousFlag = 0;
    uint32_t serverType = 0;
};

struct CuteSiteList {
    int kind = 0;
    std::vector<CuteFolder> folders;
    // Indexes of the folders to create, each after its parent.
    std::vector<int32_t> creationOrder;
    std::vector<CuteSite> sites;
    // Records of "sm.dat" whose index was 0 (reported, then passed over).
    int zeroIndexRecords = 0;
};

enum class CuteReadResult { Ok, WrongFormat };

// kind: 1, 2 or 4 from the file's name (2 may come back as 3).
CuteReadResult ReadCuteSiteList(std::span<const uint8_t> data, int kind, CuteSiteList& out);
