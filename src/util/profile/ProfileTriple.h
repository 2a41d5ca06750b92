#pragma once
// Three numbers stored as "a,b,c".

#include <array>
#include <cstdint>

#include "src/util/profile/ProfileComposite.h"

class ProfileTriple final : public ProfileComposite {
  public:
    using Values = std::array<int32_t, 3>;

    const Values& GetValue() const { return values_; }
    int32_t Get(size_t index) const { return values_.at(index); }
    void SetValue(const Values& values);

    // Takes the text (a change when it differs) and parses it; numbers that do not match keep
    // their values.
    void Parse(std::string_view text) { TextChanged(text); }
    std::string Format() const { return FormatText(); }

  private:
    void ParseText(std::string_view text) override;
    std::string FormatText() const override;

    Values values_{};
};
