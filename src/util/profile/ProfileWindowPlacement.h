#pragma once
// A window's placement, stored as "flags,show command,left,top,right,bottom".

#include <cstdint>

#include "src/util/profile/ProfileComposite.h"

struct WindowPoint {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const WindowPoint&) const = default;
};

struct WindowRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool operator==(const WindowRect&) const = default;
};

struct WindowPlacement {
    static constexpr uint32_t kRecordSize = 44;

    uint32_t length = 0;
    int32_t flags = 0;
    int32_t showCommand = 0;
    WindowPoint minPosition;
    WindowPoint maxPosition;
    WindowRect normalPosition;
    bool operator==(const WindowPlacement&) const = default;
};

class ProfileWindowPlacement final : public ProfileComposite {
  public:
    const WindowPlacement& GetValue() const { return placement_; }
    void SetValue(const WindowPlacement& placement);

    // Resets the placement (length 44, maximised position -4,-4, the rest 0), then fills flags,
    // show command and the normal rectangle from the text as far as it matches.
    static WindowPlacement Parse(std::string_view text);
    static std::string Format(const WindowPlacement& placement);

  private:
    void ParseText(std::string_view text) override { placement_ = Parse(text); }
    std::string FormatText() const override { return Format(placement_); }

    WindowPlacement placement_;
};
