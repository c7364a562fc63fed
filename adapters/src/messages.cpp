// The adapter message services: the range table EMGFTAB, the message
// control block (qn/adapt/messages.h) found through the mailbox
// "EMGCBADR", the formatter with its three forms over counted bytes (form
// 0 embeds zero bytes), and the writers.
#include "qn/adapt/messages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "adapt_internal.h"
#include "qn/code.h"
#include "qn/messages.h"
#include "qn/module.h"
#include "qn/terminal.h"

namespace qn::adapt {
namespace {

// A run of absolute message numbers, both ends included, that belongs to one interface. Rows with
// interface 0 are not reached by interface, since absolute_message treats 0 apart.
struct Range {
  int32_t interface;
  const char* set;
  int32_t first;
  int32_t last;
};

// EMGFTAB: the message sets, searched in order up to the FENCE$$ row.
constexpr Range kRanges[] = {
    {0, "QRT004", 1, 200},         {0, "QRG004", 201, 400},       {0, "QRM004", 401, 600},
    {0, "QRS004", 601, 800},       {0, "QRA004", 801, 1000},      {3, "QRNSAM", 1001, 1350},
    {1, "QRNSQL", 1351, 1800},     {0, "QRB004", 1801, 2000},     {15, "QRNSUPRA", 2001, 2200},
    {2, "QRNCD", 2501, 2700},      {7, "QRNYCAT", 3000, 3200},    {14, "QRNQDS", 3401, 3600},
    {0, "MNT010", 3601, 3800},     {0, "QRNACE", 4000, 4199},     {8, "QRNIMS", 4201, 4300},
    {4, "QRNIDMS", 4301, 4450},    {10, "QRNADA", 4451, 4600},    {9, "QRNTOTAL", 4601, 4800},
    {5, "QRNM204", 4801, 5000},    {16, "QRNBTV", 10110, 10210},  {12, "QRNS2K", 11001, 11200},
    {11, "QRNDTCM", 12001, 12200}, {13, "MSOERR1", 13001, 13200}, {0, "QSQLXLT", 14001, 14200},
    {0, "QSQLQSP", 14201, 14400},  {0, "QRN004", 32001, 32200},   {0, "QRN104", 32401, 32600},
    {0, "FENCE$$", 99999, 99999},
};
// Index of the last row. Loops stop before it, and its first number serves as the base for
// interfaces that have no row.
constexpr int kFence = int(std::size(kRanges)) - 1;
// The ranges that qn/adapt/message_ranges.h turns names into numbers of.
static_assert(kRanges[5].interface == kServicesInterface && kRanges[5].first == kServicesFirst);
// These checks name rows by position, so a row inserted or moved ahead of index 19 stops the build
// until the indices are brought into line.
static_assert(kRanges[6].interface == kSqlInterface && kRanges[6].first == kSqlFirst);
static_assert(kRanges[9].interface == kConversionInterface && kRanges[9].first == kConversionFirst);
static_assert(kRanges[19].interface == kExternalInterface && kRanges[19].first == kExternalFirst);

// The work line the message text is read into.
constexpr int kWorkLine = 81;
// The most characters one substitution value can have; store refuses longer ones.
constexpr int kSlotText = int(emgcb::SLOT_TEXT.len);

// The block is found through the mailbox on each call, so slots, form, width and output routine
// are shared by all the services here and last between calls. The first call makes it. The result
// is never nullptr, because both failures end in abend, which does not return.
uint8_t* control_block() {
  farptr block = mailbox_read(kMessageMailbox);
  if (uint8_t* p = native(block, emgcb::kBytes)) return p;
  const uint16_t sel = mem::alloc(emgcb::kBytes);
  if (sel == 0) abend(kAbendNoMemory);
  block = mkfp(sel, 0);
  // Unless the block is entered in the mailbox the next call could not find it and would make
  // another, losing the slots, so a full table ends the engine.
  if (!mailbox_write(kMessageMailbox, block)) {
    mem::free(sel);
    abend(kAbendMailboxFull);
  }
  uint8_t* p = native(block, emgcb::kBytes);
  // This may be 0 when there is no CVT vector. That is accepted here, because formatting needs no
  // terminal; writer deals with it when something is to be written.
  emgcb::OUTPUT.set(p, terminal_writer());
  emgcb::WIDTH.set(p, 80);
  emgcb::FORM.set(p, 1);
  return p;
}

// The index is not checked here. store and substitute let only 0 to 9 through.
uint8_t* slot(uint8_t* cb, int n) { return cb + emgcb::SLOTS.at(uint32_t(n)); }

bool slot_set(uint8_t* cb, int n) { return emgcb::SLOT_SET.get(slot(cb, n)) == 1; }

// Clears the set marks together with lengths and texts, so that values given for one message
// cannot show up in the next.
void clear_slots(uint8_t* cb) {
  std::memset(cb + emgcb::SLOTS.base, 0, emgcb::SLOTS.stride * emgcb::SLOTS.count);
}

// A value that does not fit is refused with 8 and not shortened, and the slot then keeps what it
// held. The text is copied, so the caller's memory may be reused at once.
int32_t store(uint8_t* cb, const char* text, int32_t length, int32_t n) {
  if (text == nullptr || length < 1 || length > kSlotText || n < 0 || n > 9) return 8;
  uint8_t* s = slot(cb, n);
  emgcb::SLOT_LENGTH.set(s, length);
  emgcb::SLOT_SET.set(s, 1);
  std::memset(emgcb::SLOT_TEXT.in(s), ' ', emgcb::SLOT_TEXT.len);
  std::memcpy(emgcb::SLOT_TEXT.in(s), text, size_t(length));
  return 0;
}

// The raw text of the message by the control block's form; empty when
// there is none.
std::string raw_text(uint8_t* cb, int32_t absolute) {
  const int32_t form = emgcb::FORM.get(cb);
  // Form 0 gives the number and all nine markers with zero bytes between them, for callers that
  // split the fields themselves. Number 5 starts as "(QRN  5)", a zero byte, then "%1" and another
  // zero byte.
  if (form == 0) {
    char text[64];
    const int n = std::snprintf(text, sizeof text, "(QRN%3d)%c%%1%c%%2%c%%3%c%%4%c%%5%c%%6%c%%7%c%%8%c%%9%c",
                                int(absolute), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    // Built with the counted length, because a string made from the bare pointer would end at the
    // first zero byte and lose the markers.
    return std::string(text, size_t(std::clamp(n, 0, int(sizeof text) - 1)));
  }
  // Only the value of slot 1 is shown, and the number plays no part in the text.
  if (form == 2) return "%1";
  if (form != 1) return {};
  // Numbers the message file cannot hold, and numbers without a text of
  // their own, have no text.
  if (absolute < 1 || absolute > 65535 || !messages::has_own_text(uint16_t(absolute))) return {};
  // Filled with blanks first, so that the full line can be taken as the text whatever length was
  // read; format trims the blanks at the end.
  char work[kWorkLine];
  std::memset(work, ' ', sizeof work);
  int32_t length = 0, line = 1;
  if (FNDERR(&absolute, work, &length, &line) < 0 || length <= 0) return {};
  std::string text(work, sizeof work);
  // A text that asks for the value after it ("1..." in its header) and
  // names no "%1" gets one after its last word.
  if (text[0] == '1' && slot_set(cb, 1) && text.find("%1") == std::string::npos) {
    // Leaves one blank after the last word: if that ends at index 20, "%1" goes to 22 and 23. The
    // size test keeps both characters inside the line, and a line without that room stays as it
    // is.
    const size_t last = text.find_last_not_of(' ');
    if (last != std::string::npos && last + 3 < text.size()) text.replace(last + 2, 2, "%1");
  }
  return text;
}

// Copies text into buffer with the slots' values for "%n"; true when it
// was cut at the buffer length.
bool substitute(uint8_t* cb, const std::string& text, char* buffer, int32_t room, int32_t* written) {
  int32_t n = 0;
  bool cut = false;
  // Copies as much as still fits, so n never passes room. Anything left over sets cut, which also
  // ends the outer loop.
  auto put = [&](const char* p, int32_t len) {
    const int32_t take = std::min(len, room - n);
    if (take > 0) std::memcpy(buffer + n, p, size_t(take));
    n += std::max(take, 0);
    if (take < len) cut = true;
  };
  for (size_t i = 0; i < text.size() && !cut; ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') {
      int number = 0;
      size_t j = i + 1;
      // Stopping once number reaches 100 keeps it from overflowing on a long run of digits. "%12"
      // is read as 12 and shows nothing; for "%1234" reading stops at 123 and the 4 is copied as
      // ordinary text.
      for (; j < text.size() && text[j] >= '0' && text[j] <= '9' && number < 100; ++j)
        number = number * 10 + (text[j] - '0');
      // Only slots 0 to 9 exist; a larger number shows nothing.
      if (number <= 9 && slot_set(cb, number)) {
        uint8_t* s = slot(cb, number);
        // The length comes from the shared block, so it is held to the slot's size before copying.
        // The value is copied as it stands, and a "%1" inside it is not replaced in turn.
        put(reinterpret_cast<const char*>(emgcb::SLOT_TEXT.in(s)),
            std::clamp(emgcb::SLOT_LENGTH.get(s), 0, kSlotText));
      }
      // The loop's own increment then lands on the first character after the marker.
      i = j - 1;
    } else {
      put(&text[i], 1);
    }
  }
  *written = n;
  return cut;
}

// The common path of all formatting services: number to absolute number, raw text, header removal,
// then slot values. Returns 1 when the text was cut at room, otherwise 0. The buffer gets no
// closing zero, so callers must go by length.
int32_t format(int32_t interface, int32_t number, int32_t* absolute_out, char* buffer, int32_t room,
               int32_t* length) {
  uint8_t* cb = control_block();
  const int32_t absolute = absolute_message(interface, number);
  if (absolute_out) *absolute_out = absolute;
  int32_t result = 0;
  int32_t n = 0;
  std::string text = raw_text(cb, absolute);
  if (text.empty()) {
    char missing[80];
    const int k = std::snprintf(missing, sizeof missing, "%s%d", kTextMissing, int(absolute));
    n = std::clamp(std::min(k, int(room)), 0, int(sizeof missing) - 1);
    if (buffer && n > 0) std::memcpy(buffer, missing, size_t(n));
    if (absolute_out) *absolute_out = 0;
  } else {
    // Trimming and removing the part before "(" must wait until raw_text is done, as that looks at
    // the first header character. The blank put in front is what _EMGOUT later skips when it looks
    // for a place to break.
    const size_t end = text.find_last_not_of(' ');
    text.resize(end == std::string::npos ? 0 : end + 1);
    const size_t open = text.find('(');
    if (open != std::string::npos) text.erase(0, open);
    text.insert(0, " ");
    if (buffer && room > 0) result = substitute(cb, text, buffer, room, &n) ? 1 : 0;
  }
  if (length) *length = n;
  // Done on both paths, with or without a text, so values must be stored again before each
  // message.
  clear_slots(cb);
  return result;
}

// Prefers ATERMOT from QNSTUB and falls back to the engine's terminal writer. The result can still
// be 0, which call_output takes as nowhere to write.
uint32_t atermot_handle() {
  const mod::hmodule stub = mod::load("QNSTUB");
  const uint32_t h = stub != 0 ? mod::proc(stub, "ATERMOT") : 0;
  return h != 0 ? h : terminal_writer();
}

// Calls an output routine: the engine's terminal writer takes a 16-bit
// length and gives a return code; any other routine takes the output
// routine's form.
void call_output(uint32_t routine, int32_t length, const char* text, int32_t severity) {
  if (routine == 0 || length <= 0) return;
  // The two kinds of routine take different arguments, so the handle is resolved and compared with
  // TERMOT before the call. TERMOT's length is 16 bits wide, hence the limit of 32767, and it is
  // given no severity.
  if (code::get(routine) == reinterpret_cast<code::fnptr>(&TERMOT)) {
    int16_t n = int16_t(std::min<int32_t>(length, 32767)), rc = 0;
    TERMOT(&n, reinterpret_cast<const uint8_t*>(text), &rc);
    return;
  }
  if (auto* f = code::as<OutputFn>(routine)) f(&length, text, &severity);
}

// The output routine of _EMGOUT and _EMGPRT: set to ATERMOT when none is
// set; without a CVT vector the engine ends.
uint32_t writer(uint8_t* cb) {
  // The routine chosen is stored in the block, so the search for ATERMOT is made once and _EMGIOAD
  // reports it from then on. The terminal check comes first because abend does not return.
  if (emgcb::OUTPUT.get(cb) == 0) {
    if (terminal_writer() == 0) abend(kAbendNoTerminal);
    emgcb::OUTPUT.set(cb, atermot_handle());
  }
  return emgcb::OUTPUT.get(cb);
}

// Severity 0 goes straight to the terminal, anything else through ATERMOT. The block's output
// routine is not used, so a routine set by _EMGIOAD has no effect on _NTCERR and _NTCERRE.
void write_message(int32_t severity, const char* text, int32_t length) {
  if (severity == 0) {
    int16_t n = int16_t(std::min<int32_t>(length, 32767)), rc = 0;
    TERMOT(&n, reinterpret_cast<const uint8_t*>(text), &rc);
    return;
  }
  call_output(atermot_handle(), length, text, severity);
}

}  // namespace

// Numbers of interface 0 are already absolute and come back unchanged. Otherwise the number counts
// from 1 within the interface's first row: interface 2, number 5 gives 2501 + 5 - 1 = 2505. An
// interface without a row counts from 99999, above what the message file can hold, so form 1 finds
// no text for it.
int32_t absolute_message(int32_t interface, int32_t number) {
  if (interface == 0) {
    for (int i = 0; i < kFence; ++i)
      if (kRanges[i].first <= number && number <= kRanges[i].last) return number;
    return number;
  }
  for (int i = 0; i < kFence; ++i)
    if (kRanges[i].interface == interface) return kRanges[i].first + number - 1;
  return kRanges[kFence].first + number - 1;
}

}  // namespace qn::adapt

