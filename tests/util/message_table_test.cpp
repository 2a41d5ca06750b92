/*
 * Tests the table that maps result codes to message texts, and the two ways in which texts are
 * taken from it. YReportMessageParams fills the inserts of a text, while FormatErrorText turns a
 * bare code into something readable and falls back to system, socket and generic texts in turn.
 * One group of tests checks the form and numbering of the table itself. The last group reads the
 * codes from the header's source and checks that they all lead to a real text, so header and table
 * cannot drift apart unnoticed.
 */
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "YUtils/YReportMessageParams.h"
#include "platform/ErrorNumbers.h"
#include "platform/MessageTables.h"
#include "platform/SystemErrorText.h"
#include "src/util/FormatErrorText.h"
#include "src/util/MessageTable.h"
#include "src/util/ResultCodes.h"

namespace {

TEST(MessageTable, RowsAreWellFormed) {
    std::set<uint32_t> facility104;
    uint32_t previous = 0;
    int selfNamed = 0;  // rows that nothing raises, whose text is their symbol
    std::size_t statusRows = 0;
    for (const MessageTableEntry& e : MessageTableEntries()) {
        const std::string_view text = e.text;
        // Starting from 0 and asking for strictly greater codes proves both the order and the
        // absence of duplicates in one pass.
        EXPECT_GT(e.code, previous) << e.symbol;  // sorted, no duplicates
        previous = e.code;
        EXPECT_TRUE(text.ends_with("\r\n")) << e.symbol;
        // Every line break is CR LF.
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n') {
                EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << e.symbol;
            }
        }
        EXPECT_NE(e.code & 0x20000000u, 0u) << e.symbol;  // the customer flag
        // Bits 16 to 27 hold the facility: 0xE1040001 gives 0x104, and its low 16 bits are the
        // number within it.
        const uint32_t facility = (e.code >> 16) & 0x0FFF;
        if (facility != 0x104 && facility != 0x105) {
            // The status codes: errors, in facility 0 or the network layer's 2.
            EXPECT_TRUE(facility == 0 || facility == 2) << e.symbol;
            // The top four bits 1110 are severity 3, an error, plus the customer flag, with the
            // reserved bit clear.
            EXPECT_EQ(e.code >> 28, 0xEu) << e.symbol;
            ++statusRows;
            // Status rows skip the checks below, so they count neither as self-named nor towards
            // the total at the end.
            continue;
        }
        if (facility == 0x104) {
            facility104.insert(e.code & 0xFFFF);
            EXPECT_EQ(e.code >> 16, 0xE104u) << e.symbol;
        }
        if (text == std::string(e.symbol) + "\r\n") {
            ++selfNamed;
        }
    }
    // An exact count, so giving one of these rows a proper text, or adding another such row, means
    // changing this number.
    EXPECT_EQ(selfNamed, 8);
    // Facility 0x104 is numbered 1 to 0x3E without gaps.
    EXPECT_EQ(facility104.size(), 0x3Eu);
    // A set of 62 different numbers whose lowest is 1 and highest is 62 has no room for a gap.
    EXPECT_EQ(*facility104.begin(), 1u);
    EXPECT_EQ(*facility104.rbegin(), 0x3Eu);
    // Without the status rows there are 62 rows of facility 0x104 and 30 of facility 0x105, 92
    // together. A new message in either one changes this sum.
    EXPECT_EQ(MessageTableEntries().size() - statusRows, 0x3Eu + 30u);
}

TEST(MessageTable, UsageTextFillsNameAndFirstLine) {
    // The tests that need the table register it themselves, so they do not depend on another test
    // having run first.
    RegisterMessageTable();
    YReportMessageParams usage(KMQ_E_USAGE, platform::kNullModule);
    usage.AddString("brevcmd");
    // The second insert is the opening line of the usage, while the first is the program name that
    // recurs in the text below it.
    usage.AddString("brevcmd 1.0");
    const std::string text(usage.GetText());
    EXPECT_TRUE(
        text.starts_with("brevcmd 1.0\r\n\r\nbrevcmd [options] source [source [...]] "
                         "destination\r\n"));
    EXPECT_NE(text.find("\r\n  /RetryDelay seconds   Time to wait between connection "
                        "retries\r\n"),
              std::string::npos);
    EXPECT_TRUE(
        text.ends_with("\r\nuntil brevcmd has read its command line. Safer: leave the "
                       "password out of the URL\r\nto be asked for it, or keep it in a "
                       "stored session (/S sessionpath).\r\n"));
    std::size_t lines = 0;
    // Counts line ends; the step of 2 goes past the CR LF just found. A new option line in the
    // usage changes the total.
    for (std::size_t at = text.find("\r\n"); at != std::string::npos;
         at = text.find("\r\n", at + 2)) {
        ++lines;
    }
    EXPECT_EQ(lines, 38u);  // with the line of /F
}

