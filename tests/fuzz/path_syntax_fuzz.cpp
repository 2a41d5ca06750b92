// Fuzz target: the path rules of every system type, over paths a server sends (PWD replies,
// listing names) and paths the user types. The first byte picks the system type and the case
// rule; the rest is cut at '\n' into the sample path (the PWD reply that fixes the style), a path,
// a name and a current directory.
//
// Checked: AppendPath's result is the new length (or 0 with the path unchanged); no split, join or
// component is longer than its input allows; the roots found are prefixes of the text; ComparePaths
// is a consistent order; and with the UNIX style every component's full path is a prefix of the
// path it came from (runs of
// '/' taken as one).

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "src/connection/remote/OperatingSystem.h"
#include "src/connection/remote/files/FileAttributes.h"
#include "src/connection/remote/paths/DosPathSyntax.h"
#include "src/connection/remote/paths/MvsPathSyntax.h"
#include "src/connection/remote/paths/VmsPathSyntax.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

// The next '\n'-ended piece of the input (the rest when there is no '\n').
std::string_view NextPart(std::string_view& rest) {
    const std::size_t end = rest.find('\n');
    const std::string_view part = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return part;
}

bool IsPrefix(std::string_view prefix, std::string_view text) {
    return text.substr(0, prefix.size()) == prefix;
}

// Runs of '/' count as one on UNIX-style servers.
std::string CollapseSlashes(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c != '/' || out.empty() || out.back() != '/') {
            out.push_back(c);
        }
    }
    return out;
}

int Sign(int value) {
    return (value > 0) - (value < 0);
}

// Quotes, brackets and separators that a join or split may add around what it was given.
constexpr std::size_t kSlack = 4;

void CheckAppend(const OperatingSystem& os, std::string_view path, std::string_view name,
                 bool isDirectory) {
    std::string joined(path);
    const std::ptrdiff_t length = os.AppendPath(joined, name, isDirectory);
    if (length == 0) {
        // DOS-style paths refuse an absolute name after a path without a root.
        FUZZ_CHECK(joined == path);
    } else if (length > 0) {
        FUZZ_CHECK(static_cast<std::size_t>(length) == joined.size());
        FUZZ_CHECK(joined.size() <= path.size() + name.size() + kSlack);
    }
}

void CheckSplit(const OperatingSystem& os, std::string_view text) {
    std::string directory;
    std::string name;
    os.SplitPath(text, directory, name);
    FUZZ_CHECK(directory.size() + name.size() <= text.size() + kSlack);
    if (text.empty()) {
        FUZZ_CHECK(directory.empty() && name.empty());
    }
}

void CheckComponents(const OperatingSystem& os, std::string_view text) {
    std::vector<FileAttributes> components;
    const bool valid = os.PathToComponents(text, components);
    FUZZ_CHECK(valid == os.IsValidPath(text));
    FUZZ_CHECK(components.size() <= text.size() + 1);
    std::string full;
    for (const FileAttributes& component : components) {
        FUZZ_CHECK(component.GetName().size() <= text.size() + kSlack);
        // A VMS path with a '[' before its device's ':' repeats part of the text in the paths.
        FUZZ_CHECK(component.GetPath().size() <= 2 * text.size() + kSlack);
        os.GetFullPath(component, full);
        if (valid && os.GetPathStyle() == kSystemUnix && os.GetSeparator() == '/') {
            FUZZ_CHECK(IsPrefix(CollapseSlashes(full), CollapseSlashes(text)));
        }
        std::string directory;
        std::string name;
        os.GetDisplayPathParts(component, directory, name);
        os.GetNameOrFullPath(component, full, true);
        os.GetVersionedName(component, name);
    }
    FileAttributes root;
    os.MakeRootItem(text, root);
    FUZZ_CHECK(root.GetName().size() <= text.size() + kSlack);
}

void CheckSyntaxHelpers(std::string_view text) {
    const std::string_view bare = MVS::Unquote(text);
    FUZZ_CHECK(bare.data() >= text.data() &&
               bare.data() + bare.size() <= text.data() + text.size());
    if (!text.empty() && text.front() == '\'') {
        FUZZ_CHECK(bare.find('\'') == std::string_view::npos);
    }

    std::string root;
    bool justRoot = false;
    if (MSDOS::ParseDriveRoot(text, root, justRoot) || MSDOS::ParseUncRoot(text, root, justRoot)) {
        FUZZ_CHECK(!root.empty() && IsPrefix(root, text));
    }
    std::string canonical;
    MSDOS::CanonicalizePath(text, canonical);
    FUZZ_CHECK(canonical.size() <= text.size() + kSlack);

    FileAttributes item;
    const int end = VMS::ParseVmsNameField(text, item);
    FUZZ_CHECK(end >= -1 && end <= static_cast<int>(text.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string_view sample = NextPart(rest);
    const std::string_view path = NextPart(rest);
    const std::string_view name = NextPart(rest);
    const std::string_view current = NextPart(rest);

    OperatingSystem os;
    os.SetSystemType(data[0] % 12);
    os.SetCaseFlags((data[0] >> 4) & 1);
    os.DeterminePathStyle(sample);

    for (const std::string_view text : {sample, path, name, current}) {
        FUZZ_CHECK(os.ComparePaths(text, text) == 0);
        CheckSplit(os, text);
        CheckComponents(os, text);
        CheckSyntaxHelpers(text);
        std::string canonical;
        os.CanonicalizePath(text, canonical);
        FUZZ_CHECK(canonical.size() <= text.size() + kSlack);
        os.IsRelativePath(text);
    }
    FUZZ_CHECK(Sign(os.ComparePaths(path, name)) == -Sign(os.ComparePaths(name, path)));

    CheckAppend(os, path, name, false);
    CheckAppend(os, path, name, true);
    CheckAppend(os, current, path, true);

    std::string absolute;
    if (os.MakeAbsolutePath(path, current, absolute)) {
        FUZZ_CHECK(absolute.size() <= path.size() + current.size() + kSlack);
    }
    return 0;
}
