#pragma once
// A list view's layout: four header numbers and the columns, stored as
// "h1,h2,h3,h4,count" followed by ",width,visible,order" per column. Older texts with one width
// per column still read.

#include <cstdint>
#include <vector>

#include "src/util/profile/ProfileComposite.h"

struct ColumnInfo {
    int32_t width = 0;
    int32_t visible = 0;
    int32_t order = 0;
    bool operator==(const ColumnInfo&) const = default;
};

// The header numbers' meaning belongs to the GUI client; only their stored form is fixed. The
// column count is the number of columns.
struct ListViewLayout {
    int32_t header1 = 0;
    int32_t header2 = 0;
    uint32_t header3 = 0;
    int32_t header4 = 0;
    std::vector<ColumnInfo> columns;
    bool operator==(const ListViewLayout&) const = default;
};

class ProfileListViewState final : public ProfileComposite {
  public:
    const ListViewLayout& GetValue() const { return layout_; }
    size_t GetColumnCount() const { return layout_.columns.size(); }
    void SetValue(const ListViewLayout& layout);
    // Takes the other setting's layout and text; this setting keeps its own key.
    void AssignLayout(const ProfileListViewState& other);

    // Takes the text (a change when it differs) and parses it.
    void Parse(std::string_view text) { TextChanged(text); }
    std::string Format() const { return FormatText(); }

    // A text that does not fit gives the header 1, 1, 1, 0 and no columns.
    static ListViewLayout ParseLayout(std::string_view text);
    static std::string FormatLayout(const ListViewLayout& layout);

  private:
    void ParseText(std::string_view text) override { layout_ = ParseLayout(text); }
    std::string FormatText() const override { return FormatLayout(layout_); }

    ListViewLayout layout_;
};
