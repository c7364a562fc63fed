// The FORMAT interpreter FC2 and the one-shot forms FCV, FCD and FCDH.
// See qn/format.h.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "numbers/format_ops.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/penvir.h"
#include "qn/blocks/trace.h"
#include "qn/dates.h"
#include "qn/format.h"
#include "qn/iaddr.h"
#include "qn/mem.h"
#include "qn/module.h"
#include "qn/log.h"
#include "qn/numbers.h"
#include "qn/options.h"
#include "qn/primitives.h"
#include "terminal/terminal_line.h"

namespace qn::fmt {

namespace {

constexpr uint64_t kSign = 1ull << 63;
// The biased exponent of 2**53: 1023 + 53 = 1076 = 0x434. Infinities and NaNs carry 0x7FF, so the
// same comparison turns them away too.
constexpr int kOverflowExponent = 0x434;  // 2**53 and more cannot be edited

int exponent(uint64_t x) { return int((x >> 52) & 0x7FF); }

// The integer part of a non-negative double below 2**63.
int64_t whole(uint64_t x) {
  // Puts the hidden leading bit back and shifts the fraction away, so the result is cut off, not
  // rounded. For 5.5 the exponent is 2, and the 53-bit mantissa shifted right by 50 leaves 5.
  // Callers that want rounding add a half first.
  int e = exponent(x) - 1023;
  if (e < 0) return 0;
  uint64_t m = (x & ((1ull << 52) - 1)) | (1ull << 52);
  return int64_t(e <= 52 ? m >> (52 - e) : m << (e - 52));
}

// The keyboard module's debug output, bound by name on first use.
void debug_output(const char* text) {
  using Debugf = int(const char*, ...);
  // The lookup happens once per process and its outcome is kept, a failed one included. From then
  // on each message goes to the same place, the module's function or the log.
  static Debugf* debugf = [] {
    mod::hmodule h = mod::load("QNKEYIN");
    return h != 0 ? reinterpret_cast<Debugf*>(mod::sym(h, "_DEBUGF")) : nullptr;
  }();
  if (debugf != nullptr)
    debugf("%s", text);
  else
    log::write(text);
}

// COMMON settings a run reads, each the first time it needs it.
struct Settings {
  // A value of -1 means not read yet. The settings belong to one Runner, so a change to COMMON
  // between two runs is seen by the next run, while one run keeps a single view of each setting.
  int decimal_comma = -1;
  int line_length = -1;
  int literal_marker = -1;
  bool have_currency = false;
  uint8_t currency[4] = {};
  int currency_length = 0;
  bool have_missing = false;
  uint8_t missing_text[12] = {};
  int missing_length = 0;
  bool have_patterns = false;
  bool patterns_present = false;
  uint8_t patterns[6][8] = {};
  uint8_t first_marked[6] = {};  // each pattern's first byte that is not zero (8: none)
  int hw = -1;

  bool comma() {
    if (decimal_comma < 0)
      decimal_comma = block_base(Blk::ENVIR) != nullptr && envir::DECIMAL_COMMA.get() != 0;
    return decimal_comma != 0;
  }
  int line() {
    if (line_length < 0) {
      // A width of 0, also used when the block is absent or the stored width is negative, means
      // lines have no fixed length. new_line then writes no padding.
      line_length = block_base(Blk::ENVIR) != nullptr ? envir::LINE_WIDTH_COPY.get() : 0;
      if (line_length < 0) line_length = 0;
    }
    return line_length;
  }
  int marker() {
    if (literal_marker < 0)
      literal_marker = block_base(Blk::PENVIR) != nullptr ? penvir::LITERAL_MARKER.get() : 0;
    return literal_marker;
  }
  void load_currency() {
    if (have_currency) return;
    have_currency = true;
    if (block_base(Blk::PENVIR) == nullptr) return;
    // The length is held between 0 and 4, the size of the array. All four bytes are copied
    // whatever the length, and the users of the text take just the first currency_length of them.
    currency_length = penvir::CURRENCY_LENGTH.get();
    if (currency_length < 0) currency_length = 0;
    if (currency_length > 4) currency_length = 4;
    std::memcpy(currency, penvir::CURRENCY_TEXT.ptr(), 4);
  }
  void load_missing() {
    if (have_missing) return;
    have_missing = true;
    if (block_base(Blk::ENVIR) == nullptr) return;
    std::memcpy(missing_text, envir::MISSING_TEXT.ptr(), 12);
    // The block keeps the index of the last character, not a count: 3 means a text of 4
    // characters, and -1 means none.
    missing_length = envir::MISSING_TEXT_LAST.get() + 1;
    if (missing_length > 12) missing_length = 12;
  }
  // Whether the value equals its type's missing-value pattern.  A pattern
  // of zero bytes marks nothing: zero is the ordinary value of a field
  // nobody has set.
  bool missing(int type, const uint8_t* v, size_t size) {
    if (!have_patterns) {
      have_patterns = true;
      if (block_base(Blk::TRACE) != nullptr) {
        // The six patterns lie one after another, 8 bytes each, for types 1 to 6. They are copied
        // at the first test, so later values cost no access to the block.
        std::memcpy(patterns, block_ptr(Blk::TRACE, trace::missing_pattern(1).off, 48), 48);
        patterns_present = true;
        for (int t = 0; t < 6; ++t) {
          uint64_t w;
          std::memcpy(&w, patterns[t], 8);
          static_assert(std::endian::native == std::endian::little, "the first byte is the lowest");
          // On a little-endian machine the count of trailing zero bits divided by 8 is the index
          // of the first byte that is set. A pattern with the bytes 00 00 FF has 16 such bits,
          // giving 2.
          first_marked[t] = uint8_t(w == 0 ? 8 : std::countr_zero(w) / 8);
        }
      }
    }
    if (!patterns_present || type < 1 || type > 6) return false;
    size_t k = size < 8 ? size : 8;
    // The pattern marks something only when one of its first k bytes is set.
    if (first_marked[type - 1] >= k) return false;
    // The comparison is by bytes, not by numeric value, so a pattern that is a NaN still matches
    // itself.
    return std::memcmp(v, patterns[type - 1], k) == 0;
  }
  bool coprocessor() {
    if (hw < 0) hw = num::coprocessor() ? 1 : 0;
    return hw != 0;
  }
};

// Executes one compiled program against one list of values. run steps through the elements and
// hands each to an action; actions fetch values with take, write through put and fill, and log
// pieces with record. Groups redirect the program position through close. A run ends when stop_ or
// full_ is set, the program ends, an element is damaged or the budget is spent. An object serves a
// single run, since its positions and counters are set up just once.
class Runner {
 public:
  Runner(const uint8_t* program, size_t program_room, int count, const void* values,
         uint8_t* output, size_t room, int16_t* kind, LineRecords* records)
      : p_(program), out_(output), room_(room), kind_(kind != nullptr ? *kind : 0), rec_(records) {
    len_ = 0;
    if (program != nullptr && program_room >= 4) {
      uint32_t declared = ld<uint32_t>(program);
      // The first four bytes of a program hold its total length, themselves included. A declared
      // length larger than the area is cut to the area, and each later bounds check rests on len_.
      // A null or too small program leaves len_ at 0, so run executes no element.
      len_ = declared < program_room ? declared : program_room;
    }
    count_ = count;
    // A negative count means that values is a table of -count integer addresses. Otherwise the
    // values themselves lie one after another, each padded to a multiple of 4 bytes.
    indirect_ = count < 0;
    base_ = static_cast<const uint8_t*>(values);
    cursor_ = base_;
    // Without a value list the count becomes 0: literals and layout elements still run, and the
    // first element that needs a value ends the run.
    if (base_ == nullptr) count_ = 0, indirect_ = false;
  }

