// Masking a run's secrets in text a server sent: where a secret stands as a word, in each form
// the run knows it in; never inside a word or a name.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "src/util/SecretList.h"

namespace {

TEST(SecretList, MasksASecretWhereItStandsAsAWord) {
    struct Case {
        const char* note;
        std::vector<std::string_view> secrets;
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        {"echoed at a sentence's end",
         {"Se3cret"},
         "530 Bad password Se3cret.",
         "530 Bad password ****."},
        {"quoted, bracketed, after '=' or ':'",
         {"pw"},
         "500 'PASS pw': x (pw) k=pw v:pw, pw!",
         "500 'PASS ****': x (****) k=**** v:****, ****!"},
        {"alone, and a URL's password field", {"pw"}, "pw", "****"},
        {"a URL's password field", {"pw"}, "ftp://u:pw@h/", "ftp://u:****@h/"},
        {"inside a word", {"in"}, "230 Login successful.", "230 Login successful."},
        {"inside a name",
         {"in"},
         "250 \"/pub/info.txt\" in /pub/in.",
         "250 \"/pub/info.txt\" **** /pub/in."},
        {"a name's extension", {"txt"}, "226 a.txt sent, txt.", "226 a.txt sent, ****."},
        {"a repeat is a word too",
         {"Se3cret"},
         "Se3cretSe3cret x Se3cret",
         "Se3cretSe3cret x ****"},
        {"the longer secret first", {"pw", "pw-long"}, "pass pw-long", "pass ****"},
        // The shorter one is a word of the longer: masked first, it would leave "long" shown.
        {"the longer secret first, added last", {"pw", "pw long"}, "PASS pw long", "PASS ****"},
        {"the longer secret first, added first", {"pw long", "pw"}, "PASS pw long", "PASS ****"},
        {"account too", {"pw", "77"}, "332 acct 77 for pw", "332 acct **** for ****"},
        {"controls end a word", {"pw"}, "x\tpw\r", "x\t****\r"},
        {"empty secrets are none", {"", ""}, "230 in", "230 in"},
        {"none", {}, "230 in", "230 in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        SecretList secrets;
        for (const std::string_view secret : c.secrets) {
            secrets.Add(secret);
        }
        std::string text = c.text;
        secrets.Mask(text);
        EXPECT_EQ(text, c.shown);
    }
}

// A password is sent decoded, but a URL gives it %-encoded, in whichever escapes its writer
// chose: every form that decodes to the secret is the secret.
TEST(SecretList, MasksEveryEncodingOfASecret) {
    struct Case {
        const char* secret;
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        {"s3#c ret/", "s3#c ret/ s3%23c%20ret%2F s3%23c%20ret%2f s3#c", "**** **** **** s3#c"},
        {"s3#cret", "ftp://u:s3%23cr%65t@h/ (%73%33%23cret) s3%23cretx",
         "ftp://u:****@h/ (****) s3%23cretx"},
        {"50%off", "50%off 50%25off 50%2off", "**** **** 50%2off"},
        {"%", "% %25 %2", "**** **** %2"},
        {"abc", "a%62c a%6 a%ZZc", "**** a%6 a%ZZc"},
        {"abc", "PASS ab%63", "PASS ****"},  // an escape in the text's last three bytes
        {"abc", "PASS ab%6", "PASS ab%6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SecretList secrets;
        secrets.Add(c.secret);
        std::string text = c.text;
        secrets.Mask(text);
        EXPECT_EQ(text, c.shown);
    }
}

}  // namespace
