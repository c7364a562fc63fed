// QNADAPT's frame: the library start and the COMMON-table refresh, the
// mailbox helpers every part uses, CF, the CVTX refresh TEXTSM, the
// server-information call of the desktop, the pop-up word, the QMF
// log-off and the entries that answer for absent facilities.
#include <cstdio>
#include <cstring>

#include "adapt_internal.h"
#include "qn/adapt/control_blocks.h"
#include "qn/adapt/routing.h"
#include "qn/blocks/cvtx.h"
#include "qn/blocks/gtest.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/recdes.h"
#include "qn/chain.h"
#include "qn/code.h"
#include "qn/environment.h"
#include "qn/exit.h"
#include "qn/iaddr.h"
#include "qn/library.h"
#include "qn/log.h"
#include "qn/module.h"
#include "qn/options.h"

QN_ENGINE_LIBRARY(QNADAPT)

uint32_t _CVT_ADDR = 0;
uint16_t _GFILT = 0;

namespace qn::adapt {

uint32_t mailbox_read(const char* name8, bool* found) {
  int32_t value = 0, not_found = 0;
  _MBXRD(reinterpret_cast<const uint8_t*>(name8), &value, &not_found);
  if (found) *found = not_found == 0;
  return not_found == 0 ? uint32_t(value) : 0;
}

bool mailbox_write(const char* name8, uint32_t value) {
  int32_t v = int32_t(value), full = 0;
  _MBXWRT(reinterpret_cast<const uint8_t*>(name8), &v, &full);
  return full == 0;
}

uint8_t* native(farptr block, uint32_t bytes) { return block == 0 ? nullptr : mem::ptr(block, bytes); }

void abend(int32_t code) {
  if (auto* f = host::bind<void(const int32_t*)>("_HLIABN", "QNSTUB")) f(&code);
  // _HLIABN does not return; without QNSTUB the engine ends here.
  log::writef("QNADAPT: abend %d", int(code));
  throw EngineExit(1, true);
}

uint32_t terminal_writer() {
  const farptr cvt = mailbox_read(kCvtMailbox);
  const uint8_t* slot = native(cvt == 0 ? 0 : cvt + 4 * cvt::TERMOT, 4);
  return slot == nullptr ? 0 : ld<uint32_t>(slot);
}

void debug_line(const char* text) {
  if (auto* f = host::bind<void(const char*)>("DEBUG", "QNKEYIN")) f(text);
}

}  // namespace qn::adapt

using namespace qn;
using namespace qn::adapt;

namespace {

// Library data the desktop and the SQL interfaces reach: the pop-up mode
// word, and the return-code word whose far address _PCRN_RC answers.
struct ModuleData {
  int16_t popup_mode = 0;
  int32_t return_code = 0;
  uint16_t return_code_sel = 0;
  bool sql_loaded = false;
  bool dqsqlf_loaded = false;
};

ModuleData& data() {
  static ModuleData d;
  return d;
}

struct InfoRow {
  int32_t id;
  const char* entry;
  const char* library;
  bool loaded;
};

// SRVINFTB: the information entry of each interface library.
InfoRow g_info_rows[] = {
    {24982, "_dbtinfo", "QNDBTQRN.DLL", false}, {24981, "_dbminfo", "QNDBMSET.DLL", false},
    {24983, "_zrxinfo", "QNZRXQRN.DLL", false}, {24986, "_orainfo", "QNORAQRN.DLL", false},
    {24980, "_sybinfo", "QNSYBSET.DLL", false}, {24984, "_odbcinfo", "QNODBC.DLL", false},
    {24985, "btrvinfo", "QNVVSET.DLL", false},
};

// Loads a library for the life of the process: false when it cannot be.
bool load_once(const char* library, bool* loaded) {
  if (*loaded) return true;
  if (mod::load(library) == 0) return false;
  *loaded = true;
  return true;
}

}  // namespace

// The library's end: nothing is locked, nothing to give back.
QN_EXPORT int16_t WEP(int16_t) { return 1; }