using namespace qn;
using namespace qn::adapt;

// The two texts go into slots 2 and 4, with their separators in 1 and 3, so that an absent text
// takes its separator with it. For "ABC" and "X" a message with "%1%2%3%4" shows " : ABC/X". The
// buffer must hold kMessageBuffer bytes, as no size is passed.
QN_EXPORT int32_t _NTCERRX(int32_t interface, int32_t number, int32_t length1, const char* text1, int32_t length2,
                           const char* text2, char* buffer, int32_t* length) {
  uint8_t* cb = control_block();
  if (length1 > 0) {
    store(cb, " : ", 3, 1);
    store(cb, text1, length1, 2);
  }
  if (length2 > 0) {
    store(cb, "/", 1, 3);
    store(cb, text2, length2, 4);
  }
  int32_t absolute = 0;
  return format(interface, number, &absolute, buffer, kMessageBuffer, length);
}

QN_EXPORT void _NTCERR(int32_t interface, int32_t severity, int32_t number, int32_t length1, const char* text1,
                       int32_t length2, const char* text2) {
  char buffer[kMessageBuffer];
  int32_t length = 0;
  _NTCERRX(interface, number, length1, text1, length2, text2, buffer, &length);
  // Tests the number as passed, before it becomes absolute, so it applies to each interface.
  // Severity 0 is left alone and still goes straight to the terminal.
  if (severity != 0 && (number == 56 || number == 57)) severity = 2;
  write_message(severity, buffer, length);
}

