/*
 * Turns the paths of a manual transfer into FileAttributes records, remote when a session is given
 * and local otherwise. BuildTransferItems runs BuildTransferItem over the list and gives back
 * either the full set or an empty one with the reason in problem. ApplyURLNameWildcards works on
 * the first record of a set already built, so it has to follow the build. PathFromFolder stands
 * apart and only does text work on relative paths.
 */
#include "src/app/manual/TransferItems.h"

#include "src/connection/remote/OperatingSystem.h"
#include "src/connection/remote/files/FileAttributes.h"
#include "src/connection/session/Session.h"
#include "src/operations/local/LocalPathText.h"

namespace {

// VMS splits "DEV:[A]" into the device's root and no name, which would stand for the whole
// root: the item is folder A of the root ("DEV:[000000]").
void SplitVmsTopFolder(const OperatingSystem& os, const std::string& canonical, std::string& folder,
                       std::string& name) {
    if (!name.empty() || os.GetSystemType() != kSystemVms) {
        return;
    }
    const size_t open = canonical.find('[');
    // For an empty canonical this wraps to the largest size_t; the test below returns before
    // canonical[close] is read.
    const size_t close = canonical.size() - 1;
    if (open == std::string::npos || canonical.empty() || canonical[close] != ']' ||
        close <= open + 1) {
        return;
    }
    // "DEV:[A]" has open 4 and close 6, so the list is "A", the folder becomes "DEV:[000000]" and
    // the name "A".
    const std::string list = canonical.substr(open + 1, close - open - 1);
    // The root itself and lists with '.' or '-', such as "[A.B]", keep the split they came with.
    if (list == "000000" || list.find_first_of(".-") != std::string::npos) {
        return;
    }
    folder = canonical.substr(0, open + 1) + "000000]";
    name = list;
}

// "." or "..", alone or as the last element of a path: the contents of the folder it names.
bool NamesFolderContents(std::string_view path) {
    // Trailing slashes are ignored, so "a/../" counts as "a/.."; a lone "/" keeps its slash and
    // does not match.
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    const size_t slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return last == "." || last == "..";
}

}  // namespace

bool BuildTransferItem(const std::string& path, Session* session, const std::string& localBase,
                       std::unique_ptr<FileAttributes>& item, std::string& problem) {
    auto made = std::make_unique<FileAttributes>();
    made->attributes = 0;
    if (session != nullptr) {
        if (session->GetDisableDirectoryTreeDetection()) {
            made->SetName(std::string_view(path));
        } else {
            std::string canonical;
            std::string folder;
            std::string name;
            const OperatingSystem& os = session->GetOperatingSystem();
            os.CanonicalizePath(path, canonical);
            os.SplitPath(canonical, folder, name);
            SplitVmsTopFolder(os, canonical, folder, name);
            made->SetPath(std::string_view(folder));
            made->SetName(std::string_view(name));
        }
    } else {
        std::string absolute;
        // A std::string can carry a NUL, where a C file call would end the name early, so such a
        // path is refused.
        if (path.find('\0') != std::string::npos ||
            !MakeAbsoluteLocalPath(path, localBase, absolute)) {
            problem = "Invalid local path: '" + path + "'.";
            return false;
        }
        std::string folder;
        std::string name;
        if (NamesFolderContents(path)) {
            // The folder it names, as "." in it: the transfer takes its entries.
            folder = absolute;
            name = ".";
        } else {
            SplitLocalPath(absolute, folder, name);
        }
        made->SetPath(std::string_view(folder));
        made->SetName(std::string_view(name));
    }
    // item is replaced only here, so a failed call leaves the caller's record as it was.
    item = std::move(made);
    return true;
}

bool BuildTransferItems(const std::vector<std::string>& paths, Session* session,
                        const std::string& localBase,
                        std::vector<std::unique_ptr<FileAttributes>>& items, std::string& problem) {
    items.clear();
    if (paths.empty()) {
        problem = "No files were named for the transfer.";
        return false;
    }
    for (const std::string& path : paths) {
        std::unique_ptr<FileAttributes> item;
        if (!BuildTransferItem(path, session, localBase, item, problem)) {
            // Records already built are dropped, so the caller never gets part of the list.
            items.clear();
            return false;
        }
        items.push_back(std::move(item));
    }
    return true;
}

bool ApplyURLNameWildcards(URLNameWildcards kind,
                           std::vector<std::unique_ptr<FileAttributes>>& items,
                           std::string& problem) {
    if (items.empty()) {
        return true;
    }
    if (kind == URLNameWildcards::kMixed) {
        // A mask cannot say which of its wildcards are meant literally.
        problem = "The name '" + items.front()->GetName() +
                  "' holds both a mask and an escaped '*' or '?'; name the files one by one.";
        return false;
    }
    // Only kLiteral sets the flag, any other kind that gets here clears it, and later items are
    // not touched.
    items.front()->literalName = kind == URLNameWildcards::kLiteral;
    return true;
}

std::string PathFromFolder(std::string_view folder, std::string_view path) {
    std::string reached;
    while (!folder.empty()) {
        // Folder "a/./b" with path "c" gives "../../c": a and b each add a level, while "." and
        // the empty pieces of doubled slashes add none.
        const size_t slash = folder.find('/');
        const std::string_view level = folder.substr(0, slash);
        if (!level.empty() && level != ".") {
            reached += "../";
        }
        folder = slash == std::string_view::npos ? std::string_view() : folder.substr(slash + 1);
    }
    return reached.append(path);
}
