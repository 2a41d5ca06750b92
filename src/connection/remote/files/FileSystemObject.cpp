#include "src/connection/remote/files/FileSystemObject.h"

#include "src/connection/remote/files/FileAttributes.h"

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