  size_t run() {
    // For these record kinds the output starts with one blank, written before the first element.
    // It counts in the returned length and shifts the text by one byte.
    if (rec_ != nullptr && rec_->kind >= 3 && rec_->kind <= 8) fill(' ', 1);
    size_t pc = 4;
    // Bounds the number of elements executed, since nested repeated groups can loop very long
    // without filling the output. For a room of 100 bytes the limit is 64 * 164 + 65536 = 76032
    // elements.
    uint64_t budget = 64 * (uint64_t(room_) + 64) + 65536;
    while (!stop_ && !full_ && pc < len_ && budget-- > 0) {
      const uint8_t op = p_[pc];
      if (op == 0) {
        // An op byte of zero starts an edit mask stored among the elements. It is data that edited
        // elements reach by offset, so the walk steps over its 26 bytes.
        pc += kMaskBytes;
        continue;
      }
      const int oc = opcode(op);
      if (oc > 21) {
        // A note for whoever debugs the engine: a damaged program run
        // over and over would otherwise fill the log.
        if (_DEBUG_FLAG != 0) {
          char text[48];
          std::snprintf(text, sizeof text, "OpCode %d not implemented [FC2]", oc);
          debug_output(text);
        }
        break;
      }
      size_t size = element_size(pc);
      // The size comes from the op's class, but the action is picked by its low five bits, and in
      // a damaged program the two can disagree. Op 0x2A has class 1, hence size 2, yet opcode 10
      // reads 8 bytes. Both extents must lie inside the program before the action may run.
      if (size == 0 || pc + size > len_ || !holds(pc, layout_size(pc, oc))) break;
      // Computed before the action because open stores it as the start of the group and close may
      // replace it to jump back.
      size_t next = pc + size;
      switch (oc) {
        case 1: close(&next); break;
        case 2: new_line(); break;
        case 3: open(pc, next); break;
        case 4: fill(' ', p_[pc + 1]); break;
        case 5: literal(pc); break;
        case 6: skip_value(pc); break;
        case 7:
        case 8:
        case 9: text(pc, oc); break;
        case 15: column(p_[pc + 1]); break;
        case 19:
        case 20:
        case 21: dates(pc); break;
        case 10: case 11: case 12: case 13: case 14: case 16: case 17: case 18:
          edited(pc, oc);
          break;
        default: break;
      }
      pc = next;
    }
    // Whatever ended the run, the last piece recorded is marked as standing before a line end. The
    // flag is added to those it already has.
    if (rec_ != nullptr && last_record_ != nullptr)
      linerec::PLACE.set(last_record_, uint8_t(linerec::PLACE.get(last_record_) | linerec::kPlaceBeforeNewLine));
    if (pos_ > high_) high_ = pos_;
    // The result is the furthest position reached, not the cursor. After 20 bytes of text and a
    // column move back to 5, the length is still 20.
    return high_;
  }

 private:
  // --- program --------------------------------------------------------------
  // The size of the element at pc by its class (0 when it runs past the
  // program); each action reads only within the element.
  size_t element_size(size_t pc) const {
    const uint8_t op = p_[pc];
    const int cls = opclass(op), oc = opcode(op);
    // The third byte of a literal holds its length less one. For a text of 3 characters it is 2,
    // and the element takes 3 + 2 + 1 = 6 bytes.
    auto literal_size = [&]() -> size_t { return pc + 2 < len_ ? 3 + size_t(p_[pc + 2]) + 1 : 0; };
    switch (cls) {
      case 0:
        if (oc == 1 || oc == 2) return 1;
        if (oc == 3 || oc == 4 || oc == 15) return 2;
        if (oc == 5) return literal_size();
        if (oc >= 6 && oc <= 9) return 3;
        return kEditedBytes;
      case kClassColumn: return 2;
      case kClassText: return oc == 14 ? kEditedBytes : 3;
      case kClassHollerith:
      case kClassQuoted: return literal_size();
      default: return kEditedBytes;
    }
  }
  // The bytes the action of opcode oc reads from its element.
  size_t layout_size(size_t pc, int oc) const {
    switch (oc) {
      case 0:
      case 1:
      case 2: return 1;
      case 3:
      case 4:
      case 15: return 2;
      // When the length byte itself lies outside the program, the answer 3 makes the following
      // holds test fail, so the element is refused.
      case 5: return pc + 2 < len_ ? 3 + size_t(p_[pc + 2]) + 1 : 3;
      case 6:
      case 7:
      case 8:
      case 9: return 3;
      default: return kEditedBytes;
    }
  }
  // Whether the element at pc holds need bytes.
  bool holds(size_t pc, size_t need) const { return pc + need <= len_; }

