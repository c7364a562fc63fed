// The driver QNVVSET driven through its slots, as the adapter drives it,
// for the fuzz targets on its files: a private current directory, one
// connection, the records the slots read in emulated memory (made once and
// used again), and the checks that every answer keeps to its bounds.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "private_dir.h"
#include "qn/bytes.h"
#include "qn/dosname.h"
#include "qn/mem.h"
#include "qn/xfile/vxdrv.h"
#include "vvset_slots.h"

namespace fuzz {

// Aborts with the place and the text of the failed condition, whether or not NDEBUG is set. It is
// an expression that evaluates its condition once.
#define vv_check(ok) \
  ((ok) ? (void)0 : (std::fprintf(stderr, "%s:%d: %s does not hold\n", __FILE__, __LINE__, #ok), std::abort()))

namespace vx = qn::vxdrv;

// Filled by the outcome: a failure sets code, message and text, a successful read sets length and
// record. The strings are copies, so they outlive the next call's reset of the shared blocks.
struct Answer {
  int32_t rc = 0, code = 0, message = 0, length = 0;
  std::string record, text;
};

// Each slot call resets the shared status and pair blocks, calls the driver, then has answer()
// check and copy what it left. Call init() once, then connect() before any open; the paths come
// from the handle of an opened file.
class Vvset {
 public:
  // Makes the private directory, the current one for the driver's names.
  void init(const char* prefix) {
    // mkdtemp replaces the six X's in place, so dir_ holds the real name only after the call.
    std::string pattern = std::string("/tmp/") + prefix + "XXXXXX";
    dir_.assign(pattern);
    if (mkdtemp(dir_.data()) == nullptr) std::abort();
    remove_at_exit(dir_);
    if (qn::dos::change_dir(qn::dos::to_dos(dir_)) != 0) std::abort();
    status_ = area(vx::kStatusBytes);
    pair_ = area(vx::kPairBytes);
    out_ = area(4);
    file_record_ = area(52);
    path_entry_ = area(vx::kPathEntryBytes);
    key_segment_ = area(vx::kKeySegmentBytes);
    key_block_ = area(vx::kKeyBlockBytes);
    // The limit for insert(): a record may have at most 65535 bytes.
    record_ = area(65535);
  }
  std::string file(const std::string& name) const { return dir_ + "/" + name; }

  void connect() {
    // No connection exists yet, so the block starts with handle 0; a driver that reports success
    // without storing a handle fails the check below.
    reset(0);
    qn::vvset::slot_connect(0, status_, 0);
    conn_ = vx::ST_CONNECTION.get(st());
    vv_check(answer(false).rc == 0 && conn_ != 0);
  }
  void disconnect() {
    reset(conn_);
    qn::vvset::slot_disconnect(status_);
    // The answer must keep its bounds, but a refusal is accepted and the handle is forgotten
    // either way.
    answer(false);
    conn_ = 0;
  }

  // Opens NAME for the path; a key of one segment when key_length > 0.
  Answer open_file(const char* name, int32_t mode, bool update, int32_t key_offset, int32_t key_length, int32_t cls,
                   uint32_t* file) {
    reset(conn_);
    uint8_t* fr = qn::mem::at(file_record_, 52);
    std::memset(fr, ' ', 8);
    // The name goes over eight blanks without its NUL: "ABC" becomes ABC and five blanks. It must
    // not exceed eight characters.
    std::memcpy(fr, name, std::strlen(name));
    uint8_t* pe = qn::mem::at(path_entry_, vx::kPathEntryBytes);
    std::memset(pe, 0, vx::kPathEntryBytes);
    std::memcpy(pe + vx::PE_NAME, fr, 8);
    vx::PE_PRIMARY.set(pe, 1);
    vx::PE_FILE_RECORD.set(pe, file_record_);
    uint8_t* ks = qn::mem::at(key_segment_, vx::kKeySegmentBytes);
    std::memset(ks, 0, vx::kKeySegmentBytes);
    vx::KS_RECORD_OFFSET.set(ks, key_offset);
    vx::KS_LENGTH.set(ks, key_length);
    vx::KS_CLASS.set(ks, cls);
    // Without a key, both the path entry and the argument get a null segment pointer.
    const qn::farptr first = key_length > 0 ? key_segment_ : 0;
    vx::PE_FIRST_KEY_SEGMENT.set(pe, first);
    // Cleared so that an open that stores no handle yields 0, not the handle of an earlier call.
    qn::st<uint32_t>(qn::mem::at(out_, 4), 0);
    qn::vvset::slot_open_file(file_record_ + 20, 0, file_record_, path_entry_, path_entry_ + 8, first, update, 0,
                              mode, 1, out_, status_);
    *file = qn::ld<uint32_t>(qn::mem::at(out_, 4));
    return answer(false);
  }
  Answer open_path(uint32_t file, int32_t cap, uint32_t* path) {
    reset(conn_);
    // The length goes both ways: the buffer size offered, then the driver's own figure, which may
    // not be larger. It must follow reset(), which clears the pair.
    vx::PAIR_LENGTH.set(qn::mem::at(pair_, 8), cap);
    qn::vvset::slot_open_path(file, out_, pair_, status_);
    *path = qn::ld<uint32_t>(qn::mem::at(out_, 4));
    Answer a = answer(false);
    if (a.rc == 0) vv_check(vx::PAIR_LENGTH.get(qn::mem::at(pair_, 8)) <= cap);
    return a;
  }
  // The driver is not told cap here; it only bounds the check in answer(), so pass the size the
  // path was opened with.
  Answer keyed_read(uint32_t path, int32_t cap) {
    reset(conn_);
    std::memset(qn::mem::at(key_block_, vx::kKeyBlockBytes), 0, vx::kKeyBlockBytes);
    qn::vvset::slot_keyed_read(path, key_block_, pair_, status_);
    return answer(true, cap);
  }
  Answer read_next(uint32_t path, int32_t cap) {
    reset(conn_);
    qn::vvset::slot_read_next(path, pair_, status_);
    return answer(true, cap);
  }
  Answer insert(uint32_t path, const std::string& rec) {
    reset(conn_);
    std::memcpy(qn::mem::at(record_, uint32_t(rec.size())), rec.data(), rec.size());
    uint8_t* p = qn::mem::at(pair_, 8);
    vx::PAIR_LENGTH.set(p, int32_t(rec.size()));
    // Here the pair is input, which is why answer() is told not to read a record from it.
    vx::PAIR_RECORD.set(p, record_);
    qn::vvset::slot_insert(path, pair_, status_, 0);
    return answer(false);
  }
  Answer close_file(uint32_t file) {
    reset(conn_);
    qn::vvset::slot_close_file(file, status_);
    return answer(false);
  }

 private:
  // Nothing frees these blocks, so their far pointers stay valid for every later call.
  static qn::farptr area(uint32_t n) {
    qn::farptr fp = qn::mkfp(qn::mem::alloc(n), 0);
    if (fp == 0) std::abort();
    return fp;
  }
  uint8_t* st() { return qn::mem::at(status_, vx::kStatusBytes); }
  void reset(uint32_t conn) {
    // The filler makes a return code the driver never set fail the check in answer(). The
    // connection is stored afterwards because the fill covers it too.
    std::memset(st(), 0x5A, vx::kStatusBytes);
    vx::ST_CONNECTION.set(st(), conn);
    std::memset(qn::mem::at(pair_, 8), 0, 8);
  }
  // The answer, checked: return code 0 or 4; a text of at most 1024 bytes
  // that resolves; a record no longer than the path's buffer, inside it.
  Answer answer(bool read, int32_t cap = 0) {
    Answer a;
    a.rc = vx::ST_RETURN.get(st());
    vv_check(a.rc == vx::kDone || a.rc == vx::kDriverError);
    if (a.rc != 0) {
      a.code = vx::ST_DATABASE_CODE.get(st());
      a.message = vx::ST_MESSAGE.get(st());
      vv_check(a.code >= 0 && a.code <= 7);
      // The range is checked before the cast, since a negative length would turn into a huge
      // unsigned one.
      int32_t n = vx::ST_TEXT_LENGTH.get(st());
      vv_check(n >= 0 && n <= vx::kMaxText);
      if (n > 0) {
        // Asking for all n bytes proves the whole text resolves, not just its start. With length 0
        // the pointer is never looked at.
        const uint8_t* t = qn::mem::ptr(vx::ST_TEXT.get(st()), uint32_t(n));
        vv_check(t != nullptr);
        a.text.assign(reinterpret_cast<const char*>(t), size_t(n));
      }
      return a;
    }
    if (!read) return a;
    a.length = vx::PAIR_LENGTH.get(qn::mem::at(pair_, 8));
    // With cap 80, a length of 80 passes and 81 aborts; 0 is a valid empty record.
    vv_check(a.length >= 0 && a.length <= cap);
    if (a.length > 0) {
      const uint8_t* r = qn::mem::ptr(vx::PAIR_RECORD.get(qn::mem::at(pair_, 8)), uint32_t(a.length));
      vv_check(r != nullptr);
      a.record.assign(reinterpret_cast<const char*>(r), size_t(a.length));
    }
    return a;
  }

  std::string dir_;
  qn::farptr status_ = 0, pair_ = 0, out_ = 0, file_record_ = 0, path_entry_ = 0, key_segment_ = 0, key_block_ = 0,
             record_ = 0;
  // 0 means not connected; reset() copies this into the status block before each call.
  uint32_t conn_ = 0;
};

// Replaces the whole file; size 0 leaves an empty one and never touches data.
inline void write_file(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

}  // namespace fuzz
