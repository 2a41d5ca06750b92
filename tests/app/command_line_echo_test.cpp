#include "src/app/CommandLineEcho.h"

#include <gtest/gtest.h>

#include "src/app/CommandLineOptions.h"

#include <string>
#include <vector>

namespace {

TEST(MaskURLPasswordTest, Table) {
    struct Case {
        const char* in;
        const char* out;
    };
    for (const Case& c : std::vector<Case>{
             {"ftp://joe:secret@srv:2121/dir/f;type=i", "ftp://joe:****@srv:2121/dir/f;type=i"},
             {"ftp://:secret@srv/", "ftp://:****@srv/"},
             {"FTP://u:p@ss@host/x", "FTP://u:****@host/x"},
             {"ftp://us@er:pw@host", "ftp://us@er:****@host"},
             {"sftp://u:pw@h", "sftp://u:****@h"},
             // Whether or not it parses, from the first ':' after "//" to the last '@'.
             {"ftp://joe:Se/cret10@h/x", "ftp://joe:****@h/x"},
             {"ftp://joe:a/b/c@h", "ftp://joe:****@h"},
             {"ftp://joe:pw@h:99999/x", "ftp://joe:****@h:99999/x"},
             {"ftp://joe:p%zz@h/x", "ftp://joe:****@h/x"},
             {"ftp://joe:p\r\nw@h/x", "ftp://joe:****@h/x"},
             {"ftp://joe:pw@h/a@b", "ftp://joe:****@b"},
             {" ftp://joe:Se/cret@h", " ftp://joe:****@h"},
             {"gopher://u:p/w@h", "gopher://u:****@h"},
             {"ftp://joe@srv/a:b@c", "ftp://joe@srv/a:****@c"},
             {"ftp://joe/x@h/y", "ftp://joe/x@h/y"},
             {"ftp://h:21/x:y", "ftp://h:21/x:y"},
             {"ftp://joe:@srv/", "ftp://joe:@srv/"},
             {"ftp://srv/x", "ftp://srv/x"},
             {"ftp:///x@y", "ftp:///x@y"},
             {"/tmp/a:b@c", "/tmp/a:b@c"},
             {"", ""}}) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(MaskURLPassword(c.in), c.out);
    }
}

