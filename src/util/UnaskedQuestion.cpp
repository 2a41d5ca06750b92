#include "src/util/UnaskedQuestion.h"

#include "src/util/IApp.h"
#include "src/util/IPrompts.h"

std::string_view WhyNotAsked(IApp* app, const IPrompts* prompts) {
    if (app != nullptr && !app->CanPrompt()) {
        return "/NoPrompt was given";
    }
    if (prompts == nullptr) {
        return "nobody can be asked";
    }
    if (prompts->InputEnded()) {
        return "standard input has ended";
    }
    return {};
}
