/*
 * Checks a target host, builds a proxy's command line from a template and recognises the proxy's
 * prompt in a byte stream. The expansion copies the host in as it stands, so the target check has
 * to come first. Only the matcher carries state between calls, in matched_.
 */
#include "YUtils/YGenericProxyCommand.h"

namespace {

constexpr std::string_view kShellMetacharacters = "|&;<>()$`\\\"'*?[]#~{}!";

}  // namespace

bool IsSafeProxyTarget(std::string_view host) {
    for (const char c : host) {
        const auto byte = static_cast<unsigned char>(c);
        // The cast keeps bytes from 0x80 up out of the control range where char is signed.
        if (byte <= 0x20 || byte == 0x7F ||
            kShellMetacharacters.find(c) != std::string_view::npos) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> ExpandProxyCommand(std::string_view command, std::string_view host,
                                              uint16_t port) {
    const std::string portText = std::to_string(port);
    std::string out;
    out.reserve(command.size() + host.size() + portText.size());
    size_t i = 0;
    while (i < command.size()) {
        const char c = command[i];
        // This test also keeps command[i + 1] in range below.
        if (c != '%' || i + 1 == command.size()) {
            out.push_back(c);
            ++i;
            continue;
        }
        switch (command[i + 1]) {
            case 'h':
            case 'H':
                out.append(host);
                break;
            case 'p':
            case 'P':
                out.append(portText);
                break;
            case '%':
                out.push_back('%');
                break;
            default:
                return std::nullopt;
        }
        i += 2;
    }
    return out;
}

std::optional<size_t> ProxyPromptMatcher::Feed(std::string_view piece) {
    if (prompt_.empty()) {
        return 0;
    }
    for (size_t i = 0; i < piece.size(); ++i) {
        const char c = piece[i];
        if (prompt_[matched_] == c) {
            ++matched_;
        } else {
            // The longest start of the prompt that ends the bytes seen so far; prompts are short.
            std::string seen = prompt_.substr(0, matched_);
            seen.push_back(c);
            size_t k = seen.size();
            while (k > 0 &&
                   !std::string_view(seen).ends_with(std::string_view(prompt_).substr(0, k))) {
                --k;
            }
            // With the prompt "aab" and the bytes "aaab", the third "a" gives seen = "aaa" and k
            // falls from 3 to 2, so the "b" still completes the prompt.
            matched_ = k;
        }
        if (matched_ == prompt_.size()) {
            return i + 1;
        }
    }
    return std::nullopt;
}
