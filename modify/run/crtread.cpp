// The run time of a CRTFORM: the screen's text taken from the text pool
// and handed to QNSHARE's screen routines, which lay it out (CRTBUF), draw
// it and read its fields (REF2); the transaction is counted here.
#include "crtread.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "qn/field_text.h"
#include "form_options.h"
#include "qn/blocks/crtstr.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/linrec.h"
#include "qn/blocks/parms.h"
#include "qn/blocks/recdes.h"
#include "qn/blocks/statcm.h"
#include "qn/chain.h"
#include "qn/commons.h"
#include "qn/dftable.h"
#include "qn/field_names.h"
#include "qn/iaddr.h"
#include "qn/messages.h"
#include "qn/scanner.h"
#include "qn/share_input.h"
#include "qn/terminal.h"
#include "rows.h"
#include "type_pool.h"

namespace qn::modify {

namespace {

// The lines of text entry number text in the text pool, as written.
std::vector<std::string> pool_lines(int32_t text) {
  std::vector<std::string> lines;
  const uint32_t pool = crtstr::TYPE_POOL_ADDRESS.get();
  if (pool == 0 || text <= 0) return lines;
  const int32_t used = typepool::USED.get(ia::ptr(pool, 4));
  for (uint32_t at = typepool::FIRST_TEXT; int32_t(at + typepool::TEXT_HEADER) <= used;) {
    const uint8_t* entry = ia::ptr(pool + at, typepool::TEXT_HEADER);
    const int32_t bytes = typepool::TEXT_BYTES.get(entry);
    if (bytes < int32_t(typepool::TEXT_HEADER)) break;
    if (typepool::TEXT_NUMBER.get(entry) == text) {
      const int16_t count = typepool::TEXT_LINES.get(entry);
      uint32_t line = at + typepool::TEXT_HEADER;
      for (int16_t l = 0; l < count && line < at + uint32_t(bytes); ++l) {
        const int16_t n = typepool::LINE_BYTES.get(ia::ptr(pool + line, typepool::LINE_HEADER));
        if (n < 0) break;
        lines.push_back(forms::unpack_line(ia::ptr(pool + line + typepool::LINE_HEADER, uint32_t(std::max<int16_t>(n, 1))), n));
        line += typepool::LINE_HEADER + uint32_t(n);
      }
      break;
    }
    at += uint32_t(bytes);
  }
  return lines;
}

// The screen's text as QNSHARE's screen routines take it: a line count,
// then each line as its length and characters.
std::vector<uint8_t> screen_text(const std::vector<std::string>& lines) {
  std::vector<uint8_t> t(share::crt::FIRST_LINE, 0);
  share::crt::LINE_COUNT.set(t.data(), int16_t(lines.size()));
  for (const std::string& l : lines) {
    const int16_t n = int16_t(std::min<size_t>(l.size(), 0x7FFF));
    const size_t at = t.size();
    t.resize(at + share::crt::LINE_LENGTH_BYTES + size_t(n));
    st<int16_t>(t.data() + at, n);
    std::memcpy(t.data() + at + share::crt::LINE_LENGTH_BYTES, l.data(), size_t(n));
  }
  return t;
}

void show(int32_t message, const std::string& insert) {
  std::memset(currnt::MESSAGE_INSERT.ptr(), ' ', currnt::MESSAGE_INSERT.len);
  const size_t n = std::min<size_t>(insert.size(), currnt::MESSAGE_INSERT.len);
  std::memcpy(currnt::MESSAGE_INSERT.ptr(), insert.data(), n);
  currnt::INSERT_LENGTH.put(int32_t(n));
  currnt::MESSAGE_NUMBER.put(message);
  ERRMSG(&message);
  currnt::ERROR_FLAG.put(0);
}

}  // namespace

int32_t crt_read(int32_t text, int16_t options, int16_t first_line, uint8_t* present_map, uint8_t* segment_map) {
  const std::vector<uint8_t> t = screen_text(pool_lines(text));
  // The layout first: an error is said with its place.
  int16_t position[share::crt::POSITION_WORDS] = {};
  uint8_t name[12];
  int32_t status = 0;
  const int16_t screen = 0;
  CRTBUF(t.data(), &first_line, &screen, position, name, &status);
  if (status != 0) {
    forms::Error error;
    error.message = status;
    error.line = position[0];
    error.characters = position[1];
    error.name = std::string(reinterpret_cast<const char*>(name), 12);
    error.name.erase(error.name.find_last_not_of(' ') + 1);
    show(status, forms::error_insert(error, position[2]));
    return CRT_BAD_SCREEN;
  }
  int32_t given = 0;
  REF2(t.data(), &options, &first_line, present_map, segment_map, linrec::LOAD_AREA.ptr(), &given, &status);
  if (status == share::crt::END_OF_DATA) return CRT_END_OF_DATA;
  if (status != share::crt::READ) return CRT_BAD_SCREEN;
  statcm::TRANSACTIONS.put(statcm::TRANSACTIONS.get() + 1);
  if (given == 0) {
    // A screen left empty is no transaction.
    statcm::TRANSACTIONS.put(statcm::TRANSACTIONS.get() - 1);
    return CRT_NOTHING;
  }
  return CRT_READ;
}

}  // namespace qn::modify
