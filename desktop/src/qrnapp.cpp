// The application object CQRNAPP and its file, the application definition
// file (PXB): readers of every revision, the revision 4.0 writer, the
// application-file directory and the name rule.
//
// A PXB file is text in the OEM code page, one item a line, every line at
// most 255 characters.  Its first line tells the revision:
//
//   +--------------------+-----------------------------------------------+
//   | "PXB rev 4.0" LF CR | body, each byte XOR kPxbXorByte (binary)     |
//   | "PXB rev 3.0" LF    | body, each byte + kPxbAddByte (text mode)    |
//   | "PXB rev 2.0" LF    | body, plain, with the comment                |
//   | "PXB rev 1.0" LF    | body, plain, no comment                      |
//   | (anything else)     | the oldest body, from the first line on      |
//   +--------------------+-----------------------------------------------+
//
// The body (revisions 1.0 to 4.0), line by line, each line ended by LF:
//
//   task count            decimal; the two counts are read as two numbers
//   data count            separated by any white space, then the rest of
//                         the second one's line (at most 100 characters)
//                         is passed over
//   task mask             "*.QEX"
//   data mask             "*.MAS"
//   task origin           "QRNEX="   (an environment variable, or a list)
//   data origin           "QRNDATA="
//   QUARN origin          "QRNPATH="
//   resolved task origin  "C:\APP;"  (the lists used, ";" at the end)
//   resolved data origin
//   resolved QUARN origin
//   task list             task-count lines: SALES.QEX ...
//   data list             data-count lines
//   comment               one line, revisions 2.0 to 4.0
//
// The oldest body has the counts, task mask, data mask, task origin, data
// origin, resolved task origin, resolved data origin and the two lists:
// no QUARN origin (it reads as QRNPATH= resolved from the environment)
// and no comment.  Whatever follows the last item is ignored.
//
// "Text mode" is the reading of the DOS run-time: a CR before an LF is
// dropped and a 0x1A ends the file.  Revision 3.0 is read in text mode
// from the start, scrambled bytes and all; revision 4.0 in binary, its
// header up to the LF, the CR after it passed over, the rest unscrambled,
// and the unscrambled body then read in text mode.  Scrambling and
// unscrambling happen in memory.
//
// A save writes revision 4.0 into a temporary file in the target's own
// directory, checks every write and the close, and renames it over the
// target, so the old file stays whole until the new one is complete; a
// save that fails deletes the temporary and logs why.  A read-only target
// is never replaced.
#include "qn/qrnapp.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "qn/afxwin.h"
#include "qn/desk_export.h"
#include "qn/dosfile.h"
#include "qn/dosname.h"
#include "qn/finder.h"
#include "qn/log.h"
#include "qn/profile.h"
#include "qn/pxb_scramble.h"

using namespace qn;

namespace {

constexpr const char* kRev40 = "PXB rev 4.0";
constexpr const char* kRev30 = "PXB rev 3.0";
constexpr const char* kRev20 = "PXB rev 2.0";
constexpr const char* kRev10 = "PXB rev 1.0";
// The longest line a reader takes at once; the rest of a longer line is
// the next one.
constexpr size_t kLine = 255;
// The most of a file a reader looks at: far more than 32767 entries of
// 255 characters; the rest of a longer file is ignored like anything
// after the last item.
constexpr size_t kMostBytes = size_t(16) << 20;

// The bytes of a file; false when it cannot be opened.
bool slurp(const std::string& native, std::string* bytes) {
  std::ifstream in(native, std::ios::binary);
  if (!in) return false;
  bytes->clear();
  char buf[65536];
  while (bytes->size() < kMostBytes && in.read(buf, sizeof buf).gcount() > 0)
    bytes->append(buf, size_t(in.gcount()));
  if (bytes->size() > kMostBytes) bytes->resize(kMostBytes);
  return true;
}

// Bytes as text mode reads them.
std::string text_mode(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == 0x1A) break;
    if (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    out += c;
  }
  return out;
}

// Reads lines the way fgets does into a buffer of n + 1 bytes: at most n
// characters, through the line's LF (which is dropped); at the end of
// the text an empty line.
struct Lines {
  std::string_view text;
  size_t at = 0;

