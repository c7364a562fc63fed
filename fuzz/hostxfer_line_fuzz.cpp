// Fuzzes the host transfer's line dialogue: the input is what the host
// sends, request line, frames and answers alike; the first byte chooses
// the prompt selector and whether a host prompt is set.  The dialogue
// runs in a private directory on a clock that moves only when it sleeps.
// It ends with 0 or -1, writes nothing but plain names in that directory,
// and the shift code gives back every line it can represent.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "private_dir.h"
#include "qn/code.h"
#include "qn/hostxfer.h"
#include "qn/kermit.h"
#include "qn/qwterm.h"
#include "qn/term_record.h"
#include "qn/term_texts.h"

namespace {

const uint8_t* g_data = nullptr;
size_t g_size = 0, g_pos = 0;
uint64_t g_now = 0;
uint32_t g_day = 0;

void check(bool ok) {
  if (!ok) std::abort();
}

int16_t line_getc() { return g_pos < g_size ? g_data[g_pos++] : -1; }
int16_t line_count() { return static_cast<int16_t>(g_size - g_pos); }
void line_putc(int16_t) {}
int16_t line_puts(const char*) { return 0; }
void line_flush() {}
uint64_t clock_ms() { return g_now; }
void sleep_ms(uint32_t ms) { g_now += ms; }
uint32_t kermit_clock() { return g_day = (g_day + 500) % (24u * 60 * 60 * 100); }

std::string dir() {
  static std::string d;
  if (d.empty()) {
    char t[] = "/tmp/hostxfer-line-fuzz-XXXXXX";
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
  qn::termrec::PROMPT_SELECTOR.set(record.data(), static_cast<int16_t>(data[0] & 3));
  if (data[0] & 4) std::memcpy(record.data() + qn::termrec::HOST_PROMPT, "$ ", 2);
  set_session_record(record.data());
  *slot(GETC) = qn::code::of(&line_getc);
  *slot(BUFCNT) = qn::code::of(&line_count);
  *slot(PUTC) = qn::code::of(&line_putc);
  *slot(PUTS) = qn::code::of(&line_puts);
  *slot(FLUSH) = qn::code::of(&line_flush);
  hostxfer::set_time(&clock_ms, &sleep_ms);
  kermit::set_clock(&kermit_clock);
  kermit::screen::set_quiet(true);
  g_data = data + 1;
  g_size = size - 1;
  g_pos = 0;
  const int16_t r = hostxfer::line_dialogue();
  check(r == 0 || r == -1);
  for (const auto& e : std::filesystem::recursive_directory_iterator(d)) {
    check(e.path().parent_path() == d);
    check(hostxfer::plain_name(e.path().filename().string()));
    std::filesystem::remove(e.path());
  }
  // The input as a PC line: what the code can represent comes back.
  const std::string line(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string want;
  for (const char c : line) {
    if (c == '\r' || c == '\n' || c == 0) break;
    if (c == '\t') want += ' ';
    else if ((hostxfer::builtin_table()[static_cast<uint8_t>(c)] >> 8) <= 2) want += c;
  }
  const uint16_t* t = hostxfer::builtin_table();
  check(hostxfer::decode_record(hostxfer::encode_line(line, t), t) == want);
  set_session_record(nullptr);
  return 0;
}
