/*
 * Checks how report messages find, format and cache their text, how they reach destinations by
 * topic, and how socket errors turn into messages. ReportMessageTest registers two message tables
 * and installs its own router, then puts the earlier router back, because tables, router and
 * default module are set through free functions and outlive a single test. A test builds a message
 * from a code and a module, adds inserts, and either reads the text directly or sends it through
 * the router, where RecordingDestination notes what matches its topics. The tests from the socket
 * error mapping onwards need no fixture and also cover the destination list, the topic table, the
 * growing array and the counter guard.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "YUtils/Semaphore.h"
#include "YUtils/YArray.h"
#include "YUtils/YReportMessage.h"
#include "YUtils/YReportMessageDestination.h"
#include "YUtils/YReportMessageParams.h"
#include "YUtils/YReportMessageRouter.h"
#include "platform/MessageTables.h"
#include "platform/SystemErrorText.h"

namespace {

using platform::FormatArg;

// The fixture registers OtherTable under this id, so a message with this module can find its text
// there before the program's table is tried.
constexpr platform::ModuleId kOtherModule{0x51};
// No table is ever registered under this id. It exists to reach the fallback text with a different
// first status than the null module gives.
constexpr platform::ModuleId kModuleWithoutTable{0x52};

// Stands in for the program's table, which lives above this library.
std::optional<std::string_view> ProgramTable(uint32_t code) {
    switch (code) {
        case 0xE1040002:
            return "Connection timed out\r\n";
        case 0xE1040012:
            return "Unexpected socket error: %1!d!\r\nFilename: %2 \r\nLine number: %3!d!\r\n";
        case 0xE1050005:
            return "%1\r\n";
        case 0xE0000077:
            return "program text\r\n";
        default:
            return std::nullopt;
    }
}

// Overlaps its neighbours on purpose. Code 0xE0000077 is also in ProgramTable, so the result shows
// which table was asked first, and a code missing here must fall through to the program's table.
std::optional<std::string_view> OtherTable(uint32_t code) {
    switch (code) {
        case 5:  // the system's text wins over this one
        case 0xE0000077:
            return "module text %1\r\n";
        default:
            return std::nullopt;
    }
}

// Routes like the program's router: to every destination in order.
class TestRouter : public YReportMessageRouter {
  public:
    void Route(IReportMessageParams& message) override {
        // GetDestination returns null for an index past the end, which is what stops the loop.
        // Null destinations are not stored by AddDestination, so a null cannot end it early.
        for (int i = 0; YReportMessageDestination* d = GetDestination(i); ++i) {
            d->Report(message);
        }
    }
};

// Holds copies of what a destination saw. The text is a std::string because GetText returns a
// view, and a routed clone may be gone by the time the test looks.
struct Seen {
    int32_t topic;
    uint32_t code;
    std::string text;
};

class RecordingDestination : public YReportMessageDestination {
  public:
    void Report(IReportMessageParams& message) override {
        // The router offers a message to each destination, so the filtering by topic happens here.
        // Without it the report on topic 102 would be recorded in
        // ReportSetsTheTopicOfTheMessageItself.
        if (HasTopic(message.GetTopic())) {
            seen.push_back({message.GetTopic(), message.GetCode(), std::string(message.GetText())});
            // With keep set, the destination takes a reference of its own. The kept pointers are
            // raw, so the test that sets keep must release them itself.
            if (keep) {
                message.AddRef();
                kept.push_back(&message);
            }
        }
    }
    std::vector<Seen> seen;
    bool keep = false;
    std::vector<IReportMessageParams*> kept;
};

class ReportMessageTest : public testing::Test {
  protected:
    void SetUp() override {
        platform::registerMessageTable(platform::kProgramModule, &ProgramTable);
        platform::registerMessageTable(kOtherModule, &OtherTable);
        // The earlier router has to be read before the new one is set, or TearDown would have
        // nothing to restore.
        previous_ = GetReportMessageRouter();
        YSetReportMessageRouter(&router_);
    }
    void TearDown() override {
        // The global pointer must leave router_ before the fixture is destroyed. This also repairs
        // the state after a test that set the router to null.
        YSetReportMessageRouter(previous_);
        platform::registerMessageTable(platform::kProgramModule, nullptr);
        platform::registerMessageTable(kOtherModule, nullptr);
    }

    TestRouter router_;
    YReportMessageRouter* previous_ = nullptr;
};

// Dereferences the optional unchecked, so use it only with codes the system table knows.
// googletest evaluates the parameters below before a fixture's SetUp runs, so the expected text
// cannot come from the tables registered there.
std::string SystemText(uint32_t code) {
    return std::string(*platform::systemErrorText(code));
}

// Text lookup order: system table, the message's module, the program's table, the fallback.
struct TextCase {
    const char* name;
    uint32_t code;
    platform::ModuleId module;
    std::string expected;
};

class MessageTextTest : public ReportMessageTest, public testing::WithParamInterface<TextCase> {};

TEST_P(MessageTextTest, MakesText) {
    const TextCase& c = GetParam();
    YReportMessageParams message(c.code, c.module);
    // The insert is added for every row, but only the text of OtherTable has a %1 to take it:
    // "module text %1" becomes "module text x". The other texts must come out unchanged despite
    // the unused insert.
    message.AddString("x");
    EXPECT_EQ(message.GetText(), c.expected);
    EXPECT_EQ(message.GetTextLength(), static_cast<int32_t>(c.expected.size()));
}

// The rows walk down the lookup order. Code 5 is in both the system table and OtherTable and must
// give the system's text, while 0xE0000077 is in both registered tables and must give the
// module's. The two fallback rows differ in their first status: 317 with the null module, 1813
// with a module that has no table. The code is printed as eight lower-case hex digits.
INSTANTIATE_TEST_SUITE_P(
    Sources, MessageTextTest,
    testing::Values(
        TextCase{"ProgramTable", 0xE1040002, platform::kNullModule, "Connection timed out\r\n"},
        TextCase{"SystemText", 10060, platform::kNullModule, SystemText(10060)},
        TextCase{"SystemBeforeModule", 5, kOtherModule, SystemText(5)},
        TextCase{"ModuleBeforeProgram", 0xE0000077, kOtherModule, "module text x\r\n"},
        TextCase{"ProgramAfterModule", 0xE1040002, kOtherModule, "Connection timed out\r\n"},
        TextCase{"FallbackNotFoundTwice", 0x00012345, platform::kNullModule,
                 "Could not retrieve the error text for error code 0x00012345.\r\n"
                 "Status codes from FormatMessage were 317 and 317."},
        TextCase{"FallbackModuleWithoutTable", 0xE0FFFFFF, kModuleWithoutTable,
                 "Could not retrieve the error text for error code 0xe0ffffff.\r\n"
                 "Status codes from FormatMessage were 1813 and 317."}),
    [](const auto& info) { return info.param.name; });

// The first call that makes the text decides its form, and both getters then return that same
// text. Two messages are needed because one message cannot show both orders.
TEST_F(ReportMessageTest, FirstMadeTextIsKeptWhateverWidthIsAskedLater) {
    YReportMessageParams multi(0xE1040012, platform::kNullModule);
    // Asking for the length does not make the text. It stays 0 until GetText or GetTextOneLine has
    // run.
    EXPECT_EQ(multi.GetTextLength(), 0);
    multi.AddNumber(10035);
    multi.AddString("YIoSocket.cpp");
    multi.AddNumber(42);
    const std::string full =
        "Unexpected socket error: 10035\r\nFilename: YIoSocket.cpp \r\nLine number: 42\r\n";
    EXPECT_EQ(multi.GetText(), full);
    EXPECT_EQ(multi.GetTextOneLine(), full);

    YReportMessageParams single(0xE1040012, platform::kNullModule);
    single.AddNumber(10035);
    single.AddString("YIoSocket.cpp");
    single.AddNumber(42);
    // Each line break becomes one space. The template already has a space after %2, so two spaces
    // follow the file name, and the final break leaves one space at the end.
    const std::string oneLine =
        "Unexpected socket error: 10035 Filename: YIoSocket.cpp  Line number: 42 ";
    EXPECT_EQ(single.GetTextOneLine(), oneLine);
    EXPECT_EQ(single.GetText(), oneLine);
}

// A plain %1 wants a string and %1!d! wants a number. One mismatch leaves the whole template as it
// stands, so %2 is not filled in below although "b" would suit it. Line breaks are still turned
// into spaces, and a missing insert has the same effect as a wrong one.
TEST_F(ReportMessageTest, InsertsOfTheWrongKindLeaveTheMarkersUnexpanded) {
    YReportMessageParams numberAsString(0xE1050005, platform::kNullModule);
    numberAsString.AddNumber(5);
    EXPECT_EQ(numberAsString.GetText(), "%1\r\n");

    YReportMessageParams stringsAsNumbers(0xE1040012, platform::kNullModule);
    stringsAsNumbers.AddString("a");
    stringsAsNumbers.AddString("b");
    stringsAsNumbers.AddString("c");
    EXPECT_EQ(stringsAsNumbers.GetTextOneLine(),
              "Unexpected socket error: %1!d! Filename: %2  Line number: %3!d! ");

    YReportMessageParams missing(0xE1050005, platform::kNullModule);
    EXPECT_EQ(missing.GetText(), "%1\r\n");
}

TEST_F(ReportMessageTest, WideStringsBecomeUtf8) {
    YReportMessageParams message(0xE1050005, platform::kNullModule);
    // The last character lies outside the 16-bit range, so it arrives as a surrogate pair and must
    // become one four-byte UTF-8 sequence, not two three-byte ones.
    EXPECT_EQ(message.AddWideString(u"gr\u00FC\u00DF \u20AC\U0001F600"), 1);
    EXPECT_EQ(message.GetText(), "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC\xF0\x9F\x98\x80\r\n");
}

// Shows what survives each way of reusing a message. Copying takes code, module and inserts but
// not the topic. CopyFrom takes the same, keeps the target's topic and drops its made text. Reset
// clears inserts and text, keeps the topic and picks up the default module.
TEST_F(ReportMessageTest, CopyAssignResetAndCopyFrom) {
    YReportMessageParams source(0xE1050005, kOtherModule);
    source.SetTopic(101);
    source.AddString("text");
    source.AddNumber(7);

    YReportMessageParams copy(source);
    EXPECT_EQ(copy.GetCode(), 0xE1050005u);
    EXPECT_EQ(copy.GetModule(), kOtherModule);
    EXPECT_EQ(copy.GetTopic(), -1);  // the topic is not copied
    ASSERT_EQ(copy.GetInsertCount(), 2);
    EXPECT_EQ(copy.GetInserts()[0], FormatArg("text"));
    EXPECT_EQ(copy.GetInserts()[1], FormatArg(7u));
    // Different addresses prove that the copy has its own string storage, so it stays valid after
    // the source is changed or destroyed.
    EXPECT_NE(copy.GetInserts()[0].text().data(), source.GetInserts()[0].text().data());

    YReportMessageParams target(0xE1040002, platform::kNullModule);
    target.SetTopic(100);
    target.AddString("old");
    EXPECT_EQ(target.GetText(), "Connection timed out\r\n");
    ASSERT_EQ(target.CopyFrom(source), &target);
    EXPECT_EQ(target.GetTextLength(), 0);  // the made text is dropped
    EXPECT_EQ(target.GetTopic(), 100);
    EXPECT_EQ(target.GetCode(), 0xE1050005u);
    EXPECT_EQ(target.GetText(), "text\r\n");

    // Reset reads the default module at the moment of the call. The default goes back to null
    // straight afterwards, and the module checked below is still kOtherModule, so it was stored
    // and is not looked up again.
    YSetDefaultMessageModule(kOtherModule);
    target.Reset(0xE1040002);
    YSetDefaultMessageModule(platform::kNullModule);
    EXPECT_EQ(target.GetInsertCount(), 0);
    EXPECT_EQ(target.GetModule(), kOtherModule);
    EXPECT_EQ(target.GetTopic(), 100);
    EXPECT_EQ(target.GetText(), "Connection timed out\r\n");

    target = target;  // self-assignment changes nothing
    EXPECT_EQ(target.GetText(), "Connection timed out\r\n");
}

// A second implementation of the interface, needed because CopyFrom accepts an
// IReportMessageParams reference but only copies from its own kind.
class OtherMessage : public IReportMessageParams {
  public:
    MOCK_METHOD(int32_t, AddRef, (), (override));
    MOCK_METHOD(int32_t, Release, (), (override));
    MOCK_METHOD(void, Reset, (uint32_t), (override));
    MOCK_METHOD(IReportMessageParams*, CopyFrom, (const IReportMessageParams&), (override));
    MOCK_METHOD(uint32_t, GetCode, (), (const, override));
    MOCK_METHOD(void, SetCode, (uint32_t), (override));
    MOCK_METHOD(int32_t, GetTopic, (), (const, override));
    MOCK_METHOD(void, SetTopic, (int32_t), (override));
    MOCK_METHOD(int, AddWideString, (std::u16string_view), (override));
    MOCK_METHOD(int, AddString, (std::string_view), (override));
    MOCK_METHOD(int, AddNumber, (uint32_t), (override));
    MOCK_METHOD(platform::ModuleId, GetModule, (), (const, override));
    MOCK_METHOD(std::string_view, GetText, (), (override));
    MOCK_METHOD(std::string_view, GetTextOneLine, (), (override));
    MOCK_METHOD(int32_t, GetTextLength, (), (const, override));
    MOCK_METHOD(std::span<const FormatArg>, GetInserts, (), (const, override));
    MOCK_METHOD(int, GetInsertCount, (), (const, override));
};

TEST_F(ReportMessageTest, CopyFromAnotherKindChangesNothing) {
    testing::NiceMock<OtherMessage> other;
    YReportMessageParams target(0xE1040002, platform::kNullModule);
    target.AddString("keep");
    // A null result tells the caller that nothing was copied. On success CopyFrom returns the
    // target itself.
    EXPECT_EQ(target.CopyFrom(other), nullptr);
    EXPECT_EQ(target.GetCode(), 0xE1040002u);
    EXPECT_EQ(target.GetInsertCount(), 1);
}

TEST_F(ReportMessageTest, HeapMessageDeletesItselfAtZero) {
    // A created message starts with one reference owned by the caller, which is why the first
    // AddRef gives 2.
    IReportMessageParams* message = YCreateReportMessageParams(0xE1040002, platform::kNullModule);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->AddRef(), 2);
    EXPECT_EQ(message->Release(), 1);
    EXPECT_EQ(message->Release(), 0);  // the sanitizer build checks it is freed once

    IReportMessageParams* factoryMade = YNewReportMessageParams(7, kOtherModule);
    ASSERT_NE(factoryMade, nullptr);
    EXPECT_EQ(factoryMade->GetCode(), 7u);
    EXPECT_EQ(factoryMade->GetModule(), kOtherModule);
    EXPECT_EQ(factoryMade->GetTopic(), -1);
    factoryMade->Release();
}

// YReportMessageCopy sends a clone under the given topic and returns what is left of the clone's
// count after its own release. That is 0 when no destination kept it and 1 when one did. The
// original keeps topic 7 and has no made text, since only the clone's text was read.
TEST_F(ReportMessageTest, CopyRoutesACloneWithTheNewTopic) {
    RecordingDestination destination;
    destination.AddTopic(101, "WARNING");
    router_.AddDestination(&destination);

    YReportMessageParams message(0xE1050005, platform::kNullModule);
    message.SetTopic(7);
    message.AddString("hello");
    EXPECT_EQ(YReportMessageCopy(101, message), 0);
    EXPECT_EQ(message.GetTopic(), 7);
    EXPECT_EQ(message.GetTextLength(), 0);
    ASSERT_EQ(destination.seen.size(), 1u);
    EXPECT_EQ(destination.seen[0].topic, 101);
    EXPECT_EQ(destination.seen[0].text, "hello\r\n");

    // A destination that keeps the clone holds the last reference.
    destination.keep = true;
    EXPECT_EQ(YReportMessageCopy(101, message), 1);
    ASSERT_EQ(destination.kept.size(), 1u);
    EXPECT_EQ(destination.kept[0]->Release(), 0);
    // The router outlives the local destination, so its pointer has to be taken out before the
    // test returns.
    router_.RemoveAllDestinations();
}

TEST_F(ReportMessageTest, ReportSetsTheTopicOfTheMessageItself) {
    RecordingDestination destination;
    destination.AddTopic(100, "CRITICAL");
    router_.AddDestination(&destination);

    IReportMessageParams* heap = YCreateReportMessageParams(0xE1040002, platform::kNullModule);
    // Gives up the caller's reference, so heap must not be used after this call.
    YReportMessageAndRelease(100, heap);  // the sanitizer build checks the release
    YReportMessageCode(100, 0xE1050005, "one");
    // Four strings meet a template with three markers, two of them for numbers. The report must
    // still arrive, so only its code is checked below.
    YReportMessageCode(100, 0xE1040012, "a", "b", "c", "d");
    YReportMessageCode(102, 0xE1050005, "not for this destination");
    ASSERT_EQ(destination.seen.size(), 3u);
    EXPECT_EQ(destination.seen[0].text, "Connection timed out\r\n");
    EXPECT_EQ(destination.seen[1].text, "one\r\n");
    EXPECT_EQ(destination.seen[2].code, 0xE1040012u);
    router_.RemoveAllDestinations();
}

// A missing router is a valid state. The clone is still released, giving 0, and YReportMessage
// still sets the topic on the message before there is nowhere to send it.
TEST_F(ReportMessageTest, WithoutRouterReportsGoNowhere) {
    YSetReportMessageRouter(nullptr);
    YReportMessageParams message(0xE1040002, platform::kNullModule);
    EXPECT_EQ(YReportMessageCopy(100, message), 0);
    YReportMessage(102, message);
    EXPECT_EQ(message.GetTopic(), 102);
    EXPECT_EQ(YReportSocketError(100, 10060, __FILE__, __LINE__), 0);
}

struct SocketCase {
    const char* name;
    uint32_t error;
    uint32_t code;
    std::vector<FormatArg> inserts;
};

class SocketErrorParamsTest : public testing::TestWithParam<SocketCase> {};

// Known socket errors map to a code of their own without inserts. Others from 10000 up share
// 0xE1040012 and carry the error, the bare file name and the line, in the kinds that template
// expects. So 9999 stays 9999, while 10000 becomes 0xE1040012 with three inserts.
TEST_P(SocketErrorParamsTest, MapsTheError) {
    const SocketCase& c = GetParam();
    YReportMessageParams message = YMakeSocketErrorParams(c.error, "/src/YUtils/YIoSocket.cpp", 88);
    EXPECT_EQ(message.GetCode(), c.code);
    EXPECT_EQ(message.GetModule(), YDefaultMessageModule());
    // GetInserts returns a span, which has no equality operator, so the inserts are copied into a
    // vector to compare them.
    EXPECT_EQ(std::vector<FormatArg>(message.GetInserts().begin(), message.GetInserts().end()),
              c.inserts);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SocketErrorParamsTest,
    testing::Values(SocketCase{"Refused", 10061, 0xE104000B, {}},
                    SocketCase{"TimedOut", 10060, 0xE1040002, {}},
                    SocketCase{"NoData", 11004, 0xE104000F, {}},
                    SocketCase{"Disconnected", 10101, 0xE1040006, {}},
                    SocketCase{"WouldBlock", 10035, 0xE1040012, {10035u, "YIoSocket.cpp", 88u}},
                    SocketCase{
                        "FirstSocketNumber", 10000, 0xE1040012, {10000u, "YIoSocket.cpp", 88u}},
                    SocketCase{"SystemError", 997, 997, {}}, SocketCase{"Success", 0, 0, {}},
                    SocketCase{"BelowSocketRange", 9999, 9999, {}},
                    SocketCase{"ResultCodeKeepsItself", 0xE1040005, 0xE1040005, {}}),
    [](const auto& info) { return info.param.name; });

// Everything up to the last slash or backslash is cut off. A path without either is used whole,
// and one that ends in a separator gives an empty name.
TEST(SocketErrorParams, FileNameIsTakenAfterEitherSeparator) {
    const auto fileOf = [](std::string_view path) {
        return YMakeSocketErrorParams(10035, path, 1).GetInserts()[1].text();
    };
    EXPECT_EQ(fileOf("C:\\src\\YIoSocket.cpp"), "YIoSocket.cpp");
    EXPECT_EQ(fileOf("YIoSocket.cpp"), "YIoSocket.cpp");
    EXPECT_EQ(fileOf("dir/"), "");
}

// The list keeps duplicates and their order but ignores null, so four calls leave three entries.
// Removing a destination takes out each entry for it, and removing an absent one does nothing.
TEST(YReportMessageRouter, DestinationList) {
    TestRouter router;
    RecordingDestination a;
    RecordingDestination b;
    router.AddDestination(&a);
    router.AddDestination(&b);
    router.AddDestination(&a);
    router.AddDestination(nullptr);
    EXPECT_EQ(router.GetDestinationCount(), 3);
    EXPECT_EQ(router.GetDestination(-1), nullptr);
    EXPECT_EQ(router.GetDestination(3), nullptr);

    router.RemoveDestination(&a);  // both entries go
    EXPECT_EQ(router.GetDestinationCount(), 1);
    EXPECT_EQ(router.GetDestination(0), &b);
    router.RemoveDestination(&a);
    EXPECT_EQ(router.GetDestinationCount(), 1);

    router.RemoveAllDestinations();
    EXPECT_EQ(router.GetDestinationCount(), 0);
    EXPECT_EQ(router.GetDestination(0), nullptr);
}

// Names are cut to 31 characters, and adding a topic a second time keeps the first name. An
// unregistered topic gives "Unknown" and not null, so the name can be printed directly.
TEST(YReportMessageDestination, TopicTable) {
    RecordingDestination d;
    EXPECT_FALSE(d.HasTopic(100));
    d.AddTopic(100, "CRITICAL");
    d.AddTopic(103, "A NAME THAT IS LONGER THAN THIRTY-ONE CHARACTERS");
    d.AddTopic(100, "DUPLICATE");
    EXPECT_TRUE(d.HasTopic(100));
    EXPECT_FALSE(d.HasTopic(101));
    EXPECT_STREQ(d.GetTopicName(100), "CRITICAL");
    EXPECT_STREQ(d.GetTopicName(103), "A NAME THAT IS LONGER THAN THIR");
    EXPECT_STREQ(d.GetTopicName(104), "Unknown");
    d.RemoveAllTopics();
    EXPECT_FALSE(d.HasTopic(100));
}

// A full array grows to (count + 1) * multiplier + increment, but at least to the size needed.
// From 5, the sixth element gives 12 and the thirteenth gives 13 * 2 = 26. With 10, 1 and 4, the
// eleventh gives 11 + 4 = 15.
TEST(YArray, GrowthRule) {
    struct Case {
        int capacity, multiplier, increment, adds, expected;
    };
    const Case cases[] = {
        {5, 2, 0, 5, 5},   // not yet full
        {5, 2, 0, 6, 12},  // (5 + 1) * 2
        {5, 2, 0, 13, 26},  {0, 2, 0, 1, 2},
        {10, 1, 4, 11, 15}, {0, 0, 0, 3, 3},  // a rule that would never grow still makes room
    };
    for (const Case& c : cases) {
        YArray<int> array(c.capacity, c.multiplier, c.increment);
        for (int i = 0; i < c.adds; ++i) {
            EXPECT_EQ(array.Add(i), i + 1);
        }
        EXPECT_EQ(array.GetCapacity(), c.expected) << c.capacity << "/" << c.adds;
        EXPECT_EQ(array[c.adds - 1], c.adds - 1);
    }
}

TEST(YArray, IndexCheckAndRemoval) {
    YArray<std::string> array(2, 2, 0);
    // Indexes are checked against the count, not the capacity: this array has room for two
    // elements but holds none.
    EXPECT_THROW(array[0], YArray<std::string>::OutOfRange);
    array.Add("a");
    array.Add("b");
    array.Add("c");
    EXPECT_THROW(array[-1], YArray<std::string>::OutOfRange);
    EXPECT_THROW(array[3], YArray<std::string>::OutOfRange);
    // Later elements move down by one, so "c" takes index 1 and index 2 becomes invalid.
    array.RemoveAt(1);
    EXPECT_EQ(array.GetCount(), 2);
    EXPECT_EQ(array[1], "c");
    EXPECT_THROW(array.RemoveAt(2), YArray<std::string>::OutOfRange);
    // Removing everything gives up the storage too, so the capacity falls to 0 and not back to the
    // initial 2.
    array.RemoveAll();
    EXPECT_EQ(array.GetCount(), 0);
    EXPECT_EQ(array.GetCapacity(), 0);
}

// The guard adds one to the counter while it lives and takes it back in its destructor, so nested
// guards show the current depth.
TEST(Semaphore, GuardsNest) {
    int counter = 0;
    {
        Semaphore outer(&counter);
        EXPECT_EQ(counter, 1);
        {
            Semaphore inner(&counter);
            EXPECT_EQ(counter, 2);
        }
        EXPECT_EQ(counter, 1);
    }
    EXPECT_EQ(counter, 0);
}

}  // namespace
