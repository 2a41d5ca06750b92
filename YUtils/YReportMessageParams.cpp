/*
 * Turns a message code and its inserts into text and manages the life of the message that carries
 * them. GetText and GetTextOneLine both lead to MakeText, which tries the tables in turn through
 * Attempt and keeps the outcome in text_. Later calls return that stored text, so the code and the
 * inserts have to be complete before the first request. New messages come from a replaceable
 * factory, and cloning goes through the same factory followed by CopyFrom.
 */
#include "YUtils/YReportMessageParams.h"

#include <array>
#include <new>
#include <string>

#include "YUtils/YStringConversion.h"

namespace {

constinit platform::ModuleId gDefaultMessageModule = platform::kNullModule;

// Said when no table has a text for the code: the code and the errors of the last two lookups.
constexpr std::string_view kFallbackText =
    "Could not retrieve the error text for error code 0x%1!08x!.\r\n"
    "Status codes from FormatMessage were %2!d! and %3!d!.";

// One lookup in one table. Inserts that do not fit the text's markers give the text with its
// markers as written.
platform::MessageResult Attempt(platform::MessageSource source, uint32_t code,
                                std::span<const platform::FormatArg> inserts, int maxWidth) {
    platform::MessageResult result =
        platform::formatMessageFromTable(source, code, inserts, maxWidth);
    // Only this error is retried without inserts. Other errors go straight back, so that MakeText
    // can move on to its next table.
    if (!result.ok() && result.error == platform::kErrorInvalidParameter) {
        result =
            platform::formatMessageFromTable(source, code, {}, maxWidth, platform::Inserts::Ignore);
    }
    return result;
}

}  // namespace

platform::ModuleId YDefaultMessageModule() {
    return gDefaultMessageModule;
}

void YSetDefaultMessageModule(platform::ModuleId module) {
    gDefaultMessageModule = module;
}

YReportMessageParams::YReportMessageParams(uint32_t code, platform::ModuleId module)
    : code_(code), inserts_(kInitialCapacity, 2, 0), module_(module) {}

YReportMessageParams::YReportMessageParams() : YReportMessageParams(0, YDefaultMessageModule()) {}

YReportMessageParams::YReportMessageParams(const YReportMessageParams& other)
    : IReportMessageParams(),
      code_(other.code_),
      inserts_(other.inserts_.GetCount(), 2, 0),
      module_(other.module_) {
    for (const platform::FormatArg& insert : other.inserts_) {
        inserts_.Add(insert);
    }
}

YReportMessageParams& YReportMessageParams::operator=(const YReportMessageParams& other) {
    if (this != &other) {
        AssignFrom(other);
    }
    return *this;
}

YReportMessageParams::~YReportMessageParams() = default;

// The other message must not be this one: RemoveAll would empty the list that the loop then reads.
// The assignment operator checks for that, and CopyFrom goes through the operator.
void YReportMessageParams::AssignFrom(const YReportMessageParams& other) {
    text_.reset();
    code_ = other.code_;
    module_ = other.module_;
    inserts_.RemoveAll();
    for (const platform::FormatArg& insert : other.inserts_) {
        inserts_.Add(insert);
    }
}

int32_t YReportMessageParams::AddRef() {
    return refCount_.fetch_add(1) + 1;
}

int32_t YReportMessageParams::Release() {
    // The subtraction is atomic and gives the old count, so of several threads releasing at once
    // just one sees 0 and deletes. The count is held in a local because no member may be read
    // after the deletion.
    const int32_t remaining = refCount_.fetch_sub(1) - 1;
    if (remaining == 0) {
        // This needs an object made with new; a message on the stack must not have its count
        // brought to 0.
        delete this;
    }
    return remaining;
}

void YReportMessageParams::Reset(uint32_t code) {
    AssignFrom(YReportMessageParams(code, YDefaultMessageModule()));
}

IReportMessageParams* YReportMessageParams::CopyFrom(const IReportMessageParams& other) {
    const auto* source = dynamic_cast<const YReportMessageParams*>(&other);
    if (source == nullptr) {
        return nullptr;
    }
    *this = *source;
    return this;
}

int YReportMessageParams::AddWideString(std::u16string_view text) {
    // The first call has no output buffer and only measures; the second fills the string, which
    // already has the measured size.
    std::string narrow(static_cast<size_t>(YConvertToNarrow(text, kCodePageDefault, nullptr)),
                       '\0');
    YConvertToNarrow(text, kCodePageDefault, narrow.data());
    return inserts_.Add(platform::FormatArg(narrow));
}

int YReportMessageParams::AddString(std::string_view text) {
    return inserts_.Add(platform::FormatArg(text));
}

int YReportMessageParams::AddNumber(uint32_t value) {
    return inserts_.Add(platform::FormatArg(value));
}

std::string_view YReportMessageParams::GetText() {
    return MakeText(0);
}

std::string_view YReportMessageParams::GetTextOneLine() {
    return MakeText(platform::kMaxWidthNoWrap);
}

int32_t YReportMessageParams::GetTextLength() const {
    return text_ ? static_cast<int32_t>(text_->size()) : 0;
}

std::span<const platform::FormatArg> YReportMessageParams::GetInserts() const {
    return {inserts_.data(), static_cast<std::size_t>(inserts_.GetCount())};
}

// The returned view points into text_, so it ends when the message is assigned to, reset or
// destroyed.
std::string_view YReportMessageParams::MakeText(int maxWidth) {
    if (text_) {
        return *text_;
    }
    const std::span<const platform::FormatArg> inserts = GetInserts();
    using platform::MessageSource;
    platform::MessageResult result =
        Attempt(MessageSource::systemTable(), code_, inserts, maxWidth);
    if (!result.ok()) {
        result = Attempt(MessageSource::moduleTable(module_), code_, inserts, maxWidth);
    }
    uint32_t firstError = 0;
    if (!result.ok()) {
        // The module table's error is saved before the next lookup overwrites result. The system
        // table's error is not kept, so the fallback text names the last two lookups only.
        firstError = result.error;
        result =
            Attempt(MessageSource::moduleTable(platform::kProgramModule), code_, inserts, maxWidth);
    }
    if (!result.ok()) {
        // The order follows the markers of kFallbackText: code 5 is shown as 0x00000005, then come
        // the module table's error and the program table's error.
        const std::array<platform::FormatArg, 3> args{code_, firstError, result.error};
        result.text = platform::formatMessage(kFallbackText, args, maxWidth);
    }
    // If even the fallback cannot be formatted, an empty text is stored. It counts as made, so
    // later requests do not search the tables again.
    text_ = std::move(result.text).value_or(std::string());
    return *text_;
}

IReportMessageParams* YCreateReportMessageParams(uint32_t code, platform::ModuleId module) {
    return new (std::nothrow) YReportMessageParams(code, module);
}

// Constant initialization sets the pointer before any dynamic initializer runs, so static objects
// can already create messages.
constinit YReportMessageParamsFactoryFn YReportMessageParamsFactory = &YCreateReportMessageParams;

IReportMessageParams* YNewReportMessageParams(uint32_t code, platform::ModuleId module) {
    return YReportMessageParamsFactory(code, module);
}

// The topic is not carried over, so whoever routes the clone has to set it.
IReportMessageParams* YCloneReportMessageParams(const IReportMessageParams& message) {
    IReportMessageParams* clone = YNewReportMessageParams(message.GetCode(), message.GetModule());
    if (clone != nullptr) {
        clone->CopyFrom(message);
    }
    return clone;
}