TEST(MessageTable, ReportMessagesTakeTheirTextFromIt) {
    RegisterMessageTable();
    YReportMessageParams timedOut(KMQ_E_CONNECTION_TIMED_OUT, platform::kNullModule);
    EXPECT_EQ(timedOut.GetText(), "Connection timed out\r\n");

    YReportMessageParams library(KMQ_E_LOAD_LIBRARY, platform::kProgramModule);
    library.AddString("libgssapi.so");
    library.AddString("not found");
    EXPECT_EQ(library.GetText(), "Could not load library 'libgssapi.so': not found\r\n");

    YReportMessageParams refused(KMQ_E_CONNECTION_REFUSED, platform::kNullModule);
    // Line breaks become single spaces, also the one at the end, which is why the expected text
    // closes with a space.
    EXPECT_EQ(refused.GetTextOneLine(),
              "The remote system refused the connection.  This probably means that the remote "
              "system does not provide the service you are attempting to access, or that the "
              "service is being provided on a different port. ");
}

TEST(ResultCodes, FtpReplyCodes) {
    // The decimal digits of the reply are reused as hex digits: 331 becomes 0x331 and not its
    // value 0x14B, so the reply can be read off the code.
    EXPECT_EQ(KMQ_E_FTP_REPLY(331), 0xE0000331u);
    EXPECT_EQ(KMQ_E_FTP_REPLY(502), 0xE0000502u);
    EXPECT_EQ(KMQ_E_FTP_REPLY(553), 0xE0000553u);
}

// Passed in place of the system's lookup to act as a system without texts, which makes the
// built-in fallbacks reachable wherever the test runs.
std::optional<std::string> NoSystemText(uint32_t) {
    return std::nullopt;
}

// The name becomes part of the test's name, so it must be unique in the list and made of letters
// and digits. systemHasTexts chooses between the real system lookup and NoSystemText.
struct ErrorTextCase {
    const char* name;
    uint32_t code;
    bool systemHasTexts;
    std::string expected;
};

class FormatErrorTextTest : public testing::TestWithParam<ErrorTextCase> {};

TEST_P(FormatErrorTextTest, Text) {
    const ErrorTextCase& c = GetParam();
    // Starts with content so that a text which is appended and not assigned would show.
    std::string out = "previous";
    if (c.systemHasTexts) {
        FormatErrorText(c.code, out);
    } else {
        FormatErrorText(c.code, out, &NoSystemText);
    }
    EXPECT_EQ(out, c.expected);
}

// Dereferences the optional unchecked, so it may be used only with codes that the system has a
// text for.
std::string System(uint32_t code) {
    return std::string(*platform::systemErrorText(code));
}

// Bit 29 decides the family: 0xE1FF0001 and 0x30000000 have it and end as application errors,
// 0xC0000005 lacks it and ends as a system error. Without system texts the numbers 10004 to 11004
// are treated as socket errors and shown in decimal; the neighbours 10003 and 11005 fall outside
// and appear as hex 2713 and 2AFD. Table texts turn %% into % but keep inserts such as %1!d!,
// since a bare code brings no values for them.
INSTANTIATE_TEST_SUITE_P(
    Codes, FormatErrorTextTest,
    testing::Values(
        ErrorTextCase{"TableText", KMQ_E_CONNECTION_REFUSED, true,
                      "The remote system refused the connection.  This\r\nprobably means that "
                      "the remote system does not\r\nprovide the service you are attempting to "
                      "access,\r\nor that the service is being provided on a different\r\n"
                      "port.\r\n"},
        ErrorTextCase{"DoublePercent", KMQ_E_PROXY_COMMAND, true,
                      "The proxy command contains an unexpected character after %.\r\n"
                      "Please check the proxy command in the Global Options dialog.\r\n"},
        ErrorTextCase{"InsertsLeftAsWritten", KMQ_E_UNEXPECTED_SOCKET_ERROR, true,
                      "Unexpected socket error: %1!d!\r\nFilename: %2 \r\nLine number: %3!d!\r\n"},
        ErrorTextCase{"FacilityCodeNotInTable", 0xE1FF0001, true,
                      "Unknown application error: E1FF0001"},
        ErrorTextCase{"ReservedBitOnly", 0x30000000, true, "Unknown application error: 30000000"},
        ErrorTextCase{"StatusCode", KMQ_E_CANCELLED, true, "The operation was cancelled.\r\n"},
        ErrorTextCase{"FirewallUser", KMQ_E_FIREWALL_USER, true,
                      "Invalid user specified for firewall parameters."},
        ErrorTextCase{"NotImplemented", 0xE0000502, true, "Command not implemented by the server."},
        ErrorTextCase{"OtherFtpReply", 0xE0000550, true,
                      "The server refused the request: file unavailable (550).\r\n"},
        ErrorTextCase{"StatusCodeNotInTable", 0xE0000077, true,
                      "Unknown application error: E0000077"},
        ErrorTextCase{"SystemText", 10060, true, System(10060)},
        ErrorTextCase{"SystemFileError", 2, true, System(2)},
        ErrorTextCase{"NoSystemTextNine", 9, true, "Unknown system error: 00000009"},
        ErrorTextCase{"SocketFallback", 10060, false, "Connection timed out."},
        ErrorTextCase{"LookupFallback", 11004, false,
                      "Hostname resolution failed to retrieve record data."},
        ErrorTextCase{"SocketWithoutFallback", 10035, false, "Unexpected socket error: 10035"},
        ErrorTextCase{"LowestSocketNumber", 10004, false, "Unexpected socket error: 10004"},
        ErrorTextCase{"BeyondSocketRange", 11005, false, "Unknown system error: 00002AFD"},
        ErrorTextCase{"BelowSocketRange", 10003, false, "Unknown system error: 00002713"},
        ErrorTextCase{"SystemStatusWithoutFlag", 0xC0000005, true,
                      "Unknown system error: C0000005"}),
    [](const auto& info) { return info.param.name; });

