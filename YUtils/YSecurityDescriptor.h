#pragma once
// What files are created with. Linux has no access lists to bind at run time: the descriptor is
// the permission bits given to a file that an open creates, or none for the default (0666 less
// the umask).

#include <sys/types.h>
#include <optional>

class YSecurityDescriptor {
  public:
    // Always true here: permission bits need nothing bound at run time.
    static bool IsAvailable() { return true; }

    // The permission bits for new files; nullopt for the default.
    void SetDacl(std::optional<mode_t> mode) { mode_ = mode; }
    const std::optional<mode_t>& GetDacl() const { return mode_; }
    // The mode to create a file with: the descriptor's bits, or 0666 (the umask applies to both).
    mode_t GetDescriptor() const { return mode_.value_or(0666); }

  private:
    std::optional<mode_t> mode_;
};