  std::string line(size_t n = kLine) {
    std::string out;
    while (at < text.size() && out.size() < n) {
      char c = text[at++];
      if (c == '\n') return out;
      out += c;
    }
    // A line cut at n characters ends here unless its LF comes next.
    if (at < text.size() && text[at] == '\n') ++at;
    return out;
  }

  // A decimal number after white space (scanf's "%d"); false, and
  // nothing taken past the white space, when none stands there.
  bool number(int32_t* v) {
    while (at < text.size() && std::strchr(" \t\n\v\f\r", text[at]) && text[at]) ++at;
    size_t p = at;
    bool minus = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) minus = text[p++] == '-';
    size_t digits = p;
    int64_t n = 0;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
      if (n < 1000000) n = n * 10 + (text[p] - '0');
      ++p;
    }
    if (p == digits) return false;
    at = p;
    *v = int32_t(minus ? -n : n);
    return true;
  }
};

int16_t count_of(int32_t v) { return int16_t(v < 0 ? 0 : v > INT16_MAX ? INT16_MAX : v); }

CString ansi(std::string s) {
  CString c(std::move(s));
  c.OemToAnsi();
  return c;
}

std::string oem(const CString& s) {
  CString c = s;
  c.AnsiToOem();
  return c.str();
}

CString env_value(const char* name) {
  CString v;
  CDOSENV().GETVAR(name, v);
  return v;
}

// The part of a DOS name after its directory.
std::string file_part(const std::string& name) {
  size_t cut = name.find_last_of("\\/:");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

// The directory part of a DOS name, with its separator ("" for none).
std::string dir_part(const std::string& name) {
  size_t cut = name.find_last_of("\\/:");
  return cut == std::string::npos ? std::string() : name.substr(0, cut + 1);
}

std::string base_of(const std::string& name) {
  std::string f = file_part(name);
  size_t dot = f.rfind('.');
  return dot == std::string::npos ? f : f.substr(0, dot);
}

// Where a DOS name lies natively, for a file that must exist or that may
// be made; empty when its directory cannot be had.
std::string native_of(const std::string& dos_name, dos::Want want) {
  dos::Resolved r = dos::resolve(dos_name, want);
  if (r.error != 0 || r.device != dos::Device::None) return std::string();
  return r.native;
}

bool exists(const std::string& dos_name) { return !native_of(dos_name, dos::Want::Existing).empty(); }

// Writes all of bytes to fd; false on any failure.
bool write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// Replaces the file at native by bytes through a temporary beside it:
// the old file stays whole unless the new one was written, flushed and
// closed in full.  False, with the reason logged, when it was not.
bool replace_file(const std::string& dos_name, const std::string& native, const std::string& bytes) {
  struct stat st{};
  const bool had = ::lstat(native.c_str(), &st) == 0;
  if (had && dos::read_only(native)) {
    log::writef("QWDESK: %s is read-only and was not saved", dos_name.c_str());
    return false;
  }
  size_t slash = native.rfind('/');
  std::string dir = slash == 0 ? "/" : native.substr(0, slash);
  int fd = -1;
  std::string temp = dos::create_temp(dir, "PXB", "", &fd);
  if (temp.empty()) {
    log::writef("QWDESK: %s not saved: no temporary file in %s: %s", dos_name.c_str(), dir.c_str(),
                std::strerror(errno));
    return false;
  }
  mode_t mode = 0644;
  if (had && S_ISREG(st.st_mode)) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  bool ok = write_all(fd, bytes);
  int why = errno;
  if (ok && ::fchmod(fd, mode) != 0) ok = false, why = errno;
  if (ok && ::fsync(fd) != 0 && errno != EINVAL) ok = false, why = errno;
  if (::close(fd) != 0 && ok) ok = false, why = errno;
  if (ok && ::rename(temp.c_str(), native.c_str()) != 0) ok = false, why = errno;
  if (!ok) {
    ::unlink(temp.c_str());
    log::writef("QWDESK: %s not saved: %s", dos_name.c_str(), std::strerror(why));
  }
  return ok;
}

}  // namespace

