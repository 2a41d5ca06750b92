/*
 * Normalizes local paths and converts them to and from a list of length-prefixed records. Both
 * resolving functions share ResolveItemPath, which splits the joined text at slashes and keeps a
 * stack of elements that ".." pops; JoinElements then writes the stack out. EncodeLocalItemPath
 * refuses a path that is not normal instead of repairing it, so other texts have to be resolved
 * first. DecodeLocalItemPath applies the same element check, so a path it accepts is normal again.
 */
#include "src/operations/local/LocalItemPath.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>

namespace {

constexpr std::size_t kCountBytes = 2;
// The count covers its own two bytes and has to fit 16 bits, which leaves 65,533 bytes for the
// element.
constexpr std::size_t kMaxElement = 0xFFFF - kCountBytes;

bool IsValidElement(std::string_view element) {
    return !element.empty() && element != "." && element != ".." &&
           element.find('/') == std::string_view::npos &&
           element.find('\0') == std::string_view::npos;
}

std::string JoinElements(const std::vector<std::string>& elements) {
    if (elements.empty()) {
        return "/";
    }
    std::string path;
    for (const std::string& element : elements) {
        path.push_back('/');
        path.append(element);
    }
    return path;
}

// The elements of an absolute path that the system resolved ("/" alone has none).
std::vector<std::string> SplitElements(std::string_view path) {
    std::vector<std::string> elements;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view element = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (!element.empty()) {
            elements.emplace_back(element);
        }
    }
    return elements;
}

// With throughLinks, ".." after a symbolic link leaves what the link names, as the system goes:
// the elements so far become the link's resolved target first. A link that leads nowhere is
// taken as text.
bool ResolveItemPath(std::string_view text, std::string_view base, bool throughLinks,
                     std::string& path) {
    // Cleared before the inputs are read, so neither text nor base may be a view of this string. A
    // false return leaves it empty.
    path.clear();
    if (text.empty() || text.find('\0') != std::string_view::npos) {
        return false;
    }
    std::string joined;
    if (text.front() != '/') {
        if (base.empty() || base.front() != '/' || base.find('\0') != std::string_view::npos) {
            return false;
        }
        joined.assign(base);
        joined.push_back('/');
    }
    joined.append(text);
    std::vector<std::string> elements;
    std::string_view rest(joined);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view element = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (element == "..") {
            if (elements.empty()) {
                continue;
            }
            if (throughLinks) {
                // With the elements "w" and "lnk", and /w/lnk leading to /w/real/deep, the stack
                // becomes "w", "real", "deep" and the pop below leaves /w/real. Without the lookup
                // it would leave /w.
                const std::string sofar = JoinElements(elements);
                struct stat st {};
                if (::lstat(sofar.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
                    std::unique_ptr<char, decltype(&::free)> target(
                        ::realpath(sofar.c_str(), nullptr), &::free);
                    if (target) {
                        elements = SplitElements(target.get());
                    }
                }
            }
            // A link to "/" resolves to no elements, so the stack can be empty by now, and
            // pop_back on an empty vector is undefined.
            if (!elements.empty()) {
                elements.pop_back();
            }
        } else if (!element.empty() && element != ".") {
            elements.emplace_back(element);
        }
    }
    path = JoinElements(elements);
    return true;
}

}  // namespace

bool NormalizeLocalItemPath(std::string_view text, std::string_view base, std::string& path) {
    return ResolveItemPath(text, base, false, path);
}

bool ResolveLocalItemPath(std::string_view text, std::string_view base, std::string& path) {
    return ResolveItemPath(text, base, true, path);
}

std::string_view LocalItemName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool LocalItemParent(std::string_view path, std::string& parent) {
    parent.clear();
    const std::size_t slash = path.rfind('/');
    if (path.size() <= 1 || slash == std::string_view::npos) {
        return false;
    }
    parent.assign(slash == 0 ? std::string_view("/") : path.substr(0, slash));
    return true;
}

bool EncodeLocalItemPath(std::string_view path, std::vector<uint8_t>& bytes) {
    bytes.clear();
    if (path.empty() || path.front() != '/') {
        return false;
    }
    std::string_view rest = path.substr(1);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view element = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        // A slash with nothing after it ends the loop before an empty element could be seen, so
        // "/a/" is refused here, while "a" is handled.
        if (!IsValidElement(element) || element.size() > kMaxElement ||
            (slash != std::string_view::npos && rest.empty())) {
            bytes.clear();
            return false;
        }
        const std::size_t count = element.size() + kCountBytes;
        bytes.push_back(static_cast<uint8_t>(count & 0xFF));
        bytes.push_back(static_cast<uint8_t>(count >> 8));
        bytes.insert(bytes.end(), element.begin(), element.end());
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return true;
}

bool DecodeLocalItemPath(const uint8_t* data, std::size_t size, std::string& path) {
    path.clear();
    if (data == nullptr) {
        return false;
    }
    std::string built;
    std::size_t offset = 0;
    // The offset never passes size, because each count is checked against the bytes left before it
    // is added; so this subtraction cannot wrap.
    while (size - offset >= kCountBytes) {
        const std::size_t count = data[offset] | (static_cast<std::size_t>(data[offset + 1]) << 8);
        if (count == 0) {
            if (offset + kCountBytes != size) {
                return false;
            }
            // Reached once the terminator is found at the very end, so a malformed list leaves
            // path empty.
            path = built.empty() ? std::string("/") : std::move(built);
            return true;
        }
        // A count of 2 would mean an empty element, and 1 would wrap the subtraction below. For 04
        // 00 'b' 'c' the element has 4 - 2 = 2 bytes.
        if (count <= kCountBytes || count > size - offset) {
            return false;
        }
        const std::string_view element(reinterpret_cast<const char*>(data + offset + kCountBytes),
                                       count - kCountBytes);
        if (!IsValidElement(element)) {
            return false;
        }
        built.push_back('/');
        built.append(element);
        offset += count;
    }
    return false;
}
