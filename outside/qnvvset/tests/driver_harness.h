// Test support for QNVVSET: the driver loaded by name, its table filled by
// its entry, and each slot called the way the adapter calls it, with the
// physical file record, path entry, key segments, status block, record
// pairs and key blocks in emulated memory.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "qn/bytes.h"
#include "qn/code.h"
#include "qn/dosname.h"
#include "qn/mem.h"
#include "qn/module.h"
#include "qn/xfile/vxdrv.h"

namespace qn::test {

namespace vx = qn::vxdrv;

// A far area of n zero bytes.
inline farptr area(uint32_t n) {
  farptr fp = mkfp(mem::alloc(n), 0);
  std::memset(mem::at(fp, n), 0, n);
  return fp;
}
// The area carries neither its length nor a closing zero, so the caller passes the size
// separately. An empty string still takes one byte, so no area of zero bytes is requested.
inline farptr area_with(const std::string& bytes) {
  farptr fp = area(uint32_t(bytes.size() ? bytes.size() : 1));
  std::memcpy(mem::at(fp, uint32_t(bytes.size())), bytes.data(), bytes.size());
  return fp;
}

// One key segment: offset in the record, length, compare class; its
// offset in the key image follows the segments before it.
struct Seg {
  int32_t record_offset, length, cls;
};

// What a slot answered.
struct Answer {
  // A read that meets the end of its range has rc 0 and an empty record; text is filled only when
  // rc is not 0.
  int32_t rc = 0, code = 0, message = 0;
  std::string text;
  std::string record;  // reads: the record, empty when length 0
};

// The status block, pair and handle area are made once and used again by every call, so each
// method runs reset(), then the slot, then answer(), which copies the results out before the next
// call overwrites them. Going out of scope closes nothing: the test calls close_file and
// disconnect itself.
class Driver {
 public:
  explicit Driver(const char* module = "QNVVSET", const char* entry = "VVSET") {
    hmod_ = mod::load(module);
    if (hmod_ == 0) throw std::runtime_error(std::string(module) + " does not load");
    auto fn = reinterpret_cast<vx::EntryFn*>(mod::sym(hmod_, entry));
    if (fn == nullptr) throw std::runtime_error(std::string(module) + " has no " + entry);
    record_ = area(vx::kDriverRecordBytes);
    table_ = area(vx::kTableBytes);
    // The entry finds the table through this field, so it must be set before fn runs.
    vx::DRIVER_TABLE.set(mem::at(record_, 8), table_);
    entry_rc = fn(record_);
    status_ = area(vx::kStatusBytes);
    pair_ = area(vx::kPairBytes);
    out_ = area(4);
  }

  int32_t entry_rc = -1;

  // off counts bytes, with slots 4 apart. F must match the slot's signature, since the stored
  // value is cast without a check.
  template <typename F>
  F* slot(uint32_t off) {
    return code::as<F>(ld<uint32_t>(mem::at(table_, vx::kTableBytes), off));
  }

  Answer connect() {
    reset();
    slot<vx::ConnectFn>(vx::kSlotConnect)(0, status_, 0);
    // reset() copies this value into the status block of each later call, which is how the slots
    // learn the connection.
    connection_ = vx::ST_CONNECTION.get(st());
    return answer();
  }
  uint32_t connection() const { return connection_; }

