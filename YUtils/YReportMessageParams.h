#pragma once
// Report messages: a reference-counted message code with a topic and typed inserts, whose text is
// made from the system's table, the message's module table, the program's own table, or a fixed
// fallback text, in that order.

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "YUtils/YArray.h"
#include "platform/MessageFormat.h"
#include "platform/MessageTables.h"

// The module whose table new messages search second. Null until the application stores its own;
// for the formatter the null module is the program's own executable as well.
platform::ModuleId YDefaultMessageModule();
void YSetDefaultMessageModule(platform::ModuleId module);

class IReportMessageParams {
  public:
    // Reference count + 1; the new count.
    virtual int32_t AddRef() = 0;
    // Reference count - 1; the remaining count. At 0 the object deletes itself.
    virtual int32_t Release() = 0;
    // New code, the default module, no inserts, no made text; topic and count stay.
    virtual void Reset(uint32_t code) = 0;
    // Takes code, module and inserts of another YReportMessageParams; this, or null (and no
    // change) when the other object is of another kind.
    virtual IReportMessageParams* CopyFrom(const IReportMessageParams& other) = 0;
    virtual uint32_t GetCode() const = 0;
    virtual void SetCode(uint32_t code) = 0;
    virtual int32_t GetTopic() const = 0;
    virtual void SetTopic(int32_t topic) = 0;
    // Adds a wide text converted to UTF-8 as a string insert; the new number of inserts.
    virtual int AddWideString(std::u16string_view text) = 0;
    // Adds an owned copy of the text as a string insert; the new number of inserts.
    virtual int AddString(std::string_view text) = 0;
    // Adds a number insert; the new number of inserts.
    virtual int AddNumber(uint32_t value) = 0;
    virtual platform::ModuleId GetModule() const = 0;
    // The text, made on first request with no line-width limit (line breaks kept).
    virtual std::string_view GetText() = 0;
    // The text, made on first request with the definition's line breaks dropped. Whichever of
    // the two is asked first makes the text that both return afterwards.
    virtual std::string_view GetTextOneLine() = 0;
    // Length of the made text; 0 until a text has been made.
    virtual int32_t GetTextLength() const = 0;
    virtual std::span<const platform::FormatArg> GetInserts() const = 0;
    virtual int GetInsertCount() const = 0;

  protected:
    ~IReportMessageParams() = default;
};

class YReportMessageParams : public IReportMessageParams {
  public:
    // Insert kinds: 0 number, 1 owned string.
    using Types = platform::FormatArg::Kind;

    // Topic -1, no inserts, no text, count 1.
    YReportMessageParams(uint32_t code, platform::ModuleId module);
    // Code 0 and the default module.
    YReportMessageParams();
    // Code, module and inserts (strings as new copies); the topic is not copied; count 1.
    YReportMessageParams(const YReportMessageParams& other);
    // Code, module and inserts; the made text is dropped; topic and count stay.
    YReportMessageParams& operator=(const YReportMessageParams& other);
    virtual ~YReportMessageParams();

    int32_t AddRef() override;
    int32_t Release() override;
    void Reset(uint32_t code) override;
    IReportMessageParams* CopyFrom(const IReportMessageParams& other) override;
    uint32_t GetCode() const override { return code_; }
    void SetCode(uint32_t code) override { code_ = code; }
    int32_t GetTopic() const override { return topic_; }
    void SetTopic(int32_t topic) override { topic_ = topic; }
    int AddWideString(std::u16string_view text) override;
    int AddString(std::string_view text) override;
    int AddNumber(uint32_t value) override;
    platform::ModuleId GetModule() const override { return module_; }
    std::string_view GetText() override;
    std::string_view GetTextOneLine() override;
    int32_t GetTextLength() const override;
    std::span<const platform::FormatArg> GetInserts() const override;
    int GetInsertCount() const override { return inserts_.GetCount(); }

  private:
    static constexpr int kInitialCapacity = 5;

    std::string_view MakeText(int maxWidth);
    void AssignFrom(const YReportMessageParams& other);

    std::atomic<int32_t> refCount_{1};
    int32_t topic_ = -1;
    uint32_t code_;
    // The inserts in the order added; each knows its kind (Types).
    YArray<platform::FormatArg> inserts_;
    platform::ModuleId module_;
    std::optional<std::string> text_;
};

// Makes a new heap message (count 1), or null when no memory is left.
using YReportMessageParamsFactoryFn = IReportMessageParams* (*)(uint32_t code,
                                                                platform::ModuleId module);
IReportMessageParams* YCreateReportMessageParams(uint32_t code, platform::ModuleId module);
// The factory that YNewReportMessageParams uses; YCreateReportMessageParams unless replaced.
extern YReportMessageParamsFactoryFn YReportMessageParamsFactory;
IReportMessageParams* YNewReportMessageParams(uint32_t code, platform::ModuleId module);
// A new heap message with the code, module and inserts of the given one; null on failure.
IReportMessageParams* YCloneReportMessageParams(const IReportMessageParams& message);
