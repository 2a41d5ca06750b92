/*
 * Works on strings that hold a single pointer, m_pch, to characters in a reference-counted buffer,
 * and reaches the count, length, room and secure flag through Header(). Reading methods look
 * straight at m_pch. Those that write in place first call MakeUnique, so strings sharing the
 * buffer don't see the change; the rest fill a new buffer and swap it in with Adopt or
 * AssignShared. The secure flag lives in the buffer, so methods that replace a buffer pass it on
 * or set it again. A pointer into the characters holds only until the string's next change.
 */
#pragma once
// Member definitions of YStringBase; included only where the two string classes instantiate it.

#include <algorithm>
#include <cstring>

#include "YUtils/YStringBase.h"

namespace ystring_detail {

// Matches the space and the range from tab (9) to carriage return (13). NUL is not a space, so the
// trim methods stop at an embedded one.
template <class CharT>
bool IsAsciiSpace(CharT c) {
    return c == CharT(' ') || (c >= CharT('\t') && c <= CharT('\r'));
}

// Whether c occurs in the NUL-terminated set; the terminator itself never counts.
template <class CharT>
bool InSet(const CharT* set, CharT c) {
    if (c == CharT()) {
        return false;
    }
    for (; *set != CharT(); ++set) {
        if (*set == c) {
            return true;
        }
    }
    return false;
}

// Uses memmove because Append may pass a source inside the target buffer. A count of zero or less
// copies nothing.
template <class CharT>
void CopyChars(CharT* to, const CharT* from, int64_t n) {
    if (n > 0) {
        std::memmove(to, from, static_cast<std::size_t>(n) * sizeof(CharT));
    }
}

// Room for a buffer that grows by appending: half again, so repeated appends stay linear.
template <class CharT>
int64_t GrownRoom(int64_t needed) {
    // For example, 10 needed characters get room for 15. Near the limit the exact need is
    // returned, and Allocate then decides whether that still fits.
    const int64_t grown = needed + needed / 2;
    return grown > YStringDataT<CharT>::kMaxChars ? needed : grown;
}

}  // namespace ystring_detail

// A length of -1 means NUL-terminated text, while a length of zero or more is taken literally and
// may include embedded NULs. Null text or a length below -1 gives an empty string. Empty strings
// take a reference to a shared buffer instead of allocating.
template <class Derived, class CharT>
YStringBase<Derived, CharT>::YStringBase(const CharT* text, int length, bool secure) {
    const int64_t n = (text == nullptr || length < -1) ? 0
                      : length == -1                   ? TextLength(text)
                                                       : length;
    if (n == 0) {
        m_pch = Data::SharedEmpty(secure)->data;
        return;
    }
    Data* buffer = Data::Allocate(n, secure);
    ystring_detail::CopyChars(buffer->data, text, n);
    buffer->SetChars(static_cast<int32_t>(n));
    m_pch = buffer->data;
}

// Takes over the reference the caller already holds, so no AddRef happens here. The old buffer is
// released last, once m_pch no longer points to it.
template <class Derived, class CharT>
void YStringBase<Derived, CharT>::Adopt(Data* buffer) {
    Data* old = Header();
    m_pch = buffer->data;
    old->Release();
}

// Shares the other string's buffer without copying characters. A string that was secure stays
// secure: the flag is read before the swap, since afterwards IsSecure() would describe the new
// buffer.
template <class Derived, class CharT>
void YStringBase<Derived, CharT>::AssignShared(const YStringBase& other) {
    if (other.m_pch == m_pch) {
        return;
    }
    const bool wasSecure = IsSecure();
    Data* buffer = other.Header();
    buffer->AddRef();
    Adopt(buffer);
    if (wasSecure) {
        // This flags the buffer itself, so the string it was taken from becomes secure too.
        MarkSecure();
    }
}

template <class Derived, class CharT>
void YStringBase<Derived, CharT>::MarkSecure() {
    Data* header = Header();
    if (header->secure) {
        return;
    }
    // Flagging the shared plain empty would make every empty string of the process secure.
    if (header->IsSharedEmpty()) {
        Adopt(Data::SharedEmpty(true));
        return;
    }
    header->secure = true;
}

