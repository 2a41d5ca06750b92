/*
 * Translates a list view's layout to and from a single text. ParseLayout reads the header and the
 * column count, then splits the remaining word into pieces, whose number decides which of two
 * column forms it holds. FormatLayout writes only the three-number form, so an older text changes
 * form once a changed layout is formatted. The overrides in the class pass through these two
 * static functions.
 */
#include "src/util/profile/ProfileListViewState.h"

#include "src/util/profile/ProfileTextScanner.h"

namespace {

// The column part is read as one word of at most this many characters.
constexpr size_t kMaxColumnText = 255;

ListViewLayout FallbackLayout() {
    ListViewLayout layout;
    layout.header1 = 1;
    layout.header2 = 1;
    layout.header3 = 1;
    layout.header4 = 0;
    return layout;
}

// Empty pieces are dropped, so "10,,20," gives "10" and "20" and a stray comma does not upset the
// count.
std::vector<std::string_view> NonEmptyPieces(std::string_view text) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        size_t end = comma == text.npos ? text.size() : comma;
        if (end > start) {
            pieces.push_back(text.substr(start, end - start));
        }
        if (comma == text.npos) {
            break;
        }
        start = comma + 1;
    }
    return pieces;
}

}  // namespace

void ProfileListViewState::SetValue(const ListViewLayout& layout) {
    if (layout != layout_) {
        layout_ = layout;
        FieldsChanged();
    }
}

void ProfileListViewState::AssignLayout(const ProfileListViewState& other) {
    // The text goes first because TextChanged parses it into layout_; the copy after it then makes
    // the fields equal to the other setting's.
    TextChanged(other.GetText());
    layout_ = other.layout_;
}

ListViewLayout ProfileListViewState::ParseLayout(std::string_view text) {
    ListViewLayout layout;
    int32_t columnCount = 0;
    std::string rest;
    ProfileTextScanner scanner(text);
    bool matched =
        scanner.ReadInt(layout.header1) && scanner.Expect(',') && scanner.ReadInt(layout.header2) &&
        scanner.Expect(',') && scanner.ReadUInt(layout.header3) && scanner.Expect(',') &&
        scanner.ReadInt(layout.header4) && scanner.Expect(',') && scanner.ReadInt(columnCount) &&
        scanner.Expect(',') && scanner.ReadWord(rest, kMaxColumnText);
    // A negative count must be refused before the cast to size_t, which would make it huge.
    if (!matched || columnCount < 0) {
        return FallbackLayout();
    }
    std::vector<std::string_view> pieces = NonEmptyPieces(rest);
    size_t count = static_cast<size_t>(columnCount);
    // One piece per column is the older form: "1,1,1,0,2,100,50" gives widths 100 and 50, both
    // visible, in order 0 and 1. A count of 2 with six pieces takes the next branch, as two groups
    // of width, visible and order.
    if (pieces.size() == count) {
        for (size_t i = 0; i < count; ++i) {
            layout.columns.push_back({LeadingInt(pieces[i]), 1, static_cast<int32_t>(i)});
        }
    } else if (pieces.size() == 3 * count) {
        for (size_t i = 0; i < count; ++i) {
            layout.columns.push_back({LeadingInt(pieces[3 * i]), LeadingInt(pieces[3 * i + 1]),
                                      LeadingInt(pieces[3 * i + 2])});
        }
    } else {
        return FallbackLayout();
    }
    return layout;
}

std::string ProfileListViewState::FormatLayout(const ListViewLayout& layout) {
    // The count is taken from the vector itself, so it agrees with the groups that follow.
    std::string text = std::to_string(layout.header1) + ',' + std::to_string(layout.header2) + ',' +
                       std::to_string(layout.header3) + ',' + std::to_string(layout.header4) + ',' +
                       std::to_string(layout.columns.size());
    for (const ColumnInfo& column : layout.columns) {
        text += ',' + std::to_string(column.width) + ',' + std::to_string(column.visible) + ',' +
                std::to_string(column.order);
    }
    return text;
}
