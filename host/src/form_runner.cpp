// The form-runner client over DDE (service ZINTEK, topic CRTFORM), on the
// DDE server's instance.
#include "qn/form_runner.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dde_server_internal.h"
#include "qn/blocks/oscom.h"
#include "qn/commons.h"
#include "qn/dde.h"
#include "qn/dossys.h"
#include "qn/engine_control.h"
#include "qn/global.h"
#include "qn/mem.h"
#include "qn/msgbox.h"

namespace qn::formrun {

// Writes the number as decimal text, left-justified and filled with blanks, with no NUL. In a
// field six wide, 42 becomes "42" and four blanks; digits beyond the width are cut off.
void put_number(uint8_t* record, Num f, int64_t v) {
  char text[32];
  int n = std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v));
  std::memset(record + f.off, ' ', f.width);
  std::memcpy(record + f.off, text, std::min<size_t>(static_cast<size_t>(n), f.width));
}

// The field has no NUL of its own, so it is copied before strtol reads it; otherwise digits of the
// next field could be taken along. Text that is not a number gives 0.
int32_t number(const uint8_t* record, Num f) {
  std::string t(reinterpret_cast<const char*>(record + f.off), f.width);
  return static_cast<int32_t>(std::strtol(t.c_str(), nullptr, 10));
}

namespace {

using namespace qn::dde;

// The order must match kNames, because KMASK creates handle k from name k. HANDLES is the count.
enum Handle { SERVICE, TOPIC, I_KMASK, I_KFIELD, I_KRUNNER, I_KTYPE, I_KEND, I_KRUNNER_BACK, HANDLES };
const char* const kNames[HANDLES] = {"ZINTEK", "CRTFORM", "KMASK", "KFIELD", "KRUNNER", "KTYPE", "KEND", "KRUNNER_BACK"};

// The one conversation and what belongs to it. A conv of 0 means none is open, and the calls that
// send then return early.
struct Client {
  hconv conv = 0;
  hsz handles[HANDLES] = {};
  const uint8_t* fields = nullptr;  // the caller's field table, kept for KFIELD
  int field_count = 0;
};

Client& C() {
  static Client c;
  return c;
}

uint32_t inst() { return ddesrv::detail::instance_for_client(); }

// A record in zero-filled movable global memory.
struct Record {
  global::hglobal block = 0;
  uint8_t* p = nullptr;
  uint32_t size = 0;
  // A size of 0 still asks for one byte. p stays null when the allocation fails, and callers test
  // it before they write.
  explicit Record(uint32_t n) : size(n) {
    block = global::alloc(global::GMEM_MOVEABLE | global::GMEM_ZEROINIT, n ? n : 1);
    if (block) p = mem::ptr(global::lock(block), n ? n : 1);
  }
  ~Record() { release(); }
  // Can be called early, as KMASK does; the cleared handle keeps the destructor from freeing the
  // block twice.
  void release() {
    if (block) {
      global::unlock(block);
      global::free(block);
    }
    block = 0;
    p = nullptr;
  }
};

// Sends bytes under one item name and tells whether the transaction succeeded. The bytes stay the
// caller's.
bool poke(Handle item, const void* bytes, uint32_t n, uint32_t timeout) {
  Client& c = C();
  if (c.conv == 0) return false;
  return transact(inst(), bytes, n, c.conv, c.handles[item], CF_TEXT, XTYP_POKE, timeout, nullptr) != 0;
}

bool break_requested() { return block_far(Blk::OSCOM) != 0 && oscom::BREAK.get() != 0; }

// The failure result of KRUNNER: status 1 and first number -1. Either pointer may be null.
void fail(int16_t* status, int16_t* a) {
  if (status) *status = 1;
  if (a) *a = -1;
}

}  // namespace

}  // namespace qn::formrun

namespace qn::ddesrv::detail {
void form_runner_disconnected(dde::hconv conv) {
  // Another conversation's end is ignored. Clearing conv makes a KRUNNER that is still polling
  // stop with a failure at its next turn.
  if (conv != 0 && formrun::C().conv == conv) formrun::C().conv = 0;
}
}  // namespace qn::ddesrv::detail

using namespace qn;
using namespace qn::formrun;