  // Opens NAME for a path (mode, update, the path's key segments, primary
  // or alternate).  *file gets the handle.
  Answer open_file(const std::string& name, int32_t mode, bool update, const std::vector<Seg>& segs,
                   uint32_t* file, const std::string& path_name = "", bool primary = true) {
    reset();
    // This record, the path entry and the key segments stay allocated after the call, unlike the
    // key block in keyed_read.
    farptr fr = area(52);
    std::string n8 = name;
    // Pads with blanks and also cuts: a name over 8 characters loses its tail.
    n8.resize(8, ' ');
    std::memcpy(mem::at(fr, 8), n8.data(), 8);
    farptr pe = area(vx::kPathEntryBytes);
    std::string p8 = path_name.empty() ? n8 : path_name;
    p8.resize(8, ' ');
    uint8_t* e = mem::at(pe, vx::kPathEntryBytes);
    std::memcpy(e + vx::PE_NAME, p8.data(), 8);
    std::memset(e + vx::PE_OPTIONS, ' ', 8);
    vx::PE_FILE_RECORD.set(e, fr);
    vx::PE_CURSORS.set(e, 1);
    vx::PE_UPDATE.set(e, update ? 1 : 0);
    vx::PE_PRIMARY.set(e, primary ? 1 : 0);
    farptr first = 0, prev = 0;
    // Segments {0,4,1} and {10,6,6} get key offsets 0 and 4, and the path entry a key length of
    // 10. With no segments, first stays 0 and the length is 0.
    int32_t koff = 0;
    for (const Seg& s : segs) {
      farptr k = area(vx::kKeySegmentBytes);
      uint8_t* kp = mem::at(k, vx::kKeySegmentBytes);
      vx::KS_LENGTH.set(kp, s.length);
      vx::KS_KEY_OFFSET.set(kp, koff);
      vx::KS_RECORD_OFFSET.set(kp, s.record_offset);
      vx::KS_CLASS.set(kp, s.cls);
      koff += s.length;
      if (prev) vx::KS_NEXT.set(mem::at(prev, vx::kKeySegmentBytes), k);
      else first = k;
      prev = k;
    }
    vx::PE_KEY_LENGTH.set(e, koff);
    vx::PE_FIRST_KEY_SEGMENT.set(e, first);
    farptr user = area_with("TESTER  ");
    // Cleared so that an old handle is not taken for a new one. An error may still come with a
    // handle: a missing file opened to read gives message 1 and a usable, empty file.
    qn::st<uint32_t>(mem::at(out_, 4), 0);
    slot<vx::OpenFileFn>(vx::kSlotOpenFile)(fr + 20, user, fr, pe, pe + 8, first, update ? 1 : 0, 0, mode, 1, out_,
                                            status_);
    *file = ld<uint32_t>(mem::at(out_, 4));
    return answer();
  }

  // Opens a path on a file with a buffer of cap bytes; *path the handle.
  Answer open_path(uint32_t file, int32_t cap, uint32_t* path, int32_t* cap_back = nullptr) {
    reset();
    // Must follow reset(), which zeroes this field. The slot may change the length, and cap_back
    // returns what it left.
    vx::PAIR_LENGTH.set(mem::at(pair_, 8), cap);
    slot<vx::OpenPathFn>(vx::kSlotOpenPath)(file, out_, pair_, status_);
    *path = ld<uint32_t>(mem::at(out_, 4));
    if (cap_back) *cap_back = vx::PAIR_LENGTH.get(mem::at(pair_, 8));
    return answer();
  }

  // An empty bound goes as length 0 and address 0, leaving that side open. The same prefix on both
  // sides selects every key that starts with it: "A0000" twice finds A00001 to A00003.
  Answer keyed_read(uint32_t path, const std::string& low, const std::string& high) {
    reset();
    farptr kb = area(vx::kKeyBlockBytes);
    uint8_t* k = mem::at(kb, vx::kKeyBlockBytes);
    const farptr lo = low.empty() ? 0 : area_with(low), hi = high.empty() ? 0 : area_with(high);
    vx::KB_LOW_LENGTH.set(k, int32_t(low.size()));
    vx::KB_LOW.set(k, lo);
    vx::KB_HIGH_LENGTH.set(k, int32_t(high.size()));
    vx::KB_HIGH.set(k, hi);
    slot<vx::KeyedReadFn>(vx::kSlotKeyedRead)(path, kb, pair_, status_);
    // Freed as soon as the slot returns, so the driver cannot rely on these addresses for later
    // reads.
    for (farptr a : {kb, lo, hi})
      if (a) mem::free(fpsel(a));
    return answer(true);
  }
  Answer read_next(uint32_t path) {
    reset();
    slot<vx::ReadNextFn>(vx::kSlotReadNext)(path, pair_, status_);
    return answer(true);
  }
  // Every record from here to the end of the range (at most limit).
  std::vector<std::string> read_rest(uint32_t path, std::string first, size_t limit = 100000) {
    // An empty first adds nothing, but reading still goes on from the path's position. A first
    // record counts towards limit.
    std::vector<std::string> all;
    if (!first.empty()) all.push_back(first);
    while (all.size() < limit) {
      Answer a = read_next(path);
      EXPECT_EQ(a.rc, 0) << a.text;
      if (a.rc != 0 || a.record.empty()) break;
      all.push_back(a.record);
    }
    return all;
  }

