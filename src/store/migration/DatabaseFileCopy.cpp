#include "src/store/migration/DatabaseFileCopy.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <vector>

#include "src/store/isam/FileCopy.h"
#include "src/store/isam/FileIo.h"

namespace {

constexpr std::array<const char*, 2> kExtensions = {".dat", ".idx"};

bool Exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0 || errno != ENOENT;
}

// Moves `from` to `to` unless `to` is taken (link() never replaces a file).
bool MoveWithoutReplacing(const std::string& from, const std::string& to) {
    if (::link(from.c_str(), to.c_str()) != 0) {
        return false;
    }
    if (::unlink(from.c_str()) != 0) {
        ::unlink(to.c_str());
        return false;
    }
    int error = 0;
    return isam::SyncFolderOf(to, error) == isam::Status::Ok;
}

// The new database's existing files, kept as backups while the copies are made; put back when
// the copy fails, so the new product never loses its database.
class Backups {
  public:
    bool Keep(const std::string& path) {
        if (!MoveWithoutReplacing(path, path + ".bak")) {
            return false;
        }
        kept_.push_back(path);
        return true;
    }
    void Restore() {
        for (const std::string& path : kept_) {
            MoveWithoutReplacing(path + ".bak", path);
        }
        kept_.clear();
    }

  private:
    std::vector<std::string> kept_;
};

}  // namespace

std::string MigratedDatabasePath(const std::string& targetFolder) {
    return targetFolder + "/Ferrowyn";
}

bool CopyDatabaseFiles(const std::string& oldDatabasePath, const std::string& targetFolder) {
    const std::string newDatabasePath = MigratedDatabasePath(targetFolder);
    bool sameAsOld = true;
    for (const char* extension : kExtensions) {
        sameAsOld = sameAsOld && isam::SameFileContents(oldDatabasePath + extension,
                                                        newDatabasePath + extension);
    }
    if (sameAsOld) {
        return true;
    }
    // Both backups must be possible before either file is moved.
    for (const char* extension : kExtensions) {
        const std::string target = newDatabasePath + extension;
        if (Exists(target) && Exists(target + ".bak")) {
            return false;
        }
    }
    Backups backups;
    for (const char* extension : kExtensions) {
        const std::string target = newDatabasePath + extension;
        if (Exists(target) && !backups.Keep(target)) {
            backups.Restore();
            return false;
        }
    }
    for (size_t i = 0; i < kExtensions.size(); ++i) {
        int error = 0;
        if (isam::CopyFileExclusive(oldDatabasePath + kExtensions[i],
                                    newDatabasePath + kExtensions[i], error) != isam::Status::Ok) {
            // A data file without its index is no database: take back the half made here.
            if (i > 0) {
                ::unlink((newDatabasePath + kExtensions[0]).c_str());
            }
            backups.Restore();
            return false;
        }
    }
    return true;
}
