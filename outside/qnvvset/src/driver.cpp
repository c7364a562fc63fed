// The 13 slots of QNVVSET's driver table.  State lives in private native
// tables reached by 32-bit handles: connections (one per interface row),
// files (one per opened path entry; the files of one store share its
// connection to SQLite) and paths (one per cursor, each with its record
// buffer in emulated memory).
//
// Writes go into one transaction per store, committed when its last file
// closes, at end of use, on a control call 0 and after every 1000 writes.
// Each write moves the store's generation on; a cursor that finds the
// generation moved seeks again just after the last key it delivered.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <string_view>

#include "qn/dftable.h"
#include "qn/dosname.h"
#include "qn/log.h"
#include "qn/vvset.h"
#include "qn/xfile/vxdrv.h"
#include "vvset_slots.h"

namespace qn::vvset {

namespace {

using namespace qn::vxdrv;

// Bounds how many writes one transaction gathers, and so how many are given up if its commit
// fails.
inline constexpr int kCommitEvery = 1000;
inline constexpr uint32_t kMaxBuffer = 65535;  // one segment
// Also the bound that ends read_layout's walk over a chain of segments that loops back on itself.
inline constexpr int kMaxKeySegments = 64;

// A store as one interface connection knows it. Its files on the same native path share this
// object, so a write through one file reaches the cursors of the others by way of generation. The
// connection's map and each File hold a share; when the last share goes, the SQLite connection is
// closed.
struct Store {
  sqlite3* db = nullptr;
  std::string native, dos;
  // Whether the SQLite connection may write, not whether a program asked for it: a store opened
  // for reading with a journal beside it is writable too. That is why write() goes by
  // File::update.
  bool writable = false;
  Kind kind = Kind::sequential;
  Layout primary;
  std::vector<std::pair<std::string, Layout>> alternates;
  // Moves on with each write, each commit of a write transaction, each added alternate path and
  // each reopening. A path whose stmt_generation differs must not step its statement further and
  // seeks again.
  uint64_t generation = 1;
  int writes = 0;  // in the open transaction
  bool in_transaction = false;
  // Between writes, keyed reads share one read transaction: the store's
  // snapshot is taken once, not at every keyed read.
  bool reading = false;
  // The files open on the store, counted up by give in slot_open_file and down by close_file. At 0
  // the transaction is committed and the store leaves its connection's map. Paths are not counted.
  int users = 0;
  ~Store() {
    if (db) sqlite3_close_v2(db);
  }
};

struct Conn {
  std::map<std::string, std::shared_ptr<Store>> stores;  // by native path
};

// How read_next finds its records. An empty file is a missing one opened for reading and gives
// none; keyed and alternate follow a key; sequential takes the store's own order, which on a keyed
// store is key order; fix reads text lines.
enum class Access { empty, keyed, alternate, sequential, fix };

struct File {
  uint32_t conn = 0;
  Access access = Access::empty;
  std::shared_ptr<Store> store;
  std::string native, dos, path_name;
  Layout layout;  // the path's keys (keyed, alternate)
  bool update = false;
  // Handles into paths(), kept so that close_file can release each path before the file itself
  // goes.
  std::vector<uint32_t> paths;
};

// There is no destructor, so release must run before a path is erased, or its statements, its FILE
// and its emulated-memory buffer are lost. The raw pointers are simply copied when slot_open_path
// moves a filled Path into the table.
struct Path {
  uint32_t file = 0;
  uint16_t buffer = 0;
  uint32_t cap = 0;
  // The range: records whose key is at least low and whose key's first
  // bytes are at most high (when bounded).
  std::string low, high;
  // Once ended is set, read_next answers with length 0 until slot_keyed_read starts the path
  // afresh.
  bool bounded = false, ended = false;
  // Where the path stands: the last key delivered (and, on an alternate
  // path, its primary key or entry number).
  bool have_last = false;
  // Copies of the store's own column values, so they can be bound as they are to the statement
  // that seeks behind the last record.
  std::string last_key, last_pk;
  int64_t last_n = 0;
  // The record last delivered, which a rewrite or delete of an
  // entry-sequenced file means.
  bool have_current = false;
  int64_t current_n = 0;
  // A path keeps its statement stepping while nothing is written (an
  // alternate path's order is sorted afresh at every seek).
  sqlite3_stmt* stmt = nullptr;
  // The generation and the connection the running statement was started under. If either no longer
  // matches the store, the statement is dropped before another step.
  uint64_t stmt_generation = 0;
  sqlite3* stmt_db = nullptr;
  // The statements of a path reading the store in order, prepared once on
  // the store's connection (from the range's start, and after the last
  // key), reset rather than dropped between keyed reads.
  sqlite3_stmt* from_start = nullptr;
  sqlite3_stmt* after_last = nullptr;
  sqlite3* prepared_db = nullptr;
  std::FILE* fix = nullptr;
  std::unique_ptr<LineReader> lines;
};

std::map<uint32_t, Conn>& conns() {
  static std::map<uint32_t, Conn> m;
  return m;
}
std::map<uint32_t, File>& files() {
  static std::map<uint32_t, File> m;
  return m;
}
// The open paths.  A path a program never closed still holds prepared
// statements when the process ends; they are finalized then, so that its
// store's connection (closed with sqlite3_close_v2, which waits for its
// statements) is freed and nothing of SQLite's is left behind.
struct OpenPaths : std::map<uint32_t, Path> {
  ~OpenPaths() {
    for (auto& [handle, p] : *this) {
      if (p.stmt && p.stmt != p.from_start && p.stmt != p.after_last) sqlite3_finalize(p.stmt);
      for (sqlite3_stmt* q : {p.from_start, p.after_last})
        if (q) sqlite3_finalize(q);
      p.stmt = p.from_start = p.after_last = nullptr;
    }
  }
};
std::map<uint32_t, Path>& paths() {
  static OpenPaths m;
  return m;
}
// One counter serves connections, files and paths, so a path handle given where a file is wanted
// is not found, as long as the counter has not wrapped. On a wrap 0 is skipped: 0xFFFFFFFF is
// followed by 1.
uint32_t next_handle() {
  static uint32_t n = 0;
  if (++n == 0) n = 1;
  return n;
}

// --- Status block -------------------------------------------------------

int32_t done(uint8_t* st) {
  // ST_CONNECTION is left as it stands, because later calls read the connection handle from the
  // status block.
  ST_RETURN.set(st, kDone);
  ST_DATABASE_CODE.set(st, 0);
  ST_TEXT.set(st, 0);
  ST_TEXT_LENGTH.set(st, 0);
  ST_MESSAGE.set(st, 0);
  return kDone;
}

// The message text lives in one segment of the driver's, valid until the
// next call.
farptr text_area() {
  // Allocated at the first error and kept for the rest of the run; each later error writes over
  // the same segment.
  static uint16_t sel = mem::alloc(kMaxText);
  return mkfp(sel, 0);
}

// Fills the status block for a failure and returns kDriverError, so that a caller can return the
// call itself. Text beyond kMaxText bytes is cut. If the text area cannot be reached, the codes
// are still set, with a null text address and length 0.
int32_t error(uint8_t* st, int32_t code, int32_t message, const std::string& text) {
  const size_t n = std::min<size_t>(text.size(), kMaxText);
  farptr t = text_area();
  if (uint8_t* p = mem::ptr(t, kMaxText)) {
    std::memcpy(p, text.data(), n);
    // One line of text: SQLite's reports may run over several.
    for (size_t i = 0; i < n; ++i)
      if (p[i] < ' ') p[i] = ' ';
  } else {
    t = 0;
  }
  ST_RETURN.set(st, kDriverError);
  ST_DATABASE_CODE.set(st, code);
  ST_MESSAGE.set(st, message);
  ST_TEXT.set(st, t);
  ST_TEXT_LENGTH.set(st, t ? int32_t(n) : 0);
  return kDriverError;
}
// The usual message number is kMsgError plus the database code. The longer form is for messages
// that have a number of their own.
int32_t error(uint8_t* st, int32_t code, const std::string& text) { return error(st, code, kMsgError + code, text); }

// Changes ASCII letters only, whatever the locale; bytes above 0x7F stay as they are.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

// A failure of SQLite on a store, said with the file's name.
int32_t sql_error(uint8_t* st, const Store& s, int rc) {
  int32_t code = kDbIo;
  // The low byte holds the primary result code. The extended code 1555, for a primary key already
  // present, is 6 * 256 + 19, so the mask leaves 19, which is SQLITE_CONSTRAINT.
  switch (rc & 0xFF) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
      code = kDbDamaged;
      break;
    case SQLITE_CONSTRAINT:
      code = kDbDuplicate;
      break;
    default:
      break;
  }
  // The connection's own message says more than the bare code; without a connection the general
  // text for rc has to do.
  const char* what = s.db ? sqlite3_errmsg(s.db) : sqlite3_errstr(rc);
  return error(st, code, s.dos + ": " + upper(what));
}

// The slots run their bodies through this, so that an address that does not resolve or a failed
// allocation becomes an error in the status block and does not leave the driver as an exception.
// Other exception types are not caught. If the status block itself does not resolve there is
// nowhere to put a text, and the return value alone reports it.
template <typename Body>
int32_t guarded(farptr status, Body body) {
  uint8_t* st = mem::ptr(status, kStatusBytes);
  if (st == nullptr) return kDriverError;
  try {
    return body(st);
  } catch (const MemFault&) {
    return error(st, kDbIo, "AN ADDRESS GIVEN TO THE DRIVER DOES NOT RESOLVE");
  } catch (const std::bad_alloc&) {
    return error(st, kDbIo, "DRIVER OUT OF MEMORY");
  }
}

// --- Statements -----------------------------------------------------------

struct Stmt {
  sqlite3_stmt* s = nullptr;
  // Keeps the first failure. After one, the bind calls do nothing and step returns it, so a chain
  // of binds needs a single check, made on the result of step.
  int rc = SQLITE_OK;
  // When the prepare fails SQLite leaves s null, which sqlite3_finalize in the destructor accepts.
  Stmt(sqlite3* db, const char* sql) { rc = sqlite3_prepare_v2(db, sql, -1, &s, nullptr); }
  ~Stmt() { sqlite3_finalize(s); }
  Stmt& blob(int i, const std::string& v) {
    if (rc == SQLITE_OK) rc = sqlite3_bind_blob(s, i, v.data(), int(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& blob(int i, const uint8_t* p, size_t n) {
    // SQLite binds NULL when the pointer is null, so a value of no bytes is given a pointer that
    // is not null and binds as a blob of length 0.
    if (rc == SQLITE_OK) rc = sqlite3_bind_blob(s, i, n ? p : reinterpret_cast<const uint8_t*>(""), int(n), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& text(int i, const std::string& v) {
    if (rc == SQLITE_OK) rc = sqlite3_bind_text(s, i, v.data(), int(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& integer(int i, int64_t v) {
    if (rc == SQLITE_OK) rc = sqlite3_bind_int64(s, i, v);
    return *this;
  }
  // One step: SQLITE_ROW, SQLITE_DONE or the failure.
  int step() {
    // A row leaves the way open for the next step. After SQLITE_DONE the statement is not run
    // again: a further call just returns SQLITE_DONE, where sqlite3_step would start it over.
    if (rc == SQLITE_OK || rc == SQLITE_ROW) rc = sqlite3_step(s);
    return rc;
  }
};

// A column's bytes where SQLite keeps them, valid until the statement
// steps again.
std::string_view column_view(sqlite3_stmt* s, int i) {
  // The blob is asked for before its size, the order SQLite advises, because fetching the value
  // may convert it and change its length.
  const void* b = sqlite3_column_blob(s, i);
  const int n = sqlite3_column_bytes(s, i);
  return b != nullptr && n > 0 ? std::string_view(static_cast<const char*>(b), size_t(n)) : std::string_view();
}

// A copy, for values that must outlive the next step of the statement; a NULL column comes back as
// an empty string.
std::string column_blob(sqlite3_stmt* s, int i) {
  const void* p = sqlite3_column_blob(s, i);
  return p ? std::string(static_cast<const char*>(p), size_t(sqlite3_column_bytes(s, i))) : std::string();
}

int exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// --- Transactions -----------------------------------------------------------

void begin_reading(Store& s) {
  // A write transaction already gives its reads one view of the store. If the BEGIN fails, reading
  // stays false and each statement runs in SQLite's automatic transaction.
  if (s.in_transaction || s.reading) return;
  s.reading = exec(s.db, "BEGIN") == SQLITE_OK;
}

void end_reading(Store& s) {
  if (!s.reading) return;
  exec(s.db, "COMMIT");
  s.reading = false;
}

int32_t commit(uint8_t* st, Store& s) {
  // The shared read transaction ends even when nothing was written, so end of use also lets go of
  // the snapshot and its lock.
  end_reading(s);
  if (!s.in_transaction) return kDone;
  int rc = exec(s.db, "COMMIT");
  // On a failure in_transaction stays true: a later commit can try again, and close_file can still
  // roll the writes back.
  if (rc != SQLITE_OK) return sql_error(st, s, rc);
  s.in_transaction = false;
  s.writes = 0;
  ++s.generation;
  return kDone;
}

int32_t begin(uint8_t* st, Store& s) {
  if (s.in_transaction) return kDone;
  // SQLite does not nest BEGIN, so the read transaction has to end before the write transaction
  // starts.
  end_reading(s);
  // IMMEDIATE takes the write lock at once. Another process that is writing then shows here as
  // SQLITE_BUSY, before a row has been changed, and not halfway through a later write.
  int rc = exec(s.db, "BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) {
    if ((rc & 0xFF) == SQLITE_BUSY) return error(st, kDbIo, s.dos + ": FILE IN USE BY ANOTHER PROCESS");
    return sql_error(st, s, rc);
  }
  s.in_transaction = true;
  s.writes = 0;
  return kDone;
}

// --- Names ----------------------------------------------------------------

bool name_char(char c) {
  // A dot, a colon and a backslash do not pass, so the 8-character name cannot carry a directory,
  // a drive or an extension. A full path has to come from a FILEDEF.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c == '#' || c == '@' || c == '-';
}

// The file's native and DOS names: a FILEDEF of the 8-character name, else
// NAME.ext in the current directory.  0, a database code, or kNoPath when
// the file's directory does not exist (*dos is then the name).  *asked is
// the name as the user gave it (the FILEDEF's, else NAME.ext), which a
// missing file is said by.
inline constexpr int32_t kNoPath = -1;
int32_t find_name(const uint8_t* name8, const char* ext, std::string* native, std::string* dos, std::string* asked,
                  std::string* why) {
  // The name is a fixed field without a closing zero; the blanks or zeros that fill it up are
  // taken off here, and a field of nothing else is refused below.
  std::string name(reinterpret_cast<const char*>(name8), kNameBytes);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
  bool ok = !name.empty();
  for (char c : name) ok = ok && name_char(c);
  if (!ok) {
    *why = "FILE NAME '" + name + "' IS NOT A FILE NAME";
    return kDbNoFile;
  }
  // The lookup gets the name padded with blanks to its full width, so CAR goes as CAR and five
  // blanks. The copy fits, since name came from a field of the same kNameBytes.
  uint8_t ddname[kNameBytes];
  std::memset(ddname, ' ', sizeof ddname);
  std::memcpy(ddname, name.data(), name.size());
  int16_t defined = 0;
  std::string dos_path;
  // If there is no FILEDEF, or its path does not resolve or is empty, dos_path stays empty and the
  // default name is used.
  farptr fp = _RFDEF(ddname, &defined);
  if (defined != 0 && fp != 0) {
    if (const uint8_t* p = mem::ptr(fp, df::DOS_PATH_BYTES))
      dos_path.assign(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), df::DOS_PATH_BYTES));
  }
  if (dos_path.empty()) dos_path = upper(name) + ext;
  *asked = upper(dos_path);
  // Resolved as for creating, so that a file that is not there yet still gets its native name;
  // slot_open_file asks separately whether it exists.
  dos::Resolved r = dos::resolve(dos_path, dos::Want::Create);
  if (r.error != 0) {
    // No such directory: the file is missing, as a missing file is.
    *dos = upper(dos::absolute(dos_path));
    *why = *dos + ": PATH NOT FOUND";
    return kNoPath;
  }
  if (r.device != dos::Device::None || r.is_dir) {
    *why = upper(dos_path) + ": NOT A FILE";
    return kDbNoFile;
  }
  *native = r.native;
  *dos = r.dos.empty() ? upper(dos_path) : r.dos;
  return 0;
}

// The key layout of a path from its chain of key segments.
bool read_layout(farptr first, Layout* out) {
  // An empty chain gives an empty layout and counts as success; slot_open_file takes that as a
  // file opened without keys. After a false return the layout may hold the segments read so far
  // and must not be used.
  out->segs.clear();
  int32_t total = 0;
  for (farptr k = first; k != 0;) {
    if (out->segs.size() >= size_t(kMaxKeySegments)) return false;
    const uint8_t* e = mem::ptr(k, kKeySegmentBytes);
    if (e == nullptr) return false;
    KeySeg s{KS_RECORD_OFFSET.get(e), KS_LENGTH.get(e), KS_KEY_OFFSET.get(e), KS_CLASS.get(e)};
    if (s.length <= 0 || s.length > kMaxKey || s.record_offset < 0 || s.record_offset > int32_t(kMaxBuffer) ||
        s.key_offset < 0 || s.key_offset + s.length > kMaxKey)
      return false;
    // Each segment may be short enough by itself while the key as a whole is too long, so the
    // running sum is held to kMaxKey as well.
    total += s.length;
    if (total > kMaxKey) return false;
    out->segs.push_back(s);
    k = KS_NEXT.get(e);
  }
  return true;
}

// --- Stores -----------------------------------------------------------------

// Adds an alternate path to a store, its index built from every record:
// all of it or, on a failure, none of it.
int32_t build_alternate(uint8_t* st, Store& s, const std::string& name, const Layout& l) {
  {
    // The layout is kept as text under the path's name: a path CITY of 15 bytes at offset 20,
    // class 0, is stored as alt:CITY with the value 20:15:0. The braces finalize this statement
    // before the scan begins.
    Stmt m(s.db, "INSERT INTO qvx_meta(k, v) VALUES (?1, ?2)");
    m.text(1, "alt:" + name).text(2, l.text());
    if (m.step() != SQLITE_DONE) return sql_error(st, s, m.rc);
  }
  const bool keyed = s.kind == Kind::keyed;
  // The scan reads the record table while its loop inserts into qvx_alt, a different table, so the
  // inserts do not disturb the rows still to come.
  Stmt all(s.db, keyed ? "SELECT k, r FROM qvx_rec" : "SELECT n, r FROM qvx_seq");
  int rc;
  while ((rc = all.step()) == SQLITE_ROW) {
    std::string r = column_blob(all.s, 1), k;
    // One record that is too short refuses the whole path; add_alternate then undoes the meta row
    // and the index rows put in so far.
    if (!record_key(l, reinterpret_cast<const uint8_t*>(r.data()), r.size(), &k))
      return error(st, kDbLayoutDiffers, s.dos + ": A RECORD IS TOO SHORT FOR ALTERNATE PATH " + name);
    Stmt a(s.db, "INSERT INTO qvx_alt(p, k, pk) VALUES (?1, ?2, ?3)");
    a.text(1, name).blob(2, k);
    // The index row points back to its record by primary key, or by entry number in an
    // entry-sequenced store. read_alternate and drop_alternates rely on the same choice of type.
    if (keyed) a.blob(3, column_blob(all.s, 0));
    else a.integer(3, sqlite3_column_int64(all.s, 0));
    if (a.step() != SQLITE_DONE) return sql_error(st, s, a.rc);
    all.rc = SQLITE_OK;
  }
  if (rc != SQLITE_DONE) return sql_error(st, s, rc);
  return kDone;
}

// Begins the store's write transaction if none is open and leaves it open, so the new path becomes
// lasting with the next commit. The added rows are not counted in writes.
int32_t add_alternate(uint8_t* st, Store& s, const std::string& name, const Layout& l) {
  if (int32_t c = begin(st, s)) return c;
  int rc = exec(s.db, "SAVEPOINT qvx_alternate");
  if (rc != SQLITE_OK) return sql_error(st, s, rc);
  int32_t c = build_alternate(st, s, name, l);
  if (c != kDone) {
    // ROLLBACK TO undoes the work but leaves the savepoint in place, so it must also be released.
    // Writes made earlier in the same transaction are kept.
    exec(s.db, "ROLLBACK TO qvx_alternate");
    exec(s.db, "RELEASE qvx_alternate");
    return c;
  }
  if ((rc = exec(s.db, "RELEASE qvx_alternate")) != SQLITE_OK) return sql_error(st, s, rc);
  // The list in memory changes only after the store itself has taken the path, so that
  // put_alternates does not keep up a path the store does not know.
  s.alternates.emplace_back(name, l);
  ++s.generation;
  return kDone;
}

// What a store file is: where it lies, its size, the times of its last
// change (the change time no program can set back) and SQLite's change
// counter.  A store whose every page was found sound keeps its identity
// here, for the run; opened again with the same identity (nothing written
// to it since, by any process), its pages are not read through once more.
struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  int64_t mtime = 0, ctime = 0;
  uint32_t counter = 0;
  bool operator==(const Identity& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime == o.mtime && ctime == o.ctime &&
           counter == o.counter;
  }
};

// False when it cannot be had, or a journal waits to be rolled back.
bool identity_of(const std::string& native, Identity* id) {
  if (::access((native + "-journal").c_str(), F_OK) == 0) return false;
  const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat sb {};
  uint8_t counter[4] = {};
  constexpr off_t kChangeCounter = 24;
  // SQLite keeps the counter in the file header. A file too short to hold it gives fewer than 4
  // bytes and therefore no identity.
  const bool ok = ::fstat(fd, &sb) == 0 && ::pread(fd, counter, sizeof counter, kChangeCounter) == 4;
  ::close(fd);
  if (!ok) return false;
  id->dev = sb.st_dev;
  id->ino = sb.st_ino;
  id->size = sb.st_size;
  // Seconds and nanoseconds become one number, so that changes within the same second differ too,
  // as far as the file system records them.
  id->mtime = int64_t(sb.st_mtim.tv_sec) * 1000000000 + sb.st_mtim.tv_nsec;
  id->ctime = int64_t(sb.st_ctim.tv_sec) * 1000000000 + sb.st_ctim.tv_nsec;
  // The counter is stored big-endian: the bytes 00 00 01 02 give 1 * 256 + 2 = 258.
  id->counter = uint32_t(counter[0]) << 24 | uint32_t(counter[1]) << 16 | uint32_t(counter[2]) << 8 | counter[3];
  return true;
}

std::map<std::string, Identity>& found_sound() {
  static std::map<std::string, Identity> m;
  return m;
}

// check_store, every page read unless the file is as it was when they
// were last found sound; a store found sound is remembered.
int32_t checked(sqlite3* db, const std::string& native, Kind* kind, Layout* primary,
                std::vector<std::pair<std::string, Layout>>* alternates, std::string* why) {
  // Taken before the pages are read. If the file changes during the check, the identity remembered
  // is the older one, it will not match at the next open, and the pages are read again.
  Identity now;
  const bool known = identity_of(native, &now);
  auto it = found_sound().find(native);
  const bool same = known && it != found_sound().end() && it->second == now;
  const int32_t code = check_store(db, kind, primary, alternates, why, !same);
  // A store found damaged, or one whose identity cannot be had, is forgotten, so the next open
  // reads all its pages.
  if (code == 0 && known) found_sound()[native] = now;
  else found_sound().erase(native);
  return code;
}

// Opens (or reopens for writing) the store of a file.
int32_t open_store(uint8_t* st, Conn& c, const std::string& native, const std::string& dos, bool update,
                   bool exists, Kind new_kind, const Layout& new_primary, std::shared_ptr<Store>* out) {
  // A store already in the connection's map is shared, and exists, new_kind and new_primary are
  // then not looked at; they matter for the first file on it.
  auto it = c.stores.find(native);
  std::shared_ptr<Store> s;
  if (it != c.stores.end()) {
    s = it->second;
    if (!update || s->writable) {
      *out = s;
      return kDone;
    }
    // Read so far, now to be written: the connection is opened again,
    // read-write; cursors seek again on the new one.
    sqlite3* db = nullptr;
    std::string why;
    // The new connection is opened and checked before the old one is given up. On a failure the
    // Store is left unchanged, and files already reading through it can go on.
    int32_t code = open_db(native, true, &db, &why);
    Kind k;
    Layout p;
    std::vector<std::pair<std::string, Layout>> alts;
    if (code == 0) code = checked(db, native, &k, &p, &alts, &why);
    if (code != 0) {
      sqlite3_close_v2(db);
      return error(st, code, dos + ": " + upper(why));
    }
    // Paths may still hold statements on the old connection. sqlite3_close_v2 keeps it alive until
    // those are finalized, which happens when each path next reads or is released.
    sqlite3_close_v2(s->db);
    s->db = db;
    // The read transaction belonged to the connection just closed; were the flag left set,
    // end_reading would send a COMMIT to the new one, which has none open.
    s->reading = false;
    s->writable = true;
    s->kind = k;
    s->primary = p;
    s->alternates = alts;
    ++s->generation;
    *out = s;
    return kDone;
  }
  s = std::make_shared<Store>();
  s->native = native;
  s->dos = dos;
  std::string why;
  int32_t code;
  if (exists) {
    // A journal left by a writer that died must be rolled back before the
    // store can be read, which takes a connection that may write.
    const bool hot = ::access((native + "-journal").c_str(), F_OK) == 0;
    s->writable = update || hot;
    code = open_db(native, s->writable, &s->db, &why);
    if (code == 0) code = checked(s->db, native, &s->kind, &s->primary, &s->alternates, &why);
  } else {
    s->writable = true;
    s->kind = new_kind;
    s->primary = new_primary;
    code = create_store(native, new_kind, new_primary, &s->db, &why);
  }
  // On a failure s has not been put in the map, so leaving here destroys it and ~Store closes
  // whatever was opened.
  if (code != 0) return error(st, code, dos + ": " + upper(why));
  c.stores[native] = s;
  *out = s;
  return kDone;
}

void release(Path& p) {
  // The running statement may be one of the two kept ones, which the loop below finalizes;
  // finalizing it here as well would do it twice.
  if (p.stmt && p.stmt != p.from_start && p.stmt != p.after_last) sqlite3_finalize(p.stmt);
  p.stmt = nullptr;
  for (sqlite3_stmt** q : {&p.from_start, &p.after_last}) {
    if (*q) sqlite3_finalize(*q);
    *q = nullptr;
  }
  // The LineReader holds this same FILE, so both go together and no read may follow.
  if (p.fix) std::fclose(p.fix);
  p.fix = nullptr;
  p.lines.reset();
  if (p.buffer) mem::free(p.buffer);
  p.buffer = 0;
}

// Paths go first, so that their statements are finalized before the store is committed and closed.
// Erasing the File at the end drops its share of the store, and when it was the last user, ~Store
// closes the connection there.
int32_t close_file(uint8_t* st, uint32_t handle) {
  auto it = files().find(handle);
  if (it == files().end()) return error(st, kDbIo, "FILE HANDLE " + std::to_string(handle) + " IS NOT OPEN");
  File& f = it->second;
  for (uint32_t ph : f.paths) {
    auto p = paths().find(ph);
    if (p == paths().end()) continue;
    release(p->second);
    paths().erase(p);
  }
  int32_t rc = kDone;
  if (f.store && --f.store->users == 0) {
    rc = commit(st, *f.store);
    // The writes since the last commit are given up. The text of the failure is already in the
    // driver's text area, so this call may replace SQLite's own message.
    if (rc != kDone) exec(f.store->db, "ROLLBACK");
    auto c = conns().find(f.conn);
    // The key passed to erase lives inside the Store itself; f.store still holds a share, so the
    // string stays valid while the map lets go of its own.
    if (c != conns().end()) c->second.stores.erase(f.store->native);
  }
  files().erase(it);
  return rc == kDone ? done(st) : rc;
}

// --- Reading ----------------------------------------------------------------

// Whether a key lies past the path's high key.
bool past_high(const Path& p, std::string_view k) {
  if (!p.bounded) return false;
  // Only the shorter of the two lengths is compared, so a partial high key takes in whatever
  // begins with it: with high AB, the key ABZ compares equal and is delivered, while AC lies past
  // it.
  size_t n = std::min(k.size(), p.high.size());
  return std::memcmp(k.data(), p.high.data(), n) > 0;
}

void drop_stmt(Path& p) {
  // A kept statement is reset for use again, while an alternate path's statement is finalized. The
  // reset also ends the read SQLite held open for it, and clearing the bindings frees the copied
  // key.
  if (p.stmt && (p.stmt == p.from_start || p.stmt == p.after_last)) {
    sqlite3_reset(p.stmt);
    sqlite3_clear_bindings(p.stmt);
  } else if (p.stmt) {
    sqlite3_finalize(p.stmt);
  }
  p.stmt = nullptr;
}

// The end of the records is a success with length 0, not an error. The current record is
// forgotten, so an entry-sequenced file refuses a rewrite or delete after the end.
int32_t no_more(uint8_t* st, Path& p, uint8_t* pair) {
  p.ended = true;
  p.have_current = false;
  drop_stmt(p);
  PAIR_LENGTH.set(pair, 0);
  PAIR_RECORD.set(pair, mkfp(p.buffer, 0));
  return done(st);
}

int32_t deliver(uint8_t* st, Path& p, const File& f, std::string_view r, uint8_t* pair) {
  // The store readers have moved the path's position on before they call this, so after an error
  // the next read goes on behind this record and does not meet it again. An empty record counts as
  // damage, because write() takes no length below 1.
  if (r.size() > p.cap || r.empty())
    return error(st, r.empty() ? kDbDamaged : kDbTooLong,
                 f.dos + ": A RECORD OF " + std::to_string(r.size()) + " BYTES DOES NOT FIT THE BUFFER OF " +
                     std::to_string(p.cap));
  std::memcpy(mem::at(mkfp(p.buffer, 0), p.cap), r.data(), r.size());
  PAIR_LENGTH.set(pair, int32_t(r.size()));
  PAIR_RECORD.set(pair, mkfp(p.buffer, 0));
  return done(st);
}

int32_t read_fix(uint8_t* st, Path& p, const File& f, uint8_t* pair) {
  uint8_t* buf = mem::at(mkfp(p.buffer, 0), p.cap);
  size_t n = 0;
  // The line is read straight into the path's buffer, so what the previous read delivered there is
  // overwritten.
  switch (p.lines->next(buf, p.cap, &n)) {
    case LineReader::Got::end:
      return no_more(st, p, pair);
    case LineReader::Got::too_long:
      return error(st, kDbTooLong,
                   f.dos + ": LINE " + std::to_string(p.lines->line()) + " IS LONGER THAN " + std::to_string(p.cap) +
                       " BYTES");
    case LineReader::Got::io:
      return error(st, kDbIo, f.dos + ": READ ERROR AFTER LINE " + std::to_string(p.lines->line()));
    case LineReader::Got::record:
      break;
  }
  // Fixed columns: a line cut short by an editor's trailing blanks reads
  // as the blanks it lost.
  std::memset(buf + n, ' ', p.cap - n);
  // The length given is the buffer's and not the line's: with a buffer of 80, a line of 12 bytes
  // is followed by 68 blanks and delivered as 80.
  PAIR_LENGTH.set(pair, int32_t(p.cap));
  PAIR_RECORD.set(pair, mkfp(p.buffer, 0));
  return done(st);
}

// A path reading the store in order keeps one statement stepping from
// call to call while nothing is written (and the store stays the one it
// was prepared on); after a write it seeks again just after the last key
// or entry it delivered.  True with p.stmt ready to step.
bool stepping(uint8_t* st, Path& p, Store& s, const char* from_start, const char* after_last, int32_t* rc_out) {
  if (p.stmt && (p.stmt_generation != s.generation || p.stmt_db != s.db)) drop_stmt(p);
  if (p.stmt != nullptr) return true;
  if (p.prepared_db != s.db) {
    // The store was opened again: what was prepared on the old
    // connection goes with it.
    for (sqlite3_stmt** q : {&p.from_start, &p.after_last}) {
      if (*q) sqlite3_finalize(*q);
      *q = nullptr;
    }
    p.prepared_db = s.db;
  }
  // Before the first delivery the path seeks from its range's start, later from behind its last
  // record. Each statement is prepared when first needed and then kept.
  sqlite3_stmt** kept = p.have_last ? &p.after_last : &p.from_start;
  int rc = *kept ? SQLITE_OK : sqlite3_prepare_v2(s.db, p.have_last ? after_last : from_start, -1, kept, nullptr);
  p.stmt = *kept;
  if (rc == SQLITE_OK) {
    if (s.kind == Kind::keyed) {
      // The first seek includes the low key, later ones exclude the last key. With B delivered and
      // BB inserted since, the next read gives BB; the seek needs no record B, so it also works
      // when B has been deleted.
      const std::string& k = p.have_last ? p.last_key : p.low;
      rc = sqlite3_bind_blob(p.stmt, 1, k.data(), int(k.size()), SQLITE_TRANSIENT);
    } else {
      rc = sqlite3_bind_int64(p.stmt, 1, p.have_last ? p.last_n : 0);
    }
  }
  if (rc != SQLITE_OK) {
    drop_stmt(p);
    *rc_out = sql_error(st, s, rc);
    return false;
  }
  p.stmt_generation = s.generation;
  p.stmt_db = s.db;
  return true;
}

int32_t read_keyed(uint8_t* st, Path& p, const File& f, uint8_t* pair) {
  Store& s = *f.store;
  int32_t failed = 0;
  if (!stepping(st, p, s, "SELECT k, r FROM qvx_rec WHERE k >= ?1 ORDER BY k",
                "SELECT k, r FROM qvx_rec WHERE k > ?1 ORDER BY k", &failed))
    return failed;
  int rc = sqlite3_step(p.stmt);
  if (rc == SQLITE_DONE) return no_more(st, p, pair);
  if (rc != SQLITE_ROW) {
    drop_stmt(p);
    return sql_error(st, s, rc);
  }
  // The row's columns as SQLite holds them, copied once, into the path's
  // buffer.
  const std::string_view k = column_view(p.stmt, 0);
  // Keys arrive in order, so the first one past the high key ends the path, and last_key stays on
  // the last record delivered.
  if (past_high(p, k)) return no_more(st, p, pair);
  p.have_last = true;
  p.last_key.assign(k);
  return deliver(st, p, f, column_view(p.stmt, 1), pair);
}

int32_t read_sequential(uint8_t* st, Path& p, const File& f, uint8_t* pair) {
  Store& s = *f.store;
  int32_t failed = 0;
  // The two texts are the same because stepping binds either 0 or the last entry number, and both
  // mean the entries after it.
  if (!stepping(st, p, s, "SELECT n, r FROM qvx_seq WHERE n > ?1 ORDER BY n",
                "SELECT n, r FROM qvx_seq WHERE n > ?1 ORDER BY n", &failed))
    return failed;
  int rc = sqlite3_step(p.stmt);
  if (rc == SQLITE_DONE) return no_more(st, p, pair);
  if (rc != SQLITE_ROW) {
    drop_stmt(p);
    return sql_error(st, s, rc);
  }
  p.have_last = true;
  p.last_n = sqlite3_column_int64(p.stmt, 0);
  // Entry-sequenced records have no key to be found by, so the entry just read is noted for a
  // rewrite or delete that may follow.
  p.have_current = true;
  p.current_n = p.last_n;
  return deliver(st, p, f, column_view(p.stmt, 1), pair);
}

int32_t read_alternate(uint8_t* st, Path& p, const File& f, uint8_t* pair) {
  Store& s = *f.store;
  const bool keyed = s.kind == Kind::keyed;
  if (p.stmt && (p.stmt_generation != s.generation || p.stmt_db != s.db)) drop_stmt(p);
  if (p.stmt == nullptr) {
    // Several records may share an alternate key, so pk settles their order. After SMITH with
    // entry 2 comes SMITH with entry 3, if there is one, and then a higher key; seeking by the key
    // alone would pass over the remaining SMITH rows.
    const char* sql = !p.have_last ? "SELECT k, pk FROM qvx_alt WHERE p = ?1 AND k >= ?2 ORDER BY k, pk"
                                   : "SELECT k, pk FROM qvx_alt WHERE p = ?1 AND (k > ?2 OR (k = ?2 AND pk > ?3)) "
                                     "ORDER BY k, pk";
    int rc = sqlite3_prepare_v2(s.db, sql, -1, &p.stmt, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_bind_text(p.stmt, 1, f.path_name.data(), int(f.path_name.size()), SQLITE_TRANSIENT);
    const std::string& k = p.have_last ? p.last_key : p.low;
    if (rc == SQLITE_OK) rc = sqlite3_bind_blob(p.stmt, 2, k.data(), int(k.size()), SQLITE_TRANSIENT);
    // The type bound must be the one stored. SQLite sorts integers before blobs, so a value of the
    // other type would be compared by its type and not by its value.
    if (rc == SQLITE_OK && p.have_last)
      rc = keyed ? sqlite3_bind_blob(p.stmt, 3, p.last_pk.data(), int(p.last_pk.size()), SQLITE_TRANSIENT)
                 : sqlite3_bind_int64(p.stmt, 3, p.last_n);
    if (rc != SQLITE_OK) {
      drop_stmt(p);
      return sql_error(st, s, rc);
    }
    p.stmt_generation = s.generation;
    p.stmt_db = s.db;
  }
  int rc = sqlite3_step(p.stmt);
  if (rc == SQLITE_DONE) return no_more(st, p, pair);
  if (rc != SQLITE_ROW) {
    drop_stmt(p);
    return sql_error(st, s, rc);
  }
  std::string k = column_blob(p.stmt, 0);
  if (past_high(p, k)) return no_more(st, p, pair);
  p.have_last = true;
  p.last_key = k;
  // The index holds no record bytes, so a second statement fetches them while p.stmt stays on its
  // row for the next call.
  Stmt r(s.db, keyed ? "SELECT r FROM qvx_rec WHERE k = ?1" : "SELECT r FROM qvx_seq WHERE n = ?1");
  if (keyed) {
    p.last_pk = column_blob(p.stmt, 1);
    r.blob(1, p.last_pk);
  } else {
    p.last_n = sqlite3_column_int64(p.stmt, 1);
    // Noted for entry-sequenced stores alone; in a keyed store apply() finds the record by the
    // primary key within the record it is given.
    p.have_current = true;
    p.current_n = p.last_n;
    r.integer(1, p.last_n);
  }
  rc = r.step();
  if (rc == SQLITE_DONE) return error(st, kDbDamaged, s.dos + ": ALTERNATE PATH " + f.path_name + " NAMES A MISSING RECORD");
  if (rc != SQLITE_ROW) return sql_error(st, s, rc);
  return deliver(st, p, f, column_blob(r.s, 0), pair);
}

int32_t read_next(uint8_t* st, uint32_t handle, uint8_t* pair) {
  auto it = paths().find(handle);
  if (it == paths().end()) return error(st, kDbIo, "PATH HANDLE " + std::to_string(handle) + " IS NOT OPEN");
  Path& p = it->second;
  // close_file erases a file's paths before the file, so the file of a path still in the table is
  // found here.
  const File& f = files().at(p.file);
  if (p.ended || f.access == Access::empty) return no_more(st, p, pair);
  switch (f.access) {
    case Access::fix:
      return read_fix(st, p, f, pair);
    case Access::keyed:
      return read_keyed(st, p, f, pair);
    case Access::alternate:
      return read_alternate(st, p, f, pair);
    case Access::sequential:
      // A keyed store opened without key segments has this access too and is read in primary-key
      // order.
      return f.store->kind == Kind::keyed ? read_keyed(st, p, f, pair) : read_sequential(st, p, f, pair);
    case Access::empty:
      break;
  }
  return no_more(st, p, pair);
}

// --- Writing ----------------------------------------------------------------

enum class Write { insert, rewrite, remove };

// The alternate rows of one record, put in for every alternate path.
int32_t put_alternates(uint8_t* st, Store& s, const uint8_t* rec, size_t n, const std::string& pk, int64_t pn) {
  // The first failure returns at once. The index rows already put in for other paths are undone,
  // together with the record, by the savepoint in write().
  for (const auto& [name, l] : s.alternates) {
    std::string k;
    if (!record_key(l, rec, n, &k))
      return error(st, kDbLayoutDiffers, s.dos + ": THE RECORD IS TOO SHORT FOR ALTERNATE PATH " + name);
    Stmt a(s.db, "INSERT INTO qvx_alt(p, k, pk) VALUES (?1, ?2, ?3)");
    a.text(1, name).blob(2, k);
    if (s.kind == Kind::keyed) a.blob(3, pk);
    else a.integer(3, pn);
    if (a.step() != SQLITE_DONE) return sql_error(st, s, a.rc);
  }
  return kDone;
}

int32_t drop_alternates(uint8_t* st, Store& s, const std::string& pk, int64_t pn) {
  if (s.alternates.empty()) return kDone;
  // The condition names no path, so the record's rows on all alternate paths go together.
  Stmt d(s.db, "DELETE FROM qvx_alt WHERE pk = ?1");
  if (s.kind == Kind::keyed) d.blob(1, pk);
  else d.integer(1, pn);
  if (d.step() != SQLITE_DONE) return sql_error(st, s, d.rc);
  return kDone;
}

int32_t apply(uint8_t* st, Store& s, Path& p, Write w, const uint8_t* rec, size_t n) {
  std::string pk;
  int64_t pn = 0;
  // The key is taken from the record passed in, so the cursor's place does not matter. A rewrite
  // therefore cannot change a primary key: a record with another key means another record, or
  // none.
  if (s.kind == Kind::keyed) {
    if (!record_key(s.primary, rec, n, &pk))
      return error(st, kDbLayoutDiffers, s.dos + ": A RECORD OF " + std::to_string(n) + " BYTES IS TOO SHORT FOR ITS KEY");
  } else if (w != Write::insert) {
    if (!p.have_current) return error(st, kDbNoFile, s.dos + ": NO CURRENT RECORD TO CHANGE");
    pn = p.current_n;
  }
  int rc;
  switch (w) {
    case Write::insert: {
      // The record is parameter 2 in both texts, so one bind serves both. For an entry-sequenced
      // store SQLite assigns the entry number, which is read back below for the index rows.
      Stmt i(s.db, s.kind == Kind::keyed ? "INSERT INTO qvx_rec(k, r) VALUES (?1, ?2)" : "INSERT INTO qvx_seq(r) VALUES (?2)");
      if (s.kind == Kind::keyed) i.blob(1, pk);
      i.blob(2, rec, n);
      rc = i.step();
      if ((rc & 0xFF) == SQLITE_CONSTRAINT) return error(st, kDbDuplicate, s.dos + ": A RECORD WITH THAT KEY EXISTS");
      if (rc != SQLITE_DONE) return sql_error(st, s, rc);
      if (s.kind != Kind::keyed) pn = sqlite3_last_insert_rowid(s.db);
      return put_alternates(st, s, rec, n, pk, pn);
    }
    case Write::rewrite: {
      Stmt u(s.db, s.kind == Kind::keyed ? "UPDATE qvx_rec SET r = ?2 WHERE k = ?1" : "UPDATE qvx_seq SET r = ?2 WHERE n = ?1");
      if (s.kind == Kind::keyed) u.blob(1, pk);
      else u.integer(1, pn);
      u.blob(2, rec, n);
      if ((rc = u.step()) != SQLITE_DONE) return sql_error(st, s, rc);
      // For SQLite an UPDATE that matches no row is a success, so the count of changed rows is
      // what shows that the record is not there.
      if (sqlite3_changes(s.db) == 0) return error(st, kDbNoFile, s.dos + ": NO RECORD WITH THAT KEY");
      // The new bytes may hold other alternate keys, so the old index rows are removed before the
      // new ones go in; otherwise the path would still find the record under its former key.
      if (int32_t c = drop_alternates(st, s, pk, pn)) return c;
      return put_alternates(st, s, rec, n, pk, pn);
    }
    case Write::remove: {
      Stmt d(s.db, s.kind == Kind::keyed ? "DELETE FROM qvx_rec WHERE k = ?1" : "DELETE FROM qvx_seq WHERE n = ?1");
      if (s.kind == Kind::keyed) d.blob(1, pk);
      else d.integer(1, pn);
      if ((rc = d.step()) != SQLITE_DONE) return sql_error(st, s, rc);
      if (sqlite3_changes(s.db) == 0) return error(st, kDbNoFile, s.dos + ": NO RECORD WITH THAT KEY");
      // A second delete without a read between is then refused. last_n is kept, so reading goes on
      // behind the deleted entry.
      if (s.kind != Kind::keyed) p.have_current = false;
      return drop_alternates(st, s, pk, pn);
    }
  }
  return kDone;
}

int32_t write(uint8_t* st, uint32_t handle, farptr pair_fp, Write w) {
  auto it = paths().find(handle);
  if (it == paths().end()) return error(st, kDbIo, "PATH HANDLE " + std::to_string(handle) + " IS NOT OPEN");
  Path& p = it->second;
  const File& f = files().at(p.file);
  if (f.access == Access::fix) return error(st, kDbNotPresent, f.dos + ": A FIXED-COLUMN FILE IS NOT WRITTEN");
  if (!f.update || !f.store) return error(st, kDbNotPresent, f.dos + ": FILE NOT OPEN FOR UPDATE");
  const uint8_t* pair = mem::at(pair_fp, kPairBytes);
  const int32_t n = PAIR_LENGTH.get(pair);
  // Lengths from 1 to 65535 pass. A delete is held to this as well, since a keyed store takes the
  // key to delete from the record bytes.
  if (n <= 0 || uint32_t(n) > kMaxBuffer)
    return error(st, kDbTooLong, f.dos + ": A RECORD OF " + std::to_string(n) + " BYTES CANNOT BE WRITTEN");
  const uint8_t* rec = mem::at(PAIR_RECORD.get(pair), uint32_t(n));
  Store& s = *f.store;
  if (int32_t c = begin(st, s)) return c;
  // The record and its index rows stand or fall together, while the earlier writes of the open
  // transaction survive a failure of this one.
  int rc = exec(s.db, "SAVEPOINT qvx_write");
  if (rc != SQLITE_OK) return sql_error(st, s, rc);
  int32_t c = apply(st, s, p, w, rec, size_t(n));
  if (c != kDone) {
    exec(s.db, "ROLLBACK TO qvx_write");
    exec(s.db, "RELEASE qvx_write");
    return c;
  }
  if ((rc = exec(s.db, "RELEASE qvx_write")) != SQLITE_OK) return sql_error(st, s, rc);
  // Makes the paths on this store, the writing one included, seek again at their next read.
  ++s.generation;
  // The 1000th write since the transaction began commits it, and commit() sets the count back to
  // 0. The next write opens a new transaction.
  if (++s.writes >= kCommitEvery) {
    if (int32_t cc = commit(st, s)) return cc;
  }
  return done(st);
}

Path* path_of(uint8_t* st, uint32_t handle, int32_t* rc) {
  auto it = paths().find(handle);
  if (it == paths().end()) {
    *rc = error(st, kDbIo, "PATH HANDLE " + std::to_string(handle) + " IS NOT OPEN");
    return nullptr;
  }
  // The pointer stays good until this path is erased, since a std::map does not move its elements
  // when others come or go.
  return &it->second;
}

int32_t commit_connection(uint8_t* st, uint32_t conn) {
  auto c = conns().find(conn);
  // A connection that is not known has nothing to commit and counts as success.
  if (c == conns().end()) return done(st);
  for (auto& [native, s] : c->second.stores)
    if (int32_t rc = commit(st, *s)) return rc;
  return done(st);
}

}  // namespace

// --- The slots ----------------------------------------------------------------

int32_t slot_open_file(farptr identifier, farptr user, farptr file_record, farptr path_entry, farptr options,
                       farptr first_key_segment, int32_t path_update, int32_t primary_update, int32_t open_mode,
                       int32_t cursors, farptr file_handle_out, farptr status) {
  return guarded(status, [&](uint8_t* st) -> int32_t {
    ST_RETURN.set(st, 0);
    // The connection handle comes in through the status block, where slot_connect put it.
    auto c = conns().find(ST_CONNECTION.get(st));
    if (c == conns().end()) return error(st, kDbIo, "THE DRIVER IS NOT CONNECTED");
    uint8_t* handle_out = mem::at(file_handle_out, 4);
    const uint8_t* fr = mem::at(file_record, kNameBytes);
    const uint8_t* pe = mem::at(path_entry, kPathEntryBytes);
    if (open_mode == kModePrivate) {
      log::writef("QNVVSET: private access module %.8s: facility not present", mem::ptr(options, kNameBytes)
                  ? reinterpret_cast<const char*>(mem::ptr(options, kNameBytes)) : "");
      return error(st, kDbNotPresent, "PRIVATE ACCESS MODULES: FACILITY NOT PRESENT");
    }
    if (open_mode != kModeKeyed && open_mode != kModeSequential && open_mode != kModeFix)
      return error(st, kDbNotPresent, "OPEN MODE " + std::to_string(open_mode) + ": FACILITY NOT PRESENT");
    // Filled in locally and entered in files() by give alone, so a return before that leaves no
    // handle behind.
    File f;
    f.conn = c->first;
    f.update = path_update != 0 || primary_update != 0;
    std::string pname(reinterpret_cast<const char*>(pe + PE_NAME), kNameBytes);
    while (!pname.empty() && (pname.back() == ' ' || pname.back() == '\0')) pname.pop_back();
    f.path_name = upper(pname);
    Layout layout;
    if (open_mode != kModeFix && !read_layout(first_key_segment, &layout))
      return error(st, kDbLayoutDiffers, "THE KEY SEGMENTS OF PATH " + f.path_name + " ARE NOT A KEY LAYOUT");
    std::string why;
    const char* ext = open_mode == kModeFix ? ".DAT" : ".QVX";
    std::string asked;
    const int32_t named = find_name(fr + PF_NAME, ext, &f.native, &f.dos, &asked, &why);
    // A bad name is refused outright. A missing directory is refused only for update; for reading
    // it goes on as a missing file.
    if (named > 0 || (named == kNoPath && f.update)) return error(st, kDbNoFile, why);
    const bool exists = named == 0 && dos::resolve(f.dos, dos::Want::Existing).error == 0;
    // Makes the File reachable: takes a handle, counts the store's user, and hands rc through. f
    // is moved from here, so it must not be used afterwards.
    auto give = [&](int32_t rc) {
      uint32_t h = next_handle();
      if (f.store) ++f.store->users;
      files()[h] = std::move(f);
      qn::st<uint32_t>(handle_out, h);
      return rc;
    };
    if (open_mode == kModeFix || (!exists && !f.update)) {
      if (!exists) {
        // Read on: a missing file is said once, by the name the user
        // gave it, and reads as empty.
        f.access = Access::empty;
        // The call reports an error and yet gives out a handle, so a caller that goes on with it
        // finds a file without records.
        return give(error(st, kDbNoFile, kMsgNoFile, asked));
      }
      // Nothing is opened yet: slot_open_path opens the text file anew for each path, so that each
      // has a position of its own.
      f.access = Access::fix;
      return give(done(st));
    }
    const bool primary = PE_PRIMARY.get(pe) == 1;
    // Keyed mode without key segments is treated like sequential mode, both in reading and in the
    // kind of store it creates.
    const bool keyed = open_mode == kModeKeyed && !layout.empty();
    if (!exists && keyed && !primary)
      return error(st, kDbNoFile, f.dos + ": THE STORE IS MADE BY ITS PRIMARY PATH, NOT BY " + f.path_name);
    std::shared_ptr<Store> s;
    if (int32_t rc = open_store(st, c->second, f.native, f.dos, f.update, exists, keyed ? Kind::keyed : Kind::sequential,
                                layout, &s))
      return rc;
    // A refusal after the store was opened leaves no unused store behind
    // (nor a transaction it began).
    auto refuse = [&](int32_t code, const std::string& text) {
      // Code 0 means that add_alternate has already filled the status block, and its message is to
      // be kept.
      int32_t rc = code == 0 ? kDriverError : error(st, code, text);
      // No users means no other file holds the store, so it can go. Otherwise the store and its
      // open transaction belong to other files as well and are left alone.
      if (s->users == 0) {
        if (s->in_transaction) exec(s->db, "ROLLBACK");
        c->second.stores.erase(s->native);
      }
      return rc;
    };
    f.store = s;
    if (!keyed) {
      f.access = Access::sequential;
      f.layout = s->primary;
    } else if (primary) {
      // Layouts are compared by their text, which holds offset, length and class per segment; a
      // segment's place in the key image is not part of it.
      if (s->kind != Kind::keyed || s->primary.text() != layout.text())
        return refuse(kDbLayoutDiffers,
                      f.dos + ": PRIMARY KEY " + layout.text() + " DIFFERS FROM THE STORE'S " +
                          (s->kind == Kind::keyed ? s->primary.text() : std::string("(ENTRY-SEQUENCED)")));
      f.access = Access::keyed;
      f.layout = layout;
    } else {
      const Layout* have = nullptr;
      for (const auto& [n, l] : s->alternates)
        if (n == f.path_name) have = &l;
      if (have && have->text() != layout.text())
        return refuse(kDbLayoutDiffers, f.dos + ": ALTERNATE PATH " + f.path_name + " " + layout.text() +
                                            " DIFFERS FROM THE STORE'S " + have->text());
      if (!have) {
        // An index can be built only by writing, so a path the store does not have is added for an
        // update open and refused for a read.
        if (!f.update) return refuse(kDbLayoutDiffers, f.dos + ": THE STORE HAS NO ALTERNATE PATH " + f.path_name);
        if (f.path_name.empty()) return refuse(kDbLayoutDiffers, f.dos + ": AN ALTERNATE PATH NEEDS A NAME");
        if (add_alternate(st, *s, f.path_name, layout) != kDone) return refuse(0, "");
      }
      f.access = Access::alternate;
      f.layout = layout;
    }
    return give(done(st));
  });
}

int32_t slot_open_path(uint32_t file, farptr path_handle_out, farptr pair_fp, farptr status) {
  return guarded(status, [&](uint8_t* st) -> int32_t {
    auto it = files().find(file);
    if (it == files().end()) return error(st, kDbIo, "FILE HANDLE " + std::to_string(file) + " IS NOT OPEN");
    File& f = it->second;
    uint8_t* out = mem::at(path_handle_out, 4);
    uint8_t* pair = mem::at(pair_fp, kPairBytes);
    const int32_t want = PAIR_LENGTH.get(pair);
    if (want <= 0) return error(st, kDbTooLong, f.dos + ": NO RECORD BUFFER (" + std::to_string(want) + " BYTES)");
    Path p;
    p.file = file;
    // A request above one segment is cut down, and the pair tells the caller the size it got:
    // 100000 asked for gives 65535.
    p.cap = std::min<uint32_t>(uint32_t(want), kMaxBuffer);
    p.buffer = mem::alloc(p.cap);
    if (p.buffer == 0) return error(st, kDbIo, "DRIVER OUT OF MEMORY");
    if (f.access == Access::fix) {
      p.fix = std::fopen(f.native.c_str(), "rb");
      if (p.fix == nullptr) {
        // The path is not in the table yet, so nothing else would free the buffer.
        mem::free(p.buffer);
        return error(st, kDbIo, f.dos + ": " + upper(std::strerror(errno)));
      }
      p.lines = std::make_unique<LineReader>(p.fix);
    }
    uint32_t h = next_handle();
    const farptr buffer = mkfp(p.buffer, 0);
    paths()[h] = std::move(p);
    f.paths.push_back(h);
    qn::st<uint32_t>(out, h);
    PAIR_LENGTH.set(pair, int32_t(std::min<uint32_t>(uint32_t(want), kMaxBuffer)));
    PAIR_RECORD.set(pair, buffer);
    return done(st);
  });
}

int32_t slot_close_file(uint32_t file, farptr status) {
  return guarded(status, [&](uint8_t* st) { return close_file(st, file); });
}

int32_t slot_keyed_read(uint32_t path, farptr key_block, farptr pair_out, farptr status) {
  return guarded(status, [&](uint8_t* st) -> int32_t {
    int32_t rc = 0;
    Path* p = path_of(st, path, &rc);
    if (p == nullptr) return rc;
    const File& f = files().at(p->file);
    uint8_t* pair = mem::at(pair_out, kPairBytes);
    const uint8_t* kb = mem::at(key_block, kKeyBlockBytes);
    const int32_t low_n = KB_LOW_LENGTH.get(kb), high_n = KB_HIGH_LENGTH.get(kb);
    if (low_n < 0 || low_n > kMaxKey || high_n < 0 || high_n > kMaxKey)
      return error(st, kDbTooLong, f.dos + ": A KEY OF MORE THAN " + std::to_string(kMaxKey) + " BYTES");
    const bool has_keys = !f.layout.empty() && f.access != Access::fix;
    // Without keys there is nothing to seek by: a low key is refused, while a high key is ignored,
    // as bounded stays false below.
    if (!has_keys && low_n != 0)
      return error(st, kDbNotPresent, f.dos + ": A FILE WITHOUT KEYS IS READ FROM ITS START ONLY");
    const uint8_t* low = low_n ? mem::at(KB_LOW.get(kb), uint32_t(low_n)) : nullptr;
    const uint8_t* high = high_n ? mem::at(KB_HIGH.get(kb), uint32_t(high_n)) : nullptr;
    // The path starts over here: the old statement and position must go first, or the next read
    // would carry on from them and not from the new low key.
    drop_stmt(*p);
    p->ended = false;
    p->have_last = false;
    p->have_current = false;
    // Both bounds are encoded as the store's keys are, so that they compare bytewise. With no low
    // key the bound is empty, which no key sorts below, and reading starts at the first record.
    p->low = has_keys && low ? image_key(f.layout, low, size_t(low_n)) : std::string();
    p->high = has_keys && high ? image_key(f.layout, high, size_t(high_n)) : std::string();
    // This goes by the length the caller gave. Should image_key keep nothing of the high key,
    // past_high compares 0 bytes and no key counts as past it.
    p->bounded = has_keys && high_n > 0;
    if (p->lines) p->lines->rewind();
    if (f.store) begin_reading(*f.store);
    // The same call also delivers the first record of the range, or length 0 if there is none.
    return read_next(st, path, pair);
  });
}

int32_t slot_read_next(uint32_t path, farptr pair_out, farptr status) {
  return guarded(status, [&](uint8_t* st) { return read_next(st, path, mem::at(pair_out, kPairBytes)); });
}

int32_t slot_rewrite(uint32_t path, farptr pair_in, farptr status) {
  return guarded(status, [&](uint8_t* st) { return write(st, path, pair_in, Write::rewrite); });
}

int32_t slot_delete(uint32_t path, farptr pair_in, farptr status) {
  return guarded(status, [&](uint8_t* st) { return write(st, path, pair_in, Write::remove); });
}

int32_t slot_insert(uint32_t path, farptr pair_in, farptr status, int32_t occurs_children) {
  return guarded(status, [&](uint8_t* st) { return write(st, path, pair_in, Write::insert); });
}

int32_t slot_begin_use(int32_t value, farptr file_name, farptr status) {
  // There is nothing to prepare: a transaction starts with the first write or keyed read.
  return guarded(status, [&](uint8_t* st) { return done(st); });
}

int32_t slot_end_use(farptr status) {
  // Files and paths stay open; their next read or write starts a new transaction where it needs
  // one.
  return guarded(status, [&](uint8_t* st) { return commit_connection(st, ST_CONNECTION.get(st)); });
}

int32_t slot_connect(farptr reserved, farptr status, farptr request_block) {
  return guarded(status, [&](uint8_t* st) {
    uint32_t h = next_handle();
    // Indexing the map is what enters the new connection, with no stores yet. Files opened under
    // the handle add theirs.
    conns()[h];
    done(st);
    ST_CONNECTION.set(st, h);
    return kDone;
  });
}

int32_t slot_disconnect(farptr status) {
  return guarded(status, [&](uint8_t* st) -> int32_t {
    const uint32_t conn = ST_CONNECTION.get(st);
    int32_t rc = kDone;
    // The handles are gathered first because close_file erases from files(), which would break a
    // loop still running over it.
    std::vector<uint32_t> mine;
    for (auto& [h, f] : files())
      if (f.conn == conn) mine.push_back(h);
    for (uint32_t h : mine) {
      // A file that fails to close does not stop the others from being closed; the failure is kept
      // for the return value.
      int32_t r = close_file(st, h);
      if (r != kDone && rc == kDone) rc = r;
    }
    conns().erase(conn);
    return rc == kDone ? done(st) : kDriverError;
  });
}

int32_t slot_control(farptr status, int32_t value) {
  return guarded(status, [&](uint8_t* st) -> int32_t {
    // Does the same work as end of use; any other value is answered with database code 0 and an
    // informational message.
    if (value == 0) return commit_connection(st, ST_CONNECTION.get(st));
    return error(st, 0, kMsgInformation, "CONTROL " + std::to_string(value) + " IS NOT ONE OF QNVVSET'S");
  });
}

int32_t fill_table(farptr driver_record) {
  // The driver record leads to the table, and both addresses must resolve before a slot is
  // written, so a failure leaves the table untouched.
  const uint8_t* rec = mem::ptr(driver_record, kDriverRecordBytes);
  if (rec == nullptr) return kDriverError;
  uint8_t* t = mem::ptr(DRIVER_TABLE.get(rec), kTableBytes);
  if (t == nullptr) return kDriverError;
  // Each entry is the 32-bit value code::of gives for a native function. The functions' parameters
  // must agree with what callers of that table slot pass, since the stored number carries no type.
  qn::st<uint32_t>(t + kSlotOpenFile, code::of(&slot_open_file));
  qn::st<uint32_t>(t + kSlotOpenPath, code::of(&slot_open_path));
  qn::st<uint32_t>(t + kSlotCloseFile, code::of(&slot_close_file));
  qn::st<uint32_t>(t + kSlotKeyedRead, code::of(&slot_keyed_read));
  qn::st<uint32_t>(t + kSlotReadNext, code::of(&slot_read_next));
  qn::st<uint32_t>(t + kSlotRewrite, code::of(&slot_rewrite));
  qn::st<uint32_t>(t + kSlotDelete, code::of(&slot_delete));
  qn::st<uint32_t>(t + kSlotInsert, code::of(&slot_insert));
  qn::st<uint32_t>(t + kSlotBeginUse, code::of(&slot_begin_use));
  qn::st<uint32_t>(t + kSlotEndUse, code::of(&slot_end_use));
  qn::st<uint32_t>(t + kSlotConnect, code::of(&slot_connect));
  qn::st<uint32_t>(t + kSlotDisconnect, code::of(&slot_disconnect));
  qn::st<uint32_t>(t + kSlotControl, code::of(&slot_control));
  return kDone;
}

}  // namespace qn::vvset
