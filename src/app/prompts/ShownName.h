#pragma once
// A name from a server as it appears inside a question: every control character, line ends
// included, is shown as "\xNN". The question's own line breaks stay real, so a name cannot
// move the cursor or start a line that looks like part of the question.

#include <string>
#include <string_view>

std::string ShownName(std::string_view name);