// The parsers of a body, with access to the object's fields.
struct PxbBody {
  // Revisions 1.0 to 4.0 (comment: 2.0 and later), or the oldest form.
  enum class Form { Rev10, Rev20, Oldest };

  static void parse(CQRNAPP& a, std::string_view text, Form form) {
    Lines in{text};
    int32_t tasks = 0, datas = 0;
    if (in.number(&tasks)) in.number(&datas);
    in.line(99);
    a.task_count_ = count_of(tasks);
    a.data_count_ = count_of(datas);
    a.task_mask_ = ansi(in.line());
    a.data_mask_ = ansi(in.line());
    a.task_origin_ = ansi(in.line());
    a.data_origin_ = ansi(in.line());
    if (form == Form::Oldest) {
      a.quarn_origin_ = "QRNPATH=";
      a.resolved_task_ = ansi(in.line());
      a.resolved_data_ = ansi(in.line());
      a.resolved_quarn_ = env_value("QRNPATH=");
    } else {
      a.quarn_origin_ = ansi(in.line());
      a.resolved_task_ = ansi(in.line());
      a.resolved_data_ = ansi(in.line());
      a.resolved_quarn_ = ansi(in.line());
    }
    a.tasks_.RemoveAll();
    a.tasks_.SetSize(a.task_count_, 10);
    for (int i = 0; i < a.task_count_; ++i) a.tasks_[i] = ansi(in.line());
    a.datas_.RemoveAll();
    a.datas_.SetSize(a.data_count_, 10);
    for (int i = 0; i < a.data_count_; ++i) a.datas_[i] = ansi(in.line());
    a.comment_ = form == Form::Rev20 ? ansi(in.line()) : CString();
  }

  static std::string body(const CQRNAPP& a) {
    std::string b;
    auto put = [&b](const CString& s) {
      b += oem(s);
      b += '\n';
    };
    b += std::to_string(a.task_count_) + "\n" + std::to_string(a.data_count_) + "\n";
    for (const CString* s : {&a.task_mask_, &a.data_mask_, &a.task_origin_, &a.data_origin_, &a.quarn_origin_,
                             &a.resolved_task_, &a.resolved_data_, &a.resolved_quarn_})
      put(*s);
    for (int i = 0; i < a.tasks_.GetSize(); ++i) put(a.tasks_[i]);
    for (int i = 0; i < a.datas_.GetSize(); ++i) put(a.datas_[i]);
    put(a.comment_);
    return b;
  }
};

// -- Application-file directory ------------------------------------------

CString qn::desk::GETPXBPATH(CString& out) {
  char buf[260] = {};
  profile::get_string("Shell", "PXBPath", "", buf, sizeof buf, "WQUARN.INI");
  std::string dir = buf;
  if (dir.empty()) {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&qn::desk::GETPXBPATH), &info) && info.dli_fname) {
      std::string native = info.dli_fname;
      size_t slash = native.rfind('/');
      dir = dos::to_dos(slash == std::string::npos ? std::string(".") : native.substr(0, slash ? slash : 1));
    }
  }
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
  out = dir;
  return out;
}

// -- The object ------------------------------------------------------------

CQRNAPP::CQRNAPP() { defaults(); }

CQRNAPP::CQRNAPP(const char* name, int16_t use_app_dir) : use_app_dir_(use_app_dir) {
  tasks_.SetSize(0, 10);
  datas_.SetSize(0, 10);
  file_name_ = apply_name_rule(name);
  read(file_name_);
}

CQRNAPP::~CQRNAPP() = default;

void CQRNAPP::defaults() {
  valid_ = 1;
  use_app_dir_ = 1;
  read_only_ = 0;
  file_name_ = "untitled.pxb";
  task_mask_ = "*.QEX";
  data_mask_ = "*.MAS";
  task_origin_ = "QRNEX=";
  data_origin_ = "QRNDATA=";
  quarn_origin_ = "QRNPATH=";
  SETRESOLVEDTASKORIGIN(env_value(task_origin_));
  SETRESOLVEDDATAORIGIN(env_value(data_origin_));
  SETRESOLVEDQUARNORIGIN(env_value(quarn_origin_));
  task_count_ = data_count_ = 0;
  tasks_.SetSize(0, 10);
  datas_.SetSize(0, 10);
  comment_.Empty();
}

