// The short report forms reach the program's router with the table text of their code.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "YUtils/YReportMessageDestination.h"
#include "YUtils/YReportMessageParams.h"
#include "platform/MessageTables.h"
#include "src/util/report/Report.h"
#include "src/util/report/ReportMessageManager.h"

namespace {

struct Seen {
    int32_t topic;
    uint32_t code;
    std::string text;
};

class RecordingDestination : public YReportMessageDestination {
  public:
    void Report(IReportMessageParams& message) override {
        // The text is copied into the record, so it can be checked after the message, which is
        // only lent by reference, is gone.
        seen.push_back({message.GetTopic(), message.GetCode(), std::string(message.GetText())});
    }
    std::vector<Seen> seen;
};

class ReportTest : public testing::Test {
  protected:
    // The default message module is saved before it is replaced, so that TearDown can put back
    // what other tests in the same process had.
    void SetUp() override {
        previousModule_ = YDefaultMessageModule();
        YSetDefaultMessageModule(platform::kProgramModule);
        ReportMessageManager::Instance().AddDestination(&destination_);
    }
    void TearDown() override {
        // The manager was handed the address of a fixture member, and the fixture is destroyed
        // after the test, so the registration has to end here.
        ReportMessageManager::Instance().RemoveDestination(&destination_);
        YSetDefaultMessageModule(previousModule_);
    }

    RecordingDestination destination_;
    platform::ModuleId previousModule_{};
};

TEST_F(ReportTest, CriticalErrorIsTheTextAtTheCriticalTopic) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"Cannot open the session database.", "Cannot open the session database.\r\n"},
        // The text is an insert, never a template of its own.
        {"100% done, %1 left", "100% done, %1 left\r\n"},
        {"", "\r\n"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        // One destination serves the whole table. Without this the second row would find two
        // records and fail the size check.
        destination_.seen.clear();
        ReportCriticalError(text);
        // ASSERT stops the test here, since seen[0] below must not be read from an empty vector.
        ASSERT_EQ(destination_.seen.size(), 1u);
        EXPECT_EQ(destination_.seen[0].topic, 100);
        EXPECT_EQ(destination_.seen[0].code, 0xE1050005u);
        EXPECT_EQ(destination_.seen[0].text, expected);
    }
}

}  // namespace
