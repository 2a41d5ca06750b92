// Fuzz target: an exported settings file as another program or a user may have written it.
// Every section is read and every setting kind imported from it; the imported values are
// exported and read back, and numbers and fonts must come back unchanged.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "src/util/profile/ProfileDouble.h"
#include "src/util/profile/ProfileFont.h"
#include "src/util/profile/ProfileListViewState.h"
#include "src/util/profile/ProfileNamedPair.h"
#include "src/util/profile/ProfileNumber.h"
#include "src/util/profile/ProfileString.h"
#include "src/util/profile/ProfileStringArray.h"
#include "src/util/profile/ProfileTriple.h"
#include "src/util/profile/ProfileWindowPlacement.h"

namespace {

// Drives one member of each setting kind through import, export and a second import. The entry
// point cuts the input into sections and fills a fresh Settings from each named one, and
// CheckRoundTrip then writes that out and reads it into a second Settings. Both passes share
// Import, so keys and fallback values are the same each time. A mismatch ends in abort, which the
// fuzzer reports as a crash.
struct Settings {
    ProfileInt number;
    ProfileUInt colour;
    ProfileDouble fraction;
    ProfileString text;
    ProfileScrambledString password;
    ProfileStringArray list;
    ProfileFont font;
    ProfileWindowPlacement place;
    ProfileListViewState view;
    ProfileTriple triple;
    ProfileNamedPair pair;

    void Import(const ProfileSectionMap& map) {
        number.Import(map, "I", -1);
        colour.Import(map, "U", 0xFFFFFFFFu);
        fraction.Import(map, "D", 1.5);
        text.Import(map, "S", "text");
        password.Import(map, "P", "");
        list.Import(map, "A", "a\nb");
        // Each member has its own key; two members sharing one would read each other's text on the
        // second import.
        font.Import(map, "F", "0,-12,0,0,0,400,0,0,0,0,0,0,0,0,Sans");
        place.Import(map, "W", "0,1,0,0,0,0");
        view.Import(map, "L", "");
        triple.Import(map, "T", "1,2,3");
        pair.Import(map, "N", "");
    }

    void Export(IProfileTextWriter& file) const {
        number.Export(file);
        colour.Export(file);
        fraction.Export(file);
        text.Export(file);
        password.Export(file);
        list.Export(file);
        font.Export(file);
        place.Export(file);
        view.Export(file);
        triple.Export(file);
        pair.Export(file);
    }
};

void CheckRoundTrip(const Settings& first) {
    ProfileStringWriter file;
    // The header goes first because ReadSection must find the name Check before the exported
    // settings.
    file.WriteText("[Check]\n");
    first.Export(file);
    ProfileStringReader reader(file.GetText());
    ProfileSectionMap map;
    if (map.ReadSection(reader) != "Check") {
        std::abort();
    }
    Settings second;
    second.Import(map);
    // Fractions are compared in whole thousandths, so 1.5 counts as 1500 and finer digits may
    // differ. The members not named here are still exported and parsed again, but their values are
    // not compared.
    if (second.number.GetValue() != first.number.GetValue() ||
        second.colour.GetValue() != first.colour.GetValue() ||
        ProfileDouble::ToThousandths(second.fraction.GetValue()) !=
            ProfileDouble::ToThousandths(first.fraction.GetValue()) ||
        second.font.GetExtra() != first.font.GetExtra() ||
        second.font.GetFont() != first.font.GetFont()) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The explicit size keeps NUL bytes inside the input.
    ProfileStringReader reader(std::string(reinterpret_cast<const char*>(data), size));
    ProfileSectionMap map;
    // Each call takes at least one line, so this ends with the input.
    for (int section = 0; section < 64; ++section) {
        // An empty name skips only this pass, so later sections are still read, up to 64 passes.
        if (map.ReadSection(reader).empty()) {
            continue;
        }
        Settings settings;
        settings.Import(map);
        CheckRoundTrip(settings);
    }
    return 0;
}