CString CQRNAPP::apply_name_rule(const char* name) const {
  CString given = name ? name : "";
  if (!use_app_dir_) return given;
  CString dir;
  qn::desk::GETPXBPATH(dir);
  return dir + base_of(given.str()).c_str() + ".PXB";
}

void CQRNAPP::read(const CString& name) {
  std::string dos_name = oem(name);
  std::string native = native_of(dos_name, dos::Want::Existing);
  std::string raw;
  if (native.empty() || !slurp(native, &raw)) raw.clear();
  std::string text = text_mode(raw);
  Lines first{text};
  std::string header = first.line();
  if (header == kRev40) {
    size_t lf = raw.find('\n');
    std::string plain;
    if (lf != std::string::npos && lf + 2 <= raw.size()) {
      plain.reserve(raw.size() - lf - 2);
      for (size_t i = lf + 2; i < raw.size(); ++i) plain += char(pxb::unscramble40(uint8_t(raw[i])));
    }
    PxbBody::parse(*this, text_mode(plain), PxbBody::Form::Rev20);
  } else if (header == kRev30) {
    std::string plain;
    for (size_t i = first.at; i < text.size(); ++i) plain += char(pxb::unscramble30(uint8_t(text[i])));
    PxbBody::parse(*this, text_mode(plain), PxbBody::Form::Rev20);
  } else if (header == kRev20 || header == kRev10) {
    PxbBody::parse(*this, std::string_view(text).substr(first.at),
                   header == kRev20 ? PxbBody::Form::Rev20 : PxbBody::Form::Rev10);
  } else {
    PxbBody::parse(*this, text, PxbBody::Form::Oldest);
  }
  valid_ = 1;
  read_only_ = !native.empty() && dos::read_only(native) ? 1 : 0;
}

int16_t CQRNAPP::write(const CString& name) {
  std::string dos_name = oem(name);
  std::string native = native_of(dos_name, dos::Want::Create);
  if (native.empty()) {
    log::writef("QWDESK: %s not saved: its directory cannot be found", dos_name.c_str());
    return 0;
  }
  std::string bytes = std::string(kRev40) + "\n\r";
  std::string b = PxbBody::body(*this);
  for (char c : b) bytes += char(pxb::scramble40(uint8_t(c)));
  replace_file(dos_name, native, bytes);
  return 0;
}

void CQRNAPP::SETCOMMENT(const char* text) { comment_ = text ? text : ""; }

CString CQRNAPP::GETTASKMASK(CString& out) const { return out = task_mask_; }
CString CQRNAPP::GETDATAMASK(CString& out) const { return out = data_mask_; }

void CQRNAPP::SETRESOLVEDTASKORIGIN(const char* text) {
  qn::desk::STRIPWHITEADDSINGLETRAIL(CString(text), resolved_task_, ";");
}
void CQRNAPP::SETRESOLVEDDATAORIGIN(const char* text) {
  qn::desk::STRIPWHITEADDSINGLETRAIL(CString(text), resolved_data_, ";");
}
void CQRNAPP::SETRESOLVEDQUARNORIGIN(const char* text) {
  qn::desk::STRIPWHITEADDSINGLETRAIL(CString(text), resolved_quarn_, ";");
}

