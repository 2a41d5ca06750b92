// Listing lines of the FTP connection: directory entries read one by one, and the one-item
// listing or STAT reply that answers GetAttributes.

#include <span>
#include <string_view>
#include <vector>

#include "platform/ErrorNumbers.h"
#include "src/connection/ftp/FTPConnection.h"
#include "src/connection/ftp/FTPItemMatch.h"
#include "src/connection/interface/ISessionServices.h"
#include "src/connection/remote/OperatingSystem.h"
#include "src/util/ResultCodes.h"

namespace {

// A negative length marks NUL-terminated text; otherwise exactly that many bytes count, so "drwx"
// with length 3 gives "drw". The view borrows the line's memory.
std::string_view LineText(const MessageString& line) {
    if (line.text == nullptr) {
        return {};
    }
    return line.length < 0 ? std::string_view(line.text)
                           : std::string_view(line.text, static_cast<size_t>(line.length));
}

}  // namespace

// Takes one line from the engine per call, so a nonzero result need not end the listing: after
// KMQ_E_LINE_SKIPPED the caller reads on, while KMQ_E_NO_MORE_ITEMS says no line is left.
uint32_t FTPConnection::ReadDirectory(FileSystemObject& out) {
    if (!engine_ || session_ == nullptr) {
        return KMQ_E_FAILED;
    }
    uint32_t result = 0;
    const QualifiedString* line = engine_->NextListingLine(result);
    if (result != 0) {
        return result;
    }
    if (line == nullptr) {
        return KMQ_E_NO_MORE_ITEMS;
    }
    bool unread = false;
    // scratch_ and continuation_ are members because an entry can span lines: the next call goes
    // on with what this one left in them.
    result = session_->GetOperatingSystem().ParseListingLine(line->text, scratch_, continuation_,
                                                             &unread);
    // Counted before the result is tested, so an unread line that also returns an error is still
    // included.
    if (unread) {
        ++unreadListingLines_;
    }
    if (result != 0) {
        return result;
    }
    if (continuation_ != 0) {
        return KMQ_E_LINE_SKIPPED;  // the entry goes on in the next line
    }
    // The dispatch let only a plain name through: "", ".", "..", '/' and NUL never get here.
    if (out.GetType() != kFileAttributesType) {
        return KMQ_E_FAILED;
    }
    static_cast<FileAttributes&>(out).Assign(scratch_);
    return 0;
}

// Uses session_ unchecked: both callers test it for null first.
uint32_t FTPConnection::MatchAttributeLines(std::span<const std::string_view> lines,
                                            FileAttributes& record, ListedLines& seen) {
    return MatchListedItem(session_->GetOperatingSystem(), lines, attributePath_, record, seen);
}

void FTPConnection::OnFileInfoLines(std::vector<QualifiedString>* lines, uint32_t code) {
    FileAttributes record;
    uint32_t result = code;
    if (result == 0 && session_ == nullptr) {
        result = KMQ_E_FAILED;
    }
    if (result == 0) {
        ListedLines seen;
        const size_t count = lines != nullptr ? lines->size() : 0;
        std::vector<std::string_view> texts;
        texts.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            texts.emplace_back((*lines)[i].text);
        }
        result = MatchAttributeLines(texts, record, seen);
        // Only this result is judged again, by the line count, what was seen and the two attribute
        // flags; a 550 from the match stands.
        if (result == KMQ_E_ITEM_NOT_LISTED) {
            result = UnlistedItemResult(count, seen, attributeFromFolder_, attributeHidden_);
        }
    }
    // Whatever the match wrote is dropped, so on failure the sink gets a cleared record.
    if (result != 0) {
        record.Clear();
    }
    if (sink_ != nullptr) {
        sink_->OnGetAttributes(cookie_, result, &record);
    }
}

// Judges the STAT reply by its line count: 2 leaves nothing between the first and last lines, so
// the item does not exist (550); 3 leaves room for one item and is matched; other counts fail.
// Unlike in OnFileInfoLines, KMQ_E_ITEM_NOT_LISTED reaches the sink unchanged.
void FTPConnection::OnStatusLines(const ReplyLines* lines, uint32_t code) {
    FileAttributes record;
    uint32_t result = code;
    if (result == 0) {
        const int32_t count = lines != nullptr ? lines->count : 0;
        if (count == 2) {
            result = KMQ_E_FTP_REPLY(550);
        } else if (count != 3 || session_ == nullptr) {
            result = KMQ_E_FAILED;
        } else {
            std::vector<std::string_view> texts;
            for (int32_t i = 0; i < count; ++i) {
                texts.push_back(LineText(lines->lines[i]));
            }
            ListedLines seen;
            result = MatchAttributeLines(texts, record, seen);
        }
    }
    if (result != 0) {
        record.Clear();
    }
    if (sink_ != nullptr) {
        // The record is a local, so the sink may use the pointer only during this call.
        sink_->OnGetAttributes(cookie_, result, &record);
    }
}
