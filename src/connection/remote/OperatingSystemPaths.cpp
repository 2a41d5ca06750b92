// The path operations of OperatingSystem: the system type decides how paths are joined, split and
// told relative; the path style how they are completed, validated and made into components.

#include <algorithm>

#include "src/connection/remote/OperatingSystem.h"
#include "src/connection/remote/files/FileAttributesPath.h"
#include "src/connection/remote/paths/DosPathSyntax.h"
#include "src/connection/remote/paths/MvsPathSyntax.h"
#include "src/connection/remote/paths/Os400PathSyntax.h"
#include "src/connection/remote/paths/UnixPathSyntax.h"
#include "src/connection/remote/paths/VmsPathSyntax.h"

namespace {

// Components between separators after `rest`, each a directory whose path is the path so far.
void AddDirectoryComponents(std::string_view rest, std::string built, char separator,
                            std::vector<FileAttributes>& components) {
    AddPathComponents(
        rest, std::move(built), separator, [](std::string_view) { return kAttributeDirectory; },
        false, components);
}

// Fills only the attributes and the name; a caller that needs a parent path sets it afterwards, as
// the VM branch of PathToComponents does.
FileAttributes NamedDirectory(std::string_view name, uint32_t attributes = kAttributeDirectory) {
    FileAttributes item;
    item.attributes = attributes;
    item.SetName(name);
    return item;
}

}  // namespace

// Joins name to path in place. A system type outside the range gives -1 before path is touched;
// the empty name and the VM branch return the length that path then has.
std::ptrdiff_t OperatingSystem::AppendPath(std::string& path, std::string_view name,
                                           bool isDirectory) const {
    // The test goes by the numeric order of the system types, so a type numbered outside these two
    // bounds is refused here even if the switch below has a case for it.
    if (systemType_ < kSystemUnix || systemType_ > kSystemOs400) {
        return -1;
    }
    // An empty name adds nothing, not even a separator, so path keeps its exact spelling.
    if (name.empty()) {
        return static_cast<std::ptrdiff_t>(path.size());
    }
    // A type whose style waits for a sample path still joins with a usable separator.
    const char separator = separator_ != 0 ? separator_ : '/';
    switch (systemType_) {
        case kSystemWindowsNt:
        case kSystemDos:
            return MSDOS::AppendPath(path, name, separator);
        case kSystemMvs:
            return static_cast<std::ptrdiff_t>(MVS::AppendPath(path, name, separator));
        case kSystemOs400:
            return static_cast<std::ptrdiff_t>(
                OS400::AppendPath(path, name, namingMode_, separator));
        // With separator '.', "DISK" and "FILE.TXT" become "DISK.FILE.TXT" and 13 is returned;
        // "DISK." gives the same, because a separator already at the end is not doubled.
        case kSystemVm:
            if (!path.empty() && path.back() != separator) {
                path.push_back(separator);
            }
            path.append(name);
            return static_cast<std::ptrdiff_t>(path.size());
        case kSystemVms:
            return VMS::AppendPath(path, name, isDirectory, separator);
        // PSOS lands here together with Unix, although its listing lines go to the same parser as
        // those of DOS.
        default:
            return static_cast<std::ptrdiff_t>(AppendPathComponent(path, name, separator));
    }
}

// Cuts text into the part that holds the item and the item's own name, by the rules of the system
// type. Both results are cleared before text is read, so text must not be a view into either of
// them.
void OperatingSystem::SplitPath(std::string_view text, std::string& directory,
                                std::string& name) const {
    directory.clear();
    name.clear();
    if (text.empty()) {
        return;
    }
    const char separator = separator_ != 0 ? separator_ : '/';
    switch (systemType_) {
        case kSystemVms:
            VMS::SplitPath(text, directory, name, separator);
            return;
        case kSystemWindowsNt:
        case kSystemDos:
            MSDOS::SplitPath(text, directory, name);
            return;
        case kSystemMvs:
            MVS::SplitPath(text, directory, name, separator);
            return;
        case kSystemOs400:
            OS400::SplitPath(text, directory, name, separator);
            return;
        // VM splits at the first separator, not the last, so the name keeps its own dots:
        // "DISK.FILE.TXT" gives directory "DISK." and name "FILE.TXT".
        case kSystemVm: {
            const std::size_t first = text.find(separator);
            // Without a separator, or with one in front, there is no item to split off: the whole
            // text is the directory and name stays empty.
            if (first == std::string_view::npos || first == 0) {
                directory.assign(text);
                return;
            }
            directory.assign(text.substr(0, first + 1));
            std::string_view rest = text.substr(first + 1);
            // One separator at the end is dropped, so "DISK.FILE." names "FILE"; for "DISK."
            // nothing is left and name is empty.
            if (!rest.empty() && rest.back() == separator) {
                rest.remove_suffix(1);
            }
            name.assign(rest);
            return;
        }
        default:
            SplitPathAtSeparator(text, directory, name, separator);
    }
}

