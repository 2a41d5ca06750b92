// Fuzz target: how text from outside is shown: the escaping of control characters (C0, DEL and
// C1, in UTF-8 or as stray bytes) and the masking of a secret. The input up to its first '\n' is
// the secret, the rest the text.
//
// Checked: each escaping leaves nothing that it would escape again (so no control passes), and
// the one-line forms leave no line break; a secret that holds no mark that ends a word is masked
// where it stands alone between blanks, and masking never lengthens a text beyond one mask per
// byte of it.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/ConsoleIo.h"
#include "src/util/SecretList.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

bool EndsOrJoinsWords(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F ||
           std::string_view("\"'`()[]{}<>=,;:.!?@%").find(c) != std::string_view::npos;
}

void CheckEscaping(std::string_view text) {
    const std::string kept = platform::escapeControlChars(text);
    FUZZ_CHECK(platform::escapeControlChars(kept) == kept);
    const std::string all = platform::escapeAllControlChars(text);
    FUZZ_CHECK(platform::escapeAllControlChars(all) == all);
    FUZZ_CHECK(all.find_first_of("\r\n\t") == std::string::npos);
    const std::string oneLine = platform::escapeControlCharsOnOneLine(text);
    FUZZ_CHECK(platform::escapeControlCharsOnOneLine(oneLine) == oneLine);
    FUZZ_CHECK(oneLine.find_first_of("\r\n") == std::string::npos);
    const std::string lines = platform::escapeControlCharsButLineFeeds(text);
    FUZZ_CHECK(platform::escapeControlCharsButLineFeeds(lines) == lines);
    FUZZ_CHECK(lines.find('\r') == std::string::npos);
}

void CheckMasking(std::string_view secret, std::string_view text) {
    SecretList secrets;
    secrets.Add(secret);
    std::string masked(text);
    secrets.Mask(masked);
    FUZZ_CHECK(masked.size() <= text.size() * 4 + 4);
    if (secret.empty() || secret.find_first_of("\0", 0, 1) != std::string_view::npos) {
        return;
    }
    for (const char c : secret) {
        if (EndsOrJoinsWords(c)) {
            return;
        }
    }
    std::string alone = " " + std::string(secret) + " ";
    secrets.Mask(alone);
    FUZZ_CHECK(alone == " **** ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t end = input.find('\n');
    const std::string_view secret = input.substr(0, end);
    const std::string_view text = end == std::string_view::npos ? input : input.substr(end + 1);
    CheckEscaping(input);
    CheckMasking(secret, text);
    return 0;
}
