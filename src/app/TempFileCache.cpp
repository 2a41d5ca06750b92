/*
 * Keeps a map from a text key to the record of one local file and does the disk work that goes
 * with it: claiming a free name, checking that a recorded file still exists, deleting it.
 * CreateTempFile and AddTempFile put records in; the lookup, mark and count methods reach them by
 * the same key; RemoveTempFile and RemoveAll take them out together with their files. The
 * reference count is bookkeeping for the caller: no method here deletes a file because of it.
 * Nothing is locked, so calls must not overlap.
 */
#include "src/app/TempFileCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "src/operations/local/LocalFileName.h"
#include "src/util/local/LocalPaths.h"

namespace {

// Gives up after this many names already taken, instead of counting on for ever.
constexpr int kMaxNameAttempts = 10000;

std::string LocalFilePath(const FileAttributes& local) {
    std::string path = local.GetPath();
    AppendPathElement(path, local.GetName());
    return path;
}

// stat follows links, so a link to a folder is accepted as the cache folder.
bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// lstat does not follow links: a link whose target is gone still counts as an entry.
bool EntryExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Creates `name` in `folder` only when nothing of that name is there: 1 created, 0 taken, -1
// failed. The name is claimed by the creation itself, so no other process can slip in between.
int CreateExclusive(const std::string& folder, const std::string& name) {
    std::string path = folder;
    AppendPathElement(path, name);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd >= 0) {
        ::close(fd);
        return 1;
    }
    // A taken name is worth another try under the next number; other errors would most likely
    // repeat for every name.
    return errno == EEXIST ? 0 : -1;
}

}  // namespace

TempFileCache::TempFileCache(std::function<std::string()> cacheFolder)
    : cacheFolder_(std::move(cacheFolder)) {}

TempFileCache::~TempFileCache() {
    RemoveAll();
}

std::string TempFileCache::Key(const std::string& keyText, const FileAttributes& remote) {
    return keyText + ":" + remote.GetPath() + ":" + remote.GetName();
}

TempFileRecord* TempFileCache::Find(const std::string& keyText, const FileAttributes& remote) {
    const auto it = records_.find(Key(keyText, remote));
    // A std::map does not move its elements, so the pointer stays good until this record is
    // erased.
    return it == records_.end() ? nullptr : &it->second;
}

bool TempFileCache::CreateTempFile(const std::string& keyText, const FileAttributes& remote,
                                   FileAttributes& local, int value) {
    // Asked for at every call, so a changed setting applies to the next copy while older records
    // keep the folder they were made in.
    const std::string folder = cacheFolder_ ? cacheFolder_() : std::string();
    if (folder.empty() || !IsFolder(folder)) {
        return false;
    }
    const std::string& remoteName = remote.GetName();
    // "a.tar.gz" gives the stem "a.tar" and the extension ".gz". Without a dot rfind returns npos,
    // and substr(0, npos) is then the whole name.
    const size_t dot = remoteName.rfind('.');
    std::string stem = remoteName.substr(0, dot);
    std::string extension = dot == std::string::npos ? std::string() : remoteName.substr(dot);
    SanitizeFileName(stem);
    SanitizeFileName(extension);

    std::string name = stem + extension;
    int created = CreateExclusive(folder, name);
    // Goes on only while the name is taken: with "a.txt" and "a_1.txt" present the third try makes
    // "a_2.txt". A failure (-1) ends the loop at once.
    for (int n = 1; created == 0 && n <= kMaxNameAttempts; ++n) {
        name = stem + "_" + std::to_string(n) + extension;
        created = CreateExclusive(folder, name);
    }
    if (created != 1) {
        return false;
    }
    local.Assign(remote);
    local.SetPath(folder);
    local.SetName(name);
    TempFileRecord record;
    record.value = value;
    record.local = local;
    records_.insert_or_assign(Key(keyText, remote), std::move(record));
    return true;
}

bool TempFileCache::LookupTempFile(const std::string& keyText, const FileAttributes& remote,
                                   FileAttributes& local, int& count, int& value, int& modified) {
    const auto it = records_.find(Key(keyText, remote));
    if (it == records_.end()) {
        return false;
    }
    const TempFileRecord& record = it->second;
    if (!EntryExists(LocalFilePath(record.local))) {
        records_.erase(it);
        return false;
    }
    // The outputs are written only from here on, so a false return leaves the caller's variables
    // as they were.
    local.Assign(record.local);
    count = record.count;
    value = record.value;
    modified = record.modified;
    return true;
}

bool TempFileCache::RemoveTempFile(const std::string& keyText, const FileAttributes& remote) {
    const auto it = records_.find(Key(keyText, remote));
    if (it != records_.end()) {
        ::unlink(LocalFilePath(it->second.local).c_str());
        records_.erase(it);
    }
    return true;
}

bool TempFileCache::MarkTempFileModified(const std::string& keyText, const FileAttributes& remote) {
    TempFileRecord* record = Find(keyText, remote);
    if (record == nullptr) {
        return false;
    }
    record->modified = 1;
    return true;
}

// Records a file the caller already has: nothing is created or checked on disk. From then on
// RemoveAll deletes it like the cache's own files.
bool TempFileCache::AddTempFile(const std::string& keyText, const FileAttributes& remote,
                                const FileAttributes& local, int value) {
    TempFileRecord record;
    record.value = value;
    record.local = local;
    records_.insert_or_assign(Key(keyText, remote), std::move(record));
    return true;
}

bool TempFileCache::AddRefTempFile(const std::string& keyText, const FileAttributes& remote) {
    TempFileRecord* record = Find(keyText, remote);
    if (record == nullptr) {
        return false;
    }
    // A record starts with a count of 1, so after one call here it takes two releases to reach 0.
    ++record->count;
    return true;
}

bool TempFileCache::ReleaseTempFile(const std::string& keyText, const FileAttributes& remote) {
    TempFileRecord* record = Find(keyText, remote);
    if (record == nullptr) {
        return false;
    }
    --record->count;
    return true;
}

void TempFileCache::RemoveAll() {
    for (const auto& [key, record] : records_) {
        ::unlink(LocalFilePath(record.local).c_str());
    }
    records_.clear();
}
