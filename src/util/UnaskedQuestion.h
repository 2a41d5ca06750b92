#pragma once
// Why a question went unanswered when nobody could answer it: the user is told which answer was
// wanted and why it could not be asked, instead of a bare cancel. A person's own cancel needs no
// such word.

#include <string_view>

class IApp;
class IPrompts;

// For a question that was not answered: "/NoPrompt was given", "nobody can be asked" (no
// prompts at all) or "standard input has ended"; empty when someone could have answered and
// cancelled. `app` and `prompts` may be null.
std::string_view WhyNotAsked(IApp* app, const IPrompts* prompts);
