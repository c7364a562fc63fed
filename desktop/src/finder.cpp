// The file finder, the DOS environment and the white-space helpers, with
// their flat exports.
#include "qn/finder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "dirscan.h"
#include "qn/afxwin.h"
#include "qn/desk_export.h"
#include "qn/dosname.h"

// Searches a list of directories for files that fit a list of masks, and supplies the environment
// look-up and white-space helpers that the search relies on. reset loads the masks and
// directories; NEXT then hands out matches from the current directory listing, and
// FIRSTFILEINNEXTPATH moves on to the next directory and, after the last one, to the next mask.
// Counting and name lists run on a copy of the finder, so a search in progress keeps its place.
// The flat exports at the end wrap these classes for callers that pass pointers.
extern char** environ;

using namespace qn;

namespace {

bool white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Works on a copy, so the finder's members stay in the OEM character set that the directory search
// uses.
CString ansi(CString s) {
  s.OemToAnsi();
  return s;
}

// The first token of list up to one of the separators; the list loses it
// and its separator.  Empty tokens (two separators in a row) are passed.
bool take_token(CString& list, const char* separators, CString& token) {
  // False means that the list is used up. From ";;A;B" the two empty tokens are dropped, the token
  // becomes A and the list is left as B.
  for (;;) {
    if (list.IsEmpty()) {
      token.Empty();
      return false;
    }
    int at = list.FindOneOf(separators);
    if (at < 0) {
      token = list;
      list.Empty();
    } else {
      token = list.Left(at);
      list = list.Mid(at + 1);
    }
    if (!token.IsEmpty()) return true;
  }
}

}  // namespace

// -- CDOSENV ------------------------------------------------------------

CDOSENV::CDOSENV() {
  // Takes a snapshot of the process environment; variables set later are not seen by this object.
  for (char** e = environ; e && *e; ++e) {
    own_ += *e;
    own_ += '\0';
  }
  // The extra NUL forms an empty string, which is where GETVAR's loop stops: A=1 and B=2 are
  // stored as A=1, NUL, B=2, NUL, NUL.
  own_ += '\0';
  block_ = own_.data();
}

CString CDOSENV::GETVAR(const char* name, CString& out) const {
  out.Empty();
  std::string wanted = name ? name : "";
  // The name ends at a blank or an equals sign, so "TEMP=" asks for TEMP.
  wanted = wanted.substr(0, wanted.find_first_of(" ="));
  if (wanted.empty() || !block_) return out;
  for (const char* s = block_; *s; s += std::strlen(s) + 1) {
    size_t n = wanted.size();
    // The length test comes first so that s[n] lies within the string, and the '=' at that place
    // keeps TEMP from matching TEMPDIR. Case is ignored.
    if (std::strlen(s) > n && s[n] == '=' && CString(s, int(n)).CompareNoCase(wanted.c_str()) == 0) {
      out = s + n + 1;
      // The value is returned in upper case. An unset variable and one with an empty value both
      // give an empty text.
      out.MakeUpper();
      return out;
    }
  }
  return out;
}

// QRNTEMP goes before TEMP, and with neither set the name stays as it is. With the directory
// C:\TMP, A.DAT becomes C:\TMP\A.DAT; the caller's name is changed as well as returned.
CString CDOSENV::PREPENDTEMPDIRPATH(CString& name) const {
  CString dir;
  GETVAR("QRNTEMP", dir);
  if (dir.IsEmpty()) GETVAR("TEMP", dir);
  if (!dir.IsEmpty() && dir[dir.GetLength() - 1] != '\\') dir += '\\';
  name = dir + name;
  return name;
}

// -- CDOSFINDFILE -------------------------------------------------------

CDOSFINDFILE::CDOSFINDFILE(CString mask, const CString& path_list) : masks_(mask), paths_(path_list) {
  masks_.AnsiToOem();
  masks_.MakeUpper();
  paths_.AnsiToOem();
  paths_.MakeUpper();
  reset();
}

void CDOSFINDFILE::SETNAME(CString mask) {
  masks_ = mask;
  masks_.AnsiToOem();
  reset();
}

