// The record display: DSPSET builds the display FORMAT text (CTLSTR),
// the item list of value addresses (ADREC) and the output buffer from the
// display field map (GTEST 144); RECTYP edits the current record with
// them and writes it in lines of the terminal width.
//
// The FORMAT text of line mode: "(1X," then, for each shown field,
// "' label=',<display format>," and ")" at the end; a field that would
// pass the line's width starts a new line ("/,1X,").
#include <algorithm>
#include <cstring>
#include <string>

#include "qn/blocks/adrec.h"
#include "qn/blocks/ctlstr.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/gtest.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/recdes.h"
#include "qn/blocks/trace.h"
#include "qn/browse_module.h"
#include "qn/chain.h"
#include "qn/core_memory.h"
#include "qn/format.h"
#include "qn/iaddr.h"
#include "qn/mem.h"
#include "qn/terminal.h"
#include "scan_internal.h"

namespace qn::browse {

namespace {

constexpr int32_t kOutputBytes = 2096;
constexpr int32_t kWidest = 120;
constexpr size_t kLongestFormat = 2047;
constexpr int32_t kLongestRecord = 3000;

std::string trimmed(const uint8_t* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  size_t e = s.find_last_not_of(' ');
  return e == std::string::npos ? std::string() : s.substr(0, e + 1);
}

// The label of field f in line mode: its alias when that is no longer
// than its name, else its name.
// The label on the screen: the alias when there is one, else the name.
std::string screen_label(int32_t f) {
  const std::string alias = trimmed(recdes::field_alias(uint32_t(f)).ptr(), recdes::NAME_BYTES);
  return !alias.empty() ? alias : trimmed(recdes::field_name(uint32_t(f)).ptr(), recdes::NAME_BYTES);
}

std::string label(int32_t f) {
  const std::string name = trimmed(recdes::field_name(uint32_t(f)).ptr(), recdes::NAME_BYTES);
  const std::string alias = trimmed(recdes::field_alias(uint32_t(f)).ptr(), recdes::NAME_BYTES);
  return !alias.empty() && alias.size() <= name.size() ? alias : name;
}

// The blank-count item "nX," after a field, through the record layer's
// PPADD; false when QNSHARE is not there to give it.
bool add_blank_count(std::string& text, int32_t n) {
  using PpaddFn = void(uint8_t*, const int32_t*, const int32_t*, const uint8_t*, int32_t*);
  static PpaddFn* const ppadd = host::bind<PpaddFn>("PPADD", "QNSHARE");
  if (ppadd == nullptr) return false;
  const size_t at = text.size();
  text.resize(at + 16, ',');  // room for the largest count
  int32_t position = int32_t(at);
  const int32_t one = 1;
  ppadd(reinterpret_cast<uint8_t*>(text.data()) + at, &one, &n, reinterpret_cast<const uint8_t*>("  X"), &position);
  text.resize(size_t(position));
  return true;
}

int32_t line_width() {
  const int32_t w = envir::LINE_WIDTH_COPY.get();
  return w >= 20 && w <= 255 ? w : 80;
}

}  // namespace

std::vector<int16_t>& shown_fields() {
  static std::vector<int16_t> fields;
  return fields;
}

void DSPSET(DisplayBlock& block, int32_t* status) {
  *status = 0;
  const int32_t width = line_width();
  uint8_t* format = ctlstr::DISPLAY_FORMAT.ptr();
  std::memset(format, ',', ctlstr::DISPLAY_FORMAT.len);
  const bool screen = envir::SCAN_SCREEN_MODE.get() != 0;
  std::string text = "(1X,";
  // On the screen: the label list (a kind byte and the label padded to
  // the field's column) and the column widths.
  std::string labels;
  std::string widths(256, '\0');
  int32_t previous_pad = -1;
  if (block.size > 0 && block.address != 0) {
    int32_t rc = 0;
    YFRECR(&block.size, &block.address, &rc);
    block = DisplayBlock();
  }
  std::memset(levcm::USED_SEGMENTS.ptr(), 0, levcm::USED_SEGMENTS.len);
  shown_fields().clear();
  uint8_t* shown = gtest::DISPLAY_FIELDS.ptr();
  const int32_t fields = std::min<int32_t>(recdes::FIELD_COUNT.get(), int32_t(recdes::MAX_DESCRIPTORS));
  int32_t items = 0, column = 1;
  for (int32_t f = 1; f <= fields; ++f) {
    const int32_t w = recdes::FIELD_DISPLAY_LENGTH.at(uint32_t(f)).get();
    if (w > kWidest) {
      *status = 5;
      return;
    }
    if (!bit(shown, f)) continue;
    if (text.size() >= kLongestFormat || uint32_t(items) >= adrec::MAX_ITEMS) {
      // Not every field fits: the rest leave the display set.
      for (int32_t g = f; g <= fields; ++g) set_bit(shown, g, false);
      show_text("  SUBSET OF FIELDS SELECTED.. ISSUE SHOW SUBCOMMAND");
      break;
    }
    const std::string l = screen ? screen_label(f) : label(f);
    if (screen) {
      const int32_t cw = std::max<int32_t>(w, int32_t(l.size()));
      if (int32_t(labels.size()) + cw + 2 >= 240) {
        for (int32_t g = f; g <= fields; ++g) set_bit(shown, g, false);
        show_text("  SUBSET OF FIELDS SELECTED.. ISSUE SHOW SUBCOMMAND");
        break;
      }
      set_bit(levcm::USED_SEGMENTS.ptr(), recdes::FIELD_SEGMENT.at(uint32_t(f)).get());
      const int16_t type = recdes::FIELD_TYPE.at(uint32_t(f)).get();
      const int32_t keys = levcm::KEY_FIELDS.at(uint32_t(recdes::FIELD_SEGMENT.at(uint32_t(f)).get())).get();
      const int32_t first = levcm::FIRST_FIELD.at(uint32_t(recdes::FIELD_SEGMENT.at(uint32_t(f)).get())).get();
      const char kind = char((f - first < keys ? 2 : 1) + (type < 6 ? 2 : 0));
      std::string padded = l;
      padded.resize(size_t(cw), ' ');
      labels += kind + padded;
      widths[size_t(items)] = char(std::min<int32_t>(w, 255));
      shown_fields().push_back(int16_t(f));
      if (previous_pad >= 0 && !add_blank_count(text, previous_pad)) {
        *status = 1;
        return;
      }
      text += trimmed(recdes::field_format(uint32_t(f)).ptr(), recdes::FORMAT_BYTES) + ",";
      previous_pad = cw - w + 1;
      ++items;
      const int32_t at = recdes::FIELD_POSITION.at(uint32_t(f)).get();
      adrec::ITEM.at(uint32_t(items)).put(IADDR(mem::far(block_ptr(Blk::DATREC, uint32_t(std::max(at, 0)), 1))));
      continue;
    }
    set_bit(levcm::USED_SEGMENTS.ptr(), recdes::FIELD_SEGMENT.at(uint32_t(f)).get());
    if (column > 1 && column + int32_t(l.size()) + 2 + w > width) {
      text += "/,1X,";
      column = 1;
    }
    std::string quoted;
    for (char c : " " + l + "=") {
      quoted += c;
      if (c == '\'') quoted += '\'';
    }
    text += "'" + quoted + "',";
    text += trimmed(recdes::field_format(uint32_t(f)).ptr(), recdes::FORMAT_BYTES) + ",";
    column += w + int32_t(l.size()) + 2;
    ++items;
    const int32_t at = recdes::FIELD_POSITION.at(uint32_t(f)).get();
    adrec::ITEM.at(uint32_t(items)).put(IADDR(mem::far(block_ptr(Blk::DATREC, uint32_t(std::max(at, 0)), 1))));
  }
  text += ")  ";
  std::memcpy(format, text.data(), std::min(text.size(), size_t(ctlstr::DISPLAY_FORMAT.len)));
  format[std::min(text.size(), size_t(ctlstr::DISPLAY_FORMAT.len) - 1)] = 0;
  adrec::ITEM_COUNT.put(items);
  int32_t size = kOutputBytes, address = 0, rc = 1;
  YGETCR(&size, &address, &rc);
  if (rc != 0 || address == 0) {
    *status = 1;
    return;
  }
  block.size = size;
  block.address = address;
  const auto& layer = record_layer();
  if (layer.tabset) layer.tabset();
  if (screen) {
    // The router mode: BROWSE's front end, else the SCAN screen driver.
    int32_t a = int32_t(labels.size()), c = funcm::VERB_16.get() == 88 ? 1 : 0;
    const int16_t op = 2;
    SCANRT(&a, labels.data(), &c, &op, widths.data());
  }
}

void RECTYP(const DisplayBlock& block, int mode) {
  if (block.address == 0) return;
  const int32_t n = adrec::ITEM_COUNT.get();
  const uint8_t* path = trace::RETRIEVED_SEGMENTS.ptr();
  int32_t deepest = 0;
  for (int32_t s = std::min<int32_t>(levcm::SEGMENT_COUNT.get(), 64); s >= 1 && deepest == 0; --s)
    if (bit(path, s)) deepest = s;
  // Fields of segments at or below the deepest one brought that have no
  // instance show as missing.
  const uint8_t* shown = gtest::DISPLAY_FIELDS.ptr();
  const int32_t fields = std::min<int32_t>(recdes::FIELD_COUNT.get(), int32_t(recdes::MAX_DESCRIPTORS));
  for (int32_t f = 1, i = 0; f <= fields && i < n; ++f) {
    if (!bit(shown, f)) continue;
    ++i;
    const int32_t s = recdes::FIELD_SEGMENT.at(uint32_t(f)).get();
    if (s >= deepest && !bit(path, s))
      adrec::ITEM.at(uint32_t(i)).put(adrec::ITEM.at(uint32_t(i)).get() | adrec::NO_INSTANCE_BIT);
  }
  uint8_t* out = ia::ptr(uint32_t(block.address), uint32_t(block.size));
  int16_t count = int16_t(-n), length = int16_t(block.size - 12), format_mode = mode == 1 ? 0 : 3;
  FCV(&count, adrec::ITEM.at(1).ptr(), &length, out, ctlstr::DISPLAY_FORMAT.ptr(), &format_mode);
  for (int32_t i = 1; i <= n; ++i)
    adrec::ITEM.at(uint32_t(i)).put(adrec::ITEM.at(uint32_t(i)).get() & ~adrec::NO_INSTANCE_BIT);
  if (length < 0) length = 0;
  std::memset(out + length, ' ', 12);
  if (length > kLongestRecord) {
    show_entry(17);
    return;
  }
  if (envir::SCAN_SCREEN_MODE.get() != 0) {
    if (mode == 1) keep_form_contents(std::string(reinterpret_cast<const char*>(out), size_t(length)));
    route(mode == 1 ? 11 : 3, length, out);
    return;
  }
  const int32_t width = line_width();
  for (int32_t at = 0; at < length; at += width) {
    int16_t piece = int16_t(std::min<int32_t>(width, length - at)), rc = 0;
    TERMOT(&piece, out + at, &rc);
  }
}

}  // namespace qn::browse