// Unlike _NTCERR, text k goes into slot k and no separators are added. A text with length 0 or
// less is skipped, and its marker shows nothing unless _EMGSUB filled that slot before.
QN_EXPORT void _NTCERRE(int32_t interface, int32_t severity, int32_t number, int32_t l1, const char* t1,
                        int32_t l2, const char* t2, int32_t l3, const char* t3, int32_t l4, const char* t4,
                        int32_t l5, const char* t5, int32_t l6, const char* t6, int32_t l7, const char* t7,
                        int32_t l8, const char* t8, int32_t l9, const char* t9) {
  uint8_t* cb = control_block();
  const int32_t lengths[] = {l1, l2, l3, l4, l5, l6, l7, l8, l9};
  const char* texts[] = {t1, t2, t3, t4, t5, t6, t7, t8, t9};
  for (int k = 0; k < 9; ++k)
    if (lengths[k] > 0) store(cb, texts[k], lengths[k], k + 1);
  char buffer[kMessageBuffer];
  int32_t length = 0, absolute = 0;
  format(interface, number, &absolute, buffer, kMessageBuffer, &length);
  write_message(severity, buffer, length);
}

// The value waits in the shared block for the next message formatted by any of these services,
// which uses and clears it. Returns 0 when stored and 8 when refused.
QN_EXPORT int32_t _EMGSUB(const char* text, const int32_t* length, const int32_t* slot_number) {
  if (length == nullptr || slot_number == nullptr) return 8;
  return store(control_block(), text, *length, *slot_number);
}

