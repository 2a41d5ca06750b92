#pragma once
// A handle on one key of a tree store: its id, its parent's id, its name and the store. Handles
// hold no resources and stay usable while their store is open. An operation that fails sets the
// handle's error flag (which stays set) and the process's last error
// (CTCTreeRegistry::GetLastError); operations that return a handle return an error key then.

#include <cstdint>
#include <string>
#include <string_view>

class CTCTreeRegistry;

class CTCTreeRegistryKey {
  public:
    CTCTreeRegistryKey(CTCTreeRegistry* store, int32_t id, int32_t parentId, std::string name)
        : id_(id), parentId_(parentId), name_(std::move(name)), store_(store) {}
    // Id 0, parent 0xFFFFFFFF, empty name, the error flag set.
    static CTCTreeRegistryKey ErrorKey(CTCTreeRegistry* store);

    int32_t GetId() const { return id_; }
    int32_t GetParentId() const { return parentId_; }
    const std::string& GetName() const { return name_; }
    bool IsValid() const { return error_ == 0; }
    CTCTreeRegistry* GetStore() const { return store_; }

    // The key with that id anywhere in the store.
    CTCTreeRegistryKey OpenKeyById(int32_t id);
    // "a/b/c" from this key, "/a/b/c" from the store's root. An empty segment opens nothing.
    CTCTreeRegistryKey OpenPath(std::string_view path);
    CTCTreeRegistryKey OpenSubKey(std::string_view name);
    // A new child with the next id; an existing name fails.
    CTCTreeRegistryKey CreateSubKey(std::string_view name);
    // "/" and the names from below the root down to this key; empty for the root itself.
    std::string GetPath();

    // True and the value when present; the output is left as it was otherwise.
    bool GetIntValue(std::string_view name, int32_t& value);
    bool GetStringValue(std::string_view name, std::string& value);
    bool GetFloatValue(std::string_view name, float& value);
    // A missing value is created.
    bool SetIntValue(std::string_view name, int32_t value);
    bool SetStringValue(std::string_view name, std::string_view value);
    bool SetFloatValue(std::string_view name, float value);
    bool DeleteValue(std::string_view name, char type);

    // The key with that id, anywhere in the store, with everything below it.
    bool DeleteKey(int32_t id);
    bool DeleteSubKey(std::string_view name);
    // Fails, changing nothing, when a sibling key already has the name.
    bool Rename(std::string_view newName);
    // Fails, changing nothing, when the new parent already has a key of this name or lies
    // below this key.
    bool MoveTo(const CTCTreeRegistryKey& newParent);

  protected:
    void SetError() { error_ = 1; }
    void ClearError() { error_ = 0; }
    void SetIdentity(int32_t id, int32_t parentId) {
        id_ = id;
        parentId_ = parentId;
    }

  private:
    template <typename Operation>
    bool Guard(Operation&& operation, bool keepLastErrorForNames);
    CTCTreeRegistryKey Handle(auto&& open);

    int32_t id_;
    int32_t parentId_;
    std::string name_;
    CTCTreeRegistry* store_;
    int32_t error_ = 0;
};