namespace {

CString search_path(const CString& resolved, const CString& quarn) {
  return CString(".;") + resolved + (quarn.IsEmpty() ? env_value("PATH") : quarn);
}

CString write_path(const CString& resolved, const CString& quarn) {
  CString p = resolved.IsEmpty() ? quarn : resolved;
  if (p.IsEmpty()) return p;
  int semi = p.Find(';');
  if (semi >= 0) p = p.Left(semi);
  if (p.IsEmpty() || p[p.GetLength() - 1] != '\\') p += '\\';
  return p;
}

CString first_found(const char* name, const CString& path) {
  CDOSFINDFILE f(CString(name), path);
  CString out;
  return f.NEXT(out);
}

int16_t copy_list(const CStringArray& list, CString** out) {
  if (!out) return int16_t(list.GetSize());
  *out = nullptr;
  if (list.GetSize() == 0) return 0;
  *out = new CString[size_t(list.GetSize())];
  for (int i = 0; i < list.GetSize(); ++i) (*out)[i] = list[i];
  return int16_t(list.GetSize());
}

int16_t load_list(const CStringArray& list, CListBox* box) {
  if (!box) return int16_t(list.GetSize());
  box->ResetContent();
  for (int i = 0; i < list.GetSize(); ++i) box->AddString(list[i].SpanExcluding("."));
  return int16_t(list.GetSize());
}

void set_list(CStringArray& list, int16_t& count, const CString* names, int16_t n) {
  list.RemoveAll();
  if (!names || n < 0) n = 0;
  list.SetSize(n, 10);
  for (int i = 0; i < n; ++i) list[i] = names[i];
  count = n;
}

int16_t add_to(CStringArray& list, int16_t& count, const char* name) {
  CString s = name ? name : "";
  for (int i = 0; i < list.GetSize(); ++i)
    if (list[i] == s) return 0;
  if (list.GetSize() >= INT16_MAX) return 0;
  list.Add(s);
  count = int16_t(list.GetSize());
  return 1;
}

void delete_at(CStringArray& list, int16_t& count, int16_t i) {
  if (i < 0 || i >= list.GetSize()) return;
  list.RemoveAt(i);
  count = int16_t(list.GetSize());
}

void insert_at(CStringArray& list, int16_t& count, int16_t i, const char* name) {
  if (i < 0 || i > list.GetSize() || list.GetSize() >= INT16_MAX) return;
  list.InsertAt(i, name ? name : "");
  count = int16_t(list.GetSize());
}

int16_t index_of(const CStringArray& list, const char* name) {
  CString s = name ? name : "";
  for (int i = list.GetSize() - 1; i >= 0; --i)
    if (list[i] == s) return int16_t(i + 1);
  return 0;
}

int16_t visible(CString** out, const CString& own_mask, CString& mask, int16_t replace, int16_t full,
                const CString& path) {
  CDOSFINDFILE f(replace ? mask : own_mask + ";" + mask, path);
  CString* scratch = nullptr;
  CString*& list = out ? *out : scratch;
  int16_t n = full ? f.GETNEWFQNAMELIST(list) : f.GETNEWFILENAMELIST(list);
  delete[] scratch;
  return n;
}

}  // namespace

CString CQRNAPP::GETTASKSEARCHPATH() const { return search_path(resolved_task_, resolved_quarn_); }
CString CQRNAPP::GETDATASEARCHPATH() const { return search_path(resolved_data_, resolved_quarn_); }
CString CQRNAPP::GETTASKWRITEPATH() const { return write_path(resolved_task_, resolved_quarn_); }
CString CQRNAPP::GETDATAWRITEPATH() const { return write_path(resolved_data_, resolved_quarn_); }
CString CQRNAPP::GETFQTASKNAME(const char* name) const { return first_found(name, GETTASKSEARCHPATH()); }
CString CQRNAPP::GETFQDATANAME(const char* name) const { return first_found(name, GETDATASEARCHPATH()); }

int16_t CQRNAPP::GETFIRSTTASK(CString& out) const {
  if (tasks_.GetSize() == 0) return 0;
  out = GETFQTASKNAME(tasks_[0]);
  return 1;
}

int16_t CQRNAPP::GETTASKLIST(CString** out) const { return copy_list(tasks_, out); }
int16_t CQRNAPP::GETDATALIST(CString** out) const { return copy_list(datas_, out); }
int16_t CQRNAPP::LOADCLISTBOXWITHTASKLIST(CListBox* box) const { return load_list(tasks_, box); }
int16_t CQRNAPP::LOADCLISTBOXWITHDATALIST(CListBox* box) const { return load_list(datas_, box); }
void CQRNAPP::SETTASKLIST(const CString* names, int16_t n) { set_list(tasks_, task_count_, names, n); }
void CQRNAPP::SETDATALIST(const CString* names, int16_t n) { set_list(datas_, data_count_, names, n); }
int16_t CQRNAPP::ADDTASK(const char* name) { return add_to(tasks_, task_count_, name); }
int16_t CQRNAPP::ADDDATA(const char* name) { return add_to(datas_, data_count_, name); }
void CQRNAPP::DELETETASKAT(int16_t i) { delete_at(tasks_, task_count_, i); }
void CQRNAPP::DELETEDATAAT(int16_t i) { delete_at(datas_, data_count_, i); }
void CQRNAPP::INSERTTASKAT(int16_t i, const char* name) { insert_at(tasks_, task_count_, i, name); }
void CQRNAPP::INSERTDATAAT(int16_t i, const char* name) { insert_at(datas_, data_count_, i, name); }
int16_t CQRNAPP::GETTASKINDEX(const char* name) const { return index_of(tasks_, name); }
int16_t CQRNAPP::GETDATAINDEX(const char* name) const { return index_of(datas_, name); }

