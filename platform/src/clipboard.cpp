/*
 * Keeps one process-wide clipboard: text as Unicode characters, other formats as global memory
 * blocks that it owns. Text put here is also handed to the desktop's clipboard tool if there is
 * one, and reading text asks that tool first and falls back to the process's own copy. Callers
 * open the clipboard, empty, set or get, then close it; putting and fetching through get_text and
 * get_data are refused while it is closed. The two text formats share one stored text and are
 * converted to their code page on reading.
 */
#include "qn/clipboard.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "qn/codepage.h"
#include "qn/global.h"
#include "qn/mem.h"
#include "qn/win.h"
#include "spawn.h"

namespace qn::clip {
namespace {

constexpr int kToolTimeoutMs = 3000;

// A format other than text has an entry in both blocks and order; text is marked by has and
// appears in order under both its formats.
struct State {
  bool is_open = false;
  uint16_t owner = 0;
  bool has = false;
  std::u32string text;  // what this process last put, as characters
  std::map<uint16_t, uint16_t> blocks;  // the formats other than text, and their global blocks
  std::vector<uint16_t> order;          // the formats in the order they were put
  uint16_t text_block[2] = {};          // blocks made for GetClipboardData of the text formats
};

State& state() {
  static State s;
  return s;
}

struct Tool {
  std::vector<std::string> copy, paste;
};

// The desktop's clipboard tool, when a display is there to serve it.
const Tool* tool() {
  // Chosen once, at the first use, so later changes to the environment have no effect. Wayland
  // needs both its programs; if either is missing, xclip is tried when DISPLAY is set.
  static const Tool t = [] {
    Tool r;
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    const char* x = std::getenv("DISPLAY");
    if (wl && *wl && !spawn::find_program("wl-copy").empty() && !spawn::find_program("wl-paste").empty()) {
      r.copy = {"wl-copy"};
      r.paste = {"wl-paste", "--no-newline"};
    } else if (x && *x && !spawn::find_program("xclip").empty()) {
      r.copy = {"xclip", "-selection", "clipboard", "-in"};
      r.paste = {"xclip", "-selection", "clipboard", "-out"};
    }
    return r;
  }();
  return t.copy.empty() ? nullptr : &t;
}

std::string to_utf8(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) out += cp::utf8(c);
  return out;
}

// A byte that cannot start a sequence, or a sequence cut off by the end, gives one '?' and
// decoding resumes at the next byte.
std::u32string from_utf8(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + static_cast<size_t>(n) > s.size()) {
      out.push_back(U'?');
      ++i;
      continue;
    }
    // The mask keeps the lead byte's payload bits. For E2 82 AC, n is 3 and the mask 0x0F, leaving
    // 2; the two following bytes then make 0x82 and 0x20AC.
    char32_t u = n == 1 ? c : c & (0xFF >> (n + 1));
    for (int k = 1; k < n; ++k) u = u << 6 | (static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0x3F);
    out.push_back(u);
    i += static_cast<size_t>(n);
  }
  return out;
}

char32_t decode(uint8_t b, Format f) { return f == CF_OEMTEXT ? cp::oem_to_unicode(b) : cp::ansi_to_unicode(b); }

// Gives exactly one byte for any character, so encoded text is as long as the stored text.
uint8_t encode(char32_t u, Format f) {
  int b = f == CF_OEMTEXT ? cp::unicode_to_oem(u) : cp::unicode_to_ansi(u);
  if (b >= 0) return static_cast<uint8_t>(b);
  // No such character in the code page: its plain form through the other
  // code page's conversion, else '?'.
  int a = f == CF_OEMTEXT ? cp::unicode_to_ansi(u) : cp::unicode_to_oem(u);
  if (a >= 0) return f == CF_OEMTEXT ? cp::ansi_to_oem(static_cast<uint8_t>(a)) : cp::oem_to_ansi(static_cast<uint8_t>(a));
  return '?';
}

}  // namespace

// A second open is refused until close, even for the same owner.
bool open(uint16_t owner) {
  State& s = state();
  if (s.is_open) return false;
  s.is_open = true;
  s.owner = owner;
  return true;
}

// The contents stay; only empty or a new put discards them.
bool close() {
  State& s = state();
  if (!s.is_open) return false;
  s.is_open = false;
  s.owner = 0;
  return true;
}

namespace {

// Frees the blocks made for text reads too, so handles given out by get_data are dead afterwards.
void free_blocks(State& s) {
  for (auto& [f, h] : s.blocks) global::free(h);
  s.blocks.clear();
  for (uint16_t& h : s.text_block)
    if (h) global::free(h), h = 0;
  s.order.clear();
}

// A format put again moves to the end instead of being listed twice.
void note(State& s, uint16_t format) {
  std::erase(s.order, format);
  s.order.push_back(format);
}

bool is_text(uint16_t f) { return f == CF_TEXT || f == CF_OEMTEXT; }

}  // namespace

bool empty() {
  State& s = state();
  if (!s.is_open) return false;
  s.has = false;
  s.text.clear();
  free_blocks(s);
  return true;
}

// Text ends at the first zero byte. Whichever format is given, both text formats become available.
bool set_text(const std::string& text, Format format) {
  State& s = state();
  if (!s.is_open) return false;
  std::u32string u;
  for (char c : text) {
    if (c == 0) break;
    u.push_back(decode(static_cast<uint8_t>(c), format));
  }
  s.text = u;
  s.has = true;
  // These blocks hold the former text, so they must not outlive it.
  for (uint16_t& h : s.text_block)
    if (h) global::free(h), h = 0;
  note(s, CF_TEXT);
  note(s, CF_OEMTEXT);
  if (const Tool* t = tool()) {
    // The tool keeps serving the selection after it returns; its output
    // is not waited for.
    spawn::run(t->copy, to_utf8(u), kToolTimeoutMs, true);
  }
  return true;
}