// Ensures a buffer with no other owner and at least the given room, keeping characters and secure
// flag. Room below the current length is raised to it, so MakeUnique(0) means "make writable". The
// shared empties count as shared, so even an empty string gets a real buffer. m_pch may change, so
// take character pointers after this call.
template <class Derived, class CharT>
void YStringBase<Derived, CharT>::MakeUnique(int64_t room) {
    Data* header = Header();
    const int32_t length = header->Chars();
    room = std::max<int64_t>(room, length);
    if (!header->IsShared() && header->Room() >= room) {
        return;
    }
    Data* buffer = Data::Allocate(room, header->secure);
    ystring_detail::CopyChars(buffer->data, m_pch, length);
    buffer->SetChars(length);
    Adopt(buffer);
}

// Lengthens the string by n and returns where the new characters belong; the caller must fill
// them. The sum is 64-bit, so a length past the limit reaches Allocate as it is and throws before
// the string changes.
template <class Derived, class CharT>
CharT* YStringBase<Derived, CharT>::AppendSpace(int64_t n) {
    const int32_t length = GetLength();
    const int64_t needed = length + n;
    Data* header = Header();
    if (header->IsShared() || header->Room() < needed) {
        MakeUnique(ystring_detail::GrownRoom<CharT>(needed));
    }
    Header()->SetChars(static_cast<int32_t>(needed));
    return m_pch + length;
}

// Copies n characters into a buffer of their own, so the result doesn't depend on the source's
// lifetime. A count of zero or less gives an empty string, which lets callers pass unchecked
// counts.
template <class Derived, class CharT>
Derived YStringBase<Derived, CharT>::Piece(const CharT* p, int64_t n, bool secure) {
    if (n <= 0) {
        return Derived(secure);
    }
    Derived result(secure);
    Data* buffer = Data::Allocate(n, secure);
    ystring_detail::CopyChars(buffer->data, p, n);
    buffer->SetChars(static_cast<int32_t>(n));
    static_cast<YStringBase&>(result).Adopt(buffer);
    return result;
}

// Drops the characters but stays in the same kind, so a secure string becomes the secure shared
// empty.
template <class Derived, class CharT>
void YStringBase<Derived, CharT>::Empty() {
    Adopt(Data::SharedEmpty(IsSecure()));
}

// An index outside the string yields NUL rather than failing, which looks the same as an embedded
// NUL.
template <class Derived, class CharT>
CharT YStringBase<Derived, CharT>::GetAt(int index) const {
    return (index >= 0 && index < GetLength()) ? m_pch[index] : CharT();
}

// Ignores an index outside the string, so it can't append. Writing NUL leaves the length as it
// was.
template <class Derived, class CharT>
void YStringBase<Derived, CharT>::SetAt(int index, CharT ch) {
    if (index < 0 || index >= GetLength()) {
        return;
    }
    MakeUnique(0);
    m_pch[index] = ch;
}

template <class Derived, class CharT>
CharT* YStringBase<Derived, CharT>::GetBufferAt(int index) {
    MakeUnique(0);
    // The index is clamped to 0 through the length, so the furthest result points at the
    // terminator.
    return m_pch + std::clamp(index, 0, GetLength());
}

// Gives a writable buffer. A negative n keeps all the text; otherwise the buffer has room for n
// characters and longer text is cut, so GetBuffer(3) on "hello" leaves "hel". Writing through the
// pointer doesn't update the length, so call ReleaseBuffer afterwards.
template <class Derived, class CharT>
CharT* YStringBase<Derived, CharT>::GetBuffer(int n) {
    if (n < 0) {
        MakeUnique(0);
    } else {
        Reallocate(n);
    }
    return m_pch;
}

// Moves to a new buffer of exactly n characters of room, even when the old one would do, so it can
// shrink as well as grow. Unlike Reserve, it cuts text longer than n.
template <class Derived, class CharT>
void YStringBase<Derived, CharT>::Reallocate(int n) {
    n = std::max(n, 0);
    const int32_t keep = std::min(n, GetLength());
    Data* buffer = Data::Allocate(n, IsSecure());
    ystring_detail::CopyChars(buffer->data, m_pch, keep);
    buffer->SetChars(keep);
    Adopt(buffer);
}

