#pragma once
// The operations that YString and YUnicodeString share, written once over the character type.
// Derived is the string class itself, so that results and assignments come back as that class.
//
// Sharing: copies share the buffer; every change first makes the buffer unique. Secure flag:
// assigning a string to one whose buffer was secure marks the shared buffer secure; appending a
// secure string marks the result secure; new buffers take over the flag of the one they replace.
//
// Positions and counts outside the string never touch memory outside it: GetAt answers NUL,
// SetAt does nothing, GetBufferAt points at the nearest end, negative counts mean none, and a
// negative start or position counts from 0.

#include <compare>
#include <string>

#include "YUtils/YStringData.h"

template <class Derived, class CharT>
class YStringBase {
  public:
    using Data = YStringDataT<CharT>;

    ~YStringBase() { Header()->Release(); }

    int GetLength() const { return Header()->Chars(); }
    bool IsEmpty() const { return Header()->length == 0; }
    // Back to the shared empty buffer of the old buffer's kind.
    void Empty();
    operator const CharT*() const { return m_pch; }  // NOLINT(google-explicit-constructor)

    CharT GetAt(int index) const;
    void SetAt(int index, CharT ch);
    CharT* GetBufferAt(int index);
    // -1: the current content in a unique buffer. Otherwise a new buffer with room for n
    // characters that keeps the first min(n, length) of them (Reallocate).
    CharT* GetBuffer(int n = -1);
    // Sets the length to n (-1: up to the first terminator within the buffer).
    void ReleaseBuffer(int n = -1);
    void Reallocate(int n);
    void Reserve(int n);

    // The text is first made into a plain string, then assigned by the sharing rule.
    Derived& operator=(const CharT* text);
    Derived& operator+=(const Derived& other);
    Derived& operator+=(CharT ch);  // a NUL is appended like any other character
    void Append(const CharT* text, int length = -1);

    // ASCII letters only.
    void MakeUpper();
    void MakeLower();

    // Left, Right and Mid share the whole string where the table of operations says so and
    // otherwise return a new plain string.
    Derived Left(int n) const;
    Derived Right(int n) const;
    Derived Mid(int position) const;
    Derived Mid(int position, int n) const;
    Derived SpanIncluding(const CharT* set) const;
    Derived SpanExcluding(const CharT* set) const;
    // ASCII white space; the trimmed result is assigned, so a secure string stays secure.
    void TrimRight();
    void TrimLeft();

    int Find(CharT ch, int start = 0) const;
    int Find(const Derived& sub, int start = 0) const;
    int FindOneOf(const CharT* set) const;
    int ReverseFind(CharT ch) const;
    int CompareNoCase(const CharT* text) const;
    int CompareNoCase(const Derived& other) const;

    int Replace(CharT oldCh, CharT newCh);
    // Every non-overlapping occurrence, left to right; null newText removes. An empty oldText
    // changes nothing and answers 0.
    int Replace(const CharT* oldText, const CharT* newText);
    int Remove(CharT ch);

    void SetSecure() { MarkSecure(); }
    bool IsSecure() const { return Header()->secure; }

    friend bool operator==(const Derived& a, const Derived& b) { return CompareBoth(a, b) == 0; }
    friend bool operator==(const Derived& a, const CharT* b) { return CompareText(a, b) == 0; }
    friend std::strong_ordering operator<=>(const Derived& a, const Derived& b) {
        return CompareBoth(a, b) <=> 0;
    }
    friend std::strong_ordering operator<=>(const Derived& a, const CharT* b) {
        return CompareText(a, b) <=> 0;
    }
    friend Derived operator+(const Derived& a, const Derived& b) {
        Derived result(a);
        result += b;
        return result;
    }

  protected:
    YStringBase() : m_pch(Data::SharedEmpty(false)->data) {}
    explicit YStringBase(bool secure) : m_pch(Data::SharedEmpty(secure)->data) {}
    YStringBase(const YStringBase& other) : m_pch(other.m_pch) { Header()->AddRef(); }
    YStringBase(const CharT* text, int length, bool secure);
    YStringBase& operator=(const YStringBase& other) {
        AssignShared(other);
        return *this;
    }

    Data* Header() const { return Data::FromChars(m_pch); }
    // Shares other's buffer; marks it secure when ours was.
    void AssignShared(const YStringBase& other);
    // Takes over a buffer (with the reference the caller holds) and releases the current one.
    void Adopt(Data* buffer);
    // Marks the buffer secure; the shared plain empty is swapped for the secure one instead.
    void MarkSecure();
    // Makes the buffer unique with room for at least `room` characters, content kept.
    void MakeUnique(int64_t room);
    // Grows the length by n characters and returns where they go; their content is unspecified.
    CharT* AppendSpace(int64_t n);
    // A new string of n characters; plain, or secure when asked.
    static Derived Piece(const CharT* p, int64_t n, bool secure = false);

    static int64_t TextLength(const CharT* text) {
        return text != nullptr ? static_cast<int64_t>(std::char_traits<CharT>::length(text)) : 0;
    }

  private:
    static int CompareBoth(const Derived& a, const Derived& b) {
        return Data::Compare(a, a.GetLength(), b, b.GetLength(), false);
    }
    static int CompareText(const Derived& a, const CharT* b) {
        return Data::Compare(a, a.GetLength(), b != nullptr ? b : EmptyText(), TextLength(b),
                             false);
    }
    static const CharT* EmptyText() {
        static constexpr CharT kEmpty[1] = {};
        return kEmpty;
    }

    CharT* m_pch;
};
