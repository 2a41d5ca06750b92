#pragma once
// The base of the utility library's reference-counted interfaces, and a holder that owns one
// reference. Counts change atomically; an object deletes itself when its count reaches 0.

#include <cstdint>
#include <utility>

class IYUnknown {
  public:
    // Count + 1; the new count.
    virtual int32_t AddRef() = 0;
    // Count - 1; the remaining count. At 0 the object deletes itself.
    virtual int32_t Release() = 0;

  protected:
    ~IYUnknown() = default;
};

// Owns one reference to a counted object (any class with AddRef and Release).
template <class T>
class YRef {
  public:
    YRef() = default;
    // Takes a reference of its own.
    explicit YRef(T* object) : object_(object) {
        if (object_ != nullptr) {
            object_->AddRef();
        }
    }
    // Takes over a reference that the caller holds (such as a new object's first one).
    static YRef Adopt(T* object) {
        YRef ref;
        ref.object_ = object;
        return ref;
    }
    YRef(const YRef& other) : YRef(other.object_) {}
    YRef(YRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    template <class U>
    YRef(const YRef<U>& other) : YRef(other.Get()) {}  // NOLINT: upcasts as pointers do
    YRef& operator=(YRef other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~YRef() { Reset(); }

    T* Get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }

    // Releases the reference (the object may be deleted here).
    void Reset() {
        if (T* object = std::exchange(object_, nullptr)) {
            object->Release();
        }
    }
    // Hands the reference to the caller.
    T* Detach() { return std::exchange(object_, nullptr); }

  private:
    T* object_ = nullptr;
};

// Holds a reference on an object while it calls out, so a callee that lets go of the object
// cannot delete it under the caller.
template <class T>
class YKeepAlive {
  public:
    explicit YKeepAlive(T* object) : object_(object) { object_->AddRef(); }
    ~YKeepAlive() { object_->Release(); }
    YKeepAlive(const YKeepAlive&) = delete;
    YKeepAlive& operator=(const YKeepAlive&) = delete;

  private:
    T* object_;
};
