#pragma once
// Host tests for the firewall decision.

#include <string>
#include <string_view>
#include <vector>

// True when a pattern matches the host: "*" matches every host, "*suffix" and "prefix*" match
// the end or the start, any other pattern the whole host. Host names compare without regard to
// case. An empty host matches nothing; a "*" inside a pattern has no meaning.
bool MatchHostPatterns(std::string_view host, const std::vector<std::string>& patterns);

// "localhost" in any case, or a dotted address that reads as 127.0.0.1; blanks at either end
// are ignored.
bool IsLocalHostName(std::string_view host);
