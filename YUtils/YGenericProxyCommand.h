#pragma once
// The text side of a command-template proxy: the target check, the template expansion and the
// prompt search. Pure code over bytes.
//
// Template placeholders: %h or %H the target host, %p or %P the port in decimal, %% one percent
// sign; a percent sign as the last character stays. Inserted text is not scanned again.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The host comes from the session (a URL, a PASV reply): it must not be able to end the
// command line early, add a line of its own or reach a shell behind the proxy, so control
// characters, spaces and shell metacharacters are refused.
bool IsSafeProxyTarget(std::string_view host);

// The command for host and port; nullopt for a placeholder the table does not know.
std::optional<std::string> ExpandProxyCommand(std::string_view command, std::string_view host,
                                              uint16_t port);

// Finds the prompt in a stream of bytes that arrives in pieces: a byte that breaks a partial
// match starts the search again from the longest part of the prompt that still fits.
class ProxyPromptMatcher {
  public:
    explicit ProxyPromptMatcher(std::string prompt) : prompt_(std::move(prompt)) {}

    // Bytes taken from the piece up to and including the prompt's last byte, or nullopt when
    // the piece ends before the prompt is complete.
    std::optional<size_t> Feed(std::string_view piece);
    size_t Matched() const { return matched_; }

  private:
    std::string prompt_;
    size_t matched_ = 0;
};