// Every code that ResultCodes.h defines, read from the header itself, so that a code added there
// without a text fails the test below.
std::vector<std::pair<std::string, uint32_t>> DefinedResultCodes() {
    std::ifstream header(BREV_RESULT_CODES_HEADER);
    // Matches a definition that starts its line and has exactly eight hex digits before the
    // semicolon. A constant written in another layout is skipped silently and would go untested.
    const std::regex definition(R"(^inline constexpr uint32_t (\w+) = 0x([0-9A-Fa-f]{8});)");
    std::vector<std::pair<std::string, uint32_t>> codes;
    std::smatch match;
    for (std::string line; std::getline(header, line);) {
        if (std::regex_search(line, match, definition)) {
            // The match points into line, so both parts are copied out before the next getline
            // overwrites it.
            codes.emplace_back(match[1], static_cast<uint32_t>(std::stoul(match[2], nullptr, 16)));
        }
    }
    return codes;
}

// Tells a fallback from a real text. The socket pattern asks for a digit because the table has a
// text of its own that begins the same way, "Unexpected socket error: %1!d!", and that one counts
// as known.
bool Unknown(const std::string& text) {
    return text.empty() || text.starts_with("Unknown application error") ||
           text.starts_with("Unknown system error") ||
           std::regex_search(text, std::regex("^Unexpected socket error: [0-9]"));
}

TEST(ResultCodeTexts, EveryCodeHasAText) {
    const auto codes = DefinedResultCodes();
    // Stops the test if the header could not be opened or the pattern no longer fits; with no
    // codes the loop below would pass without checking anything.
    ASSERT_GT(codes.size(), 100u) << BREV_RESULT_CODES_HEADER;
    for (const auto& [name, code] : codes) {
        std::string text;
        FormatErrorText(code, text);
        EXPECT_FALSE(Unknown(text)) << name << ": " << text;
    }
    // These codes are computed from reply numbers, so they are tested from their own list and not
    // through the constants found in the header.
    for (const uint32_t reply : KMQ_FTP_REPLIES_WITH_CODES) {
        std::string text;
        FormatErrorText(KMQ_E_FTP_REPLY(reply), text);
        EXPECT_FALSE(Unknown(text)) << reply << ": " << text;
    }
}

TEST(ResultCodeTexts, StatusCodesSayWhatHappened) {
    const std::pair<uint32_t, std::string> cases[] = {
        {KMQ_E_TIMED_OUT, "The server did not answer in time.\r\n"},
        {KMQ_E_NOT_CONNECTED, "Not connected to the server.\r\n"},
        {KMQ_E_CANCELLED, "The operation was cancelled.\r\n"},
        {KMQ_E_FTP_REPLY(550), "The server refused the request: file unavailable (550).\r\n"},
    };
    for (const auto& [code, expected] : cases) {
        std::string text;
        FormatErrorText(code, text);
        // Prints a failing code in hex, the notation the header uses.
        EXPECT_EQ(text, expected) << std::hex << code;
    }
}

// Each error number that the file and socket layers map gives a text of the system.
TEST(ResultCodeTexts, EveryMappedErrnoHasASystemText) {
    // Runs through the numbers 1 to 133 without asking which of them the mappings know. A number
    // without a mapping of its own must therefore still come out as a code that has a text.
    for (int err = 1; err < 134; ++err) {
        // The same errno is mapped three ways, for files, for directories and for sockets, and may
        // give a different code in each.
        const uint32_t codes[] = {
            platform::fileErrorFromErrno(err),
            platform::fileErrorFromErrno(err, platform::FileErrorContext::Directory),
            platform::socketErrorFromErrno(err)};
        for (const uint32_t code : codes) {
            std::string text;
            FormatErrorText(code, text);
            EXPECT_FALSE(Unknown(text)) << "errno " << err << " as " << code << ": " << text;
        }
    }
}

}  // namespace
