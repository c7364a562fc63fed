// Keystroke recording and playback, and the screen capture.
//
// RECORD (PLAY mode 1) starts recording the keys the engine reads into a
// file and, given again, stops it; PLAY (mode 2) types a recorded file
// back into the keyboard ring; CAPTURE (CRTSAV) writes the console's rows
// to a file as text.  Each takes an optional DOS file name as the next
// word of its command (QUARN.KEY for keys, QUARN.SCR for the screen).
//
// A key file is text, one typed line a line (CR LF): its characters as
// they are, the Enter that ended it as the line end.  A backslash is
// written "\\", another control character "\xHH" and an extended key
// (function and cursor keys) "\sHH" with its scan code, HH two hex
// digits.  The line that stops the recording is not kept.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "keyin_internal.h"
#include "qn/console_window.h"
#include "qn/dosname.h"
#include "qn/keyboard.h"
#include "qn/keyin_module.h"
#include "qn/module.h"

namespace qn::keyin {
namespace {

constexpr char kKeyFile[] = "QUARN.KEY";
constexpr char kScreenFile[] = "QUARN.SCR";
constexpr int16_t kEnter = 13;

struct Recording {
  bool on = false;
  std::string native;  // the file
  std::string text;    // what is recorded so far, as the file holds it
};

Recording& recording() {
  static Recording r;
  return r;
}

std::vector<int16_t>& playback() {
  static std::vector<int16_t> keys;
  return keys;
}
size_t& played() {
  static size_t next = 0;
  return next;
}

// The next word of the command (QNCORE's scanner), or the default.
std::string file_word(const char* fallback) {
  using NextbFn = void(int32_t*, uint8_t*);
  NextbFn* nextb = nullptr;
  if (mod::hmodule h = mod::handle("QNCORE")) nextb = reinterpret_cast<NextbFn*>(mod::sym(h, "NEXTB"));
  if (nextb == nullptr) return fallback;
  uint8_t word[96];
  std::memset(word, ' ', sizeof word);
  int32_t length = 0;
  nextb(&length, word);
  if (length <= 0) return fallback;
  if (length > 80) length = 80;
  std::string w(reinterpret_cast<const char*>(word), static_cast<size_t>(length));
  w.erase(w.find_last_not_of(' ') + 1);
  return w.empty() ? std::string(fallback) : w;
}

// The native path of a file to write, empty when its directory is not
// there (or it names a device).
std::string to_write(const std::string& dos_name) {
  dos::Resolved r = dos::resolve(dos_name, dos::Want::Create);
  if (r.error != 0 || r.device != dos::Device::None || r.is_dir) return {};
  return r.native;
}

bool write_whole(const std::string& native, const std::string& bytes) {
  std::FILE* f = std::fopen(native.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

void say(const std::string& text) {
  echo(text.data(), text.size());
  echo("\r\n", 2);
}

const char kHex[] = "0123456789ABCDEF";

void append_key(std::string* out, int16_t key) {
  const uint16_t k = static_cast<uint16_t>(key);
  const uint8_t ch = static_cast<uint8_t>(k & 0xFF);
  if (ch == 0) {
    const uint8_t scan = static_cast<uint8_t>(k >> 8);
    *out += "\\s";
    *out += kHex[scan >> 4];
    *out += kHex[scan & 15];
  } else if (ch == kEnter) {
    *out += "\r\n";
  } else if (ch == '\\') {
    *out += "\\\\";
  } else if (ch < 0x20 || ch == 0x7F) {
    *out += "\\x";
    *out += kHex[ch >> 4];
    *out += kHex[ch & 15];
  } else {
    *out += static_cast<char>(ch);
  }
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The keys of a key file; a line end is Enter (CR LF or LF alone).
std::vector<int16_t> parse_keys(const std::string& text) {
  std::vector<int16_t> keys;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') continue;
    if (c == '\n') {
      keys.push_back(kEnter);
      continue;
    }
    if (c == '\\' && i + 1 < text.size()) {
      const char kind = text[i + 1];
      if (kind == '\\') {
        keys.push_back('\\');
        ++i;
        continue;
      }
      if ((kind == 'x' || kind == 's') && i + 3 < text.size() && hex(text[i + 2]) >= 0 && hex(text[i + 3]) >= 0) {
        const int v = hex(text[i + 2]) * 16 + hex(text[i + 3]);
        keys.push_back(static_cast<int16_t>(kind == 's' ? v << 8 : v));
        i += 3;
        continue;
      }
    }
    keys.push_back(static_cast<uint8_t>(c));
  }
  return keys;
}

void start_recording() {
  const std::string name = file_word(kKeyFile);
  const std::string native = to_write(name);
  if (native.empty() || !write_whole(native, "")) {
    say("Cannot open destination file " + name);
    return;
  }
  Recording& r = recording();
  r.on = true;
  r.native = native;
  r.text.clear();
}

void stop_recording() {
  Recording& r = recording();
  // The last line is the command that stops the recording.
  std::string& t = r.text;
  if (t.size() >= 2 && t.compare(t.size() - 2, 2, "\r\n") == 0) t.resize(t.size() - 2);
  const size_t end = t.rfind("\r\n");
  t.resize(end == std::string::npos ? 0 : end + 2);
  write_whole(r.native, t);
  r.on = false;
  r.text.clear();
}

void start_playback() {
  const std::string name = file_word(kKeyFile);
  dos::Resolved r = dos::resolve(name, dos::Want::Existing);
  std::FILE* f = r.error == 0 && r.device == dos::Device::None && !r.is_dir ? std::fopen(r.native.c_str(), "rb")
                                                                            : nullptr;
  if (f == nullptr) {
    say("Cannot open source file " + name);
    return;
  }
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  std::vector<int16_t> keys = parse_keys(text);
  // Keys still waiting from an earlier playback come after these.
  std::vector<int16_t>& queue = playback();
  keys.insert(keys.end(), queue.begin() + static_cast<long>(played()), queue.end());
  queue = std::move(keys);
  played() = 0;
}

void capture_screen() {
  const std::string name = file_word(kScreenFile);
  const std::string native = to_write(name);
  const uint8_t* cells = console::cells();
  std::string text;
  for (int row = 0; cells != nullptr && row < console::kRows; ++row) {
    std::string line;
    for (int col = 0; col < console::kColumns; ++col)
      line += static_cast<char>(console::cell::CHAR.get(cells + console::cell::BYTES * (row * console::kColumns + col)));
    for (char& c : line)
      if (c == 0) c = ' ';
    line.erase(line.find_last_not_of(' ') + 1);
    text += line + "\r\n";
  }
  if (native.empty() || !write_whole(native, text)) say("Cannot open destination file " + name);
}

}  // namespace

void before_read() {
  std::vector<int16_t>& queue = playback();
  size_t& next = played();
  while (next < queue.size() && key::room() > 0) {
    const uint16_t k = static_cast<uint16_t>(queue[next++]);
    uint8_t rec[key::RECORD_BYTES] = {};
    key::CHAR.set(rec, static_cast<uint8_t>(k & 0xFF));
    key::SCAN.set(rec, static_cast<uint8_t>(k >> 8));
    key::STATUS.set(rec, key::HAS_KEY);
    KEYBOARD(key::PUT, rec);
  }
  if (next >= queue.size()) {
    queue.clear();
    next = 0;
  }
}

void taken(int16_t key) {
  Recording& r = recording();
  if (!r.on) return;
  append_key(&r.text, key);
  // Written at each line's end, so that what was recorded is kept however
  // the session ends.
  if (key == kEnter) write_whole(r.native, r.text);
}

}  // namespace qn::keyin

using namespace qn;

QN_EXPORT void PLAY(const int16_t* mode, int16_t* result) {
  const int16_t m = mode ? *mode : 0;
  if (m == 1) {
    if (keyin::recording().on)
      keyin::stop_recording();
    else
      keyin::start_recording();
  } else if (m == 2) {
    keyin::start_playback();
  } else {
    if (result) *result = 1;
    return;
  }
  if (result) *result = 0;
}

QN_EXPORT void CRTSAV(int16_t* result) {
  keyin::capture_screen();
  if (result) *result = 0;
}