bool get_text(std::string* out, Format format) {
  State& s = state();
  if (!s.is_open || out == nullptr) return false;
  std::u32string u;
  bool have = false;
  // The tool comes first because another program may have put newer text on the desktop.
  if (const Tool* t = tool()) {
    spawn::Outcome o = spawn::run(t->paste, "", kToolTimeoutMs);
    if (o.started && !o.timed_out && o.status == 0) {
      // The desktop's text ends its lines with LF alone; clipboard text
      // here ends them with CR LF.
      for (char32_t c : from_utf8(o.out)) {
        // "a\nb" becomes a, CR, LF, b, while an existing CR LF is left as it is.
        if (c == U'\n' && (u.empty() || u.back() != U'\r')) u.push_back(U'\r');
        u.push_back(c);
      }
      have = true;
    }
  }
  if (!have && s.has) {
    u = s.text;
    have = true;
  }
  if (!have) return false;
  out->clear();
  for (char32_t c : u) {
    if (c == 0) break;
    out->push_back(static_cast<char>(encode(c, format)));
  }
  return true;
}

// Works without an open clipboard; the tool is run only when this process has put no text.
bool has_text() {
  State& s = state();
  if (s.has) return true;
  if (const Tool* t = tool()) {
    spawn::Outcome o = spawn::run(t->paste, "", kToolTimeoutMs);
    return o.started && !o.timed_out && o.status == 0 && !o.out.empty();
  }
  return false;
}

bool shared() { return tool() != nullptr; }

uint16_t register_format(const char* name) { return win::register_message(name); }

std::string format_name(uint16_t format) { return format >= 0xC000 ? win::atom_name(format) : std::string(); }

// On success the clipboard owns h and the caller must not free it; on failure it remains the
// caller's.
bool set_data(uint16_t format, uint16_t h) {
  State& s = state();
  if (!s.is_open || format == 0 || h == 0 || global::size(h) == 0) return false;
  if (is_text(format)) {
    const uint32_t n = global::size(h);
    const uint8_t* p = mem::ptr(global::lock(h), n);
    if (p == nullptr) return false;
    // The length is bounded by the block size, as the text may lack a closing zero.
    std::string text(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), n));
    global::unlock(h);
    if (!set_text(text, Format(format))) return false;
    // The block is the clipboard's now; its text is kept as characters.
    global::free(h);
    return true;
  }
  auto it = s.blocks.find(format);
  // Putting the same handle again must not free the block about to be stored.
  if (it != s.blocks.end() && it->second != h) global::free(it->second);
  s.blocks[format] = h;
  note(s, format);
  return true;
}

// The returned block stays the clipboard's. A text handle lasts until the next read of that same
// format, a new text or empty; the extra byte holds the closing zero.
uint16_t get_data(uint16_t format) {
  State& s = state();
  if (!s.is_open) return 0;
  if (is_text(format)) {
    std::string text;
    if (!get_text(&text, Format(format))) return 0;
    uint16_t& h = s.text_block[format == CF_TEXT ? 0 : 1];
    if (h) global::free(h);
    h = global::alloc(global::GMEM_MOVEABLE | global::GMEM_ZEROINIT, uint32_t(text.size() + 1));
    uint8_t* p = h ? mem::ptr(global::lock(h), uint32_t(text.size() + 1)) : nullptr;
    if (p == nullptr) return 0;
    std::memcpy(p, text.c_str(), text.size() + 1);
    global::unlock(h);
    return h;
  }
  auto it = s.blocks.find(format);
  return it == s.blocks.end() ? 0 : it->second;
}

bool is_format_available(uint16_t format) {
  if (is_text(format)) return has_text();
  return state().blocks.count(format) != 0;
}

// Lists only what this process put, without asking the desktop tool.
std::vector<uint16_t> formats() {
  State& s = state();
  std::vector<uint16_t> out;
  for (uint16_t f : s.order)
    if (is_text(f) ? s.has : s.blocks.count(f) != 0) out.push_back(f);
  return out;
}

// Zero starts the walk and also ends it: after set_text on an empty clipboard it gives CF_TEXT,
// then CF_OEMTEXT, then 0. An unlisted format gives 0 as well.
uint16_t enum_formats(uint16_t after) {
  if (!state().is_open) return 0;
  const std::vector<uint16_t> all = formats();
  if (after == 0) return all.empty() ? 0 : all.front();
  auto it = std::find(all.begin(), all.end(), after);
  return it == all.end() || it + 1 == all.end() ? 0 : *(it + 1);
}

int count_formats() { return int(formats().size()); }

// Reads this process's own contents, open or not, and bypasses the tool. Other formats come back
// as the whole block, zero bytes included.
std::string get(uint16_t format) {
  State& s = state();
  if (is_text(format)) {
    if (!s.has) return std::string();
    std::string out;
    for (char32_t c : s.text) out.push_back(char(encode(c, Format(format))));
    return out;
  }
  auto it = s.blocks.find(format);
  if (it == s.blocks.end()) return std::string();
  const uint32_t n = global::size(it->second);
  const uint8_t* p = mem::ptr(global::lock(it->second), n);
  std::string out = p ? std::string(reinterpret_cast<const char*>(p), n) : std::string();
  global::unlock(it->second);
  return out;
}

}  // namespace qn::clip