void CDOSFINDFILE::SETPATH(CString path_list) {
  paths_ = path_list;
  paths_.AnsiToOem();
  reset();
}

CString CDOSFINDFILE::GETPATH() const { return ansi(paths_); }

void CDOSFINDFILE::reset() {
  // Any text that is not empty will do here: NEXT takes an empty full_name_ as the end of the
  // search, so a new search must not start with one.
  full_name_ = "nada";
  dir_.Empty();
  full_dir_.Empty();
  masks_left_ = masks_;
  // The first mask is taken now because FIRSTFILEINNEXTPATH asks for a directory first and turns
  // to a new mask when the directories run out.
  next_mask();
  count_ = 0;
  total_size_ = 0;
  found_ = FindBuffer{};
  searching_ = false;
  expand_paths();
}

void CDOSFINDFILE::expand_paths() {
  CString list = paths_;
  // A path that ends in '=' names an environment variable holding the list, so "PATH=" searches
  // the directories in PATH. A lone "=" is too short for this and stays as text.
  if (paths_.GetLength() > 1 && paths_[paths_.GetLength() - 1] == '=')
    CDOSENV().GETVAR(paths_.Left(paths_.GetLength() - 1), list);
  qn::desk::STRIPWHITESPACE(list);
  // An empty path or an unset variable falls back to the current directory.
  if (list.IsEmpty()) list = ".;";
  expanded_ = list;
  dirs_left_ = list;
}

// Masks may be separated by commas, blanks or semicolons, directories by semicolons alone.
bool CDOSFINDFILE::next_mask() { return take_token(masks_left_, ", ;", mask_); }

bool CDOSFINDFILE::next_directory() { return take_token(dirs_left_, ";", dir_); }

bool CDOSFINDFILE::take_match() {
  // Running out of matches just ends this directory; the caller decides whether to go on to
  // another.
  if (next_match_ >= matches_.size()) {
    searching_ = false;
    return false;
  }
  const dos::Entry* e = &matches_[next_match_++];
  found_.attr = e->attr;
  found_.time = dos::time_word(e->mtime);
  found_.date = dos::date_word(e->mtime);
  // A larger file is recorded as 4294967295 bytes instead of wrapping to a small number.
  found_.size = uint32_t(std::min<uint64_t>(e->size, UINT32_MAX));
  found_.name = e->name;
  full_name_ = full_dir_ + found_.name.c_str();
  return true;
}

CString CDOSFINDFILE::GETFIRSTFILE(CString& out) {
  reset();
  return NEXT(out);
}

CString CDOSFINDFILE::FIRSTFILEINNEXTPATH(CString& out) {
  searching_ = false;
  for (;;) {
    // When the directories are used up, the next mask starts again from the full directory list.
    // Masks *.A;*.B over X;Y are searched as X\*.A, Y\*.A, X\*.B, Y\*.B.
    if (!next_directory() && (!next_mask() || (expand_paths(), !next_directory()))) break;
    if (mask_.IsEmpty()) break;
    CString pattern = dir_;
    // take_token never succeeds with an empty token, so there is a last character to read.
    char last = pattern[pattern.GetLength() - 1];
    // After a drive colon no backslash is added: C:*.QEX means the drive's current directory,
    // C:\*.QEX its root.
    if (last != ':' && last != '\\' && last != '/') pattern += '\\';
    pattern += mask_;
    next_match_ = 0;
    // A directory that cannot be read is treated like one without matches, and the search goes on.
    if (!qn::desk::normal_files(pattern.str(), &matches_) || matches_.empty()) continue;
    full_dir_ = CString(dos::absolute(dir_.str()));
    if (full_dir_.IsEmpty() || full_dir_[full_dir_.GetLength() - 1] != '\\') full_dir_ += '\\';
    searching_ = true;
    if (!take_match()) continue;
    out = ansi(full_name_);
    return out;
  }
  // The empty name marks the search as finished; NEXT keeps returning an empty text until
  // something calls reset.
  full_name_.Empty();
  out.Empty();
  return out;
}

