#pragma once
// Local copies of remote files kept in the cache folder, by session text and remote item. The
// files recorded here are the application's: RemoveAll (at exit) deletes every one of them.

#include <functional>
#include <map>
#include <string>

#include "src/connection/remote/files/FileAttributes.h"

struct TempFileRecord {
    int count = 1;
    int value = 0;  // the caller's
    int modified = 0;
    FileAttributes local;  // path: the folder, name: the file's name
};

class TempFileCache {
  public:
    // `cacheFolder` gives the folder new copies go into ("Cache Directory").
    explicit TempFileCache(std::function<std::string()> cacheFolder);
    ~TempFileCache();
    TempFileCache(const TempFileCache&) = delete;
    TempFileCache& operator=(const TempFileCache&) = delete;

    // Creates an empty private file for a copy of `remote` in the cache folder: its name, or
    // name_1, name_2 ... before the extension for the first name not taken, and records it.
    // False when the folder is not set or not a folder, or no file could be created.
    bool CreateTempFile(const std::string& keyText, const FileAttributes& remote,
                        FileAttributes& local, int value);
    // False without a record, and when the recorded file is gone (the record is dropped then).
    bool LookupTempFile(const std::string& keyText, const FileAttributes& remote,
                        FileAttributes& local, int& count, int& value, int& modified);
    // Deletes the recorded file and the record; true also without one.
    bool RemoveTempFile(const std::string& keyText, const FileAttributes& remote);
    bool MarkTempFileModified(const std::string& keyText, const FileAttributes& remote);
    bool AddTempFile(const std::string& keyText, const FileAttributes& remote,
                     const FileAttributes& local, int value);
    // The count may reach 0; the record stays.
    bool AddRefTempFile(const std::string& keyText, const FileAttributes& remote);
    bool ReleaseTempFile(const std::string& keyText, const FileAttributes& remote);
    // Deletes every recorded file and forgets the records.
    void RemoveAll();

    size_t size() const { return records_.size(); }

  private:
    static std::string Key(const std::string& keyText, const FileAttributes& remote);
    TempFileRecord* Find(const std::string& keyText, const FileAttributes& remote);

    std::function<std::string()> cacheFolder_;
    std::map<std::string, TempFileRecord> records_;
};