  // --- output ---------------------------------------------------------------
  void put(const uint8_t* s, size_t n) {
    // pos_ stays at or below room_, so the subtraction cannot wrap. A text that does not fit is
    // cut, and full_ is set only when bytes were dropped: filling the output exactly does not end
    // the run.
    size_t k = n <= room_ - pos_ ? n : room_ - pos_;
    std::memcpy(out_ + pos_, s, k);
    pos_ += k;
    if (k < n) full_ = true;
    if (pos_ > high_) high_ = pos_;
  }
  void fill(uint8_t c, size_t n) {
    size_t k = n <= room_ - pos_ ? n : room_ - pos_;
    // The blank between two fields is the commonest fill: no call for it.
    if (k == 1)
      out_[pos_] = c;
    else
      std::memset(out_ + pos_, c, k);
    pos_ += k;
    if (k < n) full_ = true;
    if (pos_ > high_) high_ = pos_;
  }

  void record(size_t start, uint8_t op, uint8_t flags) {
    // Once the record area is full, further pieces are still printed but no longer logged.
    if (rec_ == nullptr || rec_->records == nullptr || rec_->written >= rec_->room) return;
    uint8_t* r = rec_->records + linerec::kBytes * rec_->written;
    linerec::PIECE.set(r, mem::far(out_ + start));
    // Measured from the cursor, so a piece cut at the end of the output is logged with the bytes
    // it really got.
    linerec::LENGTH.set(r, int16_t(pos_ - start));
    linerec::OP.set(r, op);
    linerec::PLACE.set(r, uint8_t((first_ ? linerec::kPlaceFirst : 0) | (after_new_line_ ? linerec::kPlaceAfterNewLine : 0)));
    linerec::OPCODE.set(r, uint8_t(opcode(op)));
    linerec::FLAGS.set(r, flags);
    // Both marks belong to the one record just written. They are cleared here, so the next piece
    // is neither first nor after a new line unless new_line sets its mark again.
    first_ = after_new_line_ = false;
    last_record_ = r;
    ++rec_->written;
  }

  // --- values ---------------------------------------------------------------
  bool remaining() const {
    if (!indirect_) return next_ < count_;
    for (int k = next_; k < -count_; ++k) {
      uint32_t ia = ld<uint32_t>(base_ + 4 * size_t(k));
      // Looks ahead without consuming anything. Zero entries and those with 0x2000 in the high
      // word carry no value, and take passes over them too, so a table with nothing else left
      // counts as used up.
      if (ia != 0 && ((ia >> 16) & 0x2000) == 0) return true;
    }
    return false;
  }

  // The next value of size bytes; nullptr when the list is used up (the
  // run then ends).  *flags receives the high byte of its integer address.
  const uint8_t* take(size_t size, uint8_t* flags) {
    *flags = 0;
    if (!indirect_) {
      if (next_ >= count_) return stop(), nullptr;
      const uint8_t* v = cursor_;
      // Rounds the step up to a multiple of 4: a 5-byte text moves the cursor by 8. The caller's
      // list must be padded in the same way, or the values after it are read from the wrong place.
      cursor_ += (size + 3) & ~size_t(3);
      ++next_;
      ++taken_;
      return v;
    }
    while (next_ < -count_) {
      uint32_t ia = ld<uint32_t>(base_ + 4 * size_t(next_));
      ++next_;
      uint16_t high = uint16_t(ia >> 16);
      if (ia == 0 || (high & 0x2000) != 0) continue;
      // The high word splits in two: its low byte is the segment index, its high byte the flags
      // handed to the caller. An entry whose index or address does not resolve is passed over, and
      // the element receives the next usable value.
      uint16_t index = high & 0xFF;
      if (index == 0 || index >= ia::count()) continue;  // names no segment
      const uint8_t* v = mem::ptr(ia::to_far(ia), uint32_t(size));
      if (v == nullptr) continue;
      *flags = uint8_t(high >> 8);
      ++taken_;
      return v;
    }
    stop();
    return nullptr;
  }

  void stop() { stop_ = true; }

  // --- groups ---------------------------------------------------------------
  void open(size_t pc, size_t next) {
    // Checked before anything is stored, because both group stacks hold exactly kMaxGroups
    // entries.
    if (depth_ == kMaxGroups) {
      term::write_line("fc2: paren stack overflow", 25);
      stop();
      return;
    }
    if (p_[pc + 1] == 0) {
      // The latest group opened without a count: the point of reversion,
      // with the groups that enclose it.
      have_reversion_ = true;
      // This is the position of the opening element itself, not of what follows it. Going back
      // there executes open again, which is why the saved stack holds just the enclosing groups.
      reversion_pc_ = pc;
      reversion_depth_ = depth_;
      // The enclosing groups are saved with the passes they had left at this moment, so a
      // reversion resumes them with those counts.
      std::copy_n(stack_, depth_, reversion_stack_);
    }
    stack_[depth_++] = {next, p_[pc + 1]};
  }