// Tells whether text still needs a base directory, by system type and not by path style. Empty
// text counts as not relative, and returning early for it also keeps the front() calls below
// valid.
bool OperatingSystem::IsRelativePath(std::string_view text) const {
    if (text.empty()) {
        return false;
    }
    switch (systemType_) {
        case kSystemUnix:
        case kSystemMacOs:
        case kSystemNetWare:
            return Unix::IsRelativePath(text);
        case kSystemVms:
            return VMS::IsRelativePath(text);
        // Windows NT also takes a leading '/' as absolute, which the DOS case leaves to the shared
        // test alone.
        case kSystemWindowsNt:
            return MSDOS::IsRelativePath(text) && text.front() != '/';
        case kSystemDos:
            return MSDOS::IsRelativePath(text);
        case kSystemMvs:
            return MVS::IsRelativePath(text);
        // A VOS path is absolute when it starts with '%': "%disk>dir" is absolute, "dir>file" is
        // relative.
        case kSystemVos:
            return text.front() != '%';
        // One '.' anywhere makes a VM path absolute: "FILE" is relative, "DISK.FILE" is not. The
        // character is fixed here and does not follow separator_.
        case kSystemVm:
            return text.find('.') == std::string_view::npos;
        case kSystemOs400:
            return OS400::IsRelativePath(text, namingMode_);
        default:
            return true;
    }
}

// Builds the topmost item of path, chosen by path style. PathToComponents uses it for the PSOS,
// VOS and VM styles, whose branches here return true for whatever path they get. An unknown style
// returns false and leaves item alone.
bool OperatingSystem::MakeRootItem(std::string_view path, FileAttributes& item) const {
    switch (pathStyle_) {
        case kSystemUnix:
        case kSystemMacOs:
            return Unix::MakeRoot(path, item);
        case kSystemVms:
            return VMS::MakeRootItem(path, item);
        case kSystemDos:
            return MSDOS::MakeRootItem(path, item) >= 0;
        // If no separator is found, substr takes the whole text, so both "vol/dir" and "vol" give
        // the root "vol" when the separator is '/'. Unlike VOS and VM, this root carries
        // kAttributeDriveRoot instead of the directory attribute.
        case kSystemPsos:
            item = NamedDirectory(path.substr(0, path.find(separator_)), kAttributeDriveRoot);
            return true;
        case kSystemMvs:
            return MVS::MakeRootItem(path, item, separator_);
        case kSystemOs400:
            return OS400::MakeRootItem(path, item, namingMode_, separator_);
        // The root is "/" whatever path says.
        case kSystemNetWare:
            item = NamedDirectory("/");
            return true;
        // The cut is at a fixed '>', not at separator_: "%disk>dir>file" gives "%disk".
        case kSystemVos:
            item = NamedDirectory(path.substr(0, path.find('>')));
            return true;
        case kSystemVm:
            item = NamedDirectory(path.substr(0, path.find(separator_)));
            return true;
        default:
            return false;
    }
}

