// Fuzzes the break routine's reading of BRKBIN.BIN, the file of the break
// menus' texts.  The fuzzed bytes stand as a loose BRKBIN.BIN in the
// working directory (there is no archive), the routine is told to load it
// again, and a break is taken as the host delivers it: BREAK_CTL loads and
// checks the file and, when it is good, builds the menu that fits what
// runs and shows it on the virtual screen; keys from the input then choose
// items (statistics, the toggles, stop, quit).  Every break ends either in
// message 10083 and no menu, or in a menu; nothing is read or written
// outside the file's load area (the sanitizers watch that, and the load
// area is a segment of exactly the file's room).
//
// Input: a flags byte (bit 0: the bytes are patches to a good table;
// else the file is the signature followed by the bytes; bits 1-3: what
// runs), a byte of statistics counters to set, up to 8 key bytes, then
// the file bytes (or patches: pairs of an offset byte pair and a value).
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine_harness.h"
#include "qn/blocks/crtstr.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/oscom.h"
#include "qn/blocks/statcm.h"
#include "qn/break_menu.h"
#include "qn/brkbin.h"
#include "qn/bytes.h"
#include "qn/commons.h"
#include "qn/console.h"
#include "qn/exit.h"
#include "qn/keyboard.h"
#include "qn/mem.h"
#include "qn/module.h"
#include "qn/msgbox.h"
#include "qn/screen_services.h"
#include "qn/win.h"

namespace {

namespace bb = qn::brkbin;

using fuzz::setup;
using fuzz::table;
std::string written;
void capture(const char* text, size_t n) { written.append(text, n); }

// A good table, laid out as the table compiler lays it out: the header,
// the item lists, the statistics labels, then the texts.
std::vector<uint8_t> good_table() {
  std::vector<uint8_t> b(bb::kHeaderBytes, 0);
  std::memcpy(b.data(), bb::kSignature, bb::kSignatureBytes);
  auto put = [&](qn::At<uint16_t> f, uint32_t v) { qn::st<uint16_t>(b.data(), f.off, uint16_t(v)); };
  auto list = [&](uint32_t entries) {
    uint32_t at = uint32_t(b.size());
    b.resize(b.size() + bb::kEntryBytes * entries, 0);
    return at;
  };
  const uint32_t further = list(7), tabbing = list(6), line = list(5), compile = list(6), full = list(4);
  const uint32_t labels = uint32_t(b.size());
  for (uint32_t k = 0; k < bb::kLabelCount; ++k) {
    b.push_back(16);
    for (char c : std::string("LABEL") + char('A' + k) + "          ") b.push_back(uint8_t(c));
    b.resize(labels + bb::kLabelBytes * (k + 1), ' ');
  }
  auto text = [&](const std::string& t) {
    uint32_t at = uint32_t(b.size());
    b.push_back('+');
    for (char c : t) b.push_back(uint8_t(c));
    b.push_back(0);
    return at;
  };
  auto fill = [&](uint32_t at, uint32_t entries) {
    for (uint32_t k = 0; k < entries; ++k) qn::st<uint16_t>(b.data(), at + bb::kEntryBytes * k, uint16_t(text("I" + std::to_string(k))));
  };
  fill(further, 7), fill(tabbing, 6), fill(line, 5), fill(compile, 6), fill(full, 4);
  put(bb::STANDARD_ITEMS, further), put(bb::STANDARD_COUNT, 6), put(bb::FURTHER_ITEMS, further);
  put(bb::FURTHER_ENTRIES, 7);
  put(bb::TABBING_ITEMS, tabbing), put(bb::TABBING_COUNT, 5), put(bb::TABBING_ENTRIES, 6);
  put(bb::LINE_INPUT_ITEMS, line), put(bb::LINE_INPUT_COUNT, 5);
  put(bb::COMPILE_ITEMS, compile), put(bb::COMPILE_COUNT, 6);
  put(bb::FULL_SCREEN_ITEMS, full), put(bb::FULL_SCREEN_COUNT, 4);
  put(bb::STATISTICS_LABELS, labels);
  for (qn::At<uint16_t> t : {bb::STANDARD_TITLE, bb::TABBING_TITLE, bb::LINE_INPUT_TITLE, bb::MODIFY_TITLE,
                             bb::COMPILE_TITLE, bb::SPARE_OFFSET, bb::FULL_SCREEN_TITLE, bb::STATISTICS_TITLE,
                             bb::NO_STATISTICS, bb::TYPING_SET_TEXT, bb::TYPING_CLEAR_TEXT, bb::PAGING_SET_TEXT,
                             bb::PAGING_CLEAR_TEXT})
    put(t, text("T"));
  const uint32_t verb_title = text("Stats of XXXXXXXX");
  put(bb::VERB_STATISTICS_TITLE, verb_title), put(bb::VERB_PLACE, verb_title + 10);
  put(bb::TYPING_SLOT, further + 4 * 2), put(bb::PAGING_SLOT, further + 4 * 3);
  return b;
}

// The keys the menu is given while it waits; then Escape, which leaves
// every menu and the statistics display.
std::vector<int16_t> keys;
size_t next_key = 0;
int waits = 0;

void type_key(int16_t k) {
  uint8_t rec[qn::key::RECORD_BYTES] = {};
  qn::key::CHAR.set(rec, uint8_t(k & 0xFF));
  qn::key::SCAN.set(rec, uint8_t((uint16_t(k) >> 8) & 0xFF));
  if (k == 13) qn::key::SCAN.set(rec, 0x1C);
  if (k == 27) qn::key::SCAN.set(rec, 0x01);
  KEYBOARD(qn::key::PUT, rec);
}

bool give_key() {
  if (qn::key::pending() != 0) return false;
  ++waits;
  check(waits < 200);  // every menu ends on Escape
  type_key(next_key < keys.size() ? keys[next_key++] : int16_t(27));
  return true;
}

const int16_t kKeys[] = {13, 27, 0x5000, 0x4800, 0x4F00, 0x4700, 0x5100, ' '};

}  // namespace


extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/brkbin_fuzzXXXXXX";
  // The search paths hold only the working directory: the archive is not
  // found, the loose file is.
  fuzz::enter_private_dir(dir);
  setenv("QRNLOAD", dir, 1);
  // The screen and keyboard modules, as user libraries from the fuzz
  // tree's own module directory: the menu is drawn on the virtual screen
  // and reads its keys from the keyboard ring.
  fuzz::take_modules_from(dir, QUARN_FUZZ_MODULES);
  setup();
  if (qn::mod::load_user("QNSCREEN") == 0 || qn::mod::load_user("QNKEYIN") == 0) {
    std::fprintf(stderr, "%s\n", qn::mod::last_error().c_str());
    std::abort();
  }
  qn::envir::COLOUR_SCREEN.put(1);
  SETCLR();
  FCATTR();
  fuzz::silence_stdout();
  qn::console::set_writer(&capture);
  qn::win::add_source(give_key);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t flags = data[0], counters = data[1];
  const size_t nkeys = data[2] % 9;
  if (size < 3 + nkeys) return 0;
  keys.clear();
  for (size_t k = 0; k < nkeys; ++k) keys.push_back(kKeys[data[3 + k] % 8]);
  const uint8_t* p = data + 3 + nkeys;
  const size_t n = size - 3 - nkeys;

  std::vector<uint8_t> file;
  if (flags & 1) {
    file = good_table();
    for (size_t i = 0; i + 3 <= n; i += 3) {
      size_t at = size_t(p[i] | p[i + 1] << 8) % (file.size() + 8);
      if (at >= file.size()) file.resize(at + 1, 0);
      file[at] = p[i + 2];
    }
  } else {
    file.assign(bb::kSignature, bb::kSignature + bb::kSignatureBytes);
    file.insert(file.end(), p, p + n);
  }
  FILE* f = std::fopen(bb::kMember, "wb");
  check(f != nullptr);
  std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);

  // What runs: a report, MODIFY (with its debugger), line input, a
  // compile, the full screen or a caller's own input loop.
  static const int32_t verbs[] = {1, 8, 8, 10, 67, 1, 1, 47};
  const int what = (flags >> 1) & 7;
  qn::funcm::VERB.put(verbs[what]);
  qn::crtstr::DEBUG_SWITCH.put(what == 2 ? 1 : 0);
  qn::oscom::BREAK.put(0);
  static uint16_t caller_flags = qn::mem::alloc(2);
  uint8_t* source = qn::mem::at(qn::mkfp(caller_flags, 0), 1);
  uint8_t* caller_break = qn::mem::at(qn::mkfp(caller_flags, 1), 1);
  *source = flags >> 7, *caller_break = 0;
  if (what == 5) FULBRK();
  if (what == 6) TABBRK(source, caller_break);
  for (uint32_t k = 1; k <= bb::kLabelCount; ++k)
    qn::statcm::COUNTERS.at(k).put(counters & (1u << (k % 8)) ? int32_t(k * 1000003) : 0);

  qn::brk::forget_table();
  next_key = 0, waits = 0;
  written.clear();
  KEYBOARD(qn::key::FLUSH, nullptr);
  bool ended = false;
  try {
    BREAK_CTL();
  } catch (const qn::EngineExit&) {
    ended = true;  // Quit chosen: the engine's orderly end
  }
  const bool refused = written.find("10083") != std::string::npos;
  const bool shown = waits > 0 || ended;
  // Either the message and no menu, or a menu (none during the verb that
  // has none) and no message.
  if (refused) check(!shown);
  else check(shown || verbs[what] == 47);
  FULEND();
  TABEND();
  qn::oscom::BREAK.put(0);
  return 0;
}
