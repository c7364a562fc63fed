// The screen router SCANRT, the message routines and the text change.
//
// Every screen request of SCAN passes through SCANRT, which hands it to
// the SCAN screen driver (router mode 0) or to the BROWSE front end (1).
// Messages go to the message line while SCAN owns the screen (ENVIR 124
// non-zero) and are terminal lines otherwise.
#include <cstring>
#include <string>

#include "qn/blocks/currnt.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/recdes.h"
#include "qn/browse_front.h"
#include "qn/browse_module.h"
#include "qn/format.h"
#include "qn/message_numbers.h"
#include "qn/messages.h"
#include "qn/terminal.h"
#include "scan_internal.h"

namespace {

using namespace qn;

// 0: the SCAN screen driver; 1: the BROWSE front end.  Kept from one run
// to the next.
int16_t router_mode = 0;

constexpr int kBrowse = 88;
constexpr int32_t kMessageLine = 70;

// The error display's table: engine message, SCANDATA.BIN entry.
constexpr struct {
  int32_t message;
  int entry;
} kErrorEntries[] = {{msgno::VALUE_LONGER_THAN_FIELD, 4},
                     {msgno::FIELD_LIST_TOO_LONG, 5},
                     {msgno::INVALID_NUMBER, 6},
                     {msgno::UNKNOWN_FIELD, 7},
                     {msgno::UNKNOWN_RELATION, 8}};

// The BROWSE front end takes its length and event as 16-bit words; the
// router's A and E are 32-bit.
void front_end(void* a, void* b, void* c, const int16_t* operation, void* e) {
  int16_t length = a ? int16_t(ld<int32_t>(static_cast<uint8_t*>(a))) : 0;
  int16_t mode = router_mode, stop = 0;
  uint8_t* line = static_cast<uint8_t*>(b);
  if (*operation == 2) {
    // Event 2 brings the field widths in E.
    BRWSTEP(&length, line, &mode, operation, static_cast<int16_t*>(e));
  } else {
    BRWSTEP(&length, line, &mode, operation, &stop);
    if (e) st<int32_t>(static_cast<uint8_t*>(e), stop);
  }
  if (a) st<int32_t>(static_cast<uint8_t*>(a), length);
  (void)c;
}

bool full_screen() { return envir::SCAN_SCREEN_MODE.get() != 0; }

}  // namespace

QN_EXPORT void SCANRT(void* a, void* b, void* c, const int16_t* operation, void* e) {
  if (*operation == 1 || *operation == 2) router_mode = c ? int16_t(ld<int32_t>(static_cast<uint8_t*>(c)) != 0) : 0;
  if (router_mode == 1) front_end(a, b, c, operation, e);
  else qn::browse::screen_driver(a, b, c, operation, e);
}

QN_EXPORT void SCANTX(const int32_t* length, const uint8_t* text, int32_t* result) {
  *result = 0;
  if (full_screen()) {
    int32_t zero = 0, a = *length;
    const int16_t op = 4;
    SCANRT(&a, const_cast<uint8_t*>(text), &zero, &op, result);
    return;
  }
  int16_t n = int16_t(*length), status = 0;
  TERMOT(&n, text, &status);
  *result = status;
}

QN_EXPORT void SCANMS(const int16_t* n) {
  uint8_t buffer[128] = {};
  int16_t length = 0;
  SDCOPY(n, buffer, &length);
  int32_t l = length, result = 0;
  SCANTX(&l, buffer, &result);
}

QN_EXPORT void SCANER(const int32_t* number) {
  if (!full_screen()) {
    ERRMSG(number);
    return;
  }
  int32_t zero = 0;
  const int16_t clear = 8;
  SCANRT(&zero, &zero, &zero, &clear, &zero);
  for (const auto& row : kErrorEntries) {
    if (row.message != *number) continue;
    std::string line(kMessageLine, ' ');
    std::string t = qn::browse::entry_text(row.entry);
    line.replace(8, t.size() > 62 ? 62 : t.size(), t.substr(0, 62));
    int32_t length = 65, result = 0;
    const char* from = line.data();
    if (funcm::VERB_16.get() == kBrowse) {
      size_t last = line.find_last_not_of(' ');
      length = last == std::string::npos || last < 8 ? 0 : int32_t(last - 8 + 1);
      if (length > 57) length = 57;
      from = line.data() + 8;
    }
    int32_t a = length;
    const int16_t show = 4;
    SCANRT(&a, const_cast<char*>(from), &zero, &show, &result);
    return;
  }
  ERRMSG(number);
}

