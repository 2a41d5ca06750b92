#pragma once
// Buffer header of YString and YUnicodeString. The characters follow the header in the same
// allocation, so a string object is a single pointer to its characters and can be handed to
// anything that wants a C string. Buffers are shared by reference count and copied on write; a
// secure buffer is wiped before its memory goes back to the heap.

#include <atomic>
#include <cstddef>
#include <cstdint>

template <class CharT>
struct YStringDataT {
    int32_t capacity;  // bytes behind the header, terminator included (0 for the shared empties)
    int32_t length;    // bytes
    CharT* data;
    bool secure;
    std::atomic<int32_t> refs;

    YStringDataT(int32_t capacityBytes, CharT* chars, bool isSecure)
        : capacity(capacityBytes), length(0), data(chars), secure(isSecure), refs(1) {}
    YStringDataT(const YStringDataT&) = delete;
    YStringDataT& operator=(const YStringDataT&) = delete;

    // Largest character count a buffer can hold.
    static constexpr int32_t kMaxChars = INT32_MAX / static_cast<int32_t>(sizeof(CharT)) - 1;

    int32_t Chars() const { return length / static_cast<int32_t>(sizeof(CharT)); }
    // Characters that fit besides the terminator; -1 for the shared empties, which take none.
    int32_t Room() const { return capacity / static_cast<int32_t>(sizeof(CharT)) - 1; }
    bool IsShared() const { return refs.load(std::memory_order_acquire) > 1; }
    bool IsSharedEmpty() const { return capacity == 0; }
    // Sets the length and writes the terminator; n must be within Room().
    void SetChars(int32_t n) {
        length = n * static_cast<int32_t>(sizeof(CharT));
        data[n] = CharT();
    }

    void AddRef() { refs.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; the last one frees the buffer, wiping it first when it is secure.
    void Release();

    // A new buffer (one reference, empty) with room for `room` characters; throws
    // std::bad_alloc when room is outside 0..kMaxChars.
    static YStringDataT* Allocate(int64_t room, bool secure);
    // The shared empty buffer of that kind, with a reference added for the caller.
    static YStringDataT* SharedEmpty(bool secure);
    // The header in front of the characters of a buffer.
    static YStringDataT* FromChars(CharT* chars);

    // Compares the first min(aChars, bChars) characters, stopping at an embedded terminator as
    // strncmp does; when those are equal the shorter text comes first. Case folding is ASCII.
    static int Compare(const CharT* a, int64_t aChars, const CharT* b, int64_t bChars,
                       bool foldCase);
};

using YStringData = YStringDataT<char>;
using YUnicodeStringData = YStringDataT<char16_t>;

extern template struct YStringDataT<char>;
extern template struct YStringDataT<char16_t>;

// Test hook: called with every buffer block just before it is freed, after a secure one has been
// wiped. Null (the default) turns it off.
using YStringFreeHook = void (*)(const unsigned char* block, std::size_t size, bool secure);
void YStringSetFreeHook(YStringFreeHook hook);
