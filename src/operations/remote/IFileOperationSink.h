#pragma once
// How a FileOperation reports its end: exactly one of these follows every start that answered
// "started". KMQ_E_NO_MORE_ITEMS (end of items) means every item was handled.

#include <cstdint>
#include <vector>

class FileAttributes;

class IFileOperationSink {
  public:
    virtual void OnDeleteComplete(uint32_t result) = 0;
    virtual void OnRenameComplete(uint32_t result) = 0;
    virtual void OnSetPermissionsComplete(uint32_t result) = 0;
    // The items whose attributes were refreshed (the caller's own).
    virtual void OnRefreshComplete(uint32_t result, const std::vector<FileAttributes*>& items) = 0;
    virtual void OnMakeDirectoryComplete(uint32_t result) = 0;

  protected:
    ~IFileOperationSink() = default;
};