// Each case is parsed, then echoed masked and wiped in place (arguments joined by '|') the way
// the parse read it.
TEST(MaskCommandLineSecretsTest, Table) {
    struct Case {
        const char* note;
        std::vector<std::string> args;
        const char* line;
        const char* wiped;
    };
    for (const Case& c : std::vector<Case>{
             {"plain",
              {"brevcmd", "ftp://h/x", "/tmp/d"},
              "brevcmd ftp://h/x /tmp/d",
              "brevcmd|ftp://h/x|/tmp/d"},
             {"URL password",
              {"brevcmd", "ftp://u:pw@h/x", "/tmp/d"},
              "brevcmd ftp://u:****@h/x /tmp/d",
              "brevcmd|ftp://u:**@h/x|/tmp/d"},
             {"/P value",
              {"brevcmd", "/P", "my pass", "/S", "s", "/r", "/tmp"},
              "brevcmd /P **** /S s /r /tmp",
              "brevcmd|/P|*******|/S|s|/r|/tmp"},
             {"-p value", {"brevcmd", "-p", "secret"}, "brevcmd -p ****", "brevcmd|-p|******"},
             {"/P whose value looks like /P",
              {"brevcmd", "/P", "/P", "x"},
              "brevcmd /P **** x",
              "brevcmd|/P|**|x"},
             {"/P last", {"brevcmd", "a", "/P"}, "brevcmd a /P", "brevcmd|a|/P"},
             {"a log file named -P",
              {"brevcmd", "/Log", "-P", "/P", "phrase", "ftp://h/x", "d"},
              "brevcmd /Log -P /P **** ftp://h/x d",
              "brevcmd|/Log|-P|/P|******|ftp://h/x|d"},
             {"a folder named -P",
              {"brevcmd", "/F", "-p", "-P", "phrase", "ftp://h/x", "d"},
              "brevcmd /F -p -P **** ftp://h/x d",
              "brevcmd|/F|-p|-P|******|ftp://h/x|d"},
             {"an identity file named /P",
              {"brevcmd", "/I", "/P", "/p", "phrase", "ftp://h/x", "d"},
              "brevcmd /I /P /p **** ftp://h/x d",
              "brevcmd|/I|/P|/p|******|ftp://h/x|d"},
             {"a remote path named /P is no switch",
              {"brevcmd", "/S", "site", "/P", "d"},
              "brevcmd /S site /P d",
              "brevcmd|/S|site|/P|d"},
             {"words the parse never read follow their places",
              {"brevcmd", "/bogus", "/P", "phrase", "ftp://u:pw@h/x"},
              "brevcmd /bogus /P **** ftp://u:****@h/x",
              "brevcmd|/bogus|/P|******|ftp://u:**@h/x"},
             {"a value the parse refused is not read past",
              {"brevcmd", "/Overwrite", "/P", "phrase", "d"},
              "brevcmd /Overwrite /P **** d",
              "brevcmd|/Overwrite|/P|******|d"},
             {"/Passive is no /P", {"brevcmd", "/Pa", "x"}, "brevcmd /Pa x", "brevcmd|/Pa|x"},
             {"blanks are quoted",
              {"/opt/my tools/brevcmd", "/tmp/a b.txt", "", "ftp://h/"},
              "\"/opt/my tools/brevcmd\" \"/tmp/a b.txt\" \"\" ftp://h/",
              "/opt/my tools/brevcmd|/tmp/a b.txt||ftp://h/"},
             {"a tab is quoted",
              {"brevcmd", "/tmp/a\tb"},
              "brevcmd \"/tmp/a\tb\"",
              "brevcmd|/tmp/a\tb"},
             {"a line break is shown escaped, so the echo stays one line",
              {"brevcmd", "/tmp/a\r\n226 Done.",
               "/tmp/\x1B"
               "c"},
              "brevcmd \"/tmp/a\\x0D\\x0A226 Done.\" /tmp/\\x1Bc",
              "brevcmd|/tmp/a\r\n226 Done.|/tmp/\x1B"
              "c"},
             {"password holding a slash",
              {"brevcmd", "ftp://joe:Se/cret10@h/x", "/tmp/d"},
              "brevcmd ftp://joe:****@h/x /tmp/d",
              "brevcmd|ftp://joe:*********@h/x|/tmp/d"},
             {"masked URL with a blank",
              {"brevcmd", "ftp://u:p w@h/a b"},
              "brevcmd \"ftp://u:****@h/a b\"",
              "brevcmd|ftp://u:***@h/a b"},
             {"the program's own name is left", {"ftp://u:pw@h"}, "ftp://u:pw@h", "ftp://u:pw@h"},
             {"no arguments", {"brevcmd"}, "brevcmd", "brevcmd"},
             {"empty", {}, "", ""}}) {
        SCOPED_TRACE(c.note);
        std::vector<const char*> words;
        for (const std::string& arg : c.args) {
            words.push_back(arg.c_str());
        }
        CommandLineOptions parsed;
        parsed.Parse(static_cast<int>(words.size()), words.data());
        EXPECT_EQ(MaskCommandLineSecrets(c.args, parsed), c.line);
        std::vector<std::vector<char>> storage;
        std::vector<char*> argv;
        for (const std::string& arg : c.args) {
            storage.emplace_back(arg.begin(), arg.end());
            storage.back().push_back('\0');
        }
        for (std::vector<char>& arg : storage) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        WipeCommandLineSecrets(static_cast<int>(c.args.size()), argv.data(), parsed);
        std::string wiped;
        for (size_t i = 0; i < c.args.size(); ++i) {
            wiped += (i > 0 ? "|" : "") + std::string(argv[i]);
        }
        EXPECT_EQ(wiped, c.wiped);
    }
}

}  // namespace