int16_t CQRNAPP::GETNEWVISIBLETASKLIST(CString** out, CString& mask, int16_t replace_mask,
                                        int16_t fully_qualified) const {
  return visible(out, task_mask_, mask, replace_mask, fully_qualified, GETTASKSEARCHPATH());
}
int16_t CQRNAPP::GETNEWVISIBLEDATALIST(CString** out, CString& mask, int16_t replace_mask,
                                        int16_t fully_qualified) const {
  return visible(out, data_mask_, mask, replace_mask, fully_qualified, GETDATASEARCHPATH());
}

int16_t CQRNAPP::SAVE() {
  file_name_ = apply_name_rule(file_name_);
  return write(file_name_);
}

int16_t CQRNAPP::SAVE(const char* name) {
  file_name_ = apply_name_rule(name);
  return write(file_name_);
}

int16_t CQRNAPP::NEWSAVE(const char* name) {
  CString target = apply_name_rule(name);
  if (exists(oem(target))) return 1;
  file_name_ = target;
  return write(file_name_);
}

CString CQRNAPP::bak_of(const char* name) const {
  std::string pxb = oem(apply_name_rule(name));
  return CString(dir_part(pxb) + base_of(pxb) + ".bak");
}

void CQRNAPP::ARCHIVE(const char* name) {
  std::string pxb = oem(apply_name_rule(name));
  std::string bak = bak_of(name).str();
  std::string from = native_of(pxb, dos::Want::Existing);
  std::string to = native_of(bak, dos::Want::Create);
  if (from.empty() || to.empty()) return;
  ::unlink(to.c_str());
  if (::rename(from.c_str(), to.c_str()) != 0)
    log::writef("QWDESK: %s not archived as %s: %s", pxb.c_str(), bak.c_str(), std::strerror(errno));
}

int16_t CQRNAPP::UNARCHIVE(const char* name) {
  std::string pxb = oem(apply_name_rule(name));
  std::string bak = bak_of(name).str();
  std::string from = native_of(bak, dos::Want::Existing);
  std::string to = native_of(pxb, dos::Want::Create);
  // As DOS renames: never over a file that is there.
  if (from.empty() || to.empty() || exists(pxb)) return 0;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 1 : 0;
}

// -- C entries ---------------------------------------------------------------

QN_EXPORT int16_t _SETPXBQUARNPATHS(const char* application_file, const char* resolved_quarn,
                                    const char* resolved_data, const char* resolved_task) {
  CQRNAPP app(application_file, 0);
  if (!app.ISVALID()) return 0;
  auto given = [](const char* p) { return p != qn::desk::kPxbKeep; };
  auto text = [](const char* p) { return p ? p : ""; };
  if (given(resolved_task)) app.SETRESOLVEDTASKORIGIN(text(resolved_task));
  if (given(resolved_data)) app.SETRESOLVEDDATAORIGIN(text(resolved_data));
  if (given(resolved_quarn)) app.SETRESOLVEDQUARNORIGIN(text(resolved_quarn));
  return app.SAVE() == 0 ? 1 : 0;
}

QN_EXPORT int16_t SETPXBQUARNPATHS(const char* application_file, const char* resolved_quarn,
                                   const char* resolved_data, const char* resolved_task)
    __attribute__((alias("_SETPXBQUARNPATHS")));

QN_EXPORT CString* GETPXBPATH(CString* result, CString* out) {
  CString scratch;
  CString value = qn::desk::GETPXBPATH(out ? *out : scratch);
  if (result) *result = value;
  return result;
}
