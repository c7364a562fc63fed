// QNSHARE's line files (qn/share_files.h).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qn/clib.h"
#include "qn/dosname.h"
#include "qn/log.h"
#include "qn/mem.h"
#include "qn/share_files.h"

namespace {

using qn::farptr;

// Status words.
constexpr int16_t kOpened = 0;
constexpr int16_t kNotOpened = 1;   // the temporary could not be made or opened
constexpr int16_t kNotOpen = 2;     // no file under the ddname
constexpr int16_t kWriteFailed = 3; // a record, the flush or the close failed
constexpr int16_t kNotRenamed = 4;  // the temporary could not take the file's place
constexpr int16_t kBadRecord = 5;   // a negative length
constexpr int kDdnameBytes = 8;
constexpr size_t kLongestName = 259;

// An entry is in the list only while its temporary is being written; the target itself is not
// touched until FLCLO renames the temporary over it.
struct LineFile {
  std::string ddname;  // 8 characters
  std::string target, temporary;
  farptr stream = 0;
  // Once set it stays set: later records are refused and FLCLO discards the temporary, so a file
  // with a gap never replaces the target.
  bool failed = false;
};

std::vector<LineFile>& files() {
  static std::vector<LineFile> open;
  return open;
}

// Blank-pads or cuts to 8 characters, so "OUT" and "OUT     " name the same entry; a null ddname
// becomes all blanks.
std::string ddname_of(const char* ddname) {
  std::string d(kDdnameBytes, ' ');
  if (ddname == nullptr) return d;
  for (int k = 0; k < kDdnameBytes && ddname[k] != '\0'; ++k) d[size_t(k)] = ddname[k];
  return d;
}

// The pointer goes into the vector, so it is good only until an entry is added or erased.
LineFile* find(const std::string& ddname) {
  for (LineFile& f : files())
    if (f.ddname == ddname) return &f;
  return nullptr;
}

void forget(const std::string& ddname) {
  auto& v = files();
  for (size_t k = 0; k < v.size(); ++k)
    if (v[k].ddname == ddname) {
      v.erase(v.begin() + long(k));
      return;
    }
}

// The temporary closed and deleted; the file under the ddname as it was.
void give_up(LineFile& f) {
  // The stream is closed before the delete, since an open file may refuse to be deleted.
  if (f.stream != 0) _FCLOSE(f.stream);
  f.stream = 0;
  if (!f.temporary.empty()) _UNLINK(f.temporary.c_str());
  f.temporary.clear();
}

// The directory part of a DOS path: up to its last '\', '/' or ':'.
std::string directory_of(const std::string& path) {
  // "C:\DATA\OUT.TXT" gives "C:\DATA\" and "C:OUT.TXT" gives "C:"; a bare name gives an empty
  // string.
  const size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

}  // namespace

void FLOPN(int16_t* status, const char* ddname, const char* file_name) {
  int16_t scratch = 0;
  if (status == nullptr) status = &scratch;
  const std::string dd = ddname_of(ddname);
  // A ddname still open loses its unfinished output here, even if the new name is then refused.
  if (LineFile* old = find(dd)) {
    give_up(*old);
    forget(dd);
  }
  // The scan stops at 260 characters, one past the limit, which is enough to tell a name that is
  // too long.
  const std::string name = file_name != nullptr ? std::string(file_name, strnlen(file_name, kLongestName + 1)) : "";
  if (name.empty() || name.size() > kLongestName) {
    *status = kNotOpened;
    return;
  }
  LineFile f;
  f.ddname = dd;
  f.target = name;
  // The temporary sits in the target's own directory, so that the closing rename need not cross
  // volumes.
  std::string pattern = directory_of(name) + "FLXXXXXX";
  std::vector<char> temp(pattern.begin(), pattern.end());
  temp.push_back('\0');
  if (_MKTEMP(temp.data()) == nullptr) {
    qn::log::writef("QNSHARE: no temporary name beside %s", name.c_str());
    *status = kNotOpened;
    return;
  }
  f.temporary = temp.data();
  // Binary mode, because FLWRITE adds the CR LF itself and text mode could expand it again.
  f.stream = _FOPEN(f.temporary.c_str(), "wb");
  if (f.stream == 0) {
    qn::log::writef("QNSHARE: %s could not be made for %s", f.temporary.c_str(), name.c_str());
    *status = kNotOpened;
    return;
  }
  files().push_back(f);
  *status = kOpened;
}

void FLWRITE(int16_t* status, const char* ddname, const int16_t* length, const char* text) {
  int16_t scratch = 0;
  if (status == nullptr) status = &scratch;
  LineFile* f = find(ddname_of(ddname));
  if (f == nullptr) {
    *status = kNotOpen;
    return;
  }
  const int n = length != nullptr ? *length : 0;
  if (n < 0 || (n > 0 && text == nullptr)) {
    // A bad record spoils the whole file: later valid records get kWriteFailed, and so does FLCLO.
    f->failed = true;
    *status = kBadRecord;
    return;
  }
  if (f->failed) {
    *status = kWriteFailed;
    return;
  }
  // Exactly n bytes are taken, with no terminator needed; a length of 0 writes an empty line.
  std::string line(text != nullptr ? text : "", size_t(n));
  line += "\r\n";
  // Each record goes to the disk at once: a disk that is full says so at
  // the record that did not fit.
  if (_FWRITE(line.data(), 1, line.size(), f->stream) != line.size() || _FFLUSH(f->stream) != 0) {
    qn::log::writef("QNSHARE: a record of %s was not written", f->target.c_str());
    f->failed = true;
    *status = kWriteFailed;
    return;
  }
  *status = kOpened;
}

void FLCLO(int16_t* status, const char* ddname) {
  int16_t scratch = 0;
  if (status == nullptr) status = &scratch;
  const std::string dd = ddname_of(ddname);
  LineFile* f = find(dd);
  if (f == nullptr) {
    *status = kNotOpen;
    return;
  }
  if (f->failed) {
    give_up(*f);
    forget(dd);
    *status = kWriteFailed;
    return;
  }
  // The close is made even when the flush failed, so the stream is released either way.
  const int flushed = _FFLUSH(f->stream);
  const int closed = _FCLOSE(f->stream);
  // Cleared so that give_up, on the error paths below, does not close the stream a second time.
  f->stream = 0;
  if (flushed != 0 || closed != 0) {
    qn::log::writef("QNSHARE: %s was not closed whole", f->target.c_str());
    give_up(*f);
    forget(dd);
    *status = kWriteFailed;
    return;
  }
  namespace dos = qn::dos;
  const dos::Resolved from = dos::resolve(f->temporary, dos::Want::Existing);
  const dos::Resolved to = dos::resolve(f->target, dos::Want::Create);
  if (from.error != 0 || to.error != 0 || to.device != dos::Device::None || to.is_dir ||
      std::rename(from.native.c_str(), to.native.c_str()) != 0) {
    qn::log::writef("QNSHARE: %s could not take the place of %s", f->temporary.c_str(), f->target.c_str());
    give_up(*f);
    forget(dd);
    *status = kNotRenamed;
    return;
  }
  // Only the entry goes; the temporary's name no longer exists after the rename, so there is
  // nothing to delete.
  forget(dd);
  *status = kOpened;
}
