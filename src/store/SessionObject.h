#pragma once
// What every item kept as a key of the session database has: the key's name, its own id and its
// parent's id. The own id is 0 for an item that is not (yet) in the database.

#include <cstdint>
#include <string>

class SessionObject {
  public:
    SessionObject() = default;
    SessionObject(const SessionObject&) = default;
    SessionObject& operator=(const SessionObject&) = default;
    virtual ~SessionObject() = default;

    const std::string& GetName() const { return name_; }
    int32_t GetId() const { return id_; }
    int32_t GetParentId() const { return parentId_; }

  protected:
    void SetName(std::string name) { name_ = std::move(name); }
    void SetKeyIds(int32_t id, int32_t parentId) {
        id_ = id;
        parentId_ = parentId;
    }

  private:
    std::string name_;
    int32_t parentId_ = 0;
    int32_t id_ = 0;
};
