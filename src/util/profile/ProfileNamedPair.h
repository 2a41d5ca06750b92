#pragma once
// A name with a signed and an unsigned number, stored as "name:number:unsigned".

#include <cstdint>
#include <string>

#include "src/util/profile/ProfileComposite.h"

struct NamedPair {
    std::string name;
    int32_t number = 0;
    uint32_t unsignedNumber = 0;
    bool operator==(const NamedPair&) const = default;
};

class ProfileNamedPair final : public ProfileComposite {
  public:
    const NamedPair& GetValue() const { return pair_; }
    void SetValue(const NamedPair& pair);

    // A text without ":" gives an empty name and 0, 0; numbers that do not match stay 0.
    static NamedPair Parse(std::string_view text);
    static std::string Format(const NamedPair& pair);

  private:
    void ParseText(std::string_view text) override { pair_ = Parse(text); }
    std::string FormatText() const override { return Format(pair_); }

    NamedPair pair_;
};
