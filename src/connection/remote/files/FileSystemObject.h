#pragma once
// The base of every file record the system carries, remote (FileAttributes) or local (the shell
// file objects of the operations layer). The type tag tells the two kinds apart.

#include <cstddef>
#include <memory>
#include <vector>

#include "src/util/local/LocalFindData.h"

class SerializeBuffer;

inline constexpr int kShellFileObjectType = 1;
inline constexpr int kFileAttributesType = 2;

class FileSystemObject {
  public:
    explicit FileSystemObject(int type) : type_(type) {}
    virtual ~FileSystemObject() = default;

    virtual bool GetFindData(LocalFindData& data) const = 0;
    virtual bool IsRegularFile() const = 0;
    virtual bool IsDirectoryOrSpecial() const = 0;
    virtual bool Equals(const FileSystemObject& other) const = 0;
    // Appends the record to the buffer as one nested item.
    virtual void Save(SerializeBuffer& buffer) const = 0;
    // About what the record takes in memory, itself and what it holds, so that a walk can bound
    // what it keeps.
    virtual std::size_t MemoryCost() const = 0;

    int GetType() const { return type_; }

  protected:
    FileSystemObject(const FileSystemObject&) = default;
    FileSystemObject& operator=(const FileSystemObject&) = default;

  private:
    int type_;
};

// What a string of that capacity holds outside itself (nothing while its text fits inside), with
// the allocator's own share.
std::size_t StringHeapCost(std::size_t capacity);

// The directory bit is set and the name is "." or "..".
bool IsDotDirectory(const LocalFindData& data);

// Deletes every object of the array and empties its slots; the array keeps its size. Returns the
// element count (0 for null).
std::size_t DeleteFileSystemObjects(std::vector<std::unique_ptr<FileSystemObject>>* objects);

// Declared for the shape of the model; nothing derives from it.
class FileSystem {
  public:
    virtual ~FileSystem() = default;
};