QN_EXPORT farptr CF(uint32_t iaddr) {
  const uint16_t high = uint16_t(iaddr >> 16);
  if (high == 0) return iaddr;
  return mkfp(IADDR_CONVERT(uint16_t(high & 0xFF)), uint16_t(iaddr & 0xFFFF));
}

QN_EXPORT void TEXTSM(uint32_t* cvtx_address) {
  if (cvtx_address == nullptr || *cvtx_address != block_far(Blk::CVTX))
    debug_line("WARNING... Not using CVTX common... [TEXTSM]");
  cvtx::REFRESH_WORD.put(0);
  const int16_t current = gtest::CURRENT_TEST.get();
  cvtx::CURRENT_TEST.put(mem::add(block_far(Blk::GTEST), gtest::TEST_ENTRIES + gtest::TEST_ENTRY_BYTES * current));
  cvtx::SEGMENTS.put(levcm::SEGMENT_COUNT.get());
  cvtx::FIELDS.put(recdes::FIELD_COUNT.get());
  cvtx::RANGE_END.put(recdes::OWN_FIELDS.get());
}

QN_EXPORT int32_t _SERVERINFO(int32_t id, farptr area) {
  ModuleData& d = data();
  // The loader shows no box for a library it cannot load: a missing
  // interface library only answers 0.
  if (!load_once("QNSQL.DLL", &d.sql_loaded) || !load_once("QNDQSQLF.DLL", &d.dqsqlf_loaded)) return 0;
  for (InfoRow& row : g_info_rows) {
    if (row.id != id) continue;
    if (!load_once(row.library, &row.loaded)) return 0;
    uint32_t entry = 0;
    if (_PROC_ADDR(row.entry, row.library, &entry) != 0) return 0;
    auto* info = code::as<InfoFn>(entry);
    if (info == nullptr) return 0;
    info(area);
    return 1;
  }
  return 0;
}

QN_EXPORT void _SETPOPUP(int16_t mode) { data().popup_mode = mode; }
QN_EXPORT int16_t _DOPOPUP() { return data().popup_mode; }

QN_EXPORT void _SQLLOGOF() {
  int32_t function = 21;
  int32_t cvt = int32_t(mailbox_read(kCvtMailbox));
  if (mod::load("QNQMFINT") == 0) return;
  if (auto* f = host::bind<void(const int32_t*, const int32_t*)>("QMFFIN", "QNQMFINT")) f(&function, &cvt);
}

// --- entries for facilities this system does not have ---

QN_EXPORT int32_t _TSSQLSRC() { return 0; }

QN_EXPORT farptr _PCRN_RC() {
  ModuleData& d = data();
  if (d.return_code_sel == 0) d.return_code_sel = mem::adopt(&d.return_code, sizeof d.return_code);
  return mkfp(d.return_code_sel, 0);
}

QN_EXPORT int32_t _SRVRTY(int32_t* value) {
  if (value) *value = 1;
  return 1;
}

namespace {
inline constexpr At<int32_t> kTitleWord{36};
}

QN_EXPORT uint8_t* _SETITL(uint8_t* record) {
  if (record) kTitleWord.set(record, 0);
  return record;
}

QN_EXPORT void _MSODDX(void*, void*, void*, void*, int32_t* fifth) {
  if (fifth) *fifth = 4;
}
QN_EXPORT void _QSWRTPRC(...) {}
QN_EXPORT void DOPNOD(void*, void*, void*, void*, int32_t* last) {
  if (last) *last = 0;
}
QN_EXPORT void DCLNOD(void*, void*, void*, void*, int32_t* last) {
  if (last) *last = 0;
}
QN_EXPORT void DGET2(void*, void*, void*, void*, void*, void*, void*) {}
QN_EXPORT void _CONSLC(...) {}
QN_EXPORT void _CONSLG(...) {}
QN_EXPORT void LATRAN(void*, void*, void*, void*, void*, void*, int32_t* last) {
  if (last) *last = 1;
}
QN_EXPORT void GETUSR(char* user) {
  if (user) std::memset(user, ' ', 8);
}