// Sets the length after direct writes to the buffer. A negative n measures up to the first NUL, or
// the full room if there is none: after GetBuffer(10) and writing "abc", ReleaseBuffer(-1) gives
// length 3. An n beyond the room moves to a larger buffer whose added characters are NUL.
template <class Derived, class CharT>
void YStringBase<Derived, CharT>::ReleaseBuffer(int n) {
    Data* header = Header();
    // Characters that may be read back from the current buffer (the terminator excluded).
    const int32_t readable = std::max(header->Room(), 0);
    if (n < 0) {
        n = 0;
        while (n < readable && m_pch[n] != CharT()) {
            ++n;
        }
    }
    // The terminator is tested too, because the caller may have overwritten it; SetChars then
    // restores it below.
    if (n == header->Chars() && m_pch[n] == CharT()) {
        return;  // nothing changed; also keeps a shared empty buffer shared
    }
    if (!header->IsShared() && header->Room() >= n) {
        header->SetChars(n);
        return;
    }
    Data* buffer = Data::Allocate(n, header->secure);
    // Copies by room rather than by recorded length, since the caller may have written past the
    // old length.
    ystring_detail::CopyChars(buffer->data, m_pch, std::min(n, readable));
    buffer->SetChars(n);
    Adopt(buffer);
}

// Only ever adds room, because MakeUnique never goes below the current length. It also separates a
// string that shares its buffer.
template <class Derived, class CharT>
void YStringBase<Derived, CharT>::Reserve(int n) {
    MakeUnique(std::max(n, 0));
}

// The new text is copied before the old buffer is released, so text may point into this string.
// AssignShared then keeps a secure string secure.
template <class Derived, class CharT>
Derived& YStringBase<Derived, CharT>::operator=(const CharT* text) {
    const Derived plain(text, -1, false);
    AssignShared(plain);
    return static_cast<Derived&>(*this);
}

template <class Derived, class CharT>
Derived& YStringBase<Derived, CharT>::operator+=(const Derived& other) {
    const Derived source(other);  // keeps the characters alive when other is this string
    Append(source, source.GetLength());
    // Once secure characters have been added, the whole result must be secure. Marking comes after
    // Append so that it reaches the buffer which now holds them.
    if (source.IsSecure()) {
        MarkSecure();
    }
    return static_cast<Derived&>(*this);
}

template <class Derived, class CharT>
Derived& YStringBase<Derived, CharT>::operator+=(CharT ch) {
    *AppendSpace(1) = ch;
    return static_cast<Derived&>(*this);
}

// Accepts the same lengths as the constructor: -1 measures the text, lower values and null do
// nothing. If the string has its own buffer with enough room the text is added in place, otherwise
// everything moves to a larger one. Allocate throws before anything is changed, so a failed append
// leaves the string intact.
template <class Derived, class CharT>
void YStringBase<Derived, CharT>::Append(const CharT* text, int length) {
    if (text == nullptr || length < -1) {
        return;
    }
    const int64_t n = length == -1 ? TextLength(text) : length;
    if (n == 0) {
        return;
    }
    Data* header = Header();
    const int32_t oldLength = header->Chars();
    const int64_t needed = oldLength + n;
    if (!header->IsShared() && header->Room() >= needed) {
        ystring_detail::CopyChars(m_pch + oldLength, text, n);  // text may lie in this buffer
        header->SetChars(static_cast<int32_t>(needed));
        return;
    }
    // A new buffer first: text may point into the old one, which must outlive the copy.
    Data* buffer = Data::Allocate(ystring_detail::GrownRoom<CharT>(needed), header->secure);
    ystring_detail::CopyChars(buffer->data, m_pch, oldLength);
    ystring_detail::CopyChars(buffer->data + oldLength, text, n);
    buffer->SetChars(static_cast<int32_t>(needed));
    Adopt(buffer);
}

// Changes only a to z, so accented letters and the bytes of multi-byte UTF-8 characters stay as
// they are. An empty string returns early to avoid allocating a buffer.
template <class Derived, class CharT>
void YStringBase<Derived, CharT>::MakeUpper() {
    if (IsEmpty()) {
        return;
    }
    // Must come before the loop reads m_pch, because it may replace the buffer.
    MakeUnique(0);
    for (CharT* p = m_pch; p != m_pch + GetLength(); ++p) {
        if (*p >= CharT('a') && *p <= CharT('z')) {
            *p = static_cast<CharT>(*p - CharT('a') + CharT('A'));
        }
    }
}

template <class Derived, class CharT>
void YStringBase<Derived, CharT>::MakeLower() {
    if (IsEmpty()) {
        return;
    }
    MakeUnique(0);
    for (CharT* p = m_pch; p != m_pch + GetLength(); ++p) {
        if (*p >= CharT('A') && *p <= CharT('Z')) {
            *p = static_cast<CharT>(*p - CharT('A') + CharT('a'));
        }
    }
}

