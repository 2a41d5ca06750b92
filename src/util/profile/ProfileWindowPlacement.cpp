/*
 * Converts a window placement to and from six comma-separated numbers and reports a change only
 * when a set placement differs. The remaining fields are not stored and get fixed values on
 * parsing.
 */
#include "src/util/profile/ProfileWindowPlacement.h"

#include "src/util/profile/ProfileTextScanner.h"

void ProfileWindowPlacement::SetValue(const WindowPlacement& placement) {
    if (placement != placement_) {
        placement_ = placement;
        FieldsChanged();
    }
}

WindowPlacement ProfileWindowPlacement::Parse(std::string_view text) {
    WindowPlacement placement;
    placement.length = WindowPlacement::kRecordSize;
    placement.maxPosition = {-4, -4};
    // The order of these pointers is the order of the numbers in the text and must match Format.
    int32_t* fields[] = {&placement.flags,
                         &placement.showCommand,
                         &placement.normalPosition.left,
                         &placement.normalPosition.top,
                         &placement.normalPosition.right,
                         &placement.normalPosition.bottom};
    ProfileTextScanner scanner(text);
    for (size_t i = 0; i < std::size(fields); ++i) {
        // A short text fills what it can: "0,1,10" sets show command 1 and left 10, and the other
        // three edges stay 0.
        if ((i > 0 && !scanner.Expect(',')) || !scanner.ReadInt(*fields[i])) {
            break;
        }
    }
    return placement;
}

std::string ProfileWindowPlacement::Format(const WindowPlacement& placement) {
    const WindowRect& r = placement.normalPosition;
    return std::to_string(placement.flags) + ',' + std::to_string(placement.showCommand) + ',' +
           std::to_string(r.left) + ',' + std::to_string(r.top) + ',' + std::to_string(r.right) +
           ',' + std::to_string(r.bottom);
}
