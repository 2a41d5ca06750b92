#pragma once
// The text file that settings export to and import from: "key=value" lines below a "[name]"
// line. Readers hand out bounded lines, so a file without line ends cannot grow a line without
// limit.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

class IProfileTextWriter {
  public:
    virtual void WriteText(std::string_view text) = 0;

  protected:
    ~IProfileTextWriter() = default;
};

class IProfileTextReader {
  public:
    // The next line without its line feed, cut to maxLength characters (the rest of that line
    // is skipped); false at the end of the file.
    virtual bool ReadLine(std::string& line, size_t maxLength) = 0;

  protected:
    ~IProfileTextReader() = default;
};

// A text in memory as the file.
class ProfileStringWriter final : public IProfileTextWriter {
  public:
    void WriteText(std::string_view text) override { text_ += text; }
    const std::string& GetText() const { return text_; }

  private:
    std::string text_;
};

class ProfileStringReader final : public IProfileTextReader {
  public:
    explicit ProfileStringReader(std::string text) : text_(std::move(text)) {}
    bool ReadLine(std::string& line, size_t maxLength) override;

  private:
    std::string text_;
    size_t pos_ = 0;
};

// Longest text an exported line carries for a setting.
inline constexpr size_t kMaxExportedText = 512;

// "key=%08x\n": the number as eight lower-case hexadecimal digits.
void ExportProfileNumber(IProfileTextWriter& file, std::string_view key, uint32_t value);
// "key=text\n" with the text cut to kMaxExportedText characters, and before its first CR or LF:
// a line end inside the value would start a line of its own when the file is read back.
void ExportProfileText(IProfileTextWriter& file, std::string_view key, std::string_view text);
// "key=text\n" with the whole text (the scrambled form: hexadecimal digits only).
void ExportProfileWholeText(IProfileTextWriter& file, std::string_view key, std::string_view text);
