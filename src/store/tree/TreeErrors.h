#pragma once
// Failures inside the tree store. They never leave it: the store's public operations catch
// them and turn them into the handle's error flag and the last error.

#include <cstdint>
#include <string>

namespace tree {

class CTError {
  public:
    virtual ~CTError() = default;
    virtual const char* GetMessage() const { return "Generic CTCTreeRegistry Error"; }
};

// A failing call of the indexed files: its status and the system's errno.
class CTAbnormal : public CTError {
  public:
    CTAbnormal(int32_t error, int32_t systemError) : error_(error), systemError_(systemError) {}
    int32_t GetError() const { return error_; }
    int32_t GetSystemError() const { return systemError_; }

  private:
    int32_t error_;
    int32_t systemError_;
};

class ObjectExists : public CTError {
  public:
    explicit ObjectExists(std::string name) : name_(std::move(name)) {}
    const std::string& GetName() const { return name_; }

  private:
    std::string name_;
};

// The name is empty when a key was looked up by id.
class ObjectNotFound : public CTError {
  public:
    explicit ObjectNotFound(std::string name) : name_(std::move(name)) {}
    const std::string& GetName() const { return name_; }

  private:
    std::string name_;
};

}  // namespace tree
