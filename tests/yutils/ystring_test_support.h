#pragma once
// Helpers shared by the string tests: one spelling for both string classes, and a recorder of
// the buffer blocks the strings free.

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "YUtils/YString.h"
#include "YUtils/YUnicodeString.h"

template <class T>
struct CharOf;
template <>
struct CharOf<YString> {
    using type = char;
};
template <>
struct CharOf<YUnicodeString> {
    using type = char16_t;
};

// Both classes built from ASCII or UTF-8 text.
template <class T>
T Make(const char* text, bool secure = false) {
    return T(text, -1, secure);
}

inline std::string Text(const YString& s) {
    return std::string(s, s.GetLength());
}
inline std::string Text(const YUnicodeString& s) {
    return Text(YString(s));
}

inline const void* BufferOf(const YString& s) {
    return static_cast<const char*>(s);
}
inline const void* BufferOf(const YUnicodeString& s) {
    return static_cast<const char16_t*>(s);
}

template <class T>
int32_t RefsOf(const T& s) {
    using CharT = typename CharOf<T>::type;
    return YStringDataT<CharT>::FromChars(const_cast<CharT*>(static_cast<const CharT*>(s)))
        ->refs.load();
}

// Records every block the string buffers free while it is alive.
class FreedBlocks {
  public:
    struct Block {
        std::vector<unsigned char> bytes;
        bool secure;
    };

    FreedBlocks() {
        blocks().clear();
        YStringSetFreeHook(&Record);
    }
    ~FreedBlocks() { YStringSetFreeHook(nullptr); }
    FreedBlocks(const FreedBlocks&) = delete;
    FreedBlocks& operator=(const FreedBlocks&) = delete;

    const std::vector<Block>& freed() const { return blocks(); }

    static bool AllZero(const Block& block) {
        for (unsigned char b : block.bytes) {
            if (b != 0) {
                return false;
            }
        }
        return true;
    }
    // Whether the raw bytes of `needle` (in its own character width) occur in the block.
    template <class CharT>
    static bool Holds(const Block& block, const std::basic_string<CharT>& needle) {
        const auto* first = reinterpret_cast<const unsigned char*>(needle.data());
        const std::vector<unsigned char> raw(first, first + needle.size() * sizeof(CharT));
        return std::search(block.bytes.begin(), block.bytes.end(), raw.begin(), raw.end()) !=
               block.bytes.end();
    }

  private:
    static std::vector<Block>& blocks() {
        static std::vector<Block> all;
        return all;
    }
    static void Record(const unsigned char* block, std::size_t size, bool secure) {
        blocks().push_back({std::vector<unsigned char>(block, block + size), secure});
    }
};
