#include "src/util/SecretList.h"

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

void WipeText(std::string& text) {
    explicit_bzero(text.data(), text.size());
}

// Every byte but RFC 3986's unreserved ones as "%XX".
std::string Encoded(std::string_view text, bool upperCase) {
    const char* hex = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        }
    }
    return out;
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
        WipeText(*secret);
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

void SecretList::AddInEveryForm(std::string_view secret) {
    Add(secret);
    for (const bool upperCase : {true, false}) {
        std::string encoded = Encoded(secret, upperCase);
        Add(encoded);
        WipeText(encoded);
    }
}

void SecretList::Mask(std::string& text) const {
    for (const std::unique_ptr<std::string>& secret : secrets_) {
        size_t at = text.find(*secret);
        while (at != std::string::npos) {
            const size_t end = at + secret->size();
            if (StartsWord(text, at) && EndsWord(text, end)) {
                text.replace(at, secret->size(), kMask);
                at = text.find(*secret, at + kMask.size());
            } else {
                at = text.find(*secret, at + 1);
            }
        }
    }
}
