#pragma once
// Growable array with an explicit growth rule: when an element is added to a full array its
// capacity becomes (count + 1) * multiplier + increment, and the elements move over.

#include <algorithm>
#include <cstddef>
#include <exception>
#include <iterator>
#include <utility>
#include <vector>

template <typename T>
class YArray {
  public:
    // Thrown by the index check; the only exception of the utility library.
    class OutOfRange : public std::exception {
      public:
        const char* what() const noexcept override { return "YArray index out of range"; }
    };

    YArray(int capacity, int multiplier, int increment)
        : capacity_(std::max(capacity, 0)), multiplier_(multiplier), increment_(increment) {
        items_.reserve(static_cast<std::size_t>(capacity_));
    }

    int GetCount() const { return static_cast<int>(items_.size()); }
    int GetCapacity() const { return capacity_; }
    bool IsEmpty() const { return items_.empty(); }

    // Appends; returns the new count.
    int Add(T value) {
        if (GetCount() == capacity_) {
            Grow();
        }
        items_.push_back(std::move(value));
        return GetCount();
    }

    // Removes the element at the index; later elements move down by one.
    void RemoveAt(int index) {
        CheckIndex(index);
        items_.erase(items_.begin() + index);
    }

    // Empties the array and releases its storage (capacity 0).
    void RemoveAll() {
        std::vector<T>().swap(items_);
        capacity_ = 0;
    }

    // Throws OutOfRange for an index outside 0 to count - 1.
    void CheckIndex(int index) const {
        if (index < 0 || index >= GetCount()) {
            throw OutOfRange();
        }
    }

    T& operator[](int index) {
        CheckIndex(index);
        return items_[static_cast<std::size_t>(index)];
    }
    const T& operator[](int index) const {
        CheckIndex(index);
        return items_[static_cast<std::size_t>(index)];
    }

    const T* data() const { return items_.data(); }
    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

  private:
    void Grow() {
        // A rule that would not grow (multiplier and increment 0) still makes room for one.
        const int count = GetCount();
        capacity_ = std::max((count + 1) * multiplier_ + increment_, count + 1);
        std::vector<T> grown;
        grown.reserve(static_cast<std::size_t>(capacity_));
        std::move(items_.begin(), items_.end(), std::back_inserter(grown));
        items_.swap(grown);
    }

    std::vector<T> items_;
    int capacity_;
    int multiplier_;
    int increment_;
};
