// Fuzzes the host transfer's screen dialogue: the input is what the host
// paints on the shadow screen.  The first byte chooses the terminal type
// and whether the host sends (FT) or receives (FR) a file; the rest is
// split at each 0xFF byte into the screens the host paints, one after
// each answer the PC types.  The dialogue runs in a private directory on
// a clock that moves only when it sleeps; its result is one of its values
// and the received file holds printable lines only.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "private_dir.h"
#include "qn/code.h"
#include "qn/hostxfer.h"
#include "qn/qwterm.h"
#include "qn/term_record.h"
#include "qn/term_texts.h"

namespace {

std::vector<std::string> g_screens;
size_t g_next = 0;
std::string g_in;
size_t g_pos = 0;
uint64_t g_now = 0;

void check(bool ok) {
  if (!ok) std::abort();
}

int16_t line_getc() { return g_pos < g_in.size() ? static_cast<uint8_t>(g_in[g_pos++]) : -1; }
int16_t line_count() { return static_cast<int16_t>(std::min<size_t>(g_in.size() - g_pos, 30000)); }
// Each CR the PC types ends an answer: the host paints its next screen.
void line_putc(int16_t b) {
  if (b == '\r' && g_next < g_screens.size()) g_in += g_screens[g_next++];
}
int16_t line_puts(const char* t) {
  for (; *t; ++t) line_putc(static_cast<uint8_t>(*t));
  return 0;
}
void line_flush() { g_pos = g_in.size(); }
uint64_t clock_ms() { return g_now; }
void sleep_ms(uint32_t ms) { g_now += ms; }

std::string dir() {
  static std::string d;
  if (d.empty()) {
    char t[] = "/tmp/hostxfer-screen-fuzz-XXXXXX";
    if (!::mkdtemp(t)) std::abort();
    d = t;
    fuzz::remove_at_exit(d);
    if (::chdir(d.c_str()) != 0) std::abort();
  }
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qn::term;
  if (size < 1) return 0;
  const std::string d = dir();
  static std::vector<uint8_t> record(qn::termrec::BYTES, 0);
  std::fill(record.begin(), record.end(), 0);
  const int16_t type = static_cast<int16_t>(1 + data[0] % 6);
  const bool host_sends = (data[0] & 0x80) == 0;
  qn::termrec::TERMINAL_TYPE.set(record.data(), type);
  qn::termrec::RECORD_LIMIT.set(record.data(), static_cast<int16_t>(data[0] & 0x40 ? 40 : 600));
  set_session_record(record.data());
  *slot(GETC) = qn::code::of(&line_getc);
  *slot(BUFCNT) = qn::code::of(&line_count);
  *slot(PUTC) = qn::code::of(&line_putc);
  *slot(PUTS) = qn::code::of(&line_puts);
  *slot(FLUSH) = qn::code::of(&line_flush);
  hostxfer::set_time(&clock_ms, &sleep_ms);
  if (!host_sends) std::ofstream(d + "/FUZZ.TXT", std::ios::binary) << "LINE ONE\r\n\r\nTHREE\r\n";
  g_screens.clear();
  std::string s;
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0xFF) {
      g_screens.push_back(s);
      s.clear();
    } else {
      s += static_cast<char>(data[i]);
    }
  }
  g_screens.push_back(s);
  g_next = 0;
  g_pos = 0;
  g_in = std::string("\x1b[H\x1b[2J[[") + (host_sends ? "FT" : "FR") + " FUZZ.TXT            ";
  vt_soft_reset();
  set_shadow_only(true);
  const int16_t r = hostxfer::screen_dialogue(type);
  set_shadow_only(false);
  check(r == 0 || r == 1 || r == 2 || r == 4 || r >= 1400);
  if (host_sends) {
    std::ifstream in(d + "/FUZZ.TXT", std::ios::binary);
    std::stringstream got;
    got << in.rdbuf();
    const std::string t = got.str();
    for (size_t i = 0; i < t.size(); ++i) {
      const uint8_t c = static_cast<uint8_t>(t[i]);
      check((c >= 32 && c < 127) || (c == '\r' && i + 1 < t.size() && t[i + 1] == '\n') || c == '\n');
    }
  }
  for (const auto& e : std::filesystem::directory_iterator(d)) std::filesystem::remove_all(e.path());
  set_session_record(nullptr);
  return 0;
}
