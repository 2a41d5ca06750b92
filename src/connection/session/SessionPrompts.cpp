// The session's questions to the user for credentials it lacks. Each asks only for a value not
// known yet; a cancel, /NoPrompt or an application without prompts answers KMQ_E_CANCELLED and
// changes nothing. Answers go straight into secure strings.

#include <functional>
#include <string>
#include <utility>

#include "src/connection/session/Session.h"
#include "src/connection/session/SessionGlobals.h"
#include "src/store/GlobalConfiguration.h"
#include "src/util/IApp.h"
#include "src/util/IPrompts.h"
#include "src/util/ResultCodes.h"
#include "src/util/UnaskedQuestion.h"
#include "src/util/report/Report.h"
#include "src/util/report/ReportTopics.h"

namespace {

constexpr int kAccepted = 1;
constexpr int kCancelled = 2;

}  // namespace

// The result starts as cancelled, so a missing application, missing prompts or a ban on prompting
// looks to the caller like a user's cancel. What differs is unanswered_: it is filled only when
// WhyNotAsked gives a reason, and TellUnansweredQuestion() reports it later. It then reads "A
// password is needed for alice@host and none can be asked for: " followed by the reason.
int Session::Ask(const std::function<int(IPrompts&)>& question, std::string wanted) {
    // A reason left from an earlier question must not be reported for this one.
    unanswered_.clear();
    int result = kCancelled;
    IPrompts* prompts = app_ != nullptr ? app_->GetPrompts() : nullptr;
    if (prompts != nullptr && (app_ == nullptr || app_->CanPrompt())) {
        result = question(*prompts);
    }
    if (result != kAccepted) {
        if (const std::string_view why = WhyNotAsked(app_, prompts); !why.empty()) {
            unanswered_ =
                std::move(wanted) + " and none can be asked for: " + std::string(why) + ".";
        }
    }
    return result;
}

// For message text only: without settings or an address it gives words that still fit the
// sentence, as in "needed for the firewall".
std::string Session::FirewallHost() const {
    const GlobalConfiguration* global = GetGlobalConfiguration();
    const std::string host = global != nullptr ? global->firewallAddress.GetValue() : "";
    return host.empty() ? std::string("the firewall") : host;
}

void Session::TellUnansweredQuestion() {
    if (unanswered_.empty()) {
        return;
    }
    ReportCode(kTopicCritical, KMQ_E_TEXT, {std::string_view(unanswered_)});
    // Cleared so that the same question is reported once.
    unanswered_.clear();
}

bool Session::CanAskAgain() {
    IPrompts* prompts = app_ != nullptr ? app_->GetPrompts() : nullptr;
    return prompts != nullptr && prompts->CanAskAgain();
}

uint32_t Session::PromptForUsername() {
    if (!userKnown_) {
        // The prompt works on a copy, so a cancel leaves user_ as it was.
        YString answer = user_;
        bool save = IsFromDatabase();
        const int variant = userAsked_ ? 1 : 0;
        if (Ask([&](IPrompts& p) { return p.PromptUsername(answer, variant, save); },
                "A user name is needed for " + configuration_.hostAddress) != kAccepted) {
            return KMQ_E_CANCELLED;
        }
        user_ = answer;
        userKnown_ = true;
        // This changes only the session's copy of the configuration; SaveConfiguration() is what
        // writes it to the database.
        if (save) {
            configuration_.userName = PlainText(answer);
        }
    }
    // Set even when the name was already known and nothing was asked, so if the known flag is
    // dropped later, the next question uses variant 1.
    userAsked_ = true;
    return 0;
}

uint32_t Session::PromptForPassword() {
    if (!passwordValid_) {
        YString answer(true);
        answer = password_;
        bool save = CanSaveCredentials();
        // The password of an anonymous login is by custom an e-mail address and not a secret, so
        // it is not masked.
        const bool masked = !IsAnonymous();
        const int variant = passwordAsked_ ? 1 : 0;
        if (Ask([&](IPrompts& p) { return p.PromptPassword(answer, masked, variant, save); },
                "A password is needed for " + GetUsername() + "@" + configuration_.hostAddress) !=
            kAccepted) {
            return KMQ_E_CANCELLED;
        }
        password_ = answer;
        // An accepted answer counts as valid even when it is empty.
        passwordValid_ = true;
        if (save) {
            configuration_.password = answer;
            configuration_.passwordValid = 1;
        }
    }
    passwordAsked_ = true;
    return 0;
}

uint32_t Session::PromptForAccount() {
    if (!accountKnown_) {
        YString answer(true);
        answer = account_;
        bool save = CanSaveCredentials();
        // ClearAccountAsked() resets the flag, after which the next question counts as a first one
        // again.
        const int variant = accountAsked_ ? 1 : 0;
        if (Ask([&](IPrompts& p) { return p.PromptAccount(answer, variant, save); },
                "An account is needed for " + GetUsername() + "@" + configuration_.hostAddress) !=
            kAccepted) {
            return KMQ_E_CANCELLED;
        }
        account_ = answer;
        accountKnown_ = true;
        if (save) {
            configuration_.account = answer;
        }
    }
    accountAsked_ = true;
    return 0;
}

// Unlike the session's own credentials, an answer to be saved goes to the application's global
// settings and not to this session's configuration.
uint32_t Session::PromptForProxyUsername() {
    if (firewallUserKnown_) {
        return 0;
    }
    YString answer = firewallUser_;
    bool save = true;
    if (Ask([&](IPrompts& p) { return p.PromptProxyUsername(answer, save); },
            "A firewall user name is needed for " + FirewallHost()) != kAccepted) {
        return KMQ_E_CANCELLED;
    }
    firewallUser_ = answer;
    firewallUserKnown_ = true;
    if (GlobalConfiguration* global = GetGlobalConfiguration(); save && global != nullptr) {
        global->firewallUser.SetValue(PlainText(answer));
    }
    return 0;
}

// While the password is known nothing is asked and replyText is ignored. Otherwise replyText goes
// to the prompt unchanged.
uint32_t Session::PromptForProxyPassword(std::string_view replyText) {
    if (firewallPasswordKnown_) {
        return 0;
    }
    YString answer(true);
    answer = firewallPassword_;
    bool save = true;
    if (Ask([&](IPrompts& p) { return p.PromptProxyPassword(answer, replyText, save); },
            "A firewall password is needed for " + GetFirewallUser() + "@" + FirewallHost()) !=
        kAccepted) {
        return KMQ_E_CANCELLED;
    }
    firewallPassword_ = answer;
    firewallPasswordKnown_ = true;
    if (GlobalConfiguration* global = GetGlobalConfiguration(); save && global != nullptr) {
        global->firewallPassword.SetValue(PlainText(answer));
    }
    return 0;
}