  void close(size_t* next) {
    if (depth_ > 0) {
      Group& g = stack_[depth_ - 1];
      // remaining includes the pass that has just ended. A count of 3 goes 3, 2, 1 and gives three
      // passes; counts of 0 and 1 both give a single one.
      if (g.remaining >= 2) {
        --g.remaining;
        *next = g.start;
        return;
      }
      // An inner group that is finished lets the program continue after its closing element, as
      // next is left untouched. A closing element met with no group open is treated as the end of
      // the outermost group.
      if (--depth_ > 0) return;
    }
    // The outermost group has ended: done when the values are used up (or
    // when a whole pass took none), else again from the reversion point.
    if (!remaining() || !have_reversion_ || taken_ == taken_at_reversion_) {
      stop();
      return;
    }
    // Remembers how many values had been taken when this pass began. If the count is the same at
    // the next outermost close, the pass consumed nothing, and repeating it would loop without
    // progress.
    taken_at_reversion_ = taken_;
    depth_ = reversion_depth_;
    std::copy_n(reversion_stack_, depth_, stack_);
    *next = reversion_pc_;
  }

  // --- layout elements ------------------------------------------------------
  void new_line() {
    int length = settings_.line();
    if (length > 0) {
      // Pads to the next multiple of the line length. With 80, a cursor at 85 goes to 160, and a
      // cursor at exactly 80 also goes to 160, which leaves a blank line.
      size_t target = (pos_ / size_t(length) + 1) * size_t(length);
      fill(' ', target - pos_);
      line_ = target;
    } else {
      // Without a line length no byte is written. Just the origin moves, so that later column
      // elements count from here.
      line_ = pos_;
    }
    after_new_line_ = true;
  }

  void column(uint8_t col) {
    if (pos_ > high_) high_ = pos_;
    size_t target = line_ + col;
    if (target > high_) {
      // A target past all text so far is reached by blanks starting at the furthest byte written,
      // not at the cursor. With 10 bytes written and the cursor moved back to 4, a target of 15
      // blanks bytes 10 to 14 and keeps bytes 4 to 9.
      pos_ = high_;
      fill(' ', target - pos_);
    } else {
      pos_ = target < room_ ? target : room_;
    }
  }

  void literal(size_t pc) {
    const uint8_t repeat = p_[pc + 1];
    const size_t n = size_t(p_[pc + 2]) + 1;
    const uint8_t* s = p_ + pc + 3;
    // A literal that begins with the marker character goes after everything written, even if a
    // column move has put the cursor back inside the text.
    if (int(s[0]) == settings_.marker() && pos_ < high_) pos_ = high_;
    for (int r = 0; r < repeat && !full_; ++r) {
      size_t start = pos_;
      put(s, n);
      record(start, p_[pc], 0);
    }
  }

  void skip_value(size_t pc) {
    if (!indirect_) {
      if (next_ >= count_) return stop();
      // The element holds the size of the skipped value less one, and the step is padded as in
      // take: a stored 5 means 6 bytes and moves the cursor by 8.
      cursor_ += (size_t(p_[pc + 2]) + 1 + 3) & ~size_t(3);
      ++next_;
      ++taken_;
      return;
    }
    if (next_ >= -count_) return stop();
    uint32_t ia = ld<uint32_t>(base_ + 4 * size_t(next_++));
    // An entry with 0x2000 is passed over together with the one after it. Unlike take, this counts
    // a zero entry as a value, so an empty place in the table can be skipped on purpose.
    if (((ia >> 16) & 0x2000) != 0 && next_ < -count_) ++next_;
    ++taken_;
  }

  void text(size_t pc, int oc) {
    const uint8_t repeat = p_[pc + 1];
    const size_t w = size_t(p_[pc + 2]) + 1;
    // Opcode 9 prints each byte as two hexadecimal digits, so its field is twice as wide as its
    // value: the bytes 1F A0 become 1FA0.
    const size_t field = oc == 9 ? 2 * w : w;
    for (int r = 0; r < repeat && !stop_ && !full_; ++r) {
      uint8_t flags;
      const uint8_t* v = take(w, &flags);
      if (v == nullptr) return;
      size_t start = pos_;
      // Text is tested for a missing value just when it is one byte long, against type 5 for
      // opcode 8 and type 6 for the others. Longer text is printed as it stands.
      if (w == 1 && settings_.missing(oc == 8 ? 5 : 6, v, 1)) {
        missing_field(field, flags, false);
      } else if (oc == 9) {
        static const char hex[] = "0123456789ABCDEF";
        uint8_t pair[2];
        for (size_t k = 0; k < w && !full_; ++k) {
          pair[0] = uint8_t(hex[v[k] >> 4]);
          pair[1] = uint8_t(hex[v[k] & 15]);
          put(pair, 2);
        }
      } else {
        put(v, w);
      }
      record(start, p_[pc], 0);
    }
  }

  // A missing value: blanks, and the missing-data mark when the kind word
  // asks for it or the value's address carries 0x1000.
  void missing_field(size_t width, uint8_t flags, bool right) {
    size_t start = pos_;
    fill(' ', width);
    const uint8_t* mark = nullptr;
    size_t n = 0;
    // The flag byte is the high byte of the address word, so 0x1000 there appears as 0x10 here. It
    // takes precedence over the kind word and gives a single point.
    if (flags & 0x10) {
      mark = reinterpret_cast<const uint8_t*>(".");
      n = 1;
    } else if (kind_ != 0) {
      settings_.load_missing();
      mark = settings_.missing_text;
      n = size_t(settings_.missing_length);
    }
    if (mark == nullptr || n == 0) return;
    if (n > width) n = width;
    // The mark overwrites blanks already laid down, so the cursor does not move. In a field of 8 a
    // mark of 2 characters stands at offset 6 when right-aligned and at 0 otherwise.
    size_t at = start + (right ? width - n : 0);
    if (at >= room_) return;
    if (at + n > room_) n = room_ - at;
    std::memcpy(out_ + at, mark, n);
  }

