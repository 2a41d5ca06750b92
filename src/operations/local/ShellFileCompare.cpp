/*
 * Orders two local items by name, extension, size or last-write time, with Order turning a pair of
 * values into -1, 0 or 1. Name and extension come from the path text alone; size and time first
 * make both items load their find data. An answer of 0 means equal on that key, not the same item.
 */
#include "src/operations/local/ShellFileCompare.h"

#include <string_view>

#include "src/operations/local/ShellFileObject.h"

namespace {

template <typename T>
int Order(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

char FoldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether the name has an extension, and the text after its last '.'.
std::string_view Extension(std::string_view name, bool& has) {
    // The last '.' counts wherever it stands: ".profile" has the extension "profile", and "a." has
    // an empty one, which still sorts after "a".
    const std::size_t dot = name.rfind('.');
    has = dot != std::string_view::npos;
    return has ? name.substr(dot + 1) : std::string_view();
}

}  // namespace

int CompareItemIDs(const ShellFileObject* a, const ShellFileObject* b) {
    if (a == nullptr || b == nullptr) {
        return 0;
    }
    return Order(a->GetItemID(), b->GetItemID());
}

int CompareShellFilesByType(const ShellFileObject* a, const ShellFileObject* b) {
    if (a == nullptr || b == nullptr) {
        return 0;
    }
    bool hasA = false;
    bool hasB = false;
    const std::string_view extA = Extension(a->GetItemID(), hasA);
    const std::string_view extB = Extension(b->GetItemID(), hasB);
    if (hasA != hasB) {
        return hasA ? 1 : -1;
    }
    for (std::size_t i = 0; i < extA.size() && i < extB.size(); ++i) {
        const char ca = FoldAscii(extA[i]);
        const char cb = FoldAscii(extB[i]);
        if (ca != cb) {
            // Compared as unsigned, so that bytes above 127 sort after ASCII even where char is
            // signed.
            return Order(static_cast<unsigned char>(ca), static_cast<unsigned char>(cb));
        }
    }
    // The shorter one is a prefix here: "c" against "cpp" compares 1 with 3 and answers -1.
    return Order(extA.size(), extB.size());
}

int CompareShellFilesBySize(const ShellFileObject* a, const ShellFileObject* b) {
    if (a == nullptr || b == nullptr) {
        return 0;
    }
    // The result is not looked at: an item whose load fails is ordered by default find data.
    a->LoadFindData();
    b->LoadFindData();
    return Order(a->GetSize(), b->GetSize());
}

int CompareShellFilesByTime(const ShellFileObject* a, const ShellFileObject* b) {
    if (a == nullptr || b == nullptr) {
        return 0;
    }
    a->LoadFindData();
    b->LoadFindData();
    return Order(a->GetLastWriteTime(), b->GetLastWriteTime());
}
