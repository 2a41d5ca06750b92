/*
 * Keeps a name and two numbers as one text with colons; SetValue has it formatted anew only when
 * the pair differs.
 */
#include "src/util/profile/ProfileNamedPair.h"

#include "src/util/profile/ProfileTextScanner.h"

void ProfileNamedPair::SetValue(const NamedPair& pair) {
    if (pair != pair_) {
        pair_ = pair;
        FieldsChanged();
    }
}

NamedPair ProfileNamedPair::Parse(std::string_view text) {
    NamedPair pair;
    // The first colon ends the name: "x:-5:7" gives "x", -5 and 7. The last number is tried only
    // after the middle one matched.
    size_t colon = text.find(':');
    if (colon == text.npos) {
        return pair;
    }
    pair.name.assign(text.substr(0, colon));
    ProfileTextScanner scanner(text.substr(colon + 1));
    if (scanner.ReadInt(pair.number) && scanner.Expect(':')) {
        scanner.ReadUInt(pair.unsignedNumber);
    }
    return pair;
}

std::string ProfileNamedPair::Format(const NamedPair& pair) {
    return pair.name + ':' + std::to_string(pair.number) + ':' +
           std::to_string(pair.unsignedNumber);
}