// Returns the whole string only when n exceeds the length. An n equal to the length goes through
// Piece and gets its own copy, and zero or less gives an empty string.
template <class Derived, class CharT>
Derived YStringBase<Derived, CharT>::Left(int n) const {
    if (n > GetLength()) {
        return static_cast<const Derived&>(*this);
    }
    return Piece(m_pch, n);
}

// On "hello", Right(2) starts at 5 - 2 = 3 and gives "lo". Zero or a negative n is handled apart,
// so the start never lies past the end.
template <class Derived, class CharT>
Derived YStringBase<Derived, CharT>::Right(int n) const {
    const int length = GetLength();
    if (n > length) {
        return static_cast<const Derived&>(*this);
    }
    return n > 0 ? Piece(m_pch + (length - n), n) : Piece(m_pch, 0);
}

template <class Derived, class CharT>
Derived YStringBase<Derived, CharT>::Mid(int position) const {
    if (position == 0) {
        return static_cast<const Derived&>(*this);
    }
    // Passes the full length as the count, which the other overload cuts to what remains after
    // position.
    return Mid(position, GetLength());
}

// A negative position counts as 0 without shortening n. The count is cut to what is left: Mid(3,
// 10) on "hello" takes min(2, 10) characters, "lo". A position at or past the end gives an empty
// string.
template <class Derived, class CharT>
Derived YStringBase<Derived, CharT>::Mid(int position, int n) const {
    const int length = GetLength();
    position = std::max(position, 0);
    if (position >= length) {
        return Piece(m_pch, 0);
    }
    return Piece(m_pch + position, std::min(length - position, n));
}

// Returns the leading run of characters found in set. An embedded NUL ends the run, since InSet
// never matches it.
template <class Derived, class CharT>
Derived YStringBase<Derived, CharT>::SpanIncluding(const CharT* set) const {
    if (set == nullptr || *set == CharT()) {
        return Piece(m_pch, 0);
    }
    int n = 0;
    while (n < GetLength() && ystring_detail::InSet(set, m_pch[n])) {
        ++n;
    }
    return Piece(m_pch, n);
}

// Returns the characters before the first one found in set. NUL needs its own test here because
// InSet reports it as absent and the loop would run on. A null or empty set returns the whole
// string, including what follows an embedded NUL.
template <class Derived, class CharT>
Derived YStringBase<Derived, CharT>::SpanExcluding(const CharT* set) const {
    if (set == nullptr || *set == CharT()) {
        return static_cast<const Derived&>(*this);
    }
    int n = 0;
    while (n < GetLength() && m_pch[n] != CharT() && !ystring_detail::InSet(set, m_pch[n])) {
        ++n;
    }
    return Piece(m_pch, n);
}

template <class Derived, class CharT>
void YStringBase<Derived, CharT>::TrimRight() {
    const int length = GetLength();
    int end = length;
    while (end > 0 && ystring_detail::IsAsciiSpace(m_pch[end - 1])) {
        --end;
    }
    if (end != length) {
        // Piece copies the kept characters before AssignShared releases the old buffer, and
        // AssignShared keeps the secure flag. A string with nothing to trim keeps its buffer.
        AssignShared(Piece(m_pch, end));
    }
}

template <class Derived, class CharT>
void YStringBase<Derived, CharT>::TrimLeft() {
    const int length = GetLength();
    int start = 0;
    while (start < length && ystring_detail::IsAsciiSpace(m_pch[start])) {
        ++start;
    }
    if (start != 0) {
        AssignShared(Piece(m_pch + start, length - start));
    }
}

// A negative start counts as 0. The search runs over the full length, so it can find an embedded
// NUL but not the terminator.
template <class Derived, class CharT>
int YStringBase<Derived, CharT>::Find(CharT ch, int start) const {
    for (int i = std::max(start, 0); i < GetLength(); ++i) {
        if (m_pch[i] == ch) {
            return i;
        }
    }
    return -1;
}

// Compares raw characters, so case matters and embedded NULs must match too. An empty sub is found
// at start while start is within the length; a sub longer than the string gives -1.
template <class Derived, class CharT>
int YStringBase<Derived, CharT>::Find(const Derived& sub, int start) const {
    const int length = GetLength();
    const int subLength = sub.GetLength();
    start = std::max(start, 0);
    const CharT* subChars = sub;
    for (int i = start; i <= length - subLength; ++i) {
        if (std::memcmp(m_pch + i, subChars, static_cast<std::size_t>(subLength) * sizeof(CharT)) ==
            0) {
            return i;
        }
    }
    return -1;
}

