// The shared class library: CString, CStringArray, CObject, CObList.
#include "qn/afx.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "qn/codepage.h"

namespace {

// Text, text-array and linked-list primitives, with the string and array methods built on standard
// containers and the list on hand-linked nodes. String searches give a 0-based index or -1, and
// the cutting methods return new strings, while trimming, case folding, code-page conversion and
// Format change the string in place. Case is folded for ASCII letters only. The list owns its
// nodes but not the objects they point to, and a POSITION is the node's own address, so it holds
// good until that node is removed. Each list change must keep head_, tail_, count_ and both
// neighbour links in step.
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

}  // namespace

int CString::Compare(const char* s) const { return std::strcmp(s_.c_str(), s ? s : ""); }

// Bytes are folded to lower case and compared unsigned, so codes above 127 sort after ASCII.
// Folding down also puts '_' (95) before every letter: "A_" against "AB" compares 95 with 98 and
// gives -1.
int CString::CompareNoCase(const char* s) const {
  const char* a = s_.c_str();
  const char* b = s ? s : "";
  for (;; ++a, ++b) {
    unsigned char x = uint8_t(lower(*a)), y = uint8_t(lower(*b));
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
}

CString CString::Left(int n) const {
  if (n <= 0) return CString();
  return CString(s_.substr(0, size_t(n)));
}

CString CString::Right(int n) const {
  if (n <= 0) return CString();
  // Without this return, the unsigned subtraction below would wrap when n exceeds the length.
  if (n >= GetLength()) return *this;
  return CString(s_.substr(s_.size() - size_t(n)));
}

CString CString::Mid(int first) const { return Mid(first, GetLength()); }

// A negative start is moved to 0 without shortening n: Mid(-2, 3) of "ABCDE" gives "ABC".
CString CString::Mid(int first, int n) const {
  if (first < 0) first = 0;
  if (first >= GetLength() || n <= 0) return CString();
  return CString(s_.substr(size_t(first), size_t(n)));
}

CString CString::SpanIncluding(const char* set) const {
  return CString(s_.substr(0, std::strspn(s_.c_str(), set ? set : "")));
}

CString CString::SpanExcluding(const char* set) const {
  return CString(s_.substr(0, std::strcspn(s_.c_str(), set ? set : "")));
}

int CString::Find(char c) const {
  size_t p = s_.find(c);
  return p == std::string::npos ? -1 : int(p);
}

// A null or empty s is found at 0, even in an empty string.
int CString::Find(const char* s) const {
  size_t p = s_.find(s ? s : "");
  return p == std::string::npos ? -1 : int(p);
}

int CString::ReverseFind(char c) const {
  size_t p = s_.rfind(c);
  return p == std::string::npos ? -1 : int(p);
}

int CString::FindOneOf(const char* set) const {
  size_t p = s_.find_first_of(set ? set : "");
  return p == std::string::npos ? -1 : int(p);
}

void CString::MakeUpper() {
  for (char& c : s_) c = upper(c);
}

void CString::MakeLower() {
  for (char& c : s_) c = lower(c);
}

// strchr also matches the terminating NUL of its set, so the extra test on s_[i] is what stops the
// trim at an embedded NUL.
void CString::TrimLeft() {
  size_t i = 0;
  while (i < s_.size() && std::strchr(" \t\n\v\f\r", s_[i]) && s_[i]) ++i;
  s_.erase(0, i);
}

void CString::TrimRight() {
  size_t n = s_.size();
  while (n > 0 && s_[n - 1] && std::strchr(" \t\n\v\f\r", s_[n - 1])) --n;
  s_.resize(n);
}

void CString::AnsiToOem() { qn::cp::ansi_to_oem(s_.data(), s_.data(), s_.size()); }

void CString::OemToAnsi() { qn::cp::oem_to_ansi(s_.data(), s_.data(), s_.size()); }

// Growing pads with NULs and makes the length n at once, so ReleaseBuffer must follow to restore
// the real length: after GetBuffer(260) and writing "abc", ReleaseBuffer() cuts it back to 3.
char* CString::GetBuffer(int n) {
  if (n > GetLength()) s_.resize(size_t(n));
  return s_.data();
}

void CString::ReleaseBuffer(int n) {
  if (n < 0) n = int(std::strlen(s_.c_str()));
  if (n < GetLength()) s_.resize(size_t(n));
}

void CString::Format(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  va_list again;
  // The measuring pass uses up ap, so the writing pass needs its own copy.
  va_copy(again, ap);
  int n = std::vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  if (n < 0) {
    va_end(again);
    s_.clear();
    return;
  }
  std::string out(size_t(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, again);
  va_end(again);
  out.resize(size_t(n));
  // The old text is replaced only now, so an argument may point into this same string.
  s_ = std::move(out);
}

void CStringArray::SetSize(int n, int grow_by) {
  if (grow_by >= 0) grow_by_ = grow_by;
  a_.resize(n > 0 ? size_t(n) : 0);
}

void CStringArray::SetAtGrow(int i, const char* s) {
  if (i < 0) return;
  if (size_t(i) >= a_.size()) a_.resize(size_t(i) + 1);
  a_[size_t(i)] = s;
}

int CStringArray::Add(const char* s) {
  a_.emplace_back(s);
  return int(a_.size()) - 1;
}

// An index past the end first pads with empty strings: inserting one text at 5 into an array of 2
// leaves 2 to 4 empty and the size 6.
void CStringArray::InsertAt(int i, const char* s, int n) {
  if (i < 0 || n <= 0) return;
  if (size_t(i) > a_.size()) a_.resize(size_t(i));
  a_.insert(a_.begin() + i, size_t(n), CString(s));
}

void CStringArray::RemoveAt(int i, int n) {
  if (i < 0 || n <= 0 || size_t(i) >= a_.size()) return;
  // The count is clipped to the end: RemoveAt(3, 10) on 5 entries removes 3 and 4.
  size_t end = std::min(a_.size(), size_t(i) + size_t(n));
  a_.erase(a_.begin() + i, a_.begin() + long(end));
}

CObject::~CObject() = default;

struct CObListNode {
  CObListNode* prev;
  CObListNode* next;
  CObject* object;
};

CObList::~CObList() { RemoveAll(); }

CObject*& CObList::GetHead() { return head_->object; }
CObject*& CObList::GetTail() { return tail_->object; }

// The list must not be empty. The object is read first because RemoveAt frees the node.
CObject* CObList::RemoveHead() {
  CObject* o = head_->object;
  RemoveAt(head_);
  return o;
}

CObject* CObList::RemoveTail() {
  CObject* o = tail_->object;
  RemoveAt(tail_);
  return o;
}

POSITION CObList::AddHead(CObject* o) {
  auto* n = new CObListNode{nullptr, head_, o};
  if (head_) head_->prev = n;
  else tail_ = n;
  head_ = n;
  ++count_;
  return n;
}

POSITION CObList::AddTail(CObject* o) {
  auto* n = new CObListNode{tail_, nullptr, o};
  if (tail_) tail_->next = n;
  else head_ = n;
  tail_ = n;
  ++count_;
  return n;
}

void CObList::RemoveAll() {
  for (CObListNode* n = head_; n;) {
    CObListNode* next = n->next;
    delete n;
    n = next;
  }
  head_ = tail_ = nullptr;
  count_ = 0;
}

POSITION CObList::GetHeadPosition() const { return head_; }
POSITION CObList::GetTailPosition() const { return tail_; }

// pos moves on before the return, so the caller may remove the node just visited and carry on; pos
// must not be null.
CObject*& CObList::GetNext(POSITION& pos) {
  CObListNode* n = pos;
  pos = n->next;
  return n->object;
}

CObject*& CObList::GetPrev(POSITION& pos) {
  CObListNode* n = pos;
  pos = n->prev;
  return n->object;
}

CObject*& CObList::GetAt(POSITION pos) { return pos->object; }
void CObList::SetAt(POSITION pos, CObject* o) { pos->object = o; }

void CObList::RemoveAt(POSITION pos) {
  if (!pos) return;
  if (pos->prev) pos->prev->next = pos->next;
  else head_ = pos->next;
  if (pos->next) pos->next->prev = pos->prev;
  else tail_ = pos->prev;
  delete pos;
  --count_;
}

POSITION CObList::InsertBefore(POSITION pos, CObject* o) {
  if (!pos) return AddHead(o);
  auto* n = new CObListNode{pos->prev, pos, o};
  if (pos->prev) pos->prev->next = n;
  else head_ = n;
  pos->prev = n;
  ++count_;
  return n;
}

POSITION CObList::InsertAfter(POSITION pos, CObject* o) {
  if (!pos) return AddTail(o);
  auto* n = new CObListNode{pos, pos->next, o};
  if (pos->next) pos->next->prev = n;
  else tail_ = n;
  pos->next = n;
  ++count_;
  return n;
}

// The search begins after start, so passing the last hit finds the next duplicate; null begins at
// the head.
POSITION CObList::Find(CObject* o, POSITION start) const {
  for (CObListNode* n = start ? start->next : head_; n; n = n->next)
    if (n->object == o) return n;
  return nullptr;
}

POSITION CObList::FindIndex(int i) const {
  if (i < 0 || i >= count_) return nullptr;
  CObListNode* n = head_;
  while (i-- > 0) n = n->next;
  return n;
}