// A missing buffer_length counts as 0, so nothing is copied, yet the slots are still cleared.
// Returns 1 when the text was cut.
QN_EXPORT int32_t _EMGFMT(const int32_t* number, char* buffer, const int32_t* buffer_length, int32_t* length) {
  int32_t absolute = 0;
  return format(0, number ? *number : 0, &absolute, buffer, buffer_length ? *buffer_length : 0, length);
}

// As _EMGFMT, but the number counts within an interface and the absolute number is handed back, 0
// when there is no text.
QN_EXPORT int32_t _EMGFMTN(const int32_t* interface, const int32_t* number, int32_t* absolute, char* buffer,
                           const int32_t* buffer_length, int32_t* length) {
  return format(interface ? *interface : 0, number ? *number : 0, absolute, buffer,
                buffer_length ? *buffer_length : 0, length);
}

// Writes the message on one line, or on two when it is wider than the block's width. What does not
// fit on the second line is dropped.
QN_EXPORT void _EMGOUT(const int32_t* number) {
  uint8_t* cb = control_block();
  const uint32_t routine = writer(cb);
  char buffer[kOutBuffer];
  int32_t length = 0, absolute = 0;
  format(0, number ? *number : 0, &absolute, buffer, kOutBuffer, &length);
  // A width of 0 or less would leave no place to cut, so at least 1 is used.
  const int32_t width = std::max<int32_t>(emgcb::WIDTH.get(cb), 1);
  if (length <= width) {
    call_output(routine, length, buffer, 1);
    return;
  }
  // Cut at the last blank within the width; a text with none there is cut
  // at the width itself.
  int32_t cut = width - 1;
  while (cut > 0 && buffer[cut] != ' ') --cut;
  // The search stops at index 0 without testing it, so the leading blank from format is not taken
  // as a break. With width 80 and the last blank at 75, the first line has 75 characters and the
  // second starts with that blank.
  if (cut == 0) cut = width;
  call_output(routine, cut, buffer, 1);
  call_output(routine, std::min(length - cut, width), buffer + cut, 1);
}