// Splits path into items ordered from the root down, each holding its own name and the path above
// it. The list is emptied first, so a false return for an empty path or an unknown style leaves no
// old items behind.
bool OperatingSystem::PathToComponents(std::string_view path,
                                       std::vector<FileAttributes>& components) const {
    components.clear();
    if (path.empty()) {
        return false;
    }
    FileAttributes root;
    switch (pathStyle_) {
        case kSystemUnix:
        case kSystemMacOs:
        case kSystemNetWare:
            return Unix::SplitPath(path, components);
        case kSystemVms:
            return VMS::PathToComponents(path, components, separator_);
        case kSystemDos:
            return MSDOS::PathToComponents(path, components);
        case kSystemMvs:
            return MVS::PathToComponents(path, components, separator_);
        case kSystemOs400:
            return OS400::PathToComponents(path, components, namingMode_, separator_);
        case kSystemPsos: {
            const std::size_t first = path.find(separator_);
            // Stricter than MakeRootItem: a lone "vol" or a text that starts with the separator is
            // refused, since a root needs a name and a separator after it.
            if (first == std::string_view::npos || first == 0) {
                return false;
            }
            // The result can be ignored: MakeRootItem switches on the same pathStyle_ and returns
            // true for PSOS.
            MakeRootItem(path, root);
            components.push_back(root);
            // For "vol/a/b" with separator '/', the root is "vol", the rest is "a/b" and the path
            // so far starts as "vol/".
            AddDirectoryComponents(path.substr(first + 1), root.GetName() + separator_, separator_,
                                   components);
            return true;
        }
        case kSystemVos: {
            // The same test as in IsRelativePath: a path without the leading '%' has no root to
            // start from.
            if (path.front() != '%') {
                return false;
            }
            MakeRootItem(path, root);
            components.push_back(root);
            const std::size_t first = path.find('>');
            // "%disk" without a '>' is complete as the root alone, and still succeeds.
            if (first != std::string_view::npos) {
                AddDirectoryComponents(path.substr(first + 1), root.GetName(), '>', components);
            }
            return true;
        }
        // A VM path has at most two components: "DISK.FILE.TXT" gives the root "DISK" and one item
        // "FILE.TXT" whose path is "DISK.".
        case kSystemVm: {
            MakeRootItem(path, root);
            components.push_back(root);
            const std::size_t first = path.find(separator_);
            // "DISK." stops at the root. The length test also ensures that rest has a character
            // for back() to read.
            if (first != std::string_view::npos && first + 1 < path.size()) {
                std::string_view rest = path.substr(first + 1);
                if (rest.back() == separator_) {
                    rest.remove_suffix(1);
                }
                // The whole rest becomes one item with the directory attribute, whatever dots it
                // holds.
                FileAttributes item = NamedDirectory(rest);
                item.SetPath(path.substr(0, first + 1));
                item.version = 1;
                components.push_back(std::move(item));
            }
            return true;
        }
        default:
            return false;
    }
}

// Only the exact Unix and DOS styles change the text; the others, macOS and NetWare among them,
// get a plain copy.
void OperatingSystem::CanonicalizePath(std::string_view text, std::string& result) const {
    if (pathStyle_ == kSystemUnix) {
        Unix::StripTrailingSlash(text, result);
    } else if (pathStyle_ == kSystemDos) {
        MSDOS::CanonicalizePath(text, result);
    } else {
        result.assign(text);
    }
}

// Only VMS shows something other than the stored path and name.
void OperatingSystem::GetDisplayPathParts(const FileAttributes& item, std::string& directory,
                                          std::string& name) const {
    if (systemType_ == kSystemVms) {
        VMS::GetDisplayPathParts(item, directory, name);
        return;
    }
    directory = item.GetPath();
    name = item.GetName();
}

// Builds the complete path of item by path style. Unix-like and DOS styles use a fixed '/' or
// '\\', so they do not depend on separator_ being set; an unknown style empties result and returns
// false.
bool OperatingSystem::GetFullPath(const FileAttributes& item, std::string& result) const {
    switch (pathStyle_) {
        case kSystemUnix:
        case kSystemMacOs:
        case kSystemNetWare:
            return ::GetFullPath(item, result, '/');
        case kSystemVms:
            return VMS::GetFullPath(item, result, separator_);
        case kSystemDos:
            return MSDOS::GetFullPath(item, result, '\\');
        case kSystemPsos:
            // A special entry has no parent to join to: its name and the separator are the full
            // path, as in "vol/".
            if (item.IsSpecialEntry()) {
                result = item.GetName();
                result.push_back(separator_);
                return true;
            }
            result = item.GetPath();
            AppendPath(result, item.GetName(), item.IsDirectory());
            return true;
        case kSystemMvs:
            return MVS::GetFullPath(item, result, separator_);
        case kSystemOs400:
            return OS400::GetFullPath(item, result, namingMode_, separator_);
        case kSystemVos:
        case kSystemVm:
            // Path and name are joined by AppendPath, which chooses its rule by systemType_, while
            // this switch goes by pathStyle_.
            result = item.GetPath();
            AppendPath(result, item.GetName(), item.IsDirectory());
            return true;
        default:
            result.clear();
            return false;
    }
}

void OperatingSystem::GetNameOrFullPath(const FileAttributes& item, std::string& result,
                                        bool full) const {
    // The short form is the bare name for every style. The full form of styles other than DOS
    // calls the global GetFullPath, not the member above, so the special joins of that member do
    // not apply here.
    if (!full) {
        result = item.GetName();
    } else if (pathStyle_ == kSystemDos) {
        MSDOS::GetNameOrFullPath(item, result, true);
    } else {
        ::GetFullPath(item, result, separator_ != 0 ? separator_ : '/');
    }
}