  Answer insert(uint32_t path, const std::string& rec) { return write(vx::kSlotInsert, path, rec); }
  Answer rewrite(uint32_t path, const std::string& rec) { return write(vx::kSlotRewrite, path, rec); }
  // A keyed store needs only the key fields to be right; the tests delete A00001 with a blank name
  // and salary 0.
  Answer remove(uint32_t path, const std::string& rec) { return write(vx::kSlotDelete, path, rec); }

  Answer close_file(uint32_t file) {
    reset();
    slot<vx::CloseFileFn>(vx::kSlotCloseFile)(file, status_);
    return answer();
  }
  Answer begin_use() {
    reset();
    farptr name = area_with("EMPK    ");
    slot<vx::BeginUseFn>(vx::kSlotBeginUse)(0, name, status_);
    mem::free(fpsel(name));
    return answer();
  }
  Answer end_use() {
    reset();
    slot<vx::EndUseFn>(vx::kSlotEndUse)(status_);
    return answer();
  }
  Answer control(int32_t value) {
    reset();
    slot<vx::ControlFn>(vx::kSlotControl)(status_, value);
    return answer();
  }
  Answer disconnect() {
    reset();
    slot<vx::DisconnectFn>(vx::kSlotDisconnect)(status_);
    return answer();
  }

 private:
  uint8_t* st() { return mem::at(status_, vx::kStatusBytes); }
  void reset() {
    // A return code the slot forgot to write then reads as 0x5A5A5A5A, not as 0, which would pass
    // for success.
    std::memset(st(), 0x5A, vx::kStatusBytes);
    vx::ST_CONNECTION.set(st(), connection_);
    // A read that leaves the pair untouched thus yields an empty record, not the previous one.
    std::memset(mem::at(pair_, 8), 0, 8);
  }
  Answer write(uint32_t off, uint32_t path, const std::string& rec) {
    reset();
    farptr in = area(vx::kPairBytes), r = area_with(rec);
    vx::PAIR_LENGTH.set(mem::at(in, 8), int32_t(rec.size()));
    vx::PAIR_RECORD.set(mem::at(in, 8), r);
    // Insert alone takes a fourth argument; rewrite and delete share one signature, so RewriteFn
    // serves both.
    if (off == vx::kSlotInsert) slot<vx::InsertFn>(off)(path, in, status_, 0);
    else slot<vx::RewriteFn>(off)(path, in, status_);
    mem::free(fpsel(in));
    mem::free(fpsel(r));
    return answer();
  }
  Answer answer(bool read = false) {
    Answer a;
    a.rc = vx::ST_RETURN.get(st());
    a.code = vx::ST_DATABASE_CODE.get(st());
    a.message = vx::ST_MESSAGE.get(st());
    // The text is looked at only after an error, because on success its fields may still hold the
    // fill bytes from reset().
    if (a.rc != 0) {
      int32_t n = vx::ST_TEXT_LENGTH.get(st());
      EXPECT_GE(n, 0);
      EXPECT_LE(n, vx::kMaxText);
      if (n > 0) a.text.assign(reinterpret_cast<const char*>(mem::at(vx::ST_TEXT.get(st()), uint32_t(n))), size_t(n));
    } else if (read) {
      int32_t n = vx::PAIR_LENGTH.get(mem::at(pair_, 8));
      EXPECT_GE(n, 0);
      if (n > 0) a.record.assign(reinterpret_cast<const char*>(mem::at(vx::PAIR_RECORD.get(mem::at(pair_, 8)), uint32_t(n))),
                                 size_t(n));
    }
    return a;
  }

  mod::hmodule hmod_ = 0;
  farptr record_ = 0, table_ = 0, status_ = 0, pair_ = 0, out_ = 0;
  uint32_t connection_ = 0;
};

}  // namespace qn::test
