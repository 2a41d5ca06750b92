/*
 * Decodes the three binary site file layouts into one CuteSiteList, in memory only.
 * ReadCuteSiteList picks a reader by kind; both readers draw on a single SiteByteReader, so the
 * order of the read calls is the file format itself. Folders are kept in a table, and Place turns
 * the indexes stored in the file into positions in it. After a successful read OrderFolders lists
 * the folders to create, parents first, and refuses loops.
 */
#include "src/store/import/CuteSiteList.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "YUtils/AsciiText.h"
#include "src/store/import/SiteByteReader.h"

namespace {

constexpr uint16_t kNewClassTag = 0xFFFF;
// In "sm.dat" this entry stands for the target folder just as entry 0 does, so the table is made
// large enough to hold it.
constexpr int32_t kSiteManagerTargetEntry = 11;

std::string TrimBlanks(std::string text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

// The new-class word, a schema word, the name length and the name.
bool ClassHeader(SiteByteReader& in, std::string& name) {
    // Tag and schema are read only to move past them; what identifies the header is the name,
    // which ExpectClass compares.
    uint16_t tag = 0;
    uint16_t schema = 0;
    uint16_t length = 0;
    return in.Word16(tag) && in.Word16(schema) && in.Word16(length) && in.Bytes(length, name);
}

bool ExpectClass(SiteByteReader& in, std::string_view expected) {
    std::string name;
    return ClassHeader(in, name) && name == expected;
}

template <size_t N>
bool Words16(SiteByteReader& in, std::array<uint16_t, N>& words) {
    for (uint16_t& word : words) {
        if (!in.Word16(word)) {
            return false;
        }
    }
    return true;
}

template <size_t N>
bool Words32(SiteByteReader& in, std::array<uint32_t, N>& words) {
    for (uint32_t& word : words) {
        if (!in.Word32(word)) {
            return false;
        }
    }
    return true;
}

// An index of the folder table as a place: kTargetFolder for the target's own entries.
bool Place(const CuteSiteList& list, uint32_t index, int32_t& place) {
    // While a folder table is still growing, this also refuses an index whose folder has not been
    // read yet.
    if (index >= list.folders.size()) {
        return false;
    }
    // Folding the target's entries into one value lets later code test for kTargetFolder alone. In
    // "sm.dat", indexes 0 and 11 both become -1.
    place = list.folders[index].isTarget ? kTargetFolder : static_cast<int32_t>(index);
    return true;
}

// Name, host, user, password, remote directory, local directory, description.
bool SiteTexts(SiteByteReader& in, CuteSite& site) {
    return in.Text(site.name) && in.Text(site.host) && in.Text(site.user) &&
           in.Text(site.password) && in.Text(site.remoteDirectory) && in.Text(site.localDirectory);
}

CuteReadResult ReadFolderFile(SiteByteReader& in, CuteSiteList& out) {
    uint16_t count = 0;
    if (!in.Word16(count)) {
        return CuteReadResult::WrongFormat;
    }
    if (out.kind == kCuteTreeFile) {
        // The word counts the target too, so N gives N - 1 records. The loop tests i + 1 < count
        // because count - 1 would wrap for a count of 0 when compared as unsigned.
        if (!ExpectClass(in, "TreeItem") || !in.Skip(17)) {
            return CuteReadResult::WrongFormat;
        }
        // The first record is the target itself; each later one goes into a folder read before it.
        for (uint32_t i = 0; i + 1 < count; ++i) {
            std::string name;
            std::array<uint16_t, 8> words{};
            if (!in.Text(name) || !Words16(in, words)) {
                return CuteReadResult::WrongFormat;
            }
            CuteFolder folder{TrimBlanks(std::move(name)), kTargetFolder, true, i == 0};
            // words[1] is the parent's index and must be below the record's own, which rules out
            // loops here. For record 3, a 0 means the target, 2 means folder 2, and 3 is refused.
            if (i > 0 && (words[1] >= i || !Place(out, words[1], folder.parent))) {
                return CuteReadResult::WrongFormat;
            }
            out.folders.push_back(std::move(folder));
        }
    } else {
        if (!ExpectClass(in, "CFolderRec")) {
            return CuteReadResult::WrongFormat;
        }
        for (uint32_t i = 0; i < count; ++i) {
            std::string name;
            std::array<uint16_t, 5> words{};
            if (!in.Text(name) || !Words16(in, words)) {
                return CuteReadResult::WrongFormat;
            }
            CuteFolder folder{TrimBlanks(std::move(name)), kTargetFolder, true, false};
            // Here a parent may come later in the file, so loops are possible and are left to
            // OrderFolders. An index outside the table is no error: with 4 folders, 3 is a parent,
            // while 9 leaves the folder directly below the target.
            if (words[2] < count) {
                folder.parent = words[2];
            }
            // The changed kind decides how many tail words each site record has below, and the
            // caller uses it to look up the mail address.
            if (i == 0 && EqualsNoCase(folder.name, "CuteFTP Wizard Sites")) {
                out.kind = kCuteWizardFile;
            }
            out.folders.push_back(std::move(folder));
        }
    }
    if (!ExpectClass(in, "CHostRec")) {
        return CuteReadResult::WrongFormat;
    }
    // Site records carry no count; they run to the end of the data. Two bytes stand between
    // records, so they are skipped before each one but the first, and data ending there ends the
    // list normally.
    for (bool first = true; !in.AtEnd(); first = false) {
        if (!first && (!in.Skip(2) || in.AtEnd())) {
            break;
        }
        CuteSite site;
        std::array<uint16_t, 15> words{};
        std::string unused;
        // The description and two further texts surround the fifteen words. The last two texts are
        // read only to reach the tail.
        if (!SiteTexts(in, site) || !in.Text(site.description) || !Words16(in, words) ||
            !in.Text(unused) || !in.Text(unused)) {
            return CuteReadResult::WrongFormat;
        }
        // The tail is 2 words for kind 1, 3 for kind 2 and 5 for kind 3. A wrong length would
        // shift every record after it. tail[1] exists in all three, tail[4] only in kind 3.
        std::array<uint16_t, 5> tail{};
        const size_t tailWords = out.kind == kCuteTreeFile     ? 2
                                 : out.kind == kCuteFolderFile ? 3
                                                               : 5;
        for (size_t i = 0; i < tailWords; ++i) {
            if (!in.Word16(tail[i])) {
                return CuteReadResult::WrongFormat;
            }
        }
        site.caseWord = tail[1];
        if (out.kind == kCuteWizardFile) {
            site.hasDataConnection = true;
            site.dataConnection = tail[4];
        }
        site.port = words[4];
        // A bad folder index refuses a kind 1 file, but in the other kinds the site keeps its
        // default place, the target folder.
        if (out.kind == kCuteTreeFile) {
            if (!Place(out, words[2], site.folder)) {
                return CuteReadResult::WrongFormat;
            }
        } else if (words[2] < out.folders.size()) {
            site.folder = words[2];
        }
        out.sites.push_back(std::move(site));
    }
    return in.Failed() ? CuteReadResult::WrongFormat : CuteReadResult::Ok;
}

// A record's trailing 16-bit words: up to one at or above `stop` (taken) or, for sites, up to
// the word 1 that begins the next record (left). A 0xFFFF word brings a class header.
bool RecordTail(SiteByteReader& in, uint16_t stop, bool stopAtOne) {
    uint16_t word = 0;
    while (in.PeekWord16(word)) {
        // Peeking leaves the 1 unread, since it is the low half of the next record's first 32-bit
        // word. A site tail of 0, 0, 1 therefore consumes two words.
        if (stopAtOne && word == 1) {
            return true;
        }
        in.Skip(2);
        // This must come before the test against `stop`, because 0xFFFF is above both limits in
        // use and the header's remaining bytes would be left in the way. With sites, `stop` is
        // this very tag, so only a 1, a class header or the end of the data ends their tail.
        if (word == kNewClassTag) {
            uint16_t schema = 0;
            uint16_t length = 0;
            return in.Word16(schema) && in.Word16(length) && in.Skip(length);
        }
        if (word >= stop) {
            return true;
        }
    }
    // The last record may run to the end of the data; an odd byte left over is damage.
    return in.AtEnd();
}

CuteReadResult ReadSiteManagerFile(SiteByteReader& in, CuteSiteList& out) {
    uint8_t version = 0;
    std::array<uint32_t, 4> counts{};
    std::array<uint16_t, 3> classWords{};
    std::string className;
    // The three words are a class header as in ClassHeader, the third being the name length; it is
    // read by hand because either of two names is accepted.
    if (!in.Byte(version) || !Words32(in, counts) || !Words16(in, classWords) ||
        !in.Bytes(classWords[2], className) ||
        (className != "CSMFTPItem" && className != "CTreeItem")) {
        return CuteReadResult::WrongFormat;
    }
    const uint32_t folderCount = counts[1];
    const uint32_t recordCount = counts[2];
    // Every folder takes bytes of the file: a count beyond them is damage, not a table to make.
    if (folderCount > in.Remaining()) {
        return CuteReadResult::WrongFormat;
    }
    // Records number folders from 1, hence the extra entry, and entry 11 must exist in any case: 3
    // folders give 12 entries, 20 give 21. Widening to size_t comes before the addition, so that
    // it is not done in 32 bits.
    const size_t entries = std::max<size_t>(size_t{folderCount} + 1, kSiteManagerTargetEntry + 1);
    out.folders.resize(entries);
    out.folders[0].isTarget = true;
    out.folders[kSiteManagerTargetEntry].isTarget = true;
    for (uint32_t r = 0; r < recordCount; ++r) {
        std::array<uint32_t, 3> head{};
        if (!Words32(in, head)) {
            return CuteReadResult::WrongFormat;
        }
        const uint32_t index = head[1];
        // Only the three head words of such a record are consumed; the next head is read straight
        // after them.
        if (index == 0) {
            ++out.zeroIndexRecords;
            continue;
        }
        // A 1 marks a folder; any other value is read as a site.
        if (head[2] == 1) {
            uint32_t parent = 0;
            std::string name;
            if (!in.Word32(parent) || !in.Text(name) || !RecordTail(in, 0x8000, false)) {
                return CuteReadResult::WrongFormat;
            }
            // The record has been read to its end by now, so one for entry 11 can be dropped
            // without losing the position in the data.
            if (index >= out.folders.size() || index == kSiteManagerTargetEntry) {
                if (index == kSiteManagerTargetEntry) {
                    continue;
                }
                return CuteReadResult::WrongFormat;
            }
            // The table is not resized after this point, so the reference stays valid. A repeated
            // index overwrites the earlier folder.
            CuteFolder& folder = out.folders[index];
            folder.name = std::move(name);
            folder.present = true;
            // Only the range is checked: the parent may be filled by a later record, or by none.
            if (!Place(out, parent, folder.parent)) {
                return CuteReadResult::WrongFormat;
            }
            continue;
        }
        CuteSite site;
        uint32_t folder = 0;
        std::array<uint32_t, 5> skipped{};
        std::array<uint32_t, 16> words{};
        if (!in.Word32(folder) || !in.Text(site.name) || !Words32(in, skipped) ||
            !in.Text(site.host) || !in.Text(site.user) || !in.Text(site.password) ||
            !in.Text(site.remoteDirectory) || !in.Text(site.localDirectory) ||
            !Words32(in, words) || !in.Text(site.description) ||
            !RecordTail(in, kNewClassTag, true)) {
            return CuteReadResult::WrongFormat;
        }
        if (!Place(out, folder, site.folder)) {
            return CuteReadResult::WrongFormat;
        }
        site.port = static_cast<uint16_t>(words[0]);
        site.hasSiteManagerValues = true;
        site.anonymousFlag = words[1];
        site.serverType = words[3];
        site.hasDataConnection = true;
        site.dataConnection = words[14];
        site.caseWord = words[15];
        out.sites.push_back(std::move(site));
    }
    return CuteReadResult::Ok;
}

// Parents before children; false when a folder is its own ancestor.
bool OrderFolders(CuteSiteList& list) {
    // OnPath marks folders of the chain being climbed, Placed those already in creationOrder.
    enum class Mark : uint8_t { None, OnPath, Placed };
    std::vector<Mark> marks(list.folders.size(), Mark::None);
    std::vector<int32_t> chain;
    for (size_t start = 0; start < list.folders.size(); ++start) {
        chain.clear();
        int32_t at = static_cast<int32_t>(start);
        // The climb ends at the target, at an entry that no record filled, or at a folder already
        // placed. kTargetFolder is tested first because -1 cannot be used as an index.
        while (at != kTargetFolder && list.folders[at].present && !list.folders[at].isTarget &&
               marks[at] != Mark::Placed) {
            // Earlier chains were marked Placed in full, so OnPath can only mean that this chain
            // has come back to itself.
            if (marks[at] == Mark::OnPath) {
                return false;
            }
            marks[at] = Mark::OnPath;
            chain.push_back(at);
            at = list.folders[at].parent;
        }
        // The chain runs from child to ancestor, so it is added backwards. If folder 1 lies in
        // folder 3, starting at 1 gives the chain 1, 3 and the order 3, 1; the later start at 3
        // adds nothing.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            marks[*it] = Mark::Placed;
            list.creationOrder.push_back(*it);
        }
    }
    return true;
}

}  // namespace

CuteReadResult ReadCuteSiteList(std::span<const uint8_t> data, int kind, CuteSiteList& out) {
    // Starts from an empty list whatever the caller passed in. After WrongFormat it may hold what
    // was read up to the damage, including zeroIndexRecords.
    out = CuteSiteList{};
    out.kind = kind;
    SiteByteReader in(data);
    CuteReadResult result = CuteReadResult::WrongFormat;
    if (kind == kCuteTreeFile || kind == kCuteFolderFile) {
        result = ReadFolderFile(in, out);
    } else if (kind == kCuteSiteManagerFile) {
        result = ReadSiteManagerFile(in, out);
    }
    // OrderFolders also fills creationOrder, so it is needed for every kind, even where the reader
    // already excludes loops.
    if (result == CuteReadResult::Ok && !OrderFolders(out)) {
        result = CuteReadResult::WrongFormat;
    }
    return result;
}
