// The file query: "?F" while a verb runs, and verb 44.  Lists the fields
// of the current file by segment, with an optional name filter and a
// detailed form (/INFO).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qn/blocks/currnt.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/recdes.h"
#include "qn/chain.h"
#include "qn/message_numbers.h"
#include "qn/messages.h"
#include "qn/scanner.h"
#include "qn/terminal.h"
#include "scanner/scanner_internal.h"
#include "qn/verb_numbers.h"

namespace qn::scan {
namespace {

// Writes the fields of a described file to the terminal, working from description blocks that
// other modules fill. QFILE takes its words from the command line, has fetch bring in another
// file's description when a word names one, and then walks the fields segment by segment. Listing
// holds the filter and the row being filled: plain entries gather in that row, so each run of
// fields has to end with flush or its last names are lost. Detailed entries bypass the row and are
// written at once, one line each.
constexpr int32_t kFileQueryVerb = verbs::QUERYF;
constexpr size_t kColumn = 14;
constexpr size_t kLineLimit = 72;

std::string trimmed(const uint8_t* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  // For text that is all blanks the search gives npos, and npos + 1 wraps to 0, so the whole
  // string is erased.
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

std::string padded(std::string s, size_t n) {
  // Only ever lengthens: text already longer than n comes back whole, which can push later columns
  // to the right.
  s.resize(std::max(s.size(), n), ' ');
  return s;
}

// A number right-aligned in w characters, stars when it does not fit.
std::string number(int v, int w) {
  // An int needs at most 11 characters and a NUL, and the widths used here are 2 and 4. With w =
  // 2, 7 gives " 7" while 100 gives three characters and so "**".
  char buf[16];
  std::snprintf(buf, sizeof buf, "%*d", w, v);
  std::string s(buf);
  return static_cast<int>(s.size()) > w ? std::string(static_cast<size_t>(w), '*') : s;
}

void write_line(const std::string& text) {
  int16_t n = static_cast<int16_t>(std::min<size_t>(text.size(), 255)), status = 0;
  TERMOT(&n, reinterpret_cast<const uint8_t*>(text.data()), &status);
}

std::string next_line_word() {
  uint8_t word[kMaxWord + 8];
  int32_t n = 0;
  NEXTB(&n, word);
  // A count of zero or less becomes an empty string, which QFILE takes as "no further word".
  return std::string(reinterpret_cast<const char*>(word), static_cast<size_t>(std::max(n, 0)));
}

std::string current_file() { return trimmed(recdes::DESCRIPTION_NAME.ptr(), recdes::DESCRIPTION_NAME.len); }

bool described() {
  std::string name = current_file();
  // Eight asterisks in the name count as no description, just like a blank name or a field count
  // of zero.
  return recdes::FIELD_COUNT.get() > 0 && !name.empty() && name != "********";
}

// Reads the description of a file through FILRET, the command line and
// its position kept around the call.
void fetch(const std::string& file) {
  // QFILE goes on reading words after this call, so both the bytes of the line and the cursor have
  // to come back as they were.
  std::vector<uint8_t> saved(line(), line() + kLineCapacity);
  Cursor kept = Cursor::load();
  std::string text = " FILE " + file;
  text.resize(std::min<size_t>(text.size(), kLineCapacity));
  blank_line(0, kLineCapacity);
  std::memcpy(line(), text.data(), text.size());
  Cursor c;
  c.pos = 0;
  c.left = static_cast<int>(text.size());
  c.save();
  CHAIN("FILRET  ", nullptr);
  std::memcpy(line(), saved.data(), saved.size());
  kept.save();
}

std::string segment_name(uint32_t s) {
  uint32_t off = levcm::segment_offset(s);
  // A zero marker selects the name held by length and far pointer. When that is empty or cannot be
  // reached, the fixed-width name in the segment entry serves instead.
  if (levcm::NAME_MARKER.at(s).get() == 0) {
    int16_t n = Field<Blk::LEVCM, int16_t>(off + levcm::SEGMENT_NAME_LENGTH).get();
    farptr text = Field<Blk::LEVCM, uint32_t>(off + levcm::SEGMENT_NAME_POINTER).get();
    const uint8_t* p = n > 0 && text ? mem::ptr(text, static_cast<uint32_t>(n)) : nullptr;
    if (p) return trimmed(p, static_cast<size_t>(n));
  }
  return trimmed(Bytes<Blk::LEVCM>(off + levcm::SEGMENT_NAME, levcm::SEGMENT_NAME_BYTES).ptr(),
                 levcm::SEGMENT_NAME_BYTES);
}

struct Listing {
  bool detailed = false;
  std::string filter;
  std::string row = " ";

  void flush() {
    // An empty row is its single leading blank, so a size of 1 means nothing was gathered and no
    // blank line is written.
    if (row.size() > 1) write_line(row);
    row = " ";
  }

  void field(uint32_t n) {
    std::string format = trimmed(recdes::field_format(n).ptr(), recdes::FORMAT_BYTES);
    if (format == "U2") return;
    std::string name = trimmed(recdes::field_name(n).ptr(), recdes::NAME_BYTES);
    std::string shown = name;
    // A prefix test: a name shorter than the filter does not match. The alias is tried only after
    // the name fails, and is then what gets shown.
    if (!filter.empty() && name.compare(0, filter.size(), filter) != 0) {
      std::string alias = trimmed(recdes::field_alias(n).ptr(), recdes::NAME_BYTES);
      if (alias.compare(0, filter.size(), filter) != 0) return;
      shown = alias;
    }
    if (detailed) {
      write_line(" " + padded(shown, kColumn) + padded(format, 8) + number(recdes::FIELD_SEGMENT.at(n).get(), 2) +
                 number(recdes::FIELD_TYPE.at(n).get(), 2) + number(recdes::FIELD_FLAGS.at(n).get(), 4));
      return;
    }
    // A row holds five names: 1 + 5 * 14 = 71 characters, and a sixth would make 85, over the
    // limit of 72.
    if (row.size() + kColumn > kLineLimit) flush();
    row += padded(shown, kColumn);
  }
};

}  // namespace
}  // namespace qn::scan

using namespace qn;
using namespace qn::scan;

QN_EXPORT void QFILE() {
  int32_t verb = funcm::VERB.get();
  Listing listing;
  std::string word = next_line_word();
  // Only the file query verb reads its first word as a file name; under another verb the same word
  // is the filter.
  if (verb == kFileQueryVerb && !word.empty() && word != "/INFO") {
    if (!described() || word != current_file()) fetch(word);
    word = next_line_word();
  }
  if (word == "/INFO")
    listing.detailed = true;
  else
    listing.filter = word.substr(0, 12);
  // Asked after fetch, which returns no status: this test is what shows whether a description is
  // now there.
  if (!described()) {
    int32_t message = msgno::NO_FILE_DESCRIBED;
    ERRMSG(&message);
    return;
  }
  if (verb == kFileQueryVerb || verb == 0) write_line("  FILENAME=  " + padded(current_file(), 8));
  // The count is held to the descriptor table's size so that no loop below reads past it.
  const int32_t fields = std::min<int32_t>(recdes::FIELD_COUNT.get(), recdes::MAX_DESCRIPTORS);
  const int segments = std::clamp<int>(levcm::SEGMENT_COUNT.get(), 0, levcm::MAX_SEGMENTS);
  if (segments == 0) {
    for (int32_t n = 1; n <= fields; ++n) listing.field(static_cast<uint32_t>(n));
    listing.flush();
    return;
  }
  for (int s = 1; s <= segments; ++s) {
    // Segment bounds are narrowed to the described fields. A segment left empty lists nothing,
    // though the detailed form still prints its heading.
    int first = std::max<int>(levcm::FIRST_FIELD.at(static_cast<uint32_t>(s)).get(), 1);
    int last = std::min<int>(levcm::LAST_FIELD.at(static_cast<uint32_t>(s)).get(), fields);
    if (listing.detailed) {
      write_line("   ");
      write_line(" SEGMENT=" + padded(segment_name(static_cast<uint32_t>(s)), 8) + number(s, 2));
    }
    for (int n = first; n <= last; ++n) listing.field(static_cast<uint32_t>(n));
    listing.flush();
  }
}
