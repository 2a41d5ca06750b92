#pragma once
// Joining and splitting paths around one separator character; the per-system path syntax
// (OperatingSystem) is built on these.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class FileAttributes;

// Appends the separator (unless the path ends with it) and the component. An empty component
// changes nothing; an empty path becomes the component. Returns the new length.
std::size_t AppendPathComponent(std::string& path, std::string_view component, char separator);

// One record per component of `rest` between runs of `separator`, named by the component, with
// the path so far (starting at `built`) as its path; kindOf(name) gives its attributes. The path
// grows by AppendPathComponent, or, with `plainJoin`, by the separator and the name whatever the
// path ends with.
void AddPathComponents(std::string_view rest, std::string built, char separator,
                       const std::function<uint32_t(std::string_view)>& kindOf, bool plainJoin,
                       std::vector<FileAttributes>& components);

// At the last separator: the directory keeps it, the name is what follows. Without a separator
// the whole text is the name; with one at the end, the whole text is the directory.
void SplitPathAtSeparator(std::string_view text, std::string& directory, std::string& name,
                          char separator);

// The record's path with its name appended. Always true.
bool GetFullPath(const FileAttributes& item, std::string& result, char separator);
// The full path when `full` is set, else the bare name.
void GetNameOrFullPath(const FileAttributes& item, std::string& result, bool full, char separator);