CString CDOSFINDFILE::NEXT(CString& out) {
  if (full_name_.IsEmpty()) {
    out.Empty();
    return out;
  }
  // The rest of the current listing is used up before another directory is read.
  if (searching_ && take_match()) {
    out = ansi(full_name_);
    return out;
  }
  return FIRSTFILEINNEXTPATH(out);
}

CString CDOSFINDFILE::NAME() const { return ansi(CString(found_.name)); }
CString CDOSFINDFILE::FQNAME() const { return ansi(full_name_); }
CString CDOSFINDFILE::PATH() const { return ansi(dir_); }
CString CDOSFINDFILE::FQPATH() const { return ansi(full_dir_); }
CString CDOSFINDFILE::PATHLIST() const { return expanded_; }
int32_t CDOSFINDFILE::SIZE() const { return int32_t(found_.size); }

int16_t CDOSFINDFILE::COUNT() {
  // Zero also stands for "not counted yet", so a search that finds nothing is run again at each
  // call.
  if (count_ != 0) return count_;
  // The copy does the walking, so this object's current file and position stay unchanged.
  CDOSFINDFILE other(*this);
  other.reset();
  // The count is a 16-bit word and the total a 32-bit one: the count
  // stops at its largest value, the total wraps as DOS's long does.
  int16_t n = 0;
  uint32_t total = 0;
  CString out;
  while (!other.NEXT(out).IsEmpty()) {
    if (n < INT16_MAX) ++n;
    total += uint32_t(other.SIZE());
  }
  count_ = n;
  total_size_ = int32_t(total);
  return count_;
}

int32_t CDOSFINDFILE::TOTALSIZE() {
  // COUNT fills total_size_ as a by-product, so it has to run first.
  COUNT();
  return total_size_;
}

// The date and time texts.  The words are DOS's: date bits 9-15 the year
// from 1980, 5-8 the month, 0-4 the day; time bits 11-15 the hour, 5-10
// the minutes.  "%.2i" pads to two digits as "%02.2i" does (the 0 flag
// gives way to the precision).
namespace {

// The year is counted from 1900. The word 10143 is 19, 12 and 31 in its three fields, which gives
// 12-31-99.
void date_parts(uint16_t date, int* month, int* day, int* year) {
  *day = date & 31;
  *month = (date >> 5) & 15;
  *year = (date >> 9) + 1980 - 1900;
}

void time_parts(uint16_t time, int* hour, int* minute, const char** half) {
  // The word 30944 holds hour 15 and minute 7, which become 3, 7 and "p" and print as " 3:07:p".
  int h = time >> 11;
  *hour = h % 12;
  *minute = (time >> 5) & 63;
  *half = h >= 13 ? "p" : "a";
}

}  // namespace

CString CDOSFINDFILE::FILEDATETIME(CString& out) const {
  int month, day, year, hour, minute;
  const char* half;
  date_parts(found_.date, &month, &day, &year);
  time_parts(found_.time, &hour, &minute, &half);
  out.Format("%.2i-%.2i-%.2i %2i:%02i:%s", month, day, year, hour, minute, half);
  return out;
}

CString CDOSFINDFILE::FILETIME(CString& out) const {
  int hour, minute;
  const char* half;
  time_parts(found_.time, &hour, &minute, &half);
  out.Format("%2i:%02i:%s", hour, minute, half);
  return out;
}

CString CDOSFINDFILE::FILEDATE(CString& out) const {
  int month, day, year;
  date_parts(found_.date, &month, &day, &year);
  out.Format("%.2i-%.2i-%.2i ", month, day, year);
  return out;
}

CString CDOSFINDFILE::FILESIZE(CString& out) const {
  out.Format("%li", long(int32_t(found_.size)));
  return out;
}

// Allocates the array with new[], and the caller must release it with delete[]. The old value of
// list is overwritten without being freed, and when nothing is found list is null and the result
// 0.
int16_t CDOSFINDFILE::name_list(CString*& list, bool full) {
  list = nullptr;
  CDOSFINDFILE other(*this);
  other.reset();
  std::vector<std::string> names;
  CString out;
  while (!other.NEXT(out).IsEmpty()) names.push_back(full ? out.str() : other.NAME().str());
  std::sort(names.begin(), names.end());
  // unique drops neighbours only, hence the sort before it. A file name found in two directories,
  // or by two masks, is listed once.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  if (names.empty()) return 0;
  size_t n = std::min<size_t>(names.size(), INT16_MAX);
  // The element after the last name stays an empty string and can serve as an end mark; it is not
  // part of the count returned.
  list = new CString[n + 1];
  for (size_t i = 0; i < n; ++i) list[i] = CString(names[i]);
  return int16_t(n);
}