// Writes the caller's text as it is: no markers are replaced, no line is split and the slots keep
// their values.
QN_EXPORT void _EMGPRT(const char* text, const int32_t* length) {
  uint8_t* cb = control_block();
  if (text != nullptr && length != nullptr) call_output(writer(cb), *length, text, 1);
}

// The old values are handed out before any are changed. Flag 1 sets the routine, 2 the width, 3
// both; without flags the call only asks. Setting the routine to 0 makes writer choose ATERMOT at
// the next output.
QN_EXPORT void _EMGIOAD(const uint32_t* routine, const int32_t* width, uint32_t* old_routine, int32_t* old_width,
                        const int16_t* flags) {
  uint8_t* cb = control_block();
  if (old_routine) *old_routine = emgcb::OUTPUT.get(cb);
  if (old_width) *old_width = emgcb::WIDTH.get(cb);
  const int16_t f = flags ? *flags : 0;
  if ((f & 1) && routine) emgcb::OUTPUT.set(cb, *routine);
  if ((f & 2) && width) emgcb::WIDTH.set(cb, *width);
}

// The form stays in force for later messages until it is changed again. Returns the former form,
// and -1 for a refused one, in which case nothing is changed and old is not written.
QN_EXPORT int32_t _EMGTXF(const int32_t* form, int32_t* old) {
  if (form == nullptr || *form < 0 || *form > 2) return -1;
  uint8_t* cb = control_block();
  const int32_t current = emgcb::FORM.get(cb);
  if (old) *old = current;
  emgcb::FORM.set(cb, *form);
  return current;
}
