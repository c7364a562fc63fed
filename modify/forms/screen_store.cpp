// The CRTFORM screen store in HEADCM: records of the screens' lines in
// the compact form of pack_line (rows.h), after the store's header (see
// qn/blocks/headcm.h for the bytes).  HEADCM grows by one 64 KB unit when
// a record would come within 600 bytes of its end.
#include "screen_store.h"

#include <algorithm>
#include <cstring>

#include "qn/blocks/headcm.h"
#include "qn/commons.h"
#include "qn/core_memory.h"
#include "qn/mem.h"
#include "rows.h"

namespace qn::modify::forms {

namespace {

constexpr uint32_t kMargin = 600;

uint32_t byte_of(int32_t position) { return uint32_t(position + headcm::POSITION_BIAS); }

uint32_t headcm_size() { return mem::size(fpsel(block_far(Blk::HEADCM))); }

// Makes room for n more bytes from byte `at`.
bool room_for(uint32_t at, uint32_t n) {
  // The sum may equal the size but not pass it: in a block of 65536 bytes a record of 36 bytes at
  // byte 64900 still fits, while one of 37 makes HEADCM grow. The size is asked again after each
  // growth, because one unit may not be enough.
  while (at + n + kMargin > headcm_size()) {
    const int32_t one = 1;
    int32_t rc = 0;
    GROWHEADCM(&one, &rc);
    if (rc != 0) return false;
  }
  return true;
}

}  // namespace

void store_set_up() {
  std::memset(block_ptr(Blk::HEADCM, headcm::CLEARED_FROM, headcm::CLEARED_BYTES), 0, headcm::CLEARED_BYTES);
  headcm::SCREEN_LINES.put(0);
  // This is the position of the next free byte, not a count, so an empty store starts at the first
  // record position.
  headcm::BYTES_IN_USE.put(headcm::FIRST_POSITION);
  headcm::CONTROL_ENTRY.put(0);
  headcm::STATEMENT_NUMBER.put(-1);
}

bool store_screen(int screen, const std::vector<std::string>& lines, int16_t line, int16_t options, int16_t width,
                  int16_t height) {
  if (screen < 1 || uint32_t(screen) > headcm::MAX_SCREENS) return false;
  int32_t p = headcm::BYTES_IN_USE.get();
  if (line > 0) {
    if (!room_for(byte_of(p), headcm::LINE_RECORD_BYTES)) return false;
    uint8_t* r = block_ptr(Blk::HEADCM, byte_of(p), headcm::LINE_RECORD_BYTES);
    // The zeroed header, length 0 and screen 0, is the mark by which the readers tell a LINE
    // record from a line of text.
    std::memset(r, 0, headcm::LINE_RECORD_BYTES);
    std::memcpy(r + headcm::RECORD_HEADER, "NS", 2);
    headcm::LINE_RECORD_NUMBER.set(r, line);
    p += int32_t(headcm::LINE_RECORD_BYTES);
  }
  for (const std::string& l : lines) {
    const std::vector<uint8_t> packed = pack_line(l);
    const uint32_t n = headcm::RECORD_HEADER + uint32_t(packed.size());
    // The length shares its word with the continued flag, so a packed line longer than the mask
    // cannot be recorded.
    if (packed.size() > headcm::RECORD_BYTES_MASK || !room_for(byte_of(p), n)) return false;
    uint8_t* r = block_ptr(Blk::HEADCM, byte_of(p), n);
    // A line that ends in <0X>, or lacks its closing quote, continues its row.
    std::string t = l;
    // A line of blanks only becomes empty here, since npos + 1 is 0, and then counts as continued.
    // For "AB<0X>" with its quotes, 8 characters, the marker is compared at index 3, just before
    // the closing quote.
    t.erase(t.find_last_not_of(' ') + 1);
    const bool continued = t.size() < 2 || t.back() != '"' || (t.size() >= 5 && t.compare(t.size() - 5, 4, "<0X>") == 0);
    headcm::RECORD_LENGTH.set(r, uint16_t(packed.size() | (continued ? headcm::RECORD_CONTINUED : 0)));
    headcm::RECORD_SCREEN.set(r, int16_t(screen));
    std::memcpy(r + headcm::RECORD_HEADER, packed.data(), packed.size());
    p += int32_t(n);
    headcm::SCREEN_LINES.put(headcm::SCREEN_LINES.get() + 1);
  }
  // The end moves only once the last line is written: a false return above leaves the earlier end
  // in force, so stored_screen does not walk into part of a screen.
  headcm::BYTES_IN_USE.put(p);
  headcm::SCREEN_OPTIONS.at(uint32_t(screen)).put(uint8_t(options & 0xFF));
  // Width and height belong to the whole store, so the screen stored last sets them, while the
  // count keeps the highest screen number: storing 3 and then 1 leaves 3.
  headcm::SCREEN_WIDTH.put(uint8_t(std::clamp<int16_t>(width, 0, 255)));
  headcm::SCREEN_HEIGHT.put(uint8_t(std::clamp<int16_t>(height, 0, 255)));
  headcm::SCREEN_COUNT.put(uint8_t(std::max<int>(headcm::SCREEN_COUNT.get(), screen)));
  return true;
}

// Walks the records from the first position and gathers the lines with this number wherever they
// stand, whereas screen_at stops at the first record of another screen.
std::vector<std::string> stored_screen(int screen) {
  std::vector<std::string> lines;
  const int32_t end = headcm::BYTES_IN_USE.get();
  const uint32_t size = headcm_size();
  for (int32_t p = headcm::FIRST_POSITION; p < end;) {
    if (byte_of(p) + headcm::RECORD_HEADER > size) break;
    const uint8_t* h = block_ptr(Blk::HEADCM, byte_of(p), headcm::RECORD_HEADER);
    const uint16_t word = headcm::RECORD_LENGTH.get(h);
    const int16_t s = headcm::RECORD_SCREEN.get(h);
    const uint32_t n = word & headcm::RECORD_BYTES_MASK;
    if (n == 0 && s == 0) {
      p += int32_t(headcm::LINE_RECORD_BYTES);  // a LINE record
      continue;
    }
    if (n == 0 || byte_of(p) + headcm::RECORD_HEADER + n > size) break;
    if (s == screen)
      lines.push_back(unpack_line(block_ptr(Blk::HEADCM, byte_of(p) + headcm::RECORD_HEADER, n), int32_t(n)));
    p += int32_t(headcm::RECORD_HEADER + n);
  }
  return lines;
}

namespace {

// Position p of the records is images[p - 1].
const uint8_t* image_at(const uint8_t* images, uint32_t bytes, int32_t p, uint32_t n) {
  if (p < 1 || uint32_t(p - 1) + n > bytes) return nullptr;
  return images + (p - 1);
}

// The record at p: its header's words, or false past the records.
bool record_at(const uint8_t* images, uint32_t bytes, int32_t p, uint32_t& n, int16_t& screen) {
  const uint8_t* h = image_at(images, bytes, p, headcm::RECORD_HEADER);
  if (h == nullptr) return false;
  n = headcm::RECORD_LENGTH.get(h) & headcm::RECORD_BYTES_MASK;
  screen = headcm::RECORD_SCREEN.get(h);
  if (n == 0 && screen == 0) {
    // A LINE record ("NS" and the line number), or the end of the records.
    const uint8_t* r = image_at(images, bytes, p, headcm::LINE_RECORD_BYTES);
    // Without "NS" a zero header is no record. For a LINE record the result is true with n and
    // screen both 0, which the callers test before they use n as a length.
    return r != nullptr && std::memcmp(r + headcm::RECORD_HEADER, "NS", 2) == 0;
  }
  return n > 0 && image_at(images, bytes, p, headcm::RECORD_HEADER + n) != nullptr;
}

}  // namespace

uint32_t images_in_use() {
  const int32_t end = headcm::BYTES_IN_USE.get();
  if (end < headcm::FIRST_POSITION) return 0;
  // The end is one past the last used position, so an end of 101 means 100 bytes; the block's own
  // size limits the count.
  return std::min<uint32_t>(uint32_t(end - 1), headcm_size() - kImagesFrom);
}

// A position in the middle of a screen's lines is accepted and gives the lines from there on.
bool screen_at(const uint8_t* images, uint32_t bytes, int32_t position, StoredScreen& out) {
  out = StoredScreen{};
  int32_t p = position;
  uint32_t n = 0;
  int16_t s = 0;
  if (!record_at(images, bytes, p, n, s)) return false;
  if (n == 0 && s == 0) {
    out.line = headcm::LINE_RECORD_NUMBER.get(images + (p - 1));
    p += int32_t(headcm::LINE_RECORD_BYTES);
    if (!record_at(images, bytes, p, n, s) || n == 0) return false;
  }
  out.screen = s;
  while (record_at(images, bytes, p, n, s) && n > 0 && s == out.screen) {
    out.lines.push_back(unpack_line(images + (p - 1) + headcm::RECORD_HEADER, int32_t(n)));
    p += int32_t(headcm::RECORD_HEADER + n);
  }
  return out.screen >= 1 && uint32_t(out.screen) <= headcm::MAX_SCREENS;
}

uint8_t image_options(const uint8_t* images, uint32_t bytes, int screen) {
  if (screen < 1 || uint32_t(screen) > headcm::MAX_SCREENS) return 0;
  const uint32_t at = headcm::SCREEN_OPTIONS_FROM - kImagesFrom + uint32_t(screen - 1);
  return at < bytes ? images[at] : 0;
}

bool screen_at(int32_t position, StoredScreen& out) {
  const uint32_t bytes = images_in_use();
  if (bytes == 0) return false;
  return screen_at(block_ptr(Blk::HEADCM, kImagesFrom, bytes), bytes, position, out);
}

std::vector<int32_t> screen_positions(const uint8_t* images, uint32_t bytes) {
  std::vector<int32_t> at;
  int last = 0;
  uint32_t n = 0;
  int16_t s = 0;
  bool after_line = false;  // a LINE record begins the screen after it
  for (int32_t p = headcm::FIRST_POSITION; record_at(images, bytes, p, n, s);) {
    if (n == 0 && s == 0) {
      at.push_back(p);
      after_line = true;
      p += int32_t(headcm::LINE_RECORD_BYTES);
      continue;
    }
    // A change of number begins a screen, unless a LINE record already gave its position. Records
    // LINE, 1, 1, 2 give two positions, that of the LINE record and that of 2. With a LINE record
    // between them, two runs of the same number also count as two screens.
    if (s != last && !after_line) at.push_back(p);
    after_line = false;
    last = s;
    p += int32_t(headcm::RECORD_HEADER + n);
  }
  return at;
}

}  // namespace qn::modify::forms
