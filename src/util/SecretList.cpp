#include "src/util/SecretList.h"

#include "platform/HexDigit.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::string_view kMask = "****";

// What may stand around a word: blanks and controls, quotes, brackets and the marks that join a
// key to its value.
bool IsSeparator(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F ||
           std::string_view("\"'`()[]{}<>=,;:").find(c) != std::string_view::npos;
}

bool StartsWord(std::string_view text, size_t at) {
    return at == 0 || IsSeparator(text[at - 1]);
}

// After a word: a separator, '@' (the end of a URL's password field) or the text's end, with a
// sentence's end in between ("... was s3cret.").
bool EndsWord(std::string_view text, size_t at) {
    while (at < text.size() &&
           std::string_view(".,;:!?").find(text[at]) != std::string_view::npos) {
        ++at;
    }
    return at == text.size() || IsSeparator(text[at]) || text[at] == '@';
}

constexpr size_t kNoMatch = std::string_view::npos;

// The byte that a %XX escape at `at` stands for, or -1.
int EscapedByte(std::string_view text, size_t at) {
    if (at + 2 >= text.size() || text[at] != '%') {
        return -1;
    }
    const int high = platform::HexDigitValue(text[at + 1]);
    const int low = platform::HexDigitValue(text[at + 2]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// Where `secret`, read at `at` with each byte as itself or as a %XX escape (a URL gives a
// password in whichever escapes its writer chose), ends a word; kNoMatch when it does not.
size_t WordEnd(std::string_view text, size_t at, std::string_view secret) {
    for (size_t i = 0; i < secret.size(); ++i) {
        const bool literal = at < text.size() && text[at] == secret[i];
        const bool escaped = EscapedByte(text, at) == static_cast<unsigned char>(secret[i]);
        if (literal && escaped) {
            // A '%' of the secret, written as "%25": either reading may be the one.
            const size_t end = WordEnd(text, at + 1, secret.substr(i + 1));
            if (end != kNoMatch) {
                return end;
            }
        }
        if (!literal && !escaped) {
            return kNoMatch;
        }
        at += escaped ? 3 : 1;
    }
    return EndsWord(text, at) ? at : kNoMatch;
}

}  // namespace

SecretList::SecretList(std::initializer_list<std::string_view> secrets) {
    for (const std::string_view secret : secrets) {
        Add(secret);
    }
}

SecretList::~SecretList() {
    Wipe();
}

SecretList& SecretList::operator=(SecretList&& other) noexcept {
    if (this != &other) {
        Wipe();
        secrets_ = std::move(other.secrets_);
    }
    return *this;
}

void SecretList::Wipe() {
    for (const std::unique_ptr<std::string>& secret : secrets_) {
        explicit_bzero(secret->data(), secret->size());
    }
    secrets_.clear();
}

void SecretList::Add(std::string_view secret) {
    if (secret.empty()) {
        return;
    }
    const auto same = [&](const std::unique_ptr<std::string>& held) { return *held == secret; };
    if (std::any_of(secrets_.begin(), secrets_.end(), same)) {
        return;
    }
    const auto at = std::find_if(
        secrets_.begin(), secrets_.end(),
        [&](const std::unique_ptr<std::string>& held) { return held->size() < secret.size(); });
    secrets_.insert(at, std::make_unique<std::string>(secret));
}

void SecretList::Add(const SecretList& other) {
    for (const std::unique_ptr<std::string>& secret : other.secrets_) {
        Add(*secret);
    }
}

void SecretList::Mask(std::string& text) const {
    for (const std::unique_ptr<std::string>& secret : secrets_) {
        for (size_t at = 0; at < text.size();) {
            const size_t end = StartsWord(text, at) ? WordEnd(text, at, *secret) : kNoMatch;
            if (end == kNoMatch) {
                ++at;
                continue;
            }
            text.replace(at, end - at, kMask);
            at += kMask.size();
        }
    }
}
