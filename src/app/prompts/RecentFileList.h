#pragma once
// The list of recently used session paths that the application keeps in the profile section
// "Recent File List" as "File1", "File2", ... There is no menu in this program, so the list is
// only read, kept and written back.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class IApp;
class SessionDatabase;

// The stored sessions the menu may name.
class SessionPathSource {
  public:
    virtual ~SessionPathSource() = default;
    // False with the database's error text when it cannot be opened.
    virtual bool Open(std::string& errorText) = 0;
    virtual bool IsSessionPath(std::string_view path) = 0;
};

// The sessions of the application's session database, open from Open until the object goes.
class StoredSessionPaths final : public SessionPathSource {
  public:
    explicit StoredSessionPaths(IApp* app);
    ~StoredSessionPaths() override;
    bool Open(std::string& errorText) override;
    bool IsSessionPath(std::string_view path) override;

  private:
    IApp* app_;
    std::unique_ptr<SessionDatabase> database_;
};

class RecentFileList {
  public:
    // entryFormat holds one "%d", numbered from 1. A size below 1 keeps no entries.
    RecentFileList(std::string section, std::string entryFormat, int size, int displayLength);

    // Entries from the profile; entries beyond the size are not read.
    void ReadList();
    // Writes the entries back: only names whose text changed are written, an empty slot's name
    // and the names beyond the size are removed.
    void WriteList();

    // Moves an entry equal to `path` (case included) to the front, or inserts `path` there.
    void Add(std::string_view path);

    // Drops the entries that are not stored sessions (a database that cannot be opened is
    // reported as a critical error and the entries stay), then returns up to 9 menu texts
    // "&<n> <path>" with '&' doubled and the path abbreviated.
    std::vector<std::string> UpdateMenu(SessionPathSource& sessions);

    // A path of more than 32 characters with at least two '/' becomes "..." and its text from
    // the second-to-last '/' when that has at most 32 characters, else from the last '/'.
    static std::string AbbreviatePath(std::string_view path);

    const std::vector<std::string>& GetEntries() const { return entries_; }
    int GetDisplayLength() const { return displayLength_; }

  private:
    std::string EntryName(int index) const;

    std::string section_;
    std::string entryFormat_;
    int displayLength_;
    std::vector<std::string> entries_;  // the slots; empty texts are free slots
};