int16_t CDOSFINDFILE::GETNEWFILENAMELIST(CString*& list) { return name_list(list, false); }
int16_t CDOSFINDFILE::GETNEWFQNAMELIST(CString*& list) { return name_list(list, true); }

int16_t CDOSFINDFILE::LOADCLISTBOXWITHNAMELIST(CListBox* list_box) {
  if (!list_box) return 0;
  list_box->ResetContent();
  CString* names = nullptr;
  int16_t n = GETNEWFILENAMELIST(names);
  // Names that differ only in their extension show once.
  std::vector<std::string> bases;
  for (int16_t i = 0; i < n; ++i) {
    const std::string& s = names[i].str();
    // The cut is at the first dot, so A.B.C shows as A; a name without a dot is kept whole.
    bases.push_back(s.substr(0, s.find('.')));
  }
  delete[] names;
  bases.erase(std::unique(bases.begin(), bases.end()), bases.end());
  // Rows the list box refuses with a negative answer are not counted.
  int16_t added = 0;
  for (const std::string& b : bases)
    if (list_box->AddString(b.c_str()) >= 0) ++added;
  return added;
}

// -- White space --------------------------------------------------------

CString qn::desk::STRIPWHITESPACE(CString& s) {
  // Edits the caller's text in place and removes white space inside it too: "A ; B " becomes
  // "A;B".
  std::string& t = s.str();
  t.erase(std::remove_if(t.begin(), t.end(), white), t.end());
  return s;
}

CString qn::desk::STRIPWHITEADDSINGLETRAIL(CString src, CString& out, const char* trail) {
  out = src;
  STRIPWHITESPACE(out);
  const char* t = trail ? trail : "";
  // The test looks at the first character of trail alone, while the whole of trail is appended. "
  // A ; B " with ";" gives "A;B;", "A;" stays as it is, and an empty text gets no trail.
  if (!out.IsEmpty() && out[out.GetLength() - 1] != t[0]) out += t;
  return out;
}

// -- Flat exports ---------------------------------------------------------

namespace {

// A caller that passes no result still gets the method's other effects, because the value is
// worked out before this call.
CString* put(CString* result, const CString& value) {
  if (result) *result = value;
  return result;
}

}  // namespace

QN_EXPORT CString* STRIPWHITESPACE(CString* result, CString* s) {
  if (!s) return put(result, CString());
  return put(result, qn::desk::STRIPWHITESPACE(*s));
}

QN_EXPORT CString* STRIPWHITEADDSINGLETRAIL(CString* result, const char* src, CString* out, const char* trail) {
  // Stands in for a missing out, since the method needs a text to write to; the other exports with
  // a scratch text do the same.
  CString scratch;
  return put(result, qn::desk::STRIPWHITEADDSINGLETRAIL(CString(src), out ? *out : scratch, trail));
}

QN_MEMBER(CDOSENV, CDOSENV, CDOSENV*, const char* environment_block) {
  // A null block selects the process's own environment. The object is built in the caller's
  // memory, so _CDOSENV ends it without freeing that memory.
  return environment_block ? new (self) CDOSENV(environment_block) : new (self) CDOSENV();
}
QN_MEMBER(CDOSENV, _CDOSENV, void) { self->~CDOSENV(); }
QN_MEMBER(CDOSENV, GETVAR, CString*, CString* result, const char* name, CString* out) {
  CString scratch;
  return put(result, self->GETVAR(name, out ? *out : scratch));
}
QN_MEMBER(CDOSENV, PREPENDTEMPDIRPATH, CString*, CString* result, CString* name) {
  CString scratch;
  return put(result, self->PREPENDTEMPDIRPATH(name ? *name : scratch));
}

