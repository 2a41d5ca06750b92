/*
 * Works out the folder a walk has reached from the server's reply or the name used, and remembers
 * it for each level so that the walk can climb back by path. FolderTrail needs Start first, then
 * Entered after each change of folder; Entered takes the new path from FolderReached and, where
 * the folder above was unknown, derives that one with FolderNamedFrom. An empty path stands for an
 * unknown folder.
 */
#include "src/operations/transfer/walk/FolderWayBack.h"

#include <utility>

#include "src/connection/remote/OperatingSystem.h"
#include "src/operations/transfer/walk/FileOperationDirectoryList.h"

std::string QuotedFolder(std::string_view reply) {
    const size_t open = reply.find('"');
    if (open == std::string_view::npos) {
        return {};
    }
    std::string text;
    for (size_t i = open + 1; i < reply.size(); ++i) {
        if (reply[i] != '"') {
            text.push_back(reply[i]);
        } else if (i + 1 < reply.size() && reply[i + 1] == '"') {
            // Both quotes of a pair are consumed and one is kept: "/a""b" reads as /a"b.
            text.push_back('"');
            ++i;
        } else {
            return text;
        }
    }
    return {};
}

std::string FolderReached(const OperatingSystem& os, std::string_view reply,
                          const std::string& from, const std::string& name) {
    // A reply may quote something other than a path, so the quoted text counts only when it is
    // absolute and valid; else the name decides.
    if (const std::string named = QuotedFolder(reply);
        !named.empty() && !os.IsRelativePath(named) && os.IsValidPath(named)) {
        return named;
    }
    if (!os.IsRelativePath(name)) {
        return name;
    }
    std::string path = from;
    if (from.empty() || os.AppendPath(path, name, true) < 0) {
        return {};
    }
    return path;
}

std::string FolderNamedFrom(const OperatingSystem& os, const std::string& reached,
                            const std::string& given) {
    std::string_view name = given;
    while (name.size() > 1 && name.back() == '/') {
        name.remove_suffix(1);  // "pub/tree/" names the folder "pub/tree"
    }
    // The size test comes before the subtractions, which would wrap round for a shorter path. The
    // slash test makes the name match whole components: /pub/xa does not end in the folder a.
    if (name.empty() || !os.IsRelativePath(name) || reached.size() <= name.size() ||
        reached.compare(reached.size() - name.size(), name.size(), name) != 0 ||
        reached[reached.size() - name.size() - 1] != '/') {
        return {};
    }
    std::string from = reached.substr(0, reached.size() - name.size() - 1);
    return from.empty() ? std::string("/") : from;
}

std::string NoWayBackText() {
    return ": the server names no current folder, so the way back out of this folder cannot be "
           "told";
}

std::string TransferNoWayBackText(const std::string& left) {
    return (left.empty() ? std::string("Cannot leave a remote folder")
                         : "Cannot leave the remote folder '" + left + "'") +
           NoWayBackText() + "; the transfer stops.";
}

std::string TransferWayBackRefusedText(const std::string& folder, const std::string& reply) {
    return "Cannot go back to the remote folder '" + folder + "'" +
           (reply.empty() ? std::string() : ": " + reply) + "; the transfer stops.";
}

bool LevelDone(FileOperationDirectoryList& list, int32_t level) {
    FileSystemObject* next = nullptr;
    // NextItem moves the cursor only when it succeeds, so StepBack is due only after a success. A
    // missing level counts as done too.
    if (list.NextItem(level, next) != 0) {
        return true;
    }
    list.StepBack(level);
    return false;
}

void FolderTrail::Start(std::string folder) {
    folders_.assign(1, std::move(folder));
}

void FolderTrail::Entered(const OperatingSystem& os, int32_t level, const std::string& name,
                          std::string_view reply) {
    if (level < 0) {
        return;
    }
    const auto at = static_cast<size_t>(level);
    folders_.resize(at + 1);  // deeper levels are left behind
    // Level 0 moves within itself (into the target folder given); deeper ones from the one above.
    const std::string above = folders_[at > 0 ? at - 1 : 0];
    folders_[at] = FolderReached(os, reply, above, name);
    // With level 0 unknown, entering tree with a reply naming /pub/tree stores that path for level
    // 1 and /pub for level 0.
    if (at > 0 && above.empty()) {
        folders_[at - 1] = FolderNamedFrom(os, folders_[at], name);
    }
}

std::string FolderTrail::Folder(int32_t level) const {
    if (level < 0 || static_cast<size_t>(level) >= folders_.size()) {
        return {};
    }
    return folders_[static_cast<size_t>(level)];
}
