/*
 * Decides whether a copy between two server sessions would land on its own source.
 * SameServerAndLogin tells whether both sessions reach the same server as the same user, and
 * CopiesOntoItself compares the two paths name by name after splitting them in the server's
 * syntax.
 */
#include "src/operations/transfer/decisions/CopyOntoItself.h"

#include <string>
#include <vector>

#include "YUtils/AsciiText.h"
#include "YUtils/Wildcards.h"
#include "src/connection/interface/Connection.h"
#include "src/connection/remote/OperatingSystem.h"
#include "src/connection/remote/files/FileAttributes.h"
#include "src/connection/session/Session.h"

namespace {

// The names from the root down, "." dropped and ".." taken back; false when the path cannot be
// split in the server's syntax.
bool Components(const OperatingSystem& os, std::string_view path, std::vector<std::string>& names) {
    names.clear();
    std::vector<FileAttributes> components;
    if (!os.PathToComponents(path, components) || components.empty()) {
        return false;
    }
    for (const FileAttributes& component : components) {
        const std::string& name = component.GetName();
        if (name == ".") {
            continue;
        }
        // The first name is never taken back: a ".." met with at most one name collected is kept
        // as a name.
        if (name == ".." && names.size() > 1) {
            names.pop_back();
            continue;
        }
        names.push_back(name);
    }
    return true;
}

// `inner` equals `outer` or lies below it.
bool StartsWith(const OperatingSystem& os, const std::vector<std::string>& inner,
                const std::vector<std::string>& outer) {
    if (inner.size() < outer.size()) {
        return false;
    }
    for (size_t i = 0; i < outer.size(); ++i) {
        if (os.ComparePaths(inner[i], outer[i]) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool SameServerAndLogin(Session& source, Session& target, Connection* sourceConnection,
                        Connection* targetConnection) {
    if (&source == &target) {
        return true;
    }
    if (source.GetUsername() != target.GetUsername()) {
        return false;
    }
    if (EqualsNoCase(source.GetHostAddress(), target.GetHostAddress()) &&
        source.GetHostPort() == target.GetHostPort()) {
        return true;
    }
    // Differing host texts may still name one server, so the connected addresses and ports are
    // compared; a missing connection or address gives false.
    sockaddr_in one{};
    sockaddr_in other{};
    return sourceConnection != nullptr && targetConnection != nullptr &&
           sourceConnection->GetServerAddress(one) && targetConnection->GetServerAddress(other) &&
           one.sin_addr.s_addr == other.sin_addr.s_addr && one.sin_port == other.sin_port;
}

bool CopiesOntoItself(const OperatingSystem& os, std::string_view sourcePath, bool pattern,
                      std::string_view target) {
    std::vector<std::string> source;
    std::vector<std::string> into;
    // False also covers a path that cannot be split and a source without both a folder and a last
    // name.
    if (!Components(os, sourcePath, source) || !Components(os, target, into) || source.size() < 2) {
        return false;
    }
    std::vector<std::string> folder(source.begin(), source.end() - 1);
    // For source names a, x* the folder is a. Target a, x1, sub is longer and starts with it, and
    // its name at index 1, x1, matches x*, so the copy would enter a folder it is copying. Target
    // a, y does not match and passes.
    if (pattern) {
        // Into the pattern's folder, or into (or below) a folder the pattern matches.
        return (into.size() == folder.size() && StartsWith(os, into, folder)) ||
               (into.size() > folder.size() && StartsWith(os, into, folder) &&
                MatchFileName(source.back(), into[folder.size()], os.IsCaseSensitive()));
    }
    // Into the source's own folder, onto the source, or into its tree.
    return (into.size() == folder.size() && StartsWith(os, into, folder)) ||
           StartsWith(os, into, source);
}
