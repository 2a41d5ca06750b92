#pragma once
// Path rules of MVS servers: data-set names are qualifiers joined by '.', fully qualified names
// stand in single quotes; a partitioned data set is handled as a directory of members.

#include <string>
#include <string_view>
#include <vector>

#include "src/connection/remote/files/FileAttributes.h"

namespace MVS {

// Without its opening quote, and cut before the next quote when there is one.
std::string_view Unquote(std::string_view text);
bool IsRelativePath(std::string_view text);
std::size_t AppendPath(std::string& path, std::string_view name, char separator);
void SplitPath(std::string_view text, std::string& directory, std::string& name, char separator);
bool MakeRootItem(std::string_view path, FileAttributes& item, char separator);
bool GetFullPath(const FileAttributes& item, std::string& result, char separator);
bool PathToComponents(std::string_view path, std::vector<FileAttributes>& components,
                      char separator);
inline uint32_t GetComponentKind(std::string_view) {
    return kAttributeDirectory;
}

}  // namespace MVS
