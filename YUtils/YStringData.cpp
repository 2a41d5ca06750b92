/*
 * Manages the memory block behind a string: header first, characters right after it. Allocate
 * creates a block with one reference, SharedEmpty hands out one of two static blocks, and
 * FromChars steps back from the characters to the header. Release ends the cycle: the last
 * reference wipes a secure block, calls the hook if one is set and frees the memory. Each
 * reference taken must be released once.
 */
#include "YUtils/YStringData.h"

#include <cstring>
#include <new>

namespace {

// Atomic, because buffers may be released on other threads while the hook is being set.
std::atomic<YStringFreeHook> g_freeHook{nullptr};

template <class CharT>
CharT FoldAscii(CharT c) {
    return (c >= CharT('A') && c <= CharT('Z')) ? static_cast<CharT>(c - CharT('A') + CharT('a'))
                                                : c;
}

// Unsigned value of a character, as strncmp compares them.
inline uint32_t CodeOf(char c) {
    // Where char is signed, a byte such as 0xE9 would otherwise be negative and sort before "A".
    return static_cast<unsigned char>(c);
}
inline uint32_t CodeOf(char16_t c) {
    return c;
}

template <class CharT>
constexpr std::size_t kHeaderSize = sizeof(YStringDataT<CharT>);
// The characters start right behind the header, so it must keep them aligned.
static_assert(kHeaderSize<char16_t> % alignof(char16_t) == 0);

}  // namespace

void YStringSetFreeHook(YStringFreeHook hook) {
    g_freeHook.store(hook);
}

// fetch_sub returns the count before the decrement, so 1 marks the last owner. The acquire-release
// order makes other owners' earlier writes visible before the block is torn down.
template <class CharT>
void YStringDataT<CharT>::Release() {
    if (refs.fetch_sub(1, std::memory_order_acq_rel) != 1 || IsSharedEmpty()) {
        return;
    }
    auto* block = reinterpret_cast<unsigned char*>(this);
    // Size and flag are read now because the header lies inside the block and is about to be
    // destroyed and wiped. The size covers the whole capacity, so old characters beyond the
    // current length are wiped too.
    const std::size_t size = kHeaderSize<CharT> + static_cast<std::size_t>(capacity);
    const bool wasSecure = secure;
    this->~YStringDataT();
    if (wasSecure) {
        explicit_bzero(block, size);  // not optimised away, unlike a memset before free
    }
    if (YStringFreeHook hook = g_freeHook.load()) {
        hook(block, size, wasSecure);
    }
    ::operator delete(block);
}

template <class CharT>
YStringDataT<CharT>* YStringDataT<CharT>::Allocate(int64_t room, bool secure) {
    if (room < 0 || room > kMaxChars) {
        throw std::bad_alloc();
    }
    // Adds the terminator: room for 10 char16_t takes 22 bytes. The limit checked above keeps this
    // within int32_t.
    const auto capacityBytes = static_cast<int32_t>((room + 1) * sizeof(CharT));
    auto* block = static_cast<unsigned char*>(::operator new(kHeaderSize<CharT> + capacityBytes));
    auto* chars = reinterpret_cast<CharT*>(block + kHeaderSize<CharT>);
    auto* header = new (block) YStringDataT(capacityBytes, chars, secure);
    // Zeroed, so spare room read back through ReleaseBuffer(-1) is never indeterminate.
    std::memset(chars, 0, static_cast<std::size_t>(capacityBytes));
    return header;
}

template <class CharT>
YStringDataT<CharT>* YStringDataT<CharT>::SharedEmpty(bool secure) {
    // Static storage laid out as a heap buffer: header, then the terminator. Never freed.
    struct Block {
        alignas(YStringDataT) unsigned char bytes[kHeaderSize<CharT> + sizeof(CharT)];
        YStringDataT* header;
        explicit Block(bool isSecure) {
            auto* chars = reinterpret_cast<CharT*>(bytes + kHeaderSize<CharT>);
            *chars = CharT();
            // The block keeps this first reference itself, so a string holding it sees a count of
            // at least 2 and copies before writing. Capacity 0 marks it as a shared empty.
            header = new (bytes) YStringDataT(0, chars, isSecure);
        }
    };
    static Block plain(false);
    static Block secured(true);
    YStringDataT* header = secure ? secured.header : plain.header;
    header->AddRef();
    return header;
}

// The pointer must be the start of a buffer's characters; one further into the text would give a
// wrong header address.
template <class CharT>
YStringDataT<CharT>* YStringDataT<CharT>::FromChars(CharT* chars) {
    return std::launder(reinterpret_cast<YStringDataT*>(reinterpret_cast<unsigned char*>(chars) -
                                                        kHeaderSize<CharT>));
}

template <class CharT>
int YStringDataT<CharT>::Compare(const CharT* a, int64_t aChars, const CharT* b, int64_t bChars,
                                 bool foldCase) {
    const int64_t common = aChars < bChars ? aChars : bChars;
    for (int64_t i = 0; i < common; ++i) {
        CharT x = a[i];
        CharT y = b[i];
        if (foldCase) {
            x = FoldAscii(x);
            y = FoldAscii(y);
        }
        if (x != y) {
            return CodeOf(x) < CodeOf(y) ? -1 : 1;
        }
        // Both texts have a NUL here, so what follows is ignored and the lengths decide: "a\0b"
        // and "a\0c" compare as equal.
        if (x == CharT()) {
            break;
        }
    }
    if (aChars == bChars) {
        return 0;
    }
    return aChars < bChars ? -1 : 1;
}

template struct YStringDataT<char>;
template struct YStringDataT<char16_t>;
