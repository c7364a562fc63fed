// FILRET and CHECKF: the file description read from the master file into
// the engine's blocks, and dropped again (qn/file_module.h).
#include "qn/file_module.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qn/blocks/currnt.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/filctl.h"
#include "qn/blocks/filsts.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/parms.h"
#include "qn/blocks/passcm.h"
#include "qn/blocks/penvir.h"
#include "qn/blocks/longcm.h"
#include "qn/blocks/recdes.h"
#include "qn/chain.h"
#include "qn/core_memory.h"
#include "qn/dbfile/engine_sink.h"
#include "qn/dbfile/dba.h"
#include "qn/dbfile/fsize.h"
#include "qn/dbfile/engine_store.h"
#include "qn/dbfile/setup.h"
#include "qn/dbfile/master.h"
#include "qn/dbfile/master_cipher.h"
#include "qn/dftable.h"
#include "qn/dosname.h"
#include "qn/ending.h"
#include "qn/verb_numbers.h"
#include "qn/field_names.h"
#include "qn/fieldfmt.h"
#include "qn/filesearch.h"
#include "qn/library.h"
#include "qn/messages.h"
#include "qn/page_pool.h"
#include "qn/scanner.h"

QN_ENGINE_LIBRARY(QNFILE)

namespace {

using namespace qn;
using dbfile::Failure;
using dbfile::Master;

constexpr uint32_t kWordArea = 80;
constexpr size_t kNameBytes = 8;
// Bytes past the end of the last field that the work record keeps.
constexpr int32_t kWorkRecordTail = 12;

std::string word() {
  int32_t n = currnt::WORD_LENGTH.get();
  if (n <= 0) return {};
  n = std::min<int32_t>(n, int32_t(kWordArea));
  return std::string(reinterpret_cast<const char*>(currnt::CURRENT_WORD.ptr()), size_t(n));
}

// The next word of the current line ("" at its end).
std::string next_word() {
  currnt::WORD_LENGTH.put(0);
  PCNEXTB();
  return word();
}

void put_back() {
  int32_t n = currnt::WORD_LENGTH.get();
  if (n <= 0) return;
  int16_t length = int16_t(n), status = 0;
  UNNEXT(&length, currnt::CURRENT_WORD.ptr(), &status);
}

std::array<uint8_t, kNameBytes> name8(const std::string& name) {
  std::array<uint8_t, kNameBytes> n;
  n.fill(' ');
  std::memcpy(n.data(), name.data(), std::min(name.size(), kNameBytes));
  return n;
}

// The native path of a file found along its search list; "" when none.
std::string found_native(const std::string& file) {
  std::string path;
  if (!search::find(file.c_str(), &path)) return {};
  if (!path.empty() && path[0] == '/') return path;
  dos::Resolved r = dos::resolve(path, dos::Want::Existing);
  return r.error == 0 && !r.is_dir ? r.native : std::string();
}

std::string unpadded(const uint8_t* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// Cross-referenced masters, found along the same search list.
class SearchOpener : public dbfile::MasterOpener {
 public:
  dbfile::LineSource* open(const uint8_t* name) override {
    std::string path = found_native(unpadded(name, kNameBytes) + ".MAS");
    if (path.empty()) return nullptr;
    auto lines = std::make_unique<dbfile::TextLines>(dbfile::TextLines::from_file(path));
    if (!lines->readable()) return nullptr;
    opened_.push_back(std::move(lines));
    return opened_.back().get();
  }

 private:
  std::vector<std::unique_ptr<dbfile::TextLines>> opened_;
};

dbfile::ReaderRules engine_rules() {
  dbfile::ReaderRules rules;
  rules.format = FSIZE;
  rules.actual = FSIZEX;
  rules.name_chars = longcm::LONGEST_NAME.get() > int32_t(recdes::NAME_BYTES) ? dbfile::LONG_NAME_CHARS
                                                                              : recdes::NAME_BYTES;
  const int32_t capacity = envir::FIELD_CAPACITY.get();
  rules.max_fields = capacity > 0 ? uint32_t(std::min<int32_t>(capacity, int32_t(recdes::MAX_DESCRIPTORS) - 1))
                                  : recdes::MAX_DESCRIPTORS - 1;
  rules.master_key = dbfile::master_key_setting();
  return rules;
}

// Every description dropped: no fields, no segments, no files.
void drop_all() {
  std::memset(recdes::COUNTS.ptr(), 0, recdes::COUNTS.len);
  std::memset(recdes::FILE_NAME.ptr(), ' ', recdes::FILE_NAME.len);
  std::memset(recdes::DESCRIPTION_NAME.ptr(), ' ', recdes::DESCRIPTION_NAME.len);
  levcm::SEGMENT_COUNT.put(0);
  const int32_t files = std::clamp<int32_t>(filctl::FILE_COUNT.get(), 0, int32_t(filctl::MAX_FILES) - 1);
  for (int32_t f = 1; f <= files + 1; ++f) std::memset(filctl::entry(uint32_t(f)).ptr(), 0, filctl::ENTRY_BYTES);
  filctl::FILE_COUNT.put(0);
  filctl::DESCRIBED_FILES.put(0);
  filctl::FILES_IN_USE.put(0);
  filsts::CURRENT_FILE.put(0);
}

// A file that cannot be described fails the request, and the run's exit
// status says so.
void report(const Failure& f, dbfile::MasterSink& sink) {
  ending::note_failure();
  sink.fail(f);
  std::memset(recdes::DESCRIPTION_NAME.ptr(), ' ', recdes::DESCRIPTION_NAME.len);
  int32_t number = f.status;
  ERRMSG(&number);
  currnt::STATUS.put(f.status);
  currnt::ERROR_FLAG.put(1);
}

// The data file of file entry f as a native path ("" when it has none).
std::string data_file(uint32_t f) {
  std::string dos_path;
  if (!df::ntm_to_dos(filctl::name_type_mode(f).ptr(), &dos_path)) return {};
  dos::Resolved r = dos::resolve(dos_path, dos::Want::Create);
  return r.error == 0 ? r.native : std::string();
}

// The field's name or alias as the master gave it: the whole text when it
// is longer than a descriptor holds, else the descriptor's.
std::string name_of(const Master& m, const std::vector<std::string>& whole, uint32_t f, const Bytes<Blk::RECDES>& d) {
  if (f <= whole.size() && !whole[f - 1].empty()) return whole[f - 1];
  (void)m;
  return unpadded(d.ptr(), recdes::NAME_BYTES);
}

// While long field names are in force the names are looked up in the
// long-name table: every field of the new description enters it with its
// whole name and alias, and the entries of fields the old description had
// beyond these go.
void place_long_names(const Master& m) {
  if (penvir::LONG_NAMES.get() <= 0) return;
  const int32_t n = int32_t(std::min<size_t>(m.fields.size(), recdes::MAX_DESCRIPTORS - 1));
  SHRFLD(&n);
  for (int32_t f = 1; f <= n; ++f) {
    const std::string name = name_of(m, m.long_names, uint32_t(f), recdes::field_name(uint32_t(f)));
    const std::string alias = name_of(m, m.long_aliases, uint32_t(f), recdes::field_alias(uint32_t(f)));
    const int32_t name_length = int32_t(name.size()), alias_length = int32_t(alias.size());
    SETNMB(reinterpret_cast<const uint8_t*>(name.data()), &name_length, &f);
    SETALB(reinterpret_cast<const uint8_t*>(alias.data()), &alias_length, &f);
  }
}

// The words the callers read beside what the sink placed.
// The first two files whose instances the master's cross-reference
// segments read, for the data-maintenance parser's cross-reference
// set-up (blanks when there are fewer).
void name_cross_referenced_files() {
  uint8_t* slots[2] = {parms::XREF_FILE_1.ptr(), parms::XREF_FILE_2.ptr()};
  for (uint8_t* slot : slots) std::memset(slot, ' ', 8);
  int named = 0;
  const int32_t segments = std::min<int32_t>(levcm::SEGMENT_COUNT.get(), int32_t(levcm::MAX_SEGMENTS));
  const int32_t files = std::min<int32_t>(filctl::FILE_COUNT.get(), int32_t(filctl::MAX_FILES));
  for (int32_t k = 1; k <= files && named < 2; ++k) {
    bool holds_xref = false;
    for (int32_t s = 1; s <= segments && !holds_xref; ++s)
      holds_xref = levcm::TYPE.at(uint32_t(s)).get() > 4 && levcm::FILE.at(uint32_t(s)).get() == k;
    if (holds_xref) std::memcpy(slots[named++], filctl::file_name(uint32_t(k)).ptr(), 8);
  }
}

void complete(const Master& m) {
  const bool own = dbfile::quarn_suffix(m.files[0].suffix.data());
  if (own) std::memcpy(recdes::SUFFIX.ptr(), "QRN     ", 8);
  else std::memcpy(recdes::SUFFIX.ptr(), m.files[0].suffix.data(), 8);
  recdes::DESCRIPTOR_SHIFT.put(0);
  std::memcpy(recdes::FILE_NAME.ptr(), m.files[0].name.data(), kNameBytes);
  // The work record: the end of the last field and its tail, in words.
  const uint32_t n = uint32_t(m.fields.size());
  if (n > 0 && n < recdes::MAX_DESCRIPTORS) {
    const int32_t end = recdes::FIELD_POSITION.at(n).get() + 4 * recdes::FIELD_WORDS.at(n).get() + kWorkRecordTail;
    std::memset(recdes::descriptor(n + 1).ptr(), 0, recdes::DESCRIPTOR_BYTES);
    recdes::FIELD_POSITION.at(n + 1).put(int16_t((end + 3) / 4 * 4));
  }
  // The names are entered through the name routines as well, so that
  // the long-name index the field look-ups search holds them (and
  // nothing of an earlier description).
  RLSNAM();
  for (uint32_t f = 1; f <= n && f < recdes::MAX_DESCRIPTORS; ++f) {
    uint8_t name[recdes::NAME_BYTES], alias[recdes::NAME_BYTES];
    std::memcpy(name, recdes::field_name(f).ptr(), sizeof name);
    std::memcpy(alias, recdes::field_alias(f).ptr(), sizeof alias);
    // The lengths without trailing blanks: a length of -1 would have the
    // name routine look past the 12 characters for them.
    auto trimmed = [](const uint8_t* t) {
      int32_t k = int32_t(recdes::NAME_BYTES);
      while (k > 0 && (t[k - 1] == ' ' || t[k - 1] == 0)) --k;
      return k;
    };
    const int32_t name_length = trimmed(name), alias_length = trimmed(alias), field = int32_t(f);
    SETNMB(name, &name_length, &field);
    SETALB(alias, &alias_length, &field);
  }
  // Each field's value lies in its segment's instance data as far from
  // the segment's first value as in the record image.  A field of an
  // external file keeps its offset in the physical record, which the
  // reader laid out by the ACTUAL lengths.
  for (uint32_t f = 1; f <= n && f < recdes::MAX_DESCRIPTORS && own; ++f) {
    const int16_t s = recdes::FIELD_SEGMENT.at(f).get();
    if (s < 1 || uint32_t(s) > levcm::MAX_SEGMENTS) continue;
    const int16_t first = levcm::FIRST_FIELD.at(uint32_t(s)).get();
    if (first < 1 || uint32_t(first) > n) continue;
    recdes::FIELD_SOURCE_OFFSET.at(f).put(
        int16_t(recdes::FIELD_POSITION.at(f).get() - recdes::FIELD_POSITION.at(uint32_t(first)).get()));
  }
  for (uint32_t f = 1; f <= m.files.size(); ++f) {
    std::memset(filctl::remote_node(f).ptr(), ' ', filctl::REMOTE_NODE_BYTES);
    if (!dbfile::quarn_suffix(m.files[f - 1].suffix.data())) {
      // A file a data adapter serves: the entry keeps the master's SUFFIX
      // (the MODIFY set-up reads it to choose the external route) and no
      // data file of the engine's own is looked for or made.
      std::memcpy(filctl::suffix(f).ptr(), m.files[f - 1].suffix.data(), 8);
      filctl::READ_ONLY.at(f).put(0);
      filctl::REGISTRATION.at(f).put(1);
      filctl::HIGHEST_PAGE.at(f).put(0);
      continue;
    }
    std::memset(filctl::suffix(f).ptr(), ' ', 8);
    const std::string path = data_file(f);
    const bool exists = !path.empty() && ::access(path.c_str(), F_OK) == 0;
    filctl::READ_ONLY.at(f).put(exists && ::access(path.c_str(), W_OK) != 0 ? 1 : 0);
    filctl::REGISTRATION.at(f).put(1);
    // An existing file's pages all count: the set-up reads the directory
    // from page 1, and a page is never handed out again while it holds
    // data (a cross-referenced file's index pages lie past what the host's
    // directory tells of that file).
    struct stat st {};
    const uint32_t pages = exists && ::stat(path.c_str(), &st) == 0 ? uint32_t(st.st_size / 4096) : 0;
    filctl::HIGHEST_PAGE.at(f).put(exists ? uint16_t(std::clamp<uint32_t>(pages, 1, 0xFFFF)) : 0);
  }
  filctl::FILES_IN_USE.put(int32_t(m.files.size()));
  filsts::CURRENT_FILE.put(filctl::FIRST_FILE.get());
  name_cross_referenced_files();
  place_long_names(m);
}

// The function code the DBA section's rights check is run with.  A MODIFY
// open asks for update rights (8).  The verbs that only report on a file
// open it as a reading open (any code outside the check's classes), which
// ACCESS=R and ACCESS=RW grant; every other verb (SCAN and CREATE among
// them, which change the file) keeps the ordinary open (10), as before.
int32_t dba_function_code(int32_t verb) {
  static constexpr int32_t kReadingVerbs[] = {1, 2, 3, 4, 5, 25, 32, 39, 44, 59};
  if (verb == funcm::VERB_MODIFY) return 8;
  for (int32_t v : kReadingVerbs)
    if (v == verb) return 1;
  return 10;
}

dbfile::EngineCache engine_cache() {
  dbfile::EngineCache c;
  c.findbk = host::bind<int32_t()>("FINDBK", "QNCORE");
  c.closbk = host::bind<void()>("CLOSBK", "QNCORE");
  c.clotst = host::bind<void()>("CLOTST", "QNCORE");
  c.basbk = host::bind<void(const int16_t*, const int32_t*)>("BASBK", "QNCORE");
  c.damgbk = host::bind<void(const int16_t*, const int32_t*)>("DAMGBK", "QNCORE");
  c.file_pages = &pages::file_pages;
  return c;
}

// Reads the master of `name` into the blocks; false (reported) when it
// cannot be had.
bool describe(const std::string& name) {
  currnt::ERROR_FLAG.put(0);
  // Mode "*": the data file is looked for along its search list, and
  // made in the current directory when it is not found.
  dbfile::EngineSink sink("*1");
  sink.grow = [](uint32_t n) {
    // One descriptor more than the fields: the work record's length.
    int16_t k = int16_t(std::min<uint32_t>(n + 1, recdes::MAX_DESCRIPTORS));
    RESZREC(&k);
    return currnt::ERROR_FLAG.get() == 0 && n + 1 <= recdes::MAX_DESCRIPTORS;
  };
  const auto n8 = name8(name);
  if (name.empty() || name.size() > kNameBytes) {
    report(Failure{dbfile::STATUS_MASTER_UNREADABLE, name, 0, 0}, sink);
    return false;
  }
  const std::string path = found_native(name + ".MAS");
  dbfile::TextLines lines = path.empty() ? dbfile::TextLines::from_file("") : dbfile::TextLines::from_file(path);
  SearchOpener others;
  Master m;
  Failure f;
  if (dbfile::read_master(n8.data(), lines, others, engine_rules(), m, f) != 0) {
    report(f, sink);
    return false;
  }
  // A master that describes no field (an empty one, one of "$" alone)
  // describes no file: nothing is made of it.
  if (m.fields.empty()) {
    report(Failure{dbfile::STATUS_MASTER_UNREADABLE, name, 0, 0}, sink);
    return false;
  }
  // The DBA section decides what this user may do with the file and which
  // fields and segments are hidden from him; a refusal leaves no
  // description.  The hidden fields keep their places and lengths in the
  // record (the data file's layout is the master's): only their format
  // text becomes "U2", which no name and no field number reaches.
  std::vector<bool> hidden;
  // The administrator's password, enciphered, for the password check of
  // the data file's directory page and for the files a CREATE makes: a
  // master without a DBA section has none.
  std::memset(passcm::DBA_PASSWORD.ptr(), ' ', passcm::DBA_PASSWORD.len);
  if (m.dba_line != 0) {
    Master restricted = m;
    dbfile::DbaRequest request;
    std::memcpy(request.password.data(), passcm::PASSWORD.ptr(), request.password.size());
    request.function_code = dba_function_code(funcm::VERB.get());
    request.page_key = passcm::PAGE_KEY.get();
    dbfile::DbaResult result;
    const int32_t refused = dbfile::check_dba(lines, m.dba_line, request, restricted, result);
    std::memset(request.password.data(), ' ', request.password.size());
    if (refused != 0 || result.status != 0) {
      report(Failure{refused != 0 ? refused : result.status, result.argument.empty() ? name : result.argument,
                     result.line, 0},
             sink);
      return false;
    }
    passcm::ACCESS_LEVEL.put(result.access_level);
    std::memcpy(passcm::DBA_PASSWORD.ptr(), result.admin.data(), passcm::DBA_PASSWORD.len);
    hidden.assign(m.fields.size(), false);
    for (size_t i = 0; i < m.fields.size(); ++i)
      hidden[i] = std::memcmp(restricted.fields[i].data() + dbfile::FD_FORMAT, m.fields[i].data() + dbfile::FD_FORMAT,
                              recdes::FORMAT_BYTES) != 0;
  }
  // A master of another SUFFIX is described like any other; whether a
  // route serves it is the data-maintenance set-up's question (438).
  const int32_t status = sink.place(m);
  if (status != 0) {
    report(Failure{status, name, 0, 0}, sink);
    return false;
  }
  complete(m);
  for (size_t i = 0; i < hidden.size() && i + 1 < recdes::MAX_DESCRIPTORS; ++i)
    if (hidden[i]) std::memcpy(recdes::field_format(uint32_t(i + 1)).ptr(), "U2      ", recdes::FORMAT_BYTES);
  if (filctl::HIGHEST_PAGE.at(1).get() != 0 && funcm::VERB.get() != verbs::CREATE) {
    // An existing database: the link table is set up from its page 1.
    // CREATE makes the file anew once it has asked (441), whatever its
    // pages hold now, so it reads none of them: a file damaged beyond
    // reading is recreated like any other.
    const dbfile::EngineCache cache = engine_cache();
    const dbfile::Blocks b = dbfile::Blocks::from_table(commons());
    dbfile::EngineStore store(b, cache);
    const int32_t rc = cache.bound() ? dbfile::setup_from_page1(b, store) : dbfile::READ_FAILED;
    filsts::CURRENT_FILE.put(filctl::FIRST_FILE.get());
    if (rc != 0) {
      report(Failure{rc, name, 0, 0}, sink);
      return false;
    }
  }
  // The description is fresh: the next FILE clause of the same file may
  // keep it.
  passcm::FRESH_DESCRIPTION.put(0);
  currnt::ERROR_FLAG.put(0);
  return true;
}

// The master name of a FILE clause: "FILE name" at the scan position, or
// the current word (the default file) with the line left as it is.
std::string clause_name() {
  const std::string current = word();
  std::string w = next_word();
  std::string name;
  if (w == "FILE") {
    name = next_word();
  } else {
    put_back();
    name = current;
  }
  const size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

}  // namespace

QN_EXPORT void FILRET() { describe(clause_name()); }

QN_EXPORT void CHECKF() {
  currnt::ERROR_FLAG.put(0);
  std::string w = next_word();
  if (w == "CLEAR") {
    std::string what = next_word();
    if (what.empty() || what == "*" ||
        std::memcmp(name8(what).data(), recdes::DESCRIPTION_NAME.ptr(), kNameBytes) == 0)
      drop_all();
    return;
  }
  if (w == "FILE") w = next_word();
  if (w.empty()) return;
  const size_t dot = w.find('.');
  if (dot != std::string::npos) w.resize(dot);
  describe(w);
}