  // --- edited values ----------------------------------------------------------
  void edited(size_t pc, int oc) {
    if (!holds(pc, kEditedBytes)) return stop();
    const uint8_t* e = p_ + pc;
    const uint8_t repeat = e[1];
    const size_t width = size_t(e[2]) + 1;
    const uint8_t decimals = e[3], flags = e[4];
    const size_t moff = MASK_OFFSET.get(e);
    // Offsets count from the start of the program, so one below 4 would point into the length word
    // and is taken as no mask. edit then fills the field with asterisks.
    const uint8_t* mask = moff >= 4 && moff + kMaskBytes <= len_ ? p_ + moff : nullptr;
    size_t size;
    int type;
    switch (oc) {
      case 10: size = 4, type = 1; break;
      case 11: size = 4, type = 2; break;
      case 13: size = 8, type = 4; break;
      case 14: size = size_t(e[5]) + 1, type = 6; break;
      case 16: size = 4, type = 2; break;
      // Opcodes 12, 17 and 18 take 8-byte reals. Opcode 13 reads the same kind of value and
      // differs from 12 just in the missing-value pattern it is compared with.
      default: size = 8, type = 3; break;
    }
    for (int r = 0; r < repeat && !stop_ && !full_; ++r) {
      uint8_t vflags;
      const uint8_t* v = take(size, &vflags);
      if (v == nullptr) return;
      size_t start = pos_;
      if ((oc != 14 || size == 1) && settings_.missing(type, v, size)) {
        missing_field(width, vflags, true);
      } else if (oc == 10) {
        // With a month name, the byte that otherwise gives the decimals holds the month's place
        // plus one, so it must not be used for scaling.
        const uint8_t place = (flags & kFlagMonthName) ? decimals : 0;
        int32_t i = ld<int32_t>(v);
        if (i == 0 && (flags & kFlagBlankZero)) {
          fill(' ', width);
        } else {
          uint8_t digits[20];
          num::digits19(i, digits);
          edit(digits, i < 0, mask, flags, width, place);
        }
      } else if (oc == 14) {
        edited_text(v, size, mask, flags, width, (flags & kFlagMonthName) ? decimals : 0);
      } else if (oc >= 16) {
        exponent_form(oc == 16 ? num::stod(ld<uint32_t>(v)) : ld<uint64_t>(v), decimals, width,
                      oc == 17 ? 'D' : 'E');
      } else {
        // A date edit with a month name keeps the month's place where the
        // decimals stand otherwise.
        uint64_t x = oc == 11 ? num::stod(ld<uint32_t>(v)) : ld<uint64_t>(v);
        if (flags & kFlagMonthName)
          real(x, 0, mask, flags, width, decimals);
        else
          real(x, decimals, mask, flags, width, 0);
      }
      record(start, e[0], flags);
    }
  }

  // The exponent-form writer with two exponent digits; in its result the
  // point becomes the run's exponent point and "E" the element's letter.
  void exponent_form(uint64_t x, uint8_t decimals, size_t width, char letter) {
    // The width is a byte plus one, at most 256, so the widest field just fits.
    uint8_t field[256];
    const uint8_t point = '.';
    const int16_t digits = 2, w = int16_t(width);
    double value = num::real(x);
    EXPFORM(&point, &digits, &decimals, &w, field, &value);
    const uint8_t exponent_point = settings_.comma() ? ':' : '.';
    for (size_t k = 0; k < width; ++k) {
      if (field[k] == '.') field[k] = exponent_point;
      if (field[k] == 'E') field[k] = uint8_t(letter);
    }
    put(field, width);
  }

  void real(uint64_t x, int decimals, const uint8_t* mask, uint8_t flags, size_t width,
            uint8_t place) {
    // A zero exponent means zero or a number too small to matter, so negative zero is edited
    // without a sign.
    const bool negative = (x & kSign) != 0 && exponent(x) != 0;
    x &= ~kSign;
    const bool hw = settings_.coprocessor();
    for (int k = 0; k < decimals; ++k) {
      if (exponent(x) >= kOverflowExponent) return fill('*', width);
      // One step per decimal moves the wanted decimals into the integer part: 3.14159 with two
      // decimals becomes 314.159, and the half added below and the cut give 314. The exponent is
      // tested before each step and once more after the last, so that whole gets a value in its
      // range.
      x = num::dmtn(x, hw);
    }
    if (exponent(x) >= kOverflowExponent) return fill('*', width);
    // The sign was removed above, so halves round away from zero: -2.5 without decimals gives 3
    // and then -3.
    x = num::dadd(x, num::bits(0.5), hw);
    int64_t n = whole(x);
    // Tests the rounded value, not the original: 0.004 with two decimals comes out blank. Likewise
    // -0.004 is edited as zero without a sign.
    if (n == 0 && (flags & kFlagBlankZero)) return fill(' ', width);
    uint8_t digits[20];
    num::digits19(negative && n != 0 ? -n : n, digits);
    edit(digits, negative && n != 0, mask, flags, width, place);
  }

  void edited_text(const uint8_t* v, size_t n, const uint8_t* mask, uint8_t flags, size_t width,
                   uint8_t place) {
    size_t first = 0;
    while (first < n && v[first] == ' ') ++first;
    if (first == n) return fill(' ', width);
    uint8_t digits[20];
    std::memset(digits, '0', 19);
    digits[19] = '+';
    size_t k = n - first;
    const uint8_t* s = v + first;
    if (k > 19) {
      // Keeps the last 19 characters, as many as the digit string holds. Shorter text is
      // right-aligned over zeros, so 12 is edited as seventeen zeros followed by 12.
      s += k - 19;
      k = 19;
    }
    std::memcpy(digits + 19 - k, s, k);
    edit(digits, false, mask, flags, width, place);
  }