QN_MEMBER(CDOSFINDFILE, CDOSFINDFILE, CDOSFINDFILE*, const char* mask, const char* path_list) {
  return new (self) CDOSFINDFILE(CString(mask), CString(path_list));
}
QN_MEMBER(CDOSFINDFILE, _CDOSFINDFILE, void) { self->~CDOSFINDFILE(); }
QN_MEMBER(CDOSFINDFILE, SETNAME, void, const char* mask) { self->SETNAME(CString(mask)); }
QN_MEMBER(CDOSFINDFILE, SETPATH, void, const char* path_list) { self->SETPATH(CString(path_list)); }
QN_MEMBER(CDOSFINDFILE, GETPATH, CString*, CString* result) { return put(result, self->GETPATH()); }

// The members that fill the caller's text and return a copy of it.
QN_MEMBER(CDOSFINDFILE, GETFIRSTFILE, CString*, CString* result, CString* out) {
  CString scratch;
  return put(result, self->GETFIRSTFILE(out ? *out : scratch));
}
QN_MEMBER(CDOSFINDFILE, NEXT, CString*, CString* result, CString* out) {
  CString scratch;
  return put(result, self->NEXT(out ? *out : scratch));
}
QN_MEMBER(CDOSFINDFILE, FIRSTFILEINNEXTPATH, CString*, CString* result, CString* out) {
  CString scratch;
  return put(result, self->FIRSTFILEINNEXTPATH(out ? *out : scratch));
}
QN_MEMBER(CDOSFINDFILE, FILEDATETIME, CString*, CString* result, CString* out) {
  CString scratch;
  return put(result, self->FILEDATETIME(out ? *out : scratch));
}
QN_MEMBER(CDOSFINDFILE, FILETIME, CString*, CString* result, CString* out) {
  CString scratch;
  return put(result, self->FILETIME(out ? *out : scratch));
}
QN_MEMBER(CDOSFINDFILE, FILEDATE, CString*, CString* result, CString* out) {
  CString scratch;
  return put(result, self->FILEDATE(out ? *out : scratch));
}
QN_MEMBER(CDOSFINDFILE, FILESIZE, CString*, CString* result, CString* out) {
  CString scratch;
  return put(result, self->FILESIZE(out ? *out : scratch));
}

QN_MEMBER(CDOSFINDFILE, NAME, CString*, CString* result) { return put(result, self->NAME()); }
QN_MEMBER(CDOSFINDFILE, FQNAME, CString*, CString* result) { return put(result, self->FQNAME()); }
QN_MEMBER(CDOSFINDFILE, PATH, CString*, CString* result) { return put(result, self->PATH()); }
QN_MEMBER(CDOSFINDFILE, FQPATH, CString*, CString* result) { return put(result, self->FQPATH()); }
QN_MEMBER(CDOSFINDFILE, PATHLIST, CString*, CString* result) { return put(result, self->PATHLIST()); }
QN_MEMBER(CDOSFINDFILE, SIZE, int32_t) { return self->SIZE(); }
QN_MEMBER(CDOSFINDFILE, COUNT, int16_t) { return self->COUNT(); }
QN_MEMBER(CDOSFINDFILE, TOTALSIZE, int32_t) { return self->TOTALSIZE(); }
QN_MEMBER(CDOSFINDFILE, GETNEWFILENAMELIST, int16_t, CString** list) {
  CString* scratch = nullptr;
  // Without a list pointer the array goes to scratch and is freed below, leaving just the count.
  // With one, scratch stays null, the delete does nothing, and the caller owns the array.
  int16_t n = self->GETNEWFILENAMELIST(list ? *list : scratch);
  delete[] scratch;
  return n;
}
QN_MEMBER(CDOSFINDFILE, GETNEWFQNAMELIST, int16_t, CString** list) {
  CString* scratch = nullptr;
  int16_t n = self->GETNEWFQNAMELIST(list ? *list : scratch);
  delete[] scratch;
  return n;
}
QN_MEMBER(CDOSFINDFILE, LOADCLISTBOXWITHNAMELIST, int16_t, CListBox* list_box) {
  return self->LOADCLISTBOXWITHNAMELIST(list_box);
}
