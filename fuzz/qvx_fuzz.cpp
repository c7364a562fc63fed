// Fuzzes the driver QNVVSET on a store file NAME.QVX made of the input's
// bytes: the open with its checks (header words, exactly four tables, no
// trigger or view, every page sound), a walk of every record through the
// read slots, and a write in update mode.
//
// What must hold: every answer is done or a driver error with a database
// code from 1 to 7 and a text of at most 1024 bytes; a record answered
// fits the buffer the path announced; a file the open refuses is refused
// as a whole and never half read; a store that took a write still passes
// the open's check.
//
// Input: the file's bytes.
#include <cstddef>
#include <cstdint>

#include "qn/vvset.h"
#include "vvset_harness.h"

namespace {

fuzz::Vvset vv;

int32_t check_file(const std::string& path) {
  sqlite3* db = nullptr;
  std::string why;
  int32_t c = qn::vvset::open_db(path, false, &db, &why);
  qn::vvset::Kind kind;
  qn::vvset::Layout primary;
  std::vector<std::pair<std::string, qn::vvset::Layout>> alts;
  if (c == 0) c = qn::vvset::check_store(db, &kind, &primary, &alts, &why);
  size_t records = 0;
  if (c == 0) c = qn::vvset::walk_store(db, kind, &records, &why);
  if (db) sqlite3_close(db);
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vv.init("qvx_fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = vv.file("EMPK.QVX");
  std::remove((path + "-journal").c_str());
  fuzz::write_file(path, data, size);
  const int32_t sound = check_file(path);
  vv_check(sound >= 0 && sound <= 7);

  vv.connect();
  for (int32_t cap : {25, 7}) {
    uint32_t f = 0, p = 0;
    fuzz::Answer o = vv.open_file("EMPK", qn::vxdrv::kModeKeyed, false, 0, 6, 6, &f);
    if (o.rc != 0) {
      vv_check(o.message != qn::vxdrv::kMsgNoFile);
      break;
    }
    if (vv.open_path(f, cap, &p).rc == 0) {
      fuzz::Answer a = vv.keyed_read(p, cap);
      for (int i = 0; i < 5000 && a.rc == 0 && a.length > 0; ++i) a = vv.read_next(p, cap);
    }
    vv.close_file(f);
  }
  {
    uint32_t f = 0, p = 0;
    fuzz::Answer o = vv.open_file("EMPK", qn::vxdrv::kModeKeyed, true, 0, 6, 6, &f);
    bool wrote = false;
    if (o.rc == 0 && vv.open_path(f, 25, &p).rc == 0)
      wrote = vv.insert(p, "ZZZZZZFUZZED RECORD  1234").rc == 0;
    fuzz::Answer c = o.rc == 0 ? vv.close_file(f) : fuzz::Answer{};
    if (wrote && c.rc == 0) vv_check(check_file(path) == 0);
  }
  vv.disconnect();
  return 0;
}