  // The digits edited through the element's mask, then the point, leading
  // zeros, currency and sign, right-aligned in the field.
  void edit(const uint8_t* digits, bool negative, const uint8_t* mask, uint8_t flags, size_t width,
            uint8_t place) {
    if (mask == nullptr) return fill('*', width);
    // Must hold the 26 mask bytes and the longest sign ending, 29 bytes in all.
    uint8_t pattern[32];
    std::memcpy(pattern, mask, kMaskBytes);
    pattern[0] = ' ';
    int16_t plen = kMaskBytes;
    const int sign_form = flags & 3;
    if (sign_form == 2) {
      pattern[plen++] = ')';
    } else if (sign_form == 3) {
      std::memcpy(pattern + plen, " CR", 3);
      plen += 3;
    }
    int32_t r = EDMK(pattern, digits, &plen);
    // The low 16 bits tell where the edited text starts in the pattern; what lies before it is
    // dropped and replaced by the blanks of the right alignment.
    const int mark = r & 0xFFFF;
    const bool nonzero = (r & kEdmkNonZero) != 0;
    uint8_t buf[48];
    // Currency and sign are put in by stepping body backwards, at most 4 + 1 bytes, so the space
    // in front must stay larger than that.
    const size_t front = 8;  // room for currency and sign
    size_t tl = size_t(plen - mark);
    uint8_t* body = buf + front;
    std::memcpy(body, pattern + mark, tl);
    const uint8_t last = mask[kMaskBytes - 1];
    // Puts back a point or comma that ends the mask, at its place counted from mark. The test on
    // mark keeps the index from going below zero.
    if ((last == '.' || last == ',') && mark <= int(kMaskBytes) - 1) body[kMaskBytes - 1 - mark] = last;
    if ((flags & kFlagMonthName) && place > 0) {
      size_t at = place - 1;
      if (at + 3 <= tl && body[at] >= '0' && body[at] <= '9' && body[at + 1] >= '0' &&
          body[at + 1] <= '9') {
        int m = (body[at] - '0') * 10 + (body[at + 1] - '0');
        // The name takes three characters where the digits took two, so it also covers the
        // character behind them. Digits outside 01 to 12 are left as they are.
        if (m >= 1 && m <= 12) std::memcpy(body + at, date::month_name(m), 3);
      }
    }
    if ((flags & kFlagLeadingZeros) && tl > 0 && body[0] == '0') {
      // Drops one zero and no more: 00042 becomes 0042.
      ++body;
      --tl;
    }
    if (flags & kFlagFloatingCurrency) {
      settings_.load_currency();
      size_t cl = size_t(settings_.currency_length);
      body -= cl;
      std::memcpy(body, settings_.currency, cl);
      tl += cl;
    }
    // Comes after the floating currency, so the sign stands in front of it. Form 3 shows its sign
    // by the ending, and zero gets none.
    if (negative && nonzero && sign_form != 3) {
      *--body = sign_form == 2 ? '(' : '-';
      ++tl;
    }
    const bool left_currency = (flags & kFlagLeftCurrency) && kind_ == 2;
    // A text as wide as the field normally fits, but with a sign ending or a left currency one
    // column must stay free. In a field of 8, a bracketed text of 8 characters gives asterisks.
    if (tl > width || (tl == width && (sign_form >= 2 || left_currency))) return fill('*', width);
    size_t avail = width;
    if (left_currency) {
      settings_.load_currency();
      size_t cl = size_t(settings_.currency_length);
      if (tl > width - cl) return fill('*', width);
      put(settings_.currency, cl);
      avail -= cl;
    }
    // With a left currency of 1 character, a field of 10 and a text of 5, avail is 9, so 4 blanks
    // separate the currency from the number.
    fill(' ', avail - tl);
    put(body, tl);
  }

  // --- dates ------------------------------------------------------------------
  void dates(size_t pc) {
    if (!holds(pc, kEditedBytes)) return stop();
    const uint8_t* e = p_ + pc;
    const uint8_t repeat = e[1];
    const size_t width = size_t(e[2]) + 1;
    for (int r = 0; r < repeat && !stop_ && !full_; ++r) {
      uint8_t vflags;
      const uint8_t* v = take(4, &vflags);
      if (v == nullptr) return;
      size_t start = pos_;
      if (settings_.missing(1, v, 4))
        missing_field(width, vflags, false);
      else
        date_field(e, ld<int32_t>(v), width);
      record(start, e[0], e[4]);
    }
  }