// Opens the conversation and sends the form's description: a header of decimal text fields, then
// the mask, then one entry for each field.
QN_EXPORT void KMASK(const char* mask, const uint8_t* fields, const int16_t* mask_length, const int16_t* field_count,
                     const int16_t* passed) {
  Client& c = C();
  if (c.conv != 0) KEND();  // one conversation at a time
  for (int k = 0; k < HANDLES; ++k) c.handles[k] = dde::create_string(inst(), kNames[k]);
  c.conv = dde::connect(inst(), c.handles[SERVICE], c.handles[TOPIC]);
  if (c.conv == 0) {
    ui::message_box(0, "Cannot establish conversation with ZINTEK", "WQUARN DDE SERVER", ui::MB_OK | ui::MB_ICONSTOP);
    // Frees the strings created above and shows the console, although no conversation was opened.
    KEND();
    return;
  }
  host::hide_console();
  // The count takes in the NUL: eleven characters and one more.
  poke(I_KEND, "QUARN START", 12, 1000);

  int m = mask_length && *mask_length > 0 ? *mask_length : 0;
  int n = field_count && *field_count > 0 ? *field_count : 0;
  uint32_t size = kmask::size(static_cast<uint32_t>(m), static_cast<uint32_t>(n));
  Record r(size);
  if (r.p == nullptr) return;
  put_number(r.p, kmask::TOTAL, size);
  put_number(r.p, kmask::MASK_LENGTH, m);
  put_number(r.p, kmask::FIELD_COUNT, n);
  put_number(r.p, kmask::PASSED, passed ? *passed : 0);
  put_number(r.p, kmask::MASK_OFFSET, kmask::MASK);
  // The entries follow the mask directly, so their offset depends on its length: a mask of 100
  // bytes puts them at MASK + 100.
  put_number(r.p, kmask::FIELDS_OFFSET, kmask::MASK + static_cast<uint32_t>(m));
  if (m && mask) std::memcpy(r.p + kmask::MASK, mask, static_cast<size_t>(m));
  for (int i = 0; i < n && fields; ++i) {
    const uint8_t* f = fields + field::BYTES * static_cast<uint32_t>(i);
    uint8_t* e = r.p + kmask::MASK + static_cast<uint32_t>(m) + kmask::ENTRY_BYTES * static_cast<uint32_t>(i);
    for (unsigned w = 0; w < field::WORDS; ++w) put_number(e, entry::word(w), field::word(w).get(f));
    std::memcpy(e + entry::NAME, f + field::NAME, field::NAME_BYTES);
    put_number(e, entry::WORD14, field::WORD14.get(f));
    // The two lowest flag bits go out as separate numbers: flags of 2 give BIT0 0 and BIT1 1.
    put_number(e, entry::BIT0, field::FLAGS.get(f) & 1);
    put_number(e, entry::BIT1, (field::FLAGS.get(f) >> 1) & 1);
  }
  // Only the pointer is kept, so the caller's table must stay in place until KEND, as KFIELD reads
  // data lengths from it.
  c.fields = fields;
  c.field_count = n;
  // The description is poked again while the DDE layer reports an error;
  // the sixth attempt is the last, and the exchange ends after it.
  for (int attempt = 1;; ++attempt) {
    bool ok = poke(I_KMASK, r.p, size, 10000);
    if (attempt == 6) {
      r.release();
      KEND();
      return;
    }
    if (ok) break;
  }
}

QN_EXPORT void KFIELD(const int16_t* field, const char* data) {
  Client& c = C();
  if (c.conv == 0 || field == nullptr || c.fields == nullptr) return;
  int f = *field;
  // A field the table does not have is not sent: its entry would lie
  // outside the caller's table.
  if (f < 1 || f > c.field_count) return;
  // Callers count fields from 1, while the table and the record count from 0: field 3 is entry 2.
  uint32_t length = field::DATA_LENGTH.get(c.fields + field::BYTES * static_cast<uint32_t>(f - 1));
  Record r(length + 33);
  if (r.p == nullptr) return;
  put_number(r.p, kfield::TOTAL, length + 33);
  put_number(r.p, kfield::DATA_OFFSET, kfield::DATA);
  put_number(r.p, kfield::FIELD, f - 1);
  put_number(r.p, kfield::LENGTH, length);
  if (length && data) std::memcpy(r.p + kfield::DATA, data, length);
  poke(I_KFIELD, r.p, r.size, 1000);
}