template <class Derived, class CharT>
int YStringBase<Derived, CharT>::FindOneOf(const CharT* set) const {
    if (set == nullptr) {
        return -1;
    }
    for (int i = 0; i < GetLength(); ++i) {
        if (ystring_detail::InSet(set, m_pch[i])) {
            return i;
        }
    }
    return -1;
}

template <class Derived, class CharT>
int YStringBase<Derived, CharT>::ReverseFind(CharT ch) const {
    for (int i = GetLength() - 1; i >= 0; --i) {
        if (m_pch[i] == ch) {
            return i;
        }
    }
    return -1;
}

// Null text compares as empty text. The result is -1, 0 or 1, with case ignored for A to Z only.
template <class Derived, class CharT>
int YStringBase<Derived, CharT>::CompareNoCase(const CharT* text) const {
    return Data::Compare(m_pch, GetLength(), text != nullptr ? text : EmptyText(), TextLength(text),
                         true);
}

template <class Derived, class CharT>
int YStringBase<Derived, CharT>::CompareNoCase(const Derived& other) const {
    return Data::Compare(m_pch, GetLength(), other, other.GetLength(), true);
}

// Returns how many characters matched, looking no further than the first embedded NUL. Counting
// first means a string without a match keeps sharing its buffer.
template <class Derived, class CharT>
int YStringBase<Derived, CharT>::Replace(CharT oldCh, CharT newCh) {
    int count = 0;
    for (int i = 0; i < GetLength() && m_pch[i] != CharT(); ++i) {
        count += m_pch[i] == oldCh ? 1 : 0;
    }
    if (count == 0) {
        return 0;
    }
    MakeUnique(0);
    for (int i = 0; i < GetLength() && m_pch[i] != CharT(); ++i) {
        if (m_pch[i] == oldCh) {
            m_pch[i] = newCh;
        }
    }
    return count;
}

// Replaces matches from left to right without overlap and returns their number: in "aaa", "aa" is
// found once. Null or empty oldText changes nothing. This string stays untouched until the final
// assignment, so both texts may point into it.
template <class Derived, class CharT>
int YStringBase<Derived, CharT>::Replace(const CharT* oldText, const CharT* newText) {
    const int64_t oldLength = TextLength(oldText);
    if (oldLength == 0) {
        return 0;
    }
    const int64_t newLength = TextLength(newText);
    const Derived pattern(oldText, static_cast<int>(oldLength), false);
    const int length = GetLength();
    int count = 0;
    for (int at = Find(pattern, 0); at >= 0; at = Find(pattern, at + static_cast<int>(oldLength))) {
        ++count;
    }
    if (count == 0) {
        return 0;
    }
    // Built in a buffer of this string's kind, so a secret never passes through a plain one.
    Derived result(IsSecure());
    // The final size is known from the count, so the appends below need no further buffer. Turning
    // "-" into "--" in "a-b-c" needs 5 + 2 * (2 - 1) = 7.
    static_cast<YStringBase&>(result).MakeUnique(length + count * (newLength - oldLength));
    int from = 0;
    for (int at = Find(pattern, 0); at >= 0; at = Find(pattern, from)) {
        result.Append(m_pch + from, at - from);
        result.Append(newText, static_cast<int>(newLength));
        from = at + static_cast<int>(oldLength);
    }
    // Adds what follows the last match.
    result.Append(m_pch + from, length - from);
    AssignShared(result);
    return count;
}

// Closes the gaps in place; kept never passes i, so no character is overwritten before it is read.
template <class Derived, class CharT>
int YStringBase<Derived, CharT>::Remove(CharT ch) {
    const int length = GetLength();
    int count = 0;
    for (int i = 0; i < length; ++i) {
        count += m_pch[i] == ch ? 1 : 0;
    }
    if (count == 0) {
        return 0;
    }
    MakeUnique(0);
    int kept = 0;
    for (int i = 0; i < length; ++i) {
        if (m_pch[i] != ch) {
            m_pch[kept++] = m_pch[i];
        }
    }
    // The length is measured again up to the first NUL, so a string with an embedded NUL ends
    // there once something was removed.
    int newLength = 0;
    while (newLength < kept && m_pch[newLength] != CharT()) {
        ++newLength;
    }
    Header()->SetChars(newLength);
    return count;
}
