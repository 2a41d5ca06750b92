#pragma once
// A font description with one extra number, stored as
// "extra,height,width,escapement,orientation,weight,italic,underline,strike-out,charset,
// output precision,clip precision,quality,pitch and family,face name".

#include <cstdint>
#include <string>

#include "src/util/profile/ProfileComposite.h"

struct FontDescription {
    // The longest face name a description holds.
    static constexpr size_t kMaxFaceName = 31;

    int32_t height = 0;
    int32_t width = 0;
    int32_t escapement = 0;
    int32_t orientation = 0;
    int32_t weight = 0;
    uint8_t italic = 0;
    uint8_t underline = 0;
    uint8_t strikeOut = 0;
    uint8_t charSet = 0;
    uint8_t outPrecision = 0;
    uint8_t clipPrecision = 0;
    uint8_t quality = 0;
    uint8_t pitchAndFamily = 0;
    std::string faceName;
    bool operator==(const FontDescription&) const = default;
};

class ProfileFont final : public ProfileComposite {
  public:
    const FontDescription& GetFont() const { return font_; }
    // Only its stored form is fixed; the GUI client gives it a meaning.
    int32_t GetExtra() const { return extra_; }
    // A face name longer than 31 characters is cut.
    void SetValue(const FontDescription& font, int32_t extra);

  private:
    // Fields that do not match keep their values. The face name is the longest run of the
    // characters blank to "z", at most 31 of them; the other small fields take the low 8 bits
    // of their numbers.
    void ParseText(std::string_view text) override;
    std::string FormatText() const override;

    FontDescription font_;
    int32_t extra_ = 0;
};