// Sends the request, then polls for the answer about once a second. The return value is 0 in every
// case; the outcome is in status and number_a.
QN_EXPORT int16_t KRUNNER(int16_t* status, const int16_t* text_length, char* text, const int16_t* second,
                          int16_t* number_a, int16_t* number_b, const int16_t* first, const int16_t* mode) {
  Client& c = C();
  if (c.conv == 0) {
    fail(status, number_a);
    return 0;
  }
  {
    // The inner block frees this record before the polling starts, which can last as long as the
    // user takes.
    Record r(krunner::BYTES);
    if (r.p == nullptr) {
      fail(status, number_a);
      return 0;
    }
    put_number(r.p, krunner::TOTAL, krunner::BYTES);
    put_number(r.p, krunner::FIRST, first ? *first : 0);
    put_number(r.p, krunner::SECOND, second ? *second : 0);
    // The mode is sent turned round: 1 goes out as 3, and a null pointer, read as 0, as 4.
    put_number(r.p, krunner::MODE, 4 - (mode ? *mode : 0));
    if (!poke(I_KRUNNER, r.p, r.size, 10000)) {
      fail(status, number_a);
      return 0;
    }
  }
  int p = text_length ? *text_length : 0;
  for (;;) {
    // The partner may have disconnected since the last turn, which sets conv to 0.
    if (c.conv == 0) {
      fail(status, number_a);
      return 0;
    }
    dde::hdata h = dde::transact(inst(), nullptr, 0, c.conv, c.handles[I_KRUNNER_BACK], dde::CF_TEXT,
                                 dde::XTYP_REQUEST, 10000, nullptr);
    if (h == 0) {
      fail(status, number_a);
      return 0;
    }
    // The first call, without a buffer, gives the size; the second copies the data. The handle is
    // freed before the answer is examined.
    std::vector<uint8_t> answer(dde::get_data(h, nullptr, 0, 0));
    dde::get_data(h, answer.data(), static_cast<uint32_t>(answer.size()), 0);
    dde::free_data(h);
    auto begins = [&](const char* word) {
      size_t n = std::strlen(word);
      return answer.size() >= n && std::memcmp(answer.data(), word, n) == 0;
    };
    if (begins("VBKILL")) {
      fail(status, number_a);
      return 0;
    }
    if (begins("VBRETURN")) {
      // An answer too short for the expected text or for NUMBER_A is refused before its numbers
      // are read.
      if (answer.size() < static_cast<size_t>(p) + 4 || answer.size() < back::NUMBER_A.off + back::NUMBER_A.width) {
        fail(status, number_a);
        return 0;
      }
      int16_t a = static_cast<int16_t>(number(answer.data(), back::NUMBER_A));
      int16_t s = static_cast<int16_t>(number(answer.data(), back::STATUS));
      int16_t b = static_cast<int16_t>(number(answer.data(), back::NUMBER_B));
      // The numbers are handed over before the text is checked; if the text then proves unusable,
      // fail replaces status and number_a.
      if (number_a) *number_a = a;
      if (status) *status = s;
      if (number_b) *number_b = b;
      int32_t off = number(answer.data(), back::TEXT_OFFSET);
      // A text offset outside the answer gives no text at all.
      if (off < 0 || static_cast<size_t>(off) >= answer.size()) {
        fail(status, number_a);
        return 0;
      }
      const uint8_t* t = answer.data() + off;
      size_t length = strnlen(reinterpret_cast<const char*>(t), answer.size() - static_cast<size_t>(off));
      // The caller's length counts two bytes more than the text: with p of 10, at least 8
      // characters must have come, and exactly 8 are copied, with no NUL added.
      if (static_cast<long>(length) + 2 < p) {
        fail(status, number_a);
        return 0;
      }
      if (p > 2 && text) std::memcpy(text, t, static_cast<size_t>(p - 2));
      return 0;
    }
    // Not yet: ask again in a second, unless the user breaks off.
    DOSSLEEP(1000);
    if (break_requested()) {
      fail(status, number_a);
      return 0;
    }
  }
}

QN_EXPORT void KTYPE(const char* text, const int16_t* length) {
  Client& c = C();
  if (c.conv == 0 || length == nullptr || *length < 0) return;
  uint32_t t = static_cast<uint32_t>(*length);
  Record r(t + 32);
  if (r.p == nullptr) return;
  put_number(r.p, ktype::TOTAL, t + 32);
  put_number(r.p, ktype::LENGTH, t);
  put_number(r.p, ktype::TEXT_OFFSET, ktype::TEXT);
  if (t && text) std::memcpy(r.p + ktype::TEXT, text, t);
  // Sends up to the first NUL of the text and that NUL: five bytes that hold "AB" and then a NUL
  // go out as TEXT + 3 bytes. The TOTAL field still gives the whole block's size.
  uint32_t sent = ktype::TEXT + static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(r.p + ktype::TEXT), t)) + 1;
  poke(I_KTYPE, r.p, sent, 1000);
}

// Ends the exchange and brings the console back. It also works with no conversation open, so KMASK
// uses it to clean up after a failed connect.
QN_EXPORT void KEND() {
  Client& c = C();
  // Must come before the strings are freed, since the poke names its item by one of these handles.
  if (c.conv != 0) poke(I_KEND, "QUARN DONE", 11, 1000);
  for (auto& h : c.handles) {
    if (h) dde::free_string(inst(), h);
    h = 0;
  }
  // Tested again because the partner may have disconnected during the poke.
  if (c.conv != 0) dde::disconnect(c.conv);
  c.conv = 0;
  c.fields = nullptr;
  c.field_count = 0;
  host::show_console_maximized();
}
