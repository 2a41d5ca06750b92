#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <set>
#include <string>

#include "YUtils/YReportMessageParams.h"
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
    for (const MessageTableEntry& e : MessageTableEntries()) {
        const std::string_view text = e.text;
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
        const uint32_t facility = (e.code >> 16) & 0x0FFF;
        EXPECT_TRUE(facility == 0x104 || facility == 0x105) << e.symbol;
        if (facility == 0x104) {
            facility104.insert(e.code & 0xFFFF);
            EXPECT_EQ(e.code >> 16, 0xE104u) << e.symbol;
        }
        if (text == std::string(e.symbol) + "\r\n") {
            ++selfNamed;
        }
    }
    EXPECT_EQ(selfNamed, 8);
    // Facility 0x104 is numbered 1 to 0x3E without gaps.
    EXPECT_EQ(facility104.size(), 0x3Eu);
    EXPECT_EQ(*facility104.begin(), 1u);
    EXPECT_EQ(*facility104.rbegin(), 0x3Eu);
    EXPECT_EQ(MessageTableEntries().size(), 0x3Eu + 15u);
}

TEST(MessageTable, UsageTextFillsNameAndFirstLine) {
    RegisterMessageTable();
    YReportMessageParams usage(KMQ_E_USAGE, platform::kNullModule);
    usage.AddString("brevcmd");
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
    for (std::size_t at = text.find("\r\n"); at != std::string::npos;
         at = text.find("\r\n", at + 2)) {
        ++lines;
    }
    EXPECT_EQ(lines, 33u);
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
    EXPECT_EQ(refused.GetTextOneLine(),
              "The remote system refused the connection.  This probably means that the remote "
              "system does not provide the service you are attempting to access, or that the "
              "service is being provided on a different port. ");
}

TEST(ResultCodes, FtpReplyCodes) {
    EXPECT_EQ(KMQ_E_FTP_REPLY(331), 0xE0000331u);
    EXPECT_EQ(KMQ_E_FTP_REPLY(502), 0xE0000502u);
    EXPECT_EQ(KMQ_E_FTP_REPLY(553), 0xE0000553u);
}

std::optional<std::string> NoSystemText(uint32_t) {
    return std::nullopt;
}

struct ErrorTextCase {
    const char* name;
    uint32_t code;
    bool systemHasTexts;
    std::string expected;
};

class FormatErrorTextTest : public testing::TestWithParam<ErrorTextCase> {};

TEST_P(FormatErrorTextTest, Text) {
    const ErrorTextCase& c = GetParam();
    std::string out = "previous";
    if (c.systemHasTexts) {
        FormatErrorText(c.code, out);
    } else {
        FormatErrorText(c.code, out, &NoSystemText);
    }
    EXPECT_EQ(out, c.expected);
}

std::string System(uint32_t code) {
    return std::string(*platform::systemErrorText(code));
}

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
        ErrorTextCase{"StatusCode", KMQ_E_CANCELLED, true, "Unknown application error: E0000015"},
        ErrorTextCase{"FirewallUser", KMQ_E_FIREWALL_USER, true,
                      "Invalid user specified for firewall parameters."},
        ErrorTextCase{"NotImplemented", 0xE0000502, true, "Command not implemented by the server."},
        ErrorTextCase{"OtherFtpReply", 0xE0000550, true, "Unknown application error: E0000550"},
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

}  // namespace
