// BRWLOAD: QNRECBRW.BIN, every word the BROWSE front end shows or reads,
// loaded whole (through the engine's file search and archive) and checked
// before anything of it is used: the signature, the thirteen list offsets,
// every entry's offset and every counted text inside the file.  The
// layout is written by tools/qnbrwc from data/qnrecbrw.txt.
#include <cstring>

#include "front_internal.h"
#include "qn/browse_front.h"
#include "qn/bytes.h"
#include "qn/masterbin.h"
#include "qn/terminal.h"

namespace qn::browse::front {

namespace {

constexpr char kFileName[] = "QNRECBRW.BIN";
constexpr char kSignature[] = "brw text signature 12-30-91";
constexpr uint32_t kSignatureBytes = 27;
constexpr uint32_t kListTable = 32;
constexpr int kLists = 13;
constexpr uint32_t kEntries[kLists] = {5, 11, 10, 6, 3, 14, 2, 3, 3, 5, 9, 45, 4};
constexpr uint32_t kMaxBytes = 2700;

struct Texts {
  uint8_t buffer[kMaxBytes] = {};
  uint32_t bytes = 0;
  bool loaded = false;
};

Texts& texts() {
  static Texts t;
  return t;
}

uint32_t word(const Texts& t, uint32_t at) { return ld<uint16_t>(t.buffer + at); }

bool check(const Texts& t) {
  auto inside = [&](uint32_t at, uint32_t n) { return uint64_t(at) + n <= t.bytes; };
  for (int k = 0; k < kLists; ++k) {
    const uint32_t list = word(t, kListTable + 2 * uint32_t(k));
    if (list < kListTable + 2 * kLists || !inside(list, 2 * kEntries[k])) return false;
    for (uint32_t i = 0; i < kEntries[k]; ++i) {
      const uint32_t at = word(t, list + 2 * i);
      if (at < kListTable + 2 * kLists || !inside(at, 1) || !inside(at, 1 + uint32_t(t.buffer[at]))) return false;
    }
  }
  return true;
}

void say(const char* line) {
  const int16_t n = int16_t(std::strlen(line));
  int16_t status = 0;
  TERMOT(&n, reinterpret_cast<const uint8_t*>(line), &status);
}

}  // namespace

bool texts_loaded() { return texts().loaded; }

std::string text(int list, int entry) {
  const Texts& t = texts();
  if (!t.loaded || list < 0 || list >= kLists || entry < 0 || uint32_t(entry) >= kEntries[list]) return {};
  const uint32_t at = word(t, word(t, kListTable + 2 * uint32_t(list)) + 2 * uint32_t(entry));
  return std::string(reinterpret_cast<const char*>(t.buffer + at + 1), t.buffer[at]);
}

std::vector<std::string> list_texts(int list) {
  std::vector<std::string> out;
  if (list < 0 || list >= kLists) return out;
  for (uint32_t i = 0; i < kEntries[list]; ++i) out.push_back(text(list, int(i)));
  return out;
}

FormKeywords form_keywords() {
  FormKeywords w;
  w.header = text(11, 31);
  w.start = text(11, 32);
  w.title = text(11, 44);
  for (int i = 0; i < 8; ++i) w.options[i] = text(11, 36 + i);
  for (int i = 0; i < 3; ++i) w.modes[i] = text(8, i);
  return w;
}

}  // namespace qn::browse::front

// 0 loaded; -1 the file is missing or empty; -2 it is damaged or of
// another version (the terminal is told).
QN_EXPORT int32_t BRWLOAD() {
  using namespace qn::browse::front;
  Texts& t = texts();
  t.loaded = false;
  std::memset(t.buffer, 0, sizeof t.buffer);
  static uint8_t probe[kMaxBytes + 1];
  const int32_t room = kMaxBytes + 1;
  const int32_t got = BINLOAD(kFileName, probe, &room);
  if (got <= 0) {
    say(" QNRECBRW.BIN not found");
    return -1;
  }
  if (uint32_t(got) > kMaxBytes || uint32_t(got) < kListTable + 2 * kLists ||
      std::memcmp(probe, kSignature, kSignatureBytes) != 0) {
    say(" Bad or Out of Date QNRECBRW.BIN");
    return -2;
  }
  std::memcpy(t.buffer, probe, size_t(got));
  t.bytes = uint32_t(got);
  if (!check(t)) {
    say(" Bad or Out of Date QNRECBRW.BIN");
    return -2;
  }
  t.loaded = true;
  return 0;
}
