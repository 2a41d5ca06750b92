#pragma once
// What every profile setting remembers besides its value: its key, whether the hive held a
// value under that key when it was loaded, and whether the run changed it since. A setting is
// written back only when the hive lacked it or the run changed it, so stored texts the program
// cannot fully parse, and changes another process made meanwhile, survive a run.

#include <string>
#include <string_view>

class ProfileValueState {
  public:
    const std::string& GetKey() const { return key_; }
    // A value of that name (of any type) was in the hive at the last load.
    bool WasStored() const { return stored_; }
    // A set operation assigned a different value since the last load or save.
    bool IsChanged() const { return changed_; }
    bool NeedsWrite() const { return !stored_ || changed_; }

  protected:
    void BeginLoad(std::string_view key, bool stored) {
        key_.assign(key);
        stored_ = stored;
        changed_ = false;
    }
    // A value taken from an exported file is not the hive's, so Save writes it.
    void BeginImport(std::string_view key) { BeginLoad(key, false); }
    void SetKey(std::string_view key) { key_.assign(key); }
    void MarkChanged() { changed_ = true; }
    void MarkWritten() {
        stored_ = true;
        changed_ = false;
    }

  private:
    std::string key_;
    bool stored_ = false;
    bool changed_ = false;
};
