#include "src/util/SecretList.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::string_view kMask = "****";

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
        for (size_t at = text.find(*secret); at != std::string::npos;
             at = text.find(*secret, at + kMask.size())) {
            text.replace(at, secret->size(), kMask);
        }
    }
}
