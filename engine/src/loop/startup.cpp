// The engine's entry ROOT and its once-only start-up: the effective
// command text built in BINS2 from the CMDLINE section of the settings
// file, the configuration file and the command tail; the options; the
// user name; the verb table (PCINIT); then the command loop.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "loop/loop_imports.h"
#include "loop/outside_entries.h"
#include "loop/loop_internal.h"
#include "qn/dosname.h"
#include "qn/blocks/bins.h"
#include "qn/blocks/bins2.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/ctlstr.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/penvir.h"
#include "qn/blocks/wenvir.h"
#include "qn/blocks/whencm.h"
#include "qn/chain.h"
#include "qn/command_loop.h"
#include "qn/dftable.h"
#include "qn/engine_exit.h"
#include "qn/environment.h"
#include "qn/iaddr.h"
#include "qn/messages.h"
#include "qn/profile.h"
#include "qn/ntm_name.h"

namespace {

namespace b2 = qn::bins2;

constexpr char kSettingsFile[] = "WQUARN.INI";
// The text may run to the 10 zero bytes that follow it inside the first
// 4096 bytes of BINS2; the work buffer lies behind.
constexpr uint32_t kMaxText = b2::STARTUP_WORK - 1 - 10;
constexpr uint32_t kWorkBytes = 57344;
constexpr uint32_t kValueChars = 80;
// The key shared with the host that protects the 16 bytes behind the
// marker of a protected argument ([MISC] ARGKEY of the settings file).
constexpr int kDefaultArgumentKey = 0x5152534B;

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// Appends to the text in BINS2, keeping within its part of the block.
struct TextBuilder {
  uint8_t* bins2;
  uint32_t pos = 1;  // next write position
  bool overflow = false;

  void add(std::string_view s) {
    for (char c : s) {
      if (pos > kMaxText) {
        if (!overflow) POPWIN(" Start-up text too long: the rest is ignored");
        overflow = true;
        return;
      }
      bins2[pos++] = static_cast<uint8_t>(c);
    }
  }
  std::string_view so_far() const { return {reinterpret_cast<const char*>(bins2 + 1), pos - 1}; }
};

// The CMDLINE section, key by key in file order.
void append_settings_section(TextBuilder& t) {
  char* names = reinterpret_cast<char*>(t.bins2 + b2::STARTUP_WORK);
  std::memset(names, 0, kWorkBytes);
  qn::profile::get_string("CMDLINE", nullptr, "", names, int(kWorkBytes), kSettingsFile);
  for (const char* key = names; *key != 0 && key < names + kWorkBytes; key += std::strlen(key) + 1) {
    char value[kValueChars + 1] = {};
    qn::profile::get_string("CMDLINE", key, "", value, int(sizeof value), kSettingsFile);
    std::string k(key), v(value), piece;
    std::string upper_key;
    for (char c : k) upper_key += upper(c);
    if (upper_key.compare(0, 3, "CMD") == 0) {
      for (char c : v) piece += c == ',' ? ' ' : upper(c);
    } else if (upper_key == "EX") {
      piece = "EX " + v;
    } else {
      piece = upper_key + "=" + v;
    }
    t.add(piece);
    t.add(" ");
  }
}

// The configuration file: WQUARN CFG along the search path, or the file
// named by CONFIG= in the tail (which is blanked out of the tail).
void append_configuration_file(TextBuilder& t, uint8_t* tail) {
  uint8_t name[18];
  std::memcpy(name, "WQUARN  CFG     * ", 18);
  std::string_view tail_text(reinterpret_cast<const char*>(tail + 1), tail[0]);
  size_t at = tail_text.find("CONFIG=");
  if (at != std::string_view::npos) {
    size_t from = at + 7, to = from;
    while (to < tail_text.size() && tail_text[to] != ' ') ++to;
    std::string file(tail_text.substr(from, to - from));
    std::memset(tail + 1 + at, ' ', to - at);
    std::memset(name, ' ', sizeof name);
    int16_t length = static_cast<int16_t>(file.size());
    DO2CMS(&length, file.c_str(), name);
    qn::ntmrec::default_mode(name);
  }
  // A configuration file that another user could have put or changed is
  // not read.
  if (qn::df::refused_to_run(name)) {
    qn::currnt::ERROR_FLAG.put(0);
    return;
  }
  uint8_t record[512];
  for (int32_t n = 1;; ++n) {
    int16_t length = 0;
    if (ERRGET(&n, name, record, &length) == -1 || length <= 0) break;
    if (length > int16_t(sizeof record)) length = sizeof record;
    std::string_view r(reinterpret_cast<const char*>(record), static_cast<size_t>(length));
    if (r[0] == ' ' || r.substr(0, 2) == "-*") continue;
    std::string piece;
    for (char c : r) piece += upper(c);
    t.add(piece);
    t.add(" ");
  }
}

// The effective command text in BINS2: a length byte (the low 8 bits of
// the length; longer texts are measured up to their zero bytes), the text,
// 10 zero bytes.
void build_command_text(uint8_t* tail) {
  uint8_t* bins2 = qn::block_ptr(qn::Blk::BINS2, 0, b2::STARTUP_WORK + kWorkBytes);
  std::memset(bins2, 0, b2::STARTUP_WORK);
  TextBuilder t{bins2};
  const uint32_t n = tail[0];
  if (n > 0) {
    if (n >= 2 && tail[1] == 8 && tail[2] == 9 && qn::envir::RUN_MODE.get() != 4) {
      uint8_t key[4];
      qn::st<int32_t>(key, qn::profile::get_int("MISC", "ARGKEY", kDefaultArgumentKey, kSettingsFile));
      int16_t length = static_cast<int16_t>(n - 2 < 16 ? n - 2 : 16);
      DECIPF(nullptr, tail + 3, &length, tail + 3, key);
    }
    for (uint32_t i = 1; i <= n; ++i) tail[i] = static_cast<uint8_t>(upper(static_cast<char>(tail[i])));
  }
  append_settings_section(t);
  std::string_view tail_text(reinterpret_cast<const char*>(tail + 1), n);
  if (tail_text.find("NOCONFIG") == std::string_view::npos && t.so_far().find("NOCONFIG") == std::string_view::npos)
    append_configuration_file(t, tail);
  t.add(std::string_view(reinterpret_cast<const char*>(tail + 1), n));
  const uint32_t length = t.pos - 1;
  std::memset(bins2 + t.pos, 0, 10);
  b2::STARTUP_TEXT_LENGTH.put(static_cast<uint8_t>(length & 0xFF));
}

}  // namespace

