// The Kermit transfer screen: a fixed form on the terminal screen, each
// value written from column 22 of its row, through ZRAHOST's teletype and
// cursor services.
//
//   row  1  "           PC-QUARN Pellidor: V2.301  28 July 1988"
//   row  3  "           File name:"    file name ["  as  " stored name]
//   row  4  "  KBytes transferred:"    byte count / 1024
//   row  5  " Percent transferred:"    drawn with the first percentage
//   row  6  status                     "In progress", then the outcome
//   row  8  "   Number of packets:"
//   row  9  "       Packet length:"
//   row 10  "   Number of retries:"
//   row 11  "          Last error: None"
//   row 12  "        Last warning: None"
//
// Once a Send-Init has gone unanswered the display is quiet for the rest
// of the library's life: nothing of the form is written.
#include <cstring>
#include <string>

#include "kermit_state.h"
#include "qn/zrahost.h"

namespace qn::term::kermit::screen {
namespace {

bool g_quiet = false;
bool g_active = false;
bool g_percent_label = false;
int g_last_kbytes = -1;
int g_last_percent = -1;
int g_last_length = -1;
bool g_non_ascii_armed = true;

constexpr int kValueColumn = 22;

void tty(const std::string& s) {
  if (!s.empty()) VIOWRTTTY(s.data(), static_cast<uint16_t>(s.size()), 0);
}

const char kForm[] =
    "\r\n"
    "           PC-QUARN Pellidor: V2.301  28 July 1988\r\n"
    "\r\n"
    "           File name:\r\n"
    "  KBytes transferred:\r\n"
    "\r\n"
    "%STATUS%"
    "\r\n"
    "   Number of packets:\r\n"
    "       Packet length:\r\n"
    "   Number of retries:\r\n"
    "          Last error: None\r\n"
    "        Last warning: None\r\n";

}  // namespace

bool quiet() { return g_quiet; }
void set_quiet(bool q) { g_quiet = q; }
bool active() { return g_active; }

void setup(bool receiving) {
  g_non_ascii_armed = true;
  g_last_kbytes = -1;
  g_last_percent = -1;
  if (g_quiet) return;
  VIOSETCURPOS(0, 0, 0);
  std::string form = kForm;
  const std::string status =
      receiving ? "\r           Receiving: In progress\r\n" : "\r             Sending: In progress\r\n";
  form.replace(form.find("%STATUS%"), 8, status);
  tty(form);
  g_active = true;
  g_percent_label = false;
  g_last_length = -1;
}

void field(int row, bool clear) {
  if (g_quiet) return;
  if (!g_active) {
    tty("\r\n");
    return;
  }
  VIOSETCURPOS(static_cast<uint16_t>(row), kValueColumn, 0);
  if (clear) {
    const uint8_t blank = ' ';
    VIOWRTNCHAR(&blank, 80 - kValueColumn, static_cast<uint16_t>(row), kValueColumn, 0);
  }
}

void number(uint32_t value) {
  if (g_quiet) return;
  tty(std::to_string(value));
}

void name(const std::string& text) {
  if (g_quiet) return;
  tty(text);
}

void end() {
  if (!g_quiet) VIOSETCURPOS(23, 0, 0);
  g_active = false;
}

void file_name(const std::string& shown, const std::string& as) {
  if (g_quiet) return;
  field(3);
  name(shown);
  if (!as.empty()) name("  as  " + as);
}

void kbytes(uint32_t bytes) {
  if (g_quiet) return;
  const int kb = static_cast<uint16_t>(bytes / 1024);
  if (kb == g_last_kbytes) return;
  g_last_kbytes = kb;
  field(4);
  number(static_cast<uint32_t>(kb));
}

void percent(uint32_t b, uint32_t z) {
  if (g_quiet || z == 0) return;
  uint32_t pc;
  if (z < 65536) pc = static_cast<uint32_t>((static_cast<uint64_t>(b) * 256 / z) * 100 / 256);
  else pc = static_cast<uint32_t>(static_cast<uint64_t>(b / (z / 512)) * 100 / 512);
  if (pc > 100) pc = 100;
  if (static_cast<int>(pc) == g_last_percent) return;
  g_last_percent = static_cast<int>(pc);
  if (!g_percent_label && g_active) {
    VIOSETCURPOS(5, 0, 0);
    tty(" Percent transferred:");
    g_percent_label = true;
  }
  field(5);
  name(std::to_string(pc) + "%");
}

void packets(uint16_t n) {
  if (g_quiet) return;
  field(8, false);
  number(n);
}

void packet_length(int data_len, int check) {
  if (g_quiet || !g_active) return;
  int n = data_len + check + 3;
  if (data_len + 2 + check > 94) n += 3;
  if (n == g_last_length) return;
  g_last_length = n;
  field(9);
  number(static_cast<uint32_t>(n));
}

void retries(uint16_t n) {
  if (g_quiet) return;
  field(10);
  number(n);
}

void error(const std::string& text) {
  if (g_quiet) return;
  if (transfer().display) {
    tty("\r\n");
    tty("\r\nError ");
    tty(text);
    return;
  }
  field(11);
  name(text);
}

void warning(const std::string& text) {
  if (g_quiet) return;
  field(12);
  name(text);
}

void non_ascii() {
  if (!g_non_ascii_armed) return;
  g_non_ascii_armed = false;
  warning("Warning - Non Ascii char\r\n");
}

void outcome(const char* text) {
  if (!g_quiet) {
    field(6);
    name(text);
    tty("\a\a");
  }
  end();
}

void display_text(const uint8_t* bytes, size_t n) {
  if (g_quiet || n == 0) return;
  VIOWRTTTY(reinterpret_cast<const char*>(bytes), static_cast<uint16_t>(n), 0);
}

}  // namespace qn::term::kermit::screen