  void date_field(const uint8_t* e, int32_t value, size_t width) {
    const uint8_t sep = e[3], flags = e[4];
    const int code = e[5];
    const size_t moff = MASK_OFFSET.get(e);
    const uint8_t* mask = moff >= 4 && moff + kMaskBytes <= len_ ? p_ + moff : nullptr;
    const date::CodeInfo* ci = date::code_info(code);
    // Value 0 is no date: the split refuses it, the field stays blank.
    if (value == 0 || ci == nullptr) return fill(' ', width);
    // The value is read as its code holds it: a day number for full dates
    // and the weekday, a month or quarter number for the shorter forms, a
    // bare component for the one-letter codes (a YYM field keeps a month
    // number, which read as a day number would show a date in 1904).
    int64_t year = 0;
    int month = 1, day = 1;
    if (date::family(code) == date::Family::Day || code == 21)
      date::split_day(value, &year, &month, &day);
    else
      date::split_value(value, code, &year, &month, &day);
    // Later steps rely on a year of at most four digits; any other fills the field with asterisks.
    if (year < 0 || year > 9999) return fill('*', width);
    const int wd = date::weekday(value);
    char buf[64];
    size_t n = 0;
    if (code != 21) {
      if (mask == nullptr) return fill('*', width);
      int64_t digits_value = 0;
      for (const char* o = ci->order; *o; ++o) {
        int64_t g;
        switch (*o) {
          case 'L': g = year; break;
          case 'Y': g = year % 100; break;
          case 'M': g = month; break;
          case 'Q': g = (month - 1) / 3 + 1; break;
          case 'J': g = value - date::day_number(year, 1, 1) + 1; break;
          default: g = day; break;
        }
        // Makes room for the next component before adding it. Year 99, month 3 and day 7 at two
        // digits each give 99, 9903 and 990307, so a single mask can edit the whole date.
        for (int k = 0; k < date::component_width(*o); ++k) digits_value *= 10;
        digits_value += g;
      }
      uint8_t digits[20], pattern[kMaskBytes];
      num::digits19(digits_value, digits);
      std::memcpy(pattern, mask, kMaskBytes);
      pattern[0] = ' ';
      int16_t plen = kMaskBytes;
      int mark = EDMK(pattern, digits, &plen) & 0xFFFF;
      // Where each component stands in the edited digits (a mask that does
      // not match the code reads blanks past its end).
      const size_t edited = size_t(plen - mark);
      auto ch = [&](size_t k) { return k < edited ? char(pattern[mark + k]) : ' '; };
      size_t at = 0;
      for (const char* o = ci->order; *o; ++o) {
        // The separator byte only tells whether one character stands between components. The
        // character itself comes from the edited mask.
        if (o != ci->order && sep != 0) buf[n++] = ch(at++);
        if (*o == 'Q' && ch(at) == 'Q') buf[n++] = ch(at++);
        const int w = date::component_width(*o);
        if (*o == 'M' && (flags & kDateMonthName)) {
          const char* name = date::month_name(month);
          size_t len = (flags & kDateMonthFull) ? std::strlen(name) : 3;
          for (size_t k = 0; k < len; ++k)
            buf[n++] = k > 0 && (flags & kDateMonthCapital) ? char(name[k] + 32) : name[k];
        } else {
          for (int k = 0; k < w; ++k) buf[n++] = ch(at + size_t(k));
          // Beside a month name a day below 10 loses its zero: 07 becomes a blank and 7.
          if (*o == 'D' && (flags & kDateMonthName) && buf[n - 2] == '0') buf[n - 2] = ' ';
        }
        // Advances by the digits the component had in the mask, even when a longer name was
        // written instead, so the following components are still found.
        at += size_t(w);
      }
    }
    if (flags & kDateWeekday) {
      const char* name = date::day_name(wd);
      char wname[12];
      size_t wl = (flags & kDateWeekdayFull) ? std::strlen(name) : 3;
      for (size_t k = 0; k < wl; ++k)
        wname[k] = k > 0 && (flags & kDateWeekdayCapital) ? char(name[k] + 32) : name[k];
      if (n == 0) {
        std::memcpy(buf, wname, wl);
        n = wl;
      } else if (flags & kDateWeekdayAfter) {
        buf[n++] = ',';
        buf[n++] = ' ';
        std::memcpy(buf + n, wname, wl);
        n += wl;
      } else {
        // The date moves right to make room for the weekday, a comma and a blank. Source and
        // target overlap, hence memmove.
        std::memmove(buf + wl + 2, buf, n);
        std::memcpy(buf, wname, wl);
        buf[wl] = ',';
        buf[wl + 1] = ' ';
        n += wl + 2;
      }
    } else if (code == 21) {
      buf[n++] = char('0' + wd);
    }
    if (n > width) return fill('*', width);
    put(reinterpret_cast<const uint8_t*>(buf), n);
    // Dates are left-aligned with the blanks behind them, unlike numbers, which edit aligns to the
    // right.
    fill(' ', width - n);
  }

  struct Group {
    size_t start;
    int remaining;
  };

  const uint8_t* p_;
  size_t len_;
  int count_;
  bool indirect_;
  const uint8_t* base_;
  const uint8_t* cursor_;
  int next_ = 0;
  uint64_t taken_ = 0, taken_at_reversion_ = 0;
  uint8_t* out_;
  // pos_ is the cursor, line_ the origin for column elements and high_ the end of the text so far.
  // The cursor can fall below high_ after a column move, and text written there replaces what was
  // printed.
  size_t room_, pos_ = 0, line_ = 0, high_ = 0;
  bool full_ = false, stop_ = false;
  int16_t kind_;
  LineRecords* rec_;
  bool first_ = true, after_new_line_ = false;
  uint8_t* last_record_ = nullptr;
  // The groups open, stack_[0 .. depth_); the entries above are never
  // read before they are written (so they are not cleared at each run).
  Group stack_[kMaxGroups];
  int depth_ = 0;
  bool have_reversion_ = false;
  size_t reversion_pc_ = 0;
  int reversion_depth_ = 0;
  Group reversion_stack_[kMaxGroups];  // [0 .. reversion_depth_)
  Settings settings_;
};

// The far pointer of an area a run is handed (0 for native memory).  A
// caller hands the same program and output area line after line, and the
// answer for an address holds while no block is made, resized or freed,
// which the layout stamp tells.
farptr far_of(const void* p) {
  static const uint32_t* const stamp = mem::layout_stamp_address();
  struct Seen {
    const void* p = nullptr;
    uint32_t stamp = 0;
    farptr f = 0;
  };
  static Seen seen[4];
  static unsigned next = 0;
  for (const Seen& s : seen)
    if (s.p == p && s.stamp == *stamp && p != nullptr) return s.f;
  const farptr f = mem::far(p);
  // Replaces the four entries in turn. Native addresses are remembered as well, with 0 as their
  // answer.
  seen[next++ % 4] = {p, *stamp, f};
  return f;
}

// Room of an output area: the length given on entry, never more than what
// is left of its segment when it lies in emulated memory.
size_t output_room(uint8_t* output, const int16_t* length) {
  if (output == nullptr) return 0;
  size_t given = length != nullptr && *length > 0 ? size_t(*length) : 0;
  farptr f = far_of(output);
  if (f != 0) {
    size_t left = area_room(output, 32767);
    // The length word is a capacity on entry. Zero, a negative value or a null pointer means not
    // given, and then the rest of the segment counts, at most 32767 bytes.
    return given != 0 && given < left ? given : left;
  }
  return given != 0 ? given : kDefaultRoom;
}

// Each one-shot call compiles into this same area, so a program in it lasts only until the next
// such call.
uint8_t one_shot_program[kProgramBytes];

}  // namespace

size_t area_room(const void* p, size_t bound) {
  farptr f = far_of(p);
  if (f == 0) return bound;
  uint32_t size = mem::size(fpsel(f));
  // A segment of 1000 bytes and an offset of 900 leave 100. An offset past the end gives 0 instead
  // of wrapping around.
  size_t left = size > fpoff(f) ? size - fpoff(f) : 0;
  return left < bound ? left : bound;
}

size_t text_room(const uint8_t* text) {
  if (text == nullptr) return 0;
  if (far_of(text) != 0) return area_room(text, kMaxText);
  const void* nul = std::memchr(text, 0, kMaxText);
  return nul != nullptr ? size_t(static_cast<const uint8_t*>(nul) - text) : kMaxText;
}

size_t run(const uint8_t* program, size_t program_room, int count, const void* values,
           uint8_t* output, size_t room, int16_t* kind, LineRecords* records) {
  if (output == nullptr) room = 0;
  Runner r(program, program_room, count, values, output, room, kind, records);
  size_t n = r.run();
  // Kind 2 asks for the left currency and holds for one run. Handing the same word to the next
  // line prints it without that currency, while 1 still asks for missing-data marks.
  if (kind != nullptr && *kind == 2) *kind = 1;
  return n;
}

}  // namespace qn::fmt

