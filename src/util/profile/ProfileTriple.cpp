/*
 * Converts three integers to and from comma-separated text and reports a change only when a set
 * value differs.
 */
#include "src/util/profile/ProfileTriple.h"

#include "src/util/profile/ProfileTextScanner.h"

void ProfileTriple::SetValue(const Values& values) {
    if (values != values_) {
        values_ = values;
        FieldsChanged();
    }
}

void ProfileTriple::ParseText(std::string_view text) {
    ProfileTextScanner scanner(text);
    for (size_t i = 0; i < values_.size(); ++i) {
        // Stops at the first mismatch: "5,x" sets the first number to 5 and leaves the other two.
        if ((i > 0 && !scanner.Expect(',')) || !scanner.ReadInt(values_[i])) {
            break;
        }
    }
}

std::string ProfileTriple::FormatText() const {
    return std::to_string(values_[0]) + ',' + std::to_string(values_[1]) + ',' +
           std::to_string(values_[2]);
}
