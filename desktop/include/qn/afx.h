// The small class library the desktop libraries (QWDESK and QWMETA) share:
// CString, CStringArray, CObject and CObList with its POSITION.  Plain
// C++ over the standard library; QWDESK builds the code and exports it,
// QWMETA and the desktop programs link against it.
//
// The texts are bytes: a CString holds whatever code page its filler put
// in it (OEM from files, ANSI from windows); AnsiToOem and OemToAnsi
// convert in place.  Positions and lengths are int, as the desktop code
// counts them; an index out of range is clamped the way the class
// library's callers rely on (Mid past the end is empty, Left of more than
// the length is the whole text).
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "qn/api.h"

class QN_API CString {
 public:
  CString() = default;
  CString(const char* s) : s_(s ? s : "") {}
  CString(const char* s, int n) : s_(s ? std::string(s, n > 0 ? size_t(n) : 0) : std::string()) {}
  CString(std::string s) : s_(std::move(s)) {}
  CString(std::string_view s) : s_(s) {}
  CString(char c, int repeat = 1) : s_(repeat > 0 ? size_t(repeat) : 0, c) {}

  int GetLength() const { return int(s_.size()); }
  bool IsEmpty() const { return s_.empty(); }
  void Empty() { s_.clear(); }

  operator const char*() const { return s_.c_str(); }
  const char* c_str() const { return s_.c_str(); }
  const std::string& str() const { return s_; }
  std::string& str() { return s_; }

  // The character at i; 0 past the end.
  char GetAt(int i) const { return i >= 0 && i < GetLength() ? s_[size_t(i)] : '\0'; }
  char operator[](int i) const { return GetAt(i); }
  void SetAt(int i, char c) {
    if (i >= 0 && i < GetLength()) s_[size_t(i)] = c;
  }

  CString& operator=(const char* s) {
    s_ = s ? s : "";
    return *this;
  }
  CString& operator=(char c) {
    s_.assign(1, c);
    return *this;
  }
  CString& operator+=(const CString& s) {
    s_ += s.s_;
    return *this;
  }
  CString& operator+=(const char* s) {
    if (s) s_ += s;
    return *this;
  }
  CString& operator+=(char c) {
    s_ += c;
    return *this;
  }

  friend CString operator+(const CString& a, const CString& b) { return CString(a.s_ + b.s_); }
  friend CString operator+(const CString& a, const char* b) { return CString(a.s_ + (b ? b : "")); }
  friend CString operator+(const char* a, const CString& b) { return CString((a ? a : "") + b.s_); }
  friend CString operator+(const CString& a, char b) { return CString(a.s_ + b); }
  friend CString operator+(char a, const CString& b) { return CString(a + b.s_); }

  // Byte-value comparisons, as strcmp.
  int Compare(const char* s) const;
  int CompareNoCase(const char* s) const;
  friend bool operator==(const CString& a, const CString& b) { return a.s_ == b.s_; }
  friend bool operator==(const CString& a, const char* b) { return a.Compare(b) == 0; }
  friend bool operator!=(const CString& a, const CString& b) { return a.s_ != b.s_; }
  friend bool operator!=(const CString& a, const char* b) { return a.Compare(b) != 0; }
  friend bool operator<(const CString& a, const CString& b) { return a.Compare(b) < 0; }

  CString Left(int n) const;
  CString Right(int n) const;
  CString Mid(int first) const;
  CString Mid(int first, int n) const;
  // The leading run of characters in (or not in) the set.
  CString SpanIncluding(const char* set) const;
  CString SpanExcluding(const char* set) const;

  // Positions, -1 when not found.
  int Find(char c) const;
  int Find(const char* s) const;
  int ReverseFind(char c) const;
  int FindOneOf(const char* set) const;

  // Upper and lower case of the letters a to z only: the other bytes,
  // whatever code page they are in, stay.
  void MakeUpper();
  void MakeLower();
  void TrimLeft();
  void TrimRight();

  // Code page 1252 to 437 and back, in place.
  void AnsiToOem();
  void OemToAnsi();

  // A writable buffer of at least n bytes (and a NUL after them), the
  // text's length fixed again by ReleaseBuffer: at the first NUL, or n.
  char* GetBuffer(int n);
  void ReleaseBuffer(int n = -1);

  // sprintf into the text.
  void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  std::string s_;
};

// An array of texts that grows by a step of its own.
class QN_API CStringArray {
 public:
  CStringArray() = default;

  int GetSize() const { return int(a_.size()); }
  int GetUpperBound() const { return GetSize() - 1; }
  // A new size; new entries are empty texts.  The growth step is kept
  // for the callers that set it; memory is the vector's own.
  void SetSize(int n, int grow_by = -1);
  void RemoveAll() { a_.clear(); }

  const CString& GetAt(int i) const { return a_.at(size_t(i)); }
  void SetAt(int i, const char* s) { a_.at(size_t(i)) = s; }
  CString& ElementAt(int i) { return a_.at(size_t(i)); }
  CString& operator[](int i) { return a_.at(size_t(i)); }
  const CString& operator[](int i) const { return a_.at(size_t(i)); }
  // Stores s at i, growing the array when i is past its end.
  void SetAtGrow(int i, const char* s);

  // Appends and returns the new entry's index.
  int Add(const char* s);
  // Inserts n copies of s before i (i may be the size: then at the end).
  void InsertAt(int i, const char* s, int n = 1);
  void RemoveAt(int i, int n = 1);
  int GetGrowBy() const { return grow_by_; }

 private:
  std::vector<CString> a_;
  int grow_by_ = 0;
};

// The base of what a CObList holds: a virtual destructor and nothing else.
class QN_API CObject {
 public:
  virtual ~CObject();
};

// A place in a CObList; null is no place (before the head or past the
// tail).
struct CObListNode;
using POSITION = CObListNode*;

// A doubly linked list of object pointers.  The list holds the pointers,
// not the objects: RemoveAll and the destructor free the nodes only.
class QN_API CObList {
 public:
  CObList() = default;
  CObList(const CObList&) = delete;
  CObList& operator=(const CObList&) = delete;
  ~CObList();

  int GetCount() const { return count_; }
  bool IsEmpty() const { return count_ == 0; }

  CObject*& GetHead();
  CObject*& GetTail();
  CObject* RemoveHead();
  CObject* RemoveTail();
  POSITION AddHead(CObject* o);
  POSITION AddTail(CObject* o);
  void RemoveAll();

  POSITION GetHeadPosition() const;
  POSITION GetTailPosition() const;
  // The object at pos, then pos moves to the next (previous) place.
  CObject*& GetNext(POSITION& pos);
  CObject*& GetPrev(POSITION& pos);
  CObject*& GetAt(POSITION pos);
  void SetAt(POSITION pos, CObject* o);
  void RemoveAt(POSITION pos);
  POSITION InsertBefore(POSITION pos, CObject* o);
  POSITION InsertAfter(POSITION pos, CObject* o);

  // The first place holding o after start (from the head when start is
  // null); null when there is none.
  POSITION Find(CObject* o, POSITION start = nullptr) const;
  // The place of the i-th object (0-based); null when out of range.
  POSITION FindIndex(int i) const;

 private:
  CObListNode* head_ = nullptr;
  CObListNode* tail_ = nullptr;
  int count_ = 0;
};