using namespace qn;
using namespace qn::fmt;

QN_EXPORT void _DOFC2(const int16_t* count, const void* values, int16_t* length, uint8_t* output,
                      const uint8_t* program, int16_t* kind, const int16_t* record_kind,
                      const uint32_t* records, const int16_t* records_room,
                      int16_t* records_written) {
  size_t room = output_room(output, length);
  LineRecords lr;
  LineRecords* use = nullptr;
  if (record_kind != nullptr && *record_kind != 0) {
    lr.kind = *record_kind;
    if (records != nullptr && *records != 0) {
      lr.records_far = *records;
      int want = records_room != nullptr ? *records_room : 0;
      uint32_t seg_left = 0;
      if (uint8_t* p = mem::ptr(lr.records_far, 1)) {
        seg_left = uint32_t(area_room(p, 32767 * 10));
        lr.records = p;
      }
      int fit = int(seg_left / 10);
      // A record takes 10 bytes. The wanted number holds only when positive and smaller than what
      // the segment can take: 50 wanted with space for 20 gives 20.
      lr.room = want > 0 && want < fit ? want : fit;
    }
    use = &lr;
  }
  size_t n = run(program, area_room(program, kProgramBytes), count != nullptr ? *count : 0, values,
                 output, room, kind, use);
  // The same word that gave the capacity now receives the text length, so a caller that reuses it
  // must set it again before the next line.
  if (length != nullptr) *length = int16_t(n);
  if (records_written != nullptr) *records_written = int16_t(lr.written);
}

QN_EXPORT void FC2(const int16_t* count, const void* values, int16_t* length, uint8_t* output,
                   const uint8_t* program, int16_t* kind) {
  // A record kind of zero makes _DOFC2 run without piece records, so the null record arguments are
  // not used.
  const int16_t none = 0;
  _DOFC2(count, values, length, output, program, kind, &none, nullptr, nullptr, nullptr);
}

QN_EXPORT void FCV(const int16_t* count, const void* values, int16_t* length, uint8_t* output,
                   const uint8_t* text, int16_t* mode) {
  // The mode word serves twice: its value steers the compilation, and the run then takes it as the
  // kind word, which may change 2 to 1 in the caller's variable.
  fmt::compile(text, text_room(text), one_shot_program, kProgramBytes,
               mode != nullptr ? *mode : 0);
  size_t room = output_room(output, length);
  size_t n = run(one_shot_program, kProgramBytes, count != nullptr ? *count : 0, values, output, room,
                 mode, nullptr);
  if (length != nullptr) *length = int16_t(n);
}

QN_EXPORT void FCD(const int16_t* count, const void* values, int16_t* length, uint8_t* output,
                   const uint8_t* text, int16_t* mode) {
  FCV(count, values, length, output, text, mode);
  // Prints as many bytes as FCV has just stored in the length word, so here length must not be
  // null.
  term::write_line(output, int(*length));
}

QN_EXPORT void FCDH(const int16_t* count, const void* values, int16_t* length, uint8_t* output,
                    const uint8_t* text, int16_t* mode) {
  FCV(count, values, length, output, text, mode);
  using ToHot = void(const uint8_t*, const int16_t*, const int16_t*);
  static ToHot* to_hot = [] {
    mod::hmodule h = mod::load("QNVIEWSV");
    return h != 0 ? reinterpret_cast<ToHot*>(mod::sym(h, "TO_HOTSCRN")) : nullptr;
  }();
  const int16_t flag = 1;
  // When the module or its entry is not found, the call ends with the text in output and nothing
  // shown.
  if (to_hot != nullptr) to_hot(output, length, &flag);
}

QN_EXPORT uint32_t ABSADD(const uint32_t* far_pointer) { return IADDR(ld<uint32_t>(far_pointer)); }

QN_EXPORT uint32_t NATADD(const uint32_t* integer_address) {
  uint32_t fp = 0;
  IADDR24(integer_address, &fp);
  return fp;
}