QN_EXPORT void SCANFN() {
  const int32_t number = msgno::FIELD_NOT_USABLE_HERE;
  if (!full_screen()) {
    ERRMSG(&number);
    return;
  }
  char buffer[160] = {};
  int32_t length = 0;
  ERRFSC(&number, buffer, &length);
  std::string t(buffer, size_t(length > 0 ? length : 0));
  size_t colon = t.find(':');
  if (colon != std::string::npos) t = t.substr(0, colon + 2);
  const int32_t n = currnt::WORD_LENGTH.get();
  t += std::string(reinterpret_cast<const char*>(currnt::CURRENT_WORD.ptr()), size_t(n > 0 && n < 80 ? n : 0));
  if (funcm::VERB_16.get() == kBrowse) t = t.size() > 8 ? t.substr(8) : std::string();
  int32_t l = int32_t(t.size()), result = 0;
  SCANTX(&l, reinterpret_cast<const uint8_t*>(t.data()), &result);
}

QN_EXPORT void SCANNP(const int32_t* number) {
  char buffer[160] = {};
  int32_t length = 0;
  ERRFSC(number, buffer, &length);
  if (length > 150) length = 150;
  std::string t(buffer, size_t(length > 0 ? length : 0));
  t = t.size() > 10 ? t.substr(10) : std::string();
  int32_t l = int32_t(t.size()), result = 0;
  SCANTX(&l, reinterpret_cast<const uint8_t*>(t.data()), &result);
}

// The text change: /old/new/ (or with ":", "." or ";") replaces the first
// occurrence of old in the value by new, the rest of the value moving and
// cut at the field's length; a text without a delimiter replaces the whole
// value, blank-padded.  Nothing changes unless the whole change fits.
QN_EXPORT void SCANCH(uint8_t* value, const int32_t* value_length, const uint8_t* text, const int32_t* text_length,
                      int32_t* result) {
  *result = 1;
  const int32_t n = *value_length, m = *text_length;
  if (n < 1 || n > 256 || m < 1 || m > 256) return;
  std::string t(reinterpret_cast<const char*>(text), size_t(m));
  size_t at = t.find_first_not_of(' ');
  if (at == std::string::npos) return;
  const char d = t[at];
  if (std::strchr("/:.;", d) == nullptr) {
    // A plain replacement: the text without its trailing blanks.
    std::string v = t.substr(at);
    v = v.substr(0, v.find_last_not_of(' ') + 1);
    if (int32_t(v.size()) > n) return;
    std::memset(value, ' ', size_t(n));
    std::memcpy(value, v.data(), v.size());
    *result = 0;
    return;
  }
  ++at;
  if (at >= t.size()) return;
  const size_t second = t.find(d, at);
  if (second == std::string::npos) return;
  const std::string old_text = t.substr(at, second - at);
  const size_t third = t.find(d, second + 1);
  const std::string new_text = t.substr(second + 1, third == std::string::npos ? std::string::npos : third - second - 1);
  if (old_text.empty() || int32_t(old_text.size()) > n || int32_t(new_text.size()) > n) return;
  const std::string v(reinterpret_cast<const char*>(value), size_t(n));
  const size_t found = v.find(old_text);
  if (found == std::string::npos) return;
  if (int32_t(found + new_text.size()) > n) return;
  std::string changed = v.substr(0, found) + new_text + v.substr(found + old_text.size());
  changed.resize(size_t(n), ' ');
  std::memcpy(value, changed.data(), size_t(n));
  *result = 0;
}

namespace qn::browse {

int32_t route(int16_t operation, int32_t a, const void* b, int32_t c) {
  int32_t e = 0;
  SCANRT(&a, const_cast<void*>(b), &c, &operation, &e);
  return e;
}

void show_text(std::string_view text) {
  int32_t l = int32_t(text.size()), result = 0;
  SCANTX(&l, reinterpret_cast<const uint8_t*>(text.data()), &result);
}

void show_entry(int n) {
  const int16_t e = int16_t(n);
  SCANMS(&e);
}

void engine_message(int32_t n) {
  currnt::STATUS.put(n);
  ERRMSG(&n);
}

namespace {
void show_format(int n, const void* values, int16_t count) {
  std::string f = entry_text(n);
  if (f.empty()) return;
  f.push_back('\0');
  uint8_t out[256] = {};
  int16_t length = int16_t(sizeof out - 1), mode = 0;
  FCV(&count, values, &length, out, reinterpret_cast<const uint8_t*>(f.data()), &mode);
  show_text(std::string_view(reinterpret_cast<const char*>(out), size_t(length > 0 ? length : 0)));
}
}  // namespace

void show_format_int(int n, int32_t value) { show_format(n, &value, 1); }

std::string format_int(int n, int32_t value) {
  std::string f = entry_text(n);
  if (f.empty()) return std::to_string(value);
  f.push_back('\0');
  uint8_t out[256] = {};
  int16_t length = int16_t(sizeof out - 1), mode = 0, count = 1;
  FCV(&count, &value, &length, out, reinterpret_cast<const uint8_t*>(f.data()), &mode);
  return std::string(reinterpret_cast<const char*>(out), size_t(length > 0 ? length : 0));
}

void show_format_text(int n, std::string_view text) {
  char v[12];
  std::memset(v, ' ', sizeof v);
  std::memcpy(v, text.data(), text.size() < sizeof v ? text.size() : sizeof v);
  show_format(n, v, 1);
}

}  // namespace qn::browse
