#pragma once
// Path rules of OS/400 servers in their two naming modes: 1 library naming ("LIB/FILE.MBR"),
// 2 root-based naming ("/QSYS.LIB/..."). The mode comes from the first sample path.

#include <string>
#include <string_view>
#include <vector>

#include "src/connection/remote/files/FileAttributes.h"

namespace OS400 {

inline constexpr int kLibraryNaming = 1;
inline constexpr int kRootNaming = 2;

bool IsRelativePath(std::string_view text, int mode);
std::size_t AppendPath(std::string& path, std::string_view name, int mode, char separator);
void SplitPath(std::string_view text, std::string& directory, std::string& name, char separator);
bool MakeRootItem(std::string_view path, FileAttributes& item, int mode, char separator);
bool GetFullPath(const FileAttributes& item, std::string& result, int mode, char separator);
bool PathToComponents(std::string_view path, std::vector<FileAttributes>& components, int mode,
                      char separator);
inline uint32_t GetComponentKind(std::string_view) {
    return kAttributeDirectory;
}

}  // namespace OS400