QN_EXPORT int32_t INIFLAG(const char* key, const int16_t* deflt) {
  std::string name;
  for (size_t i = 0; key && key[i] != 0 && key[i] != ' ' && i < 80; ++i) name += key[i];
  int d = deflt ? *deflt : 0;
  return qn::profile::get_int("MISC", name.c_str(), d, kSettingsFile);
}

QN_EXPORT void ROOT(const uint8_t* command_tail) {
  using namespace qn;
  uint8_t* tail = const_cast<uint8_t*>(command_tail);
  static uint8_t empty_tail[2] = {0, '\r'};
  if (tail == nullptr) tail = empty_tail;
  uint8_t* bins2 = block_ptr(Blk::BINS2, 0, b2::STARTUP_WORK);
  if (wenvir::COMMANDS_RUN.get() < 1) {
    // A host that set no command limit runs the engine without one.
    if (wenvir::COMMAND_LIMIT.get() == 0) wenvir::COMMAND_LIMIT.put(wenvir::NO_LIMIT);
    {
      // The start-up's look-ups for its own files make no file: each
      // directory they search is listed once for all of them.
      dos::ListingPass pass;
      QN_STUB(ID, envir::ID_BLOCK.ptr());
      QN_STUB(INITPATHS, tail);
      build_command_text(tail);
      EXPENV(bins2);
      CHKCMD(bins2);
      QN_STUB(FUSEINIT);
      penvir::WORD_230.put(0);
      if (penvir::BATCH_RUN.get() != 1) QN_START(GETUSRNM, ctlstr::USER_NAME.ptr());
    }
    loop::clear_error();
    // The page cache: its buffers laid out in BINS2 (the start-up text
    // there has been read), the count kept for the run and in use from
    // the first command on.
    bins::FIRST_BUFFER_POSITION.put(0);
    bins::BUFFER_WORDS.put(int16_t(bins2::BUFFER_BYTES / 4));
    bins::BUFFER_COUNT.put(bins2::ENGINE_BUFFERS);
    bins::PAGE_BUFFERS.put(bins2::ENGINE_BUFFERS);
    std::memset(whencm::STARTUP_AREA.ptr(), 0, whencm::STARTUP_AREA.len);
    farptr tail_far = mem::far(tail);
    envir::COMMAND_TAIL_ADDRESS.put(tail_far != 0 ? IADDR(tail_far) : 0);
    envir::PROCEDURE_INPUT.put(0);
    loop::running() = true;
    loop::chain("PCINIT");
    const bool pcinit_failed = loop::failed();
    QN_STUB(VIOINIT);
    if (pcinit_failed) BDEXIT();
  }
  loop::first_entry(bins2);
}
