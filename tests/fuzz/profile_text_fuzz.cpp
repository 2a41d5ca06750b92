// Fuzz target: stored setting texts (list-view states, placements, named pairs, scrambled
// passwords, escapes) as another program may have written them.

#include <cstdint>
#include <string_view>

#include "YUtils/TextHelpers.h"
#include "src/util/profile/ProfileListViewState.h"
#include "src/util/profile/ProfileNamedPair.h"
#include "src/util/profile/ProfileScramble.h"
#include "src/util/profile/ProfileWindowPlacement.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ProfileListViewState::ParseLayout(text);
    ProfileNamedPair::Parse(text);
    ProfileWindowPlacement::Parse(text);
    UnscrambleProfileText(text);
    DecodeEscapes(text);
    return 0;
}
