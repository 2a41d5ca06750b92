#pragma once
// The questions transfers and compares ask of a local item, whichever record holds it: a
// ShellFileObject, or a FileAttributes whose path and name make a local path. Every helper takes
// null and answers it with false, null, empty texts or 0.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "src/connection/remote/files/FileSystemObject.h"
#include "src/util/local/LocalDirectory.h"

class ShellFileObject;

bool FileSystemObjectIsFile(const FileSystemObject* object);
bool FileSystemObjectIsDirectory(const FileSystemObject* object);
// The item's path ends in a symbolic link (the link itself, not what it leads to).
bool FileSystemObjectIsLink(const FileSystemObject* object);
bool GetFileSystemObjectInformation(const FileSystemObject* object, LocalFindData& data);

// A ShellFileObject's absolute path; a FileAttributes' path with its name appended.
void GetFileSystemObjectPath(const FileSystemObject* object, std::string& path);
void SplitFileSystemObjectPath(const FileSystemObject* object, std::string& directory,
                               std::string& name);

// The local item's own name, without a copy; empty for another kind of object.
std::string_view LocalObjectName(const FileSystemObject* object);

// The object for an existing local path (see ParseShellPath), or null.
std::unique_ptr<ShellFileObject> CreateFileSystemObjectForPath(std::string_view path);

// A ShellFileObject's parent folder (null for the root). For a FileAttributes, a copy of it whose
// path and name are its path (one trailing "/" dropped) split into directory and name.
std::unique_ptr<FileSystemObject> GetParentFileSystemObject(const FileSystemObject* object);

// Appends new objects for the folder's entries; 0 or the system error number. A ShellFileObject
// gives its regular files and directories (EnumerateShellFolder); a FileAttributes those of its
// path as ListLocalDirectory finds them, "." and ".." included, as FileAttributes records whose
// path is the folder's. Entries left out go to `leftOut` when given.
uint32_t EnumerateLocalDirectory(const FileSystemObject* folder,
                                 std::vector<std::unique_ptr<FileSystemObject>>& items,
                                 std::vector<LeftOutEntry>* leftOut = nullptr);
// "Skipping '<path>': it <why>.", the line that names an entry of `folder` a listing left out.
std::string LeftOutEntryText(std::string_view folder, const LeftOutEntry& entry);
// "Reading local directory '<path>' failed: <the error's text>.", the line that says why a
// folder's entries could not be read.
std::string LocalDirectoryReadFailure(std::string_view path, uint32_t error);
