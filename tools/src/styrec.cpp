// The styled-report fixture compiler (styrec.h).
#include "styrec.h"

#include <cstdlib>
#include <sstream>

#include "qn/bytes.h"
#include "qn/styled_files.h"
#include "qn/styled_record.h"

namespace qn::tools {

namespace {

// One report line as it is gathered, before anything is laid out. The record holds the bytes that
// follow the length in the report file, and length is used only when length_given is set, so that
// 0 can be asked for too.
struct Line {
  std::vector<uint8_t> record;
  // Index into page_starts of the page the line belongs to.
  int page = 0;
  bool length_given = false;
  int length = 0;
};

// strtol stops at the first character it cannot use, so the word counts as a number only when end
// reached its last character: "12" passes, "12a" does not. *out is set even when the result is
// false.
bool number(const std::string& word, int base, long* out) {
  if (word.empty()) return false;
  char* end = nullptr;
  *out = std::strtol(word.c_str(), &end, base);
  return end && *end == 0;
}

// Eight hex digits are the most that fit 32 bits, so longer words are refused before the
// conversion.
bool hex32(const std::string& word, uint32_t* out) {
  if (word.empty() || word.size() > 8) return false;
  char* end = nullptr;
  *out = static_cast<uint32_t>(std::strtoul(word.c_str(), &end, 16));
  return end && *end == 0;
}

// Appends the low 16 bits, low byte first. A negative value goes out in two's complement, so a
// drill of -1 becomes FF FF.
void put16(std::vector<uint8_t>& v, int32_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void put32(std::vector<uint8_t>& v, int64_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// Every graphic command has the same 12 bytes: escape, code and five words. Callers pass 0 for
// words a command does not use, and may append data after it, as IMAGE does.
void graphic(std::vector<uint8_t>& r, uint8_t code, int w1, int w2, int w3, int w4, int w5) {
  r.push_back(styrec::ESC_GRAPHIC);
  r.push_back(code);
  for (int w : {w1, w2, w3, w4, w5}) put16(r, w);
}

// The quoted text at the end of a RUN line; false when it is not closed.
bool quoted(const std::string& s, size_t at, std::string* out) {
  if (at >= s.size() || s[at] != '"') return false;
  for (size_t i = at + 1; i < s.size(); ++i) {
    const char c = s[i];
    // Only blanks may follow the closing quote; anything else makes the whole text malformed.
    if (c == '"') return s.find_first_not_of(" \t\r", i + 1) == std::string::npos;
    if (c != '\\') {
      out->push_back(c);
      continue;
    }
    if (++i >= s.size()) return false;
    if (s[i] == 'x' && i + 2 < s.size()) {
      long v = 0;
      if (!number(s.substr(i + 1, 2), 16, &v)) return false;
      out->push_back(static_cast<char>(v));
      // Leaves i on the second digit, and the loop's own step then moves past it: \x41 adds the
      // one byte 65.
      i += 2;
    } else {
      out->push_back(s[i]);
    }
  }
  return false;
}

}  // namespace

// Works in two passes: the fixture is first gathered into lines and page_starts, then the three
// files are laid out together. An error does not stop either pass, so the files are filled even
// then and the caller must look at errors before using them.
StyledReport compile_styled(std::string_view fixture, int indexed, Diagnostics* errors) {
  std::vector<Line> lines;
  std::vector<int> page_starts{0};
  std::istringstream in{std::string(fixture)};
  std::string text;
  int no = 0;
  // Takes no by reference, so each error carries the current fixture line. Errors raised after the
  // reading loop carry the number of the last one.
  auto error = [&](const std::string& what) { errors->push_back({no, what}); };
  while (std::getline(in, text)) {
    ++no;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    std::istringstream words(text);
    std::string verb;
    if (!(words >> verb) || verb[0] == '#') continue;
    std::vector<std::string> args;
    for (std::string w; words >> w;) args.push_back(w);
    if (verb == "LINE") {
      Line l;
      l.record.push_back(args.empty() ? ' ' : static_cast<uint8_t>(args[0][0]));
      l.page = static_cast<int>(page_starts.size()) - 1;
      lines.push_back(l);
      continue;
    }
    if (verb == "PAGE") {
      if (!lines.empty()) page_starts.push_back(static_cast<int>(lines.size()));
      Line l;
      l.record.push_back(styrec::PAGE_BREAK);
      l.page = static_cast<int>(page_starts.size()) - 1;
      lines.push_back(l);
      continue;
    }
    if (lines.empty()) {
      error(verb + " before the first LINE");
      continue;
    }
    // Stays valid for the rest of this turn, since only LINE and PAGE add to lines and both have
    // left the loop body by now.
    std::vector<uint8_t>& r = lines.back().record;
    std::vector<long> n;
    // Needs exactly count arguments. It refills n each time, so a caller reads n only after a true
    // result.
    auto numbers = [&](size_t count) {
      n.assign(count, 0);
      if (args.size() != count) return false;
      for (size_t i = 0; i < count; ++i)
        if (!number(args[i], 10, &n[i])) return false;
      return true;
    };
    if (verb == "RUN") {
      // The text is taken from the raw line, not from args, where splitting at blanks would have
      // lost its spacing.
      const size_t q = text.find('"');
      std::string body;
      if (q == std::string::npos || !quoted(text, q, &body)) {
        error("RUN needs its text in double quotes");
        continue;
      }
      long font = 0, size = 10, flags = 0, x = 0, field = 0, drill = -1;
      uint32_t colour = 0;
      std::istringstream keys(text.substr(0, q));
      std::string word;
      keys >> word;
      bool ok = true;
      while (keys >> word) {
        const size_t eq = word.find('=');
        const std::string key = word.substr(0, eq), value = eq == std::string::npos ? "" : word.substr(eq + 1);
        if (key == "font") ok = number(value, 10, &font);
        else if (key == "size") ok = number(value, 10, &size);
        else if (key == "x") ok = number(value, 10, &x);
        else if (key == "field") ok = number(value, 10, &field);
        else if (key == "drill") ok = number(value, 10, &drill);
        else if (key == "colour") ok = hex32(value, &colour);
        else if (key == "flags") {
          // Letters are combined bit by bit. If any other character occurs, that result is dropped
          // and the whole value is read as a decimal number instead.
          flags = 0;
          for (char c : value)
            flags |= c == 'B' ? styrec::RUN_BOLD : c == 'I' ? styrec::RUN_ITALIC : c == 'U' ? styrec::RUN_UNDERLINE : 0;
          if (!value.empty() && value.find_first_not_of("BIU") != std::string::npos) ok = number(value, 10, &flags);
        } else ok = false;
        // Leaving at once keeps a later good key from setting ok again, and word still holds the
        // bad one for the message.
        if (!ok) break;
      }
      if (!ok) {
        error("RUN: bad " + word);
        continue;
      }
      // The run header is 22 bytes, followed by the text. The length in it counts bytes after the
      // escapes were read, so "a\x41" has length 2.
      r.push_back(styrec::ESC_RUN);
      r.push_back(0);
      put16(r, font);
      put16(r, size);
      put16(r, flags);
      put32(r, colour);
      put16(r, x);
      put16(r, static_cast<int32_t>(body.size()));
      put16(r, 0);
      put16(r, field);
      put16(r, drill);
      r.insert(r.end(), body.begin(), body.end());
    } else if (verb == "HEIGHT") {
      if (!numbers(2)) { error("HEIGHT h d"); continue; }
      graphic(r, styrec::GFX_HEIGHT, int(n[0]), 0, int(n[1]), 0, 0);
    } else if (verb == "MOVE") {
      if (!numbers(1)) { error("MOVE x"); continue; }
      graphic(r, styrec::GFX_MOVE, int(n[0]), 0, 0, 0, 0);
    } else if (verb == "RULE") {
      uint32_t colour = 0;
      long len = 0, x = 0;
      if (args.size() != 3 || !number(args[0], 10, &len) || !number(args[1], 10, &x) || !hex32(args[2], &colour)) {
        error("RULE length x colour");
        continue;
      }
      // The colour is split into low and high word: 00FF8040 gives 8040, then 00FF. Written low
      // byte first, they form the same four bytes put32 would write.
      graphic(r, styrec::GFX_RULE, int(len), int(x), int(colour & 0xFFFF), int(colour >> 16), 0);
    } else if (verb == "IMAGE") {
      if (args.size() != 5) { error("IMAGE name x y w h"); continue; }
      const std::string name = args[0];
      // With the name removed, numbers(4) sees just the coordinates.
      args.erase(args.begin());
      if (!numbers(4)) { error("IMAGE name x y w h"); continue; }
      graphic(r, styrec::GFX_IMAGE, int(n[0]), int(n[1]), int(n[2]), int(n[3]), 0);
      r.insert(r.end(), name.begin(), name.end());
      r.push_back(0);
    } else if (verb == "BOX") {
      uint32_t fill = 0;
      long x1 = 0, x2 = 0, flags = 0;
      if (args.size() != 4 || !number(args[0], 10, &x1) || !number(args[1], 10, &x2) || !hex32(args[2], &fill) ||
          !(number(args[3], 10, &flags) || (args[3].rfind("0x", 0) == 0 && number(args[3].substr(2), 16, &flags)))) {
        error("BOX x1 x2 fill flags");
        continue;
      }
      // The two halves of fill are not adjacent here: x2 stands between them.
      graphic(r, styrec::GFX_BOX, int(x1), int(fill & 0xFFFF), int(x2), int(fill >> 16), int(flags));
    } else if (verb == "RAW") {
      // A bad byte does not end the loop: the good ones are still appended, and the line gets one
      // error however many are bad.
      bool ok = true;
      for (const std::string& b : args) {
        long v = 0;
        if (b.size() != 2 || !number(b, 16, &v)) ok = false;
        else r.push_back(static_cast<uint8_t>(v));
      }
      if (!ok) error("RAW takes bytes as two hex digits");
    } else if (verb == "LENGTH") {
      if (!numbers(1)) { error("LENGTH n"); continue; }
      lines.back().length_given = true;
      lines.back().length = int(n[0]);
    } else {
      error("unknown element " + verb);
    }
  }

  StyledReport out;
  const int count = static_cast<int>(lines.size());
  // A negative count, or one beyond the lines present, means all of them; 0 indexes none.
  const int shown = indexed < 0 || indexed > count ? count : indexed;
  for (int i = 0; i < count; ++i) {
    const Line& l = lines[size_t(i)];
    if (l.record.size() > size_t(styfile::kMaxRecord)) error("line " + std::to_string(i) + " is longer than 32767");
    if (i < shown) {
      put32(out.lid, static_cast<int64_t>(out.report.size()));
      put32(out.lid, l.page);
    }
    // A given length changes only these two bytes; the record is still written whole.
    put16(out.report, l.length_given ? l.length : static_cast<int32_t>(l.record.size()));
    out.report.insert(out.report.end(), l.record.begin(), l.record.end());
  }
  // With 5 lines and pages starting at 0 and 3, indexed 3 writes only 0, while -1 writes 0, 3 and
  // the closing 5.
  for (int first : page_starts)
    if (first < shown) put32(out.pid, first);
  // A report written whole ends with the entry of the page after its last,
  // so that every page it holds counts as complete.
  if (shown == count && count > 0) put32(out.pid, count);
  // Both totals cover the whole report, not just its indexed part.
  out.lines = count;
  out.pages = static_cast<int>(page_starts.size());
  return out;
}

}  // namespace qn::tools
