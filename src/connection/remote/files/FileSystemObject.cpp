/*
 * Helpers around file records: an estimate of string memory, a test for dot folders, and bulk
 * deletion that leaves the array's slots in place.
 */
#include "src/connection/remote/files/FileSystemObject.h"

#include <string>

#include "src/connection/remote/files/FileAttributes.h"

std::size_t StringHeapCost(std::size_t capacity) {
    // A block's bookkeeping beside its bytes.
    constexpr std::size_t kAllocationOverhead = 16;
    static const std::size_t inside = std::string().capacity();
    // One byte is added for the terminator. If an empty string's capacity is 15, a capacity of 30
    // costs 47 and 15 costs nothing.
    return capacity > inside ? capacity + 1 + kAllocationOverhead : 0;
}

bool IsDotDirectory(const LocalFindData& data) {
    return (data.attributes & kAttributeDirectory) != 0 &&
           (data.fileName == "." || data.fileName == "..");
}

std::size_t DeleteFileSystemObjects(std::vector<std::unique_ptr<FileSystemObject>>* objects) {
    if (objects == nullptr) {
        return 0;
    }
    for (std::unique_ptr<FileSystemObject>& object : *objects) {
        object.reset();
    }
    return objects->size();
}
