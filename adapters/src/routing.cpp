// SUFFIX routing: the interface table NTSUFTB and the alias table NTSUFAL
// (qn/adapt/suffix_table.h), the row accessors NTG*, and the three
// interface control blocks (qn/adapt/control_blocks.h) with their context
// slots.  The tables are laid out once, at library start, in a segment of
// the library's own data, so that the alias entries' far pointers name
// words inside it.
#include <algorithm>
#include <array>
#include <cstring>

#include "adapt_internal.h"
#include "qn/adapt/control_blocks.h"
#include "qn/adapt/messages.h"
#include "qn/adapt/routing.h"
#include "qn/adapt/suffix_table.h"
#include "qn/dates.h"
#include "qn/environment.h"

namespace qn::adapt {
namespace {

// Source form of one row, with the words as plain C strings. Tables pads each word to eight
// blank-filled characters when it lays the row out, and an empty string becomes eight blanks. The
// accessors serve the padded copy, so none of them hands out these strings.
struct RowText {
  const char* routine;
  const char* suffix;
  const char* physical;
  uint8_t rf1, fij, gin, occ;
  const char* master_interface;
};

// The interface table, row 0 to 43.  SQLIDM stands twice; the search
// finds row 12.
constexpr RowText kInterfaceRows[suftb::kRows] = {
    {"SQLDS", "SQLDBC", "DBTQRN", 1, 1, 1, 0, ""},       {"SQLDS", "SQLDBM", "DBMSET", 1, 1, 1, 0, ""},
    {"SQLDS", "ZRA", "ZRXQRN", 1, 1, 1, 0, ""},          {"SQLDS", "SQLXDB", "XDBSET", 1, 1, 1, 0, ""},
    {"SQLDS", "SQLINT", "INTQRN", 1, 1, 1, 0, ""},       {"SQLDS", "SQLORA", "ORAQRN", 1, 1, 1, 0, ""},
    {"SQLDS", "SQLSYB", "SYBSET", 1, 1, 1, 0, ""},       {"SQLDS", "SQLODBC", "ODBC", 1, 1, 1, 0, ""},
    {"M204IN", "M204IN", "", 1, 1, 1, 1, ""},            {"ADBSIN", "ADBSIN", "", 1, 1, 1, 1, ""},
    {"SQLDS", "SQLUNIFY", "", 1, 1, 1, 0, ""},           {"SQLDS", "SQLNS", "", 1, 1, 1, 0, ""},
    {"SQLDS", "SQLIDM", "", 1, 1, 1, 0, ""},             {"SQLDS", "SQLING", "", 1, 1, 1, 0, ""},
    {"SQLDS", "SQLIDM", "", 1, 1, 1, 0, ""},             {"SQLDS", "INFORMIX", "", 1, 1, 1, 0, ""},
    {"SQLDS", "SQLHP", "", 1, 1, 1, 0, ""},              {"SQLDS", "SQLINTER", "", 1, 1, 1, 0, ""},
    {"IMAGEIN", "IMAGEIN", "", 1, 1, 1, 0, ""},          {"DATACOM", "DATACOM", "", 1, 1, 1, 0, ""},
    {"ADBCAT", "ADBCAT", "", 1, 1, 1, 0, ""},            {"TOTIN", "TOTIN", "", 0, 0, 0, 0, ""},
    {"S2K", "S2K", "", 1, 1, 1, 0, ""},                  {"IMS", "IMS", "", 0, 1, 0, 0, ""},
    {"QRNSAM", "ISAM", "", 0, 1, 0, 0, ""},              {"QRNSAM", "FIX", "", 0, 1, 0, 0, ""},
    {"QRNSAM", "PRIVATE", "", 0, 1, 0, 0, ""},           {"QRNSAM", "VSAM", "", 0, 1, 0, 0, ""},
    {"QRNSAM", "JFIX", "", 0, 1, 0, 0, ""},              {"QRNSAM", "JVSAM", "", 0, 1, 0, 0, "VSAMXMI"},
    {"VSAMX", "FIXX", "VVSET", 1, 1, 1, 1, "VSAMXMI"},   {"VSAMX", "PRIVATEX", "VVSET", 1, 1, 1, 1, "VSAMXMI"},
    {"VSAMX", "VSAMX", "VVSET", 1, 1, 1, 1, "VSAMXMI"},  {"VSAMX", "ENSC", "VVSET", 1, 1, 1, 1, "VSAMXMI"},
    {"VSAMX", "KSAM", "VVSET", 1, 1, 1, 1, "VSAMXMI"},   {"VSAMX", "DBFILE", "VVSET", 1, 1, 1, 1, "VSAMXMI"},
    {"VSAMX", "UFAS", "VVSET", 1, 1, 1, 1, "VSAMXMI"},   {"VSAMX", "VSAMXMI", "XVSET", 1, 1, 1, 1, ""},
    {"QSP000", "SUPRA", "", 1, 1, 1, 0, ""},             {"IDS2", "IDS2", "", 1, 1, 1, 0, ""},
    {"HLIX", "HLIX", "QNHLIX", 1, 1, 1, 1, ""},          {"QRNQMF", "QQRN1", "", 1, 1, 1, 1, ""},
    {"VSAMX", "BTRIEVE", "VVSET", 1, 1, 1, 1, "VSAMXMI"}, {"", "", "", 0, 0, 0, 0, ""},
};

// The kind decides when NTGTYP applies the entry: 0 replaces unconditionally, while 1, 2 and 3
// replace only when SWITCH1, SWITCH2 or SWITCH3 of the user block is nonzero.
struct AliasText {
  const char* alias;
  const char* replacement;
  int32_t kind;
};

// A word matches at most one entry here. FIX with SWITCH1 on becomes VSAMX and lands on row 32;
// with SWITCH1 off it stays FIX and lands on row 25.
constexpr AliasText kAliases[sufal::kEntries] = {
    {"IDMSIN", "IDMSR", 0}, {"SQL", "SQLDS", 0},     {"DB2", "SQLDS", 0},    {"SYBASE", "SQLSYB", 0},
    {"OS2EE", "SQLDBM", 0}, {"ODBC", "SQLODBC", 0},  {"VSAM", "VSAMX", 1},   {"ISAM", "VSAMX", 1},
    {"FIX", "VSAMX", 1},    {"PRIVATE", "VSAMX", 1}, {"FIXX", "VSAMX", 0},   {"IMS", "IMSX", 2},
    {"ADBSIN", "ADBSINX", 3}, {"BTRIEVE", "VSAMX", 1},
};

// The library's table segment: the interface rows, the alias entries, and
// the alias words they point at (two 8-character words an entry).
constexpr uint32_t kRowsAt = 0;
// Each area starts where the one before it ends, so a change of row or entry count moves all that
// follows. Keep the whole segment within 64K: the alias words are addressed below by 16-bit
// offsets.
constexpr uint32_t kAliasesAt = kRowsAt + suftb::kRows * suftb::kRowBytes;
constexpr uint32_t kWordsAt = kAliasesAt + sufal::kEntries * sufal::kEntryBytes;
constexpr uint32_t kTableBytes = kWordsAt + sufal::kEntries * 16;

// The alias entries hold far pointers into this object's own bytes, so the object must stay where
// it was built. A copy would carry pointers that still name the original.
struct Tables {
  std::array<uint8_t, kTableBytes> bytes{};
  uint16_t selector = 0;
  Tables() {
    // Writes exactly eight characters, blank padded, cut at eight and without a terminator: ZRA
    // becomes ZRA and five blanks. The searches compare all eight bytes, so the padding is part of
    // the key.
    auto put = [](uint8_t* p, const char* text) {
      std::memset(p, ' ', 8);
      std::memcpy(p, text, std::min<size_t>(8, std::strlen(text)));
    };
    for (int32_t r = 0; r < suftb::kRows; ++r) {
      uint8_t* row = bytes.data() + kRowsAt + r * suftb::kRowBytes;
      const RowText& t = kInterfaceRows[r];
      put(suftb::ROUTINE.in(row), t.routine);
      put(suftb::SUFFIX.in(row), t.suffix);
      put(suftb::PHYSICAL.in(row), t.physical);
      suftb::RF1.set(row, t.rf1);
      suftb::FIJ.set(row, t.fij);
      suftb::GIN.set(row, t.gin);
      suftb::OCC.set(row, t.occ);
      put(suftb::MASTER_INTERFACE.in(row), t.master_interface);
    }
    // The selector must exist before the alias loop, which builds its far pointers from it. The
    // interface rows hold no pointers and could be filled earlier.
    selector = mem::adopt(bytes.data(), kTableBytes);
    for (int32_t e = 0; e < sufal::kEntries; ++e) {
      uint8_t* entry = bytes.data() + kAliasesAt + e * sufal::kEntryBytes;
      // Each entry owns 16 bytes, the alias first and its replacement 8 bytes later. Entry 2
      // therefore has its words at kWordsAt + 32 and kWordsAt + 40.
      const uint32_t words = kWordsAt + uint32_t(e) * 16;
      put(bytes.data() + words, kAliases[e].alias);
      put(bytes.data() + words + 8, kAliases[e].replacement);
      sufal::ALIAS.set(entry, mkfp(selector, uint16_t(words)));
      sufal::REPLACEMENT.set(entry, mkfp(selector, uint16_t(words + 8)));
      sufal::KIND.set(entry, kAliases[e].kind);
    }
  }
};

// A function-local static: the first caller builds the tables, later callers get the same object,
// and its address never changes, which the adopted selector depends on.
Tables& tables() {
  static Tables t;
  return t;
}

// The stamp every block carries: CLOKIT's time text.
void stamp(uint8_t* block) {
  // CLOKIT writes the date as four bytes (a zero byte, month, day, year).
  uint8_t date[4];
  int32_t time = 0;
  char date_text[8], time_text[8];
  // All four outputs are passed, but only the time text goes into the block.
  CLOKIT(date, &time, date_text, time_text);
  std::memcpy(cb::STAMP.in(block), time_text, cb::STAMP.len);
}

// A zero-filled block of bytes with its eye-catcher, stamp and owner; 0
// when memory runs out.
farptr make_block(uint32_t bytes, const char* eye, int32_t owner) {
  // Nothing in this function clears the block. The callers count on the zeros from the allocation:
  // empty list ends, a user count of 0 and switches that are off.
  const uint16_t sel = mem::alloc(bytes);
  if (sel == 0) return 0;
  uint8_t* p = mem::ptr(mkfp(sel, 0), bytes);
  std::memcpy(cb::EYE_CATCHER.in(p), eye, cb::EYE_CATCHER.len);
  stamp(p);
  cb::OWNER.set(p, owner);
  return mkfp(sel, 0);
}

// Releases by selector alone, so the offset part of the address plays no role. A zero address is
// ignored.
void free_block(farptr block) {
  if (block != 0) mem::free(fpsel(block));
}

// Sends a message number without any inserted text. The shared block's failures are reported with
// severity 1, those of the server and user blocks with severity 2.
void report(int32_t severity, int32_t number) {
  _NTCERR(kServicesInterface, severity, number, 0, nullptr, 0, nullptr);
}

// _NTDMSOCB: the shared block's release; only the owner that made it
// frees it.
void _NTDMSOCB(int32_t owner) {
  const farptr block = mailbox_read(kSharedMailbox);
  uint8_t* p = native(block, msocb::kBytes);
  // The owner is read while the block still exists. A caller with another owner number leaves both
  // the block and its mailbox entry untouched.
  if (p == nullptr || cb::OWNER.get(p) != owner) return;
  free_block(block);
  mailbox_write(kSharedMailbox, 0);
}

// _NTCUSRCB: a user block of owner 0 made, registered and linked at the
// end of the server block's list; 0 made, 1 no memory, 2 a full mailbox
// table.
int _NTCUSRCB(farptr server, farptr* made) {
  uint8_t* srv = native(server, srvcb::kBytes);
  const farptr block = make_block(usrcb::kBytes, kUserMailbox, 0);
  if (block == 0 || srv == nullptr) return 1;
  uint8_t* usr = native(block, usrcb::kBytes);
  // A blank first character means that no default suffix is set; NTGTYP tests just that character
  // before it uses the word.
  std::memset(usrcb::DEFAULT_SUFFIX.in(usr), ' ', usrcb::DEFAULT_SUFFIX.len);
  // Turns the kind 1 aliases on for a new block, so VSAM, ISAM, FIX, PRIVATE and BTRIEVE go to
  // VSAMX until the switch is cleared. The other two switches stay zero.
  usrcb::SWITCH1.set(usr, 1);
  // Registered before it is linked and counted: a block that no mailbox
  // names is not left in the server block's list.
  if (_QNREGMBX(reinterpret_cast<const uint8_t*>(kUserMailbox), int32_t(block)) != 0) {
    free_block(block);
    return 2;
  }
  srvcb::USERS.set(srv, srvcb::USERS.get(srv) + 1);
  const farptr last = srvcb::LAST_USER.get(srv);
  // An empty list, or a last block that cannot be reached, makes the new block the first.
  // Otherwise it is chained behind the old last one: after A, adding B gives A.NEXT = B and
  // B.PREVIOUS = A.
  if (srvcb::FIRST_USER.get(srv) == 0 || native(last, usrcb::kBytes) == nullptr) {
    srvcb::FIRST_USER.set(srv, block);
  } else {
    usrcb::NEXT.set(native(last, usrcb::kBytes), block);
    usrcb::PREVIOUS.set(usr, last);
  }
  srvcb::LAST_USER.set(srv, block);
  *made = block;
  return 0;
}

// Folds a null row pointer and a row number out of range into one null result, so the accessors
// have a single failure case.
const uint8_t* row_or_null(const int32_t* row) {
  return row != nullptr ? suffix_row(*row) : nullptr;
}

// Moves exactly eight characters with no terminator. A bad row gives eight blanks, the same as a
// field that is empty in the table.
void copy_word(const int32_t* row, const Span& field, char* word) {
  if (word == nullptr) return;
  const uint8_t* r = row_or_null(row);
  if (r == nullptr) std::memset(word, ' ', 8);
  else std::memcpy(word, field.in(r), 8);
}

// Widens the stored byte to a full integer. A bad row gives 0, which the caller cannot tell from a
// stored 0.
void flag(const int32_t* row, const At<uint8_t>& field, int32_t* value) {
  if (value == nullptr) return;
  const uint8_t* r = row_or_null(row);
  *value = r == nullptr ? 0 : field.get(r);
}

}  // namespace

// The row number is checked here for all callers: 0 to suftb::kRows - 1 is accepted and anything
// else gives null, including the -1 that NTGTYP leaves for an unknown suffix.
const uint8_t* suffix_row(int32_t n) {
  if (n < 0 || n >= suftb::kRows) return nullptr;
  return tables().bytes.data() + kRowsAt + uint32_t(n) * suftb::kRowBytes;
}

const uint8_t* alias_entry(int32_t n) {
  if (n < 0 || n >= sufal::kEntries) return nullptr;
  return tables().bytes.data() + kAliasesAt + uint32_t(n) * sufal::kEntryBytes;
}

// _NTGSRVCB: the server block, made (with the shared block) when there is
// none yet.
farptr _NTGSRVCB(int32_t owner) {
  // An existing block is returned whatever owner is asked for. The owner number counts only for
  // the call that makes the block.
  const farptr found = mailbox_read(kServerMailbox);
  if (found != 0) return found;
  // The shared block comes first, so no server block is made without one. If the server block then
  // fails, the shared block remains and the next call finds it.
  if (_NTGMSOCB(owner) == 0) return 0;
  const farptr block = make_block(srvcb::kBytes, kServerMailbox, owner);
  if (block == 0) {
    report(2, kNoMemoryForBlock);
    return 0;
  }
  if (!mailbox_write(kServerMailbox, block)) {
    report(2, kMailboxFull);
    // Without a mailbox entry no later call could find the block, so it is given back before the
    // failure is returned.
    free_block(block);
    return 0;
  }
  return block;
}

// _NTGUSRCB: the user block, made with the server and shared blocks as
// needed.
farptr _NTGUSRCB() {
  int32_t value = 0;
  // The mailbox holds the far address as a 32-bit integer. A value of 0 counts as no block,
  // because _NTDUSRCB registers 0 after it frees one.
  if (_QNQRYMBX(reinterpret_cast<const uint8_t*>(kUserMailbox), &value) == 0 && value != 0) return farptr(value);
  // A server block made on this path gets owner 0, as the user block does, so a later _NTDUSRCB(0)
  // can release both.
  const farptr server = _NTGSRVCB(0);
  if (server == 0) return 0;
  farptr made = 0;
  switch (_NTCUSRCB(server, &made)) {
    case 0:
      return made;
    case 1:
      report(2, kNoMemoryForBlock);
      return 0;
    default:
      report(2, kMailboxFull);
      return 0;
  }
}

}  // namespace qn::adapt

using namespace qn;
using namespace qn::adapt;

// Turns a suffix into its row number in three steps: the XXX placeholder gives way to the default
// suffix, one alias may be applied, then the interface table is searched. SYBASE becomes SQLSYB
// and gives row 6. The result is -1 whenever no row matches.
QN_EXPORT void NTGTYP(const char* suffix, int32_t* row) {
  if (row == nullptr) return;
  *row = -1;
  if (suffix == nullptr) return;
  char work[8];
  // Reads eight characters whatever the word's length, so the caller must pass a blank-padded
  // field. The work copy leaves the caller's word unchanged.
  std::memcpy(work, suffix, 8);
  if (std::memcmp(work, "XXX     ", 8) == 0) {
    // The default is put in before the alias search, so it can itself be an alias. With no default
    // set the word stays XXX, which matches no alias and no row.
    if (uint8_t* usr = native(_NTGUSRCB(), usrcb::kBytes); usr != nullptr && usrcb::DEFAULT_SUFFIX.in(usr)[0] != ' ')
      std::memcpy(work, usrcb::DEFAULT_SUFFIX.in(usr), 8);
  }
  for (int32_t e = 0; e < sufal::kEntries; ++e) {
    const uint8_t* entry = alias_entry(e);
    const uint8_t* alias = mem::ptr(sufal::ALIAS.get(entry), 8);
    if (alias == nullptr || std::memcmp(alias, work, 8) != 0) continue;
    const int32_t kind = sufal::KIND.get(entry);
    bool replace = kind == 0;
    // Without a user block the switch cannot be read, and the word stays as it was given.
    if (kind >= 1 && kind <= 3) {
      if (uint8_t* usr = native(_NTGUSRCB(), usrcb::kBytes)) {
        const At<int32_t> sw = kind == 1 ? usrcb::SWITCH1 : kind == 2 ? usrcb::SWITCH2 : usrcb::SWITCH3;
        replace = sw.get(usr) != 0;
      }
    }
    if (replace) {
      if (const uint8_t* to = mem::ptr(sufal::REPLACEMENT.get(entry), 8)) std::memcpy(work, to, 8);
    }
    // Ends the search at the first matching alias, replaced or not. A replacement is never looked
    // up as an alias again.
    break;
  }
  for (int32_t r = 0; r < suftb::kRows; ++r) {
    const uint8_t* s = suftb::SUFFIX.in(suffix_row(r));
    // The blank suffix of the last row ends the table. That row is never returned, and a blank
    // suffix from the caller gives -1.
    if (s[0] == ' ') return;
    if (std::memcmp(s, work, 8) == 0) {
      *row = r;
      return;
    }
  }
}

// These accessors take the row by address, as NTGTYP delivers it. A -1 can be passed straight on:
// the number accessors then give 0 and the word accessors blanks.
QN_EXPORT void NTGRF1(const int32_t* row, int32_t* value) { flag(row, suftb::RF1, value); }
QN_EXPORT void NTGFIJ(const int32_t* row, int32_t* value) { flag(row, suftb::FIJ, value); }
QN_EXPORT void NTGGIN(const int32_t* row, int32_t* value) { flag(row, suftb::GIN, value); }
QN_EXPORT void NTGOCC(const int32_t* row, int32_t* value) { flag(row, suftb::OCC, value); }
QN_EXPORT void NTGMNM(const int32_t* row, char* word) { copy_word(row, suftb::ROUTINE, word); }
QN_EXPORT void NTGSUF(const int32_t* row, char* word) { copy_word(row, suftb::SUFFIX, word); }
QN_EXPORT void NTGPHY(const int32_t* row, char* word) { copy_word(row, suftb::PHYSICAL, word); }
QN_EXPORT void NTGXMI(const int32_t* row, char* word) { copy_word(row, suftb::MASTER_INTERFACE, word); }

// May create the user block and the blocks it depends on. If none can be had, the caller's word is
// left as it was.
QN_EXPORT void NTGDFT(char* word) {
  uint8_t* usr = native(_NTGUSRCB(), usrcb::kBytes);
  if (usr != nullptr && word != nullptr) std::memcpy(word, usrcb::DEFAULT_SUFFIX.in(usr), 8);
}

// Gives the address of the SWITCH1 word, not its value. A change made through that address affects
// how the next NTGTYP call treats the kind 1 aliases.
QN_EXPORT void NTSVSM(farptr* address) {
  const farptr block = _NTGUSRCB();
  if (block != 0 && address != nullptr) *address = block + usrcb::SWITCH1.off;
}

// Gives the far address of one row's context slot: kind 0 in the user block, 1 in the server
// block, 2 in the shared block. The block is made if need be, and 0 comes back when the arguments
// are out of range or no block can be had.
QN_EXPORT void NTGCTXL(int32_t kind, const int32_t* row, farptr* address) {
  if (address == nullptr) return;
  *address = 0;
  // The limit is the number of context slots, kContextRows, not the number of table rows. The
  // check comes before any block is fetched, so a bad call creates nothing.
  if (row == nullptr || *row < 0 || *row >= kContextRows || kind < 0 || kind > 2) return;
  const farptr block = kind == 0 ? _NTGUSRCB() : kind == 1 ? _NTGSRVCB(0) : _NTGMSOCB(0);
  if (block == 0) return;
  const Slots& slots = kind == 0 ? usrcb::CONTEXT : kind == 1 ? srvcb::CONTEXT : msocb::CONTEXT;
  *address = block + slots.at(uint32_t(*row));
}

QN_EXPORT void NTGCTX(const int32_t* row, farptr* address) { NTGCTXL(0, row, address); }

QN_EXPORT farptr _NTGMSOCB(int32_t owner) {
  // A block that is found keeps the owner it was made with, and that owner alone can release it
  // through _NTDMSOCB.
  const farptr found = mailbox_read(kSharedMailbox);
  if (found != 0) return found;
  const farptr block = make_block(msocb::kBytes, kSharedMailbox, owner);
  if (block == 0) {
    report(1, kNoMemoryForBlock);
    return 0;
  }
  if (!mailbox_write(kSharedMailbox, block)) {
    // Nothing could ever find the block again: it is freed, and a later
    // call tries anew.
    report(1, kMailboxFull);
    free_block(block);
    return 0;
  }
  return block;
}

// Releases the user block and, when it was the last, the server and shared blocks too. It returns
// -1 when the user mailbox cannot be read, 1 when there is no server mailbox, and 0 otherwise,
// even if a block was left in place because the owner differs.
QN_EXPORT int32_t _NTDUSRCB(int32_t owner) {
  int32_t value = 0;
  if (_QNQRYMBX(reinterpret_cast<const uint8_t*>(kUserMailbox), &value) != 0) return -1;
  bool found = false;
  const farptr server = mailbox_read(kServerMailbox, &found);
  if (!found) return 1;
  const farptr user = farptr(value);
  uint8_t* usr = native(user, usrcb::kBytes);
  uint8_t* srv = native(server, srvcb::kBytes);
  if (usr == nullptr || srv == nullptr) return 0;
  // Unlink the block and count it down once: a second release finds it
  // unlinked (neither its links nor the list's ends name it) and leaves
  // the count alone.
  const farptr next = usrcb::NEXT.get(usr), previous = usrcb::PREVIOUS.get(usr);
  // A middle block is known by its links and a lone block by the list's ends, since both links of
  // a lone block are 0.
  const bool linked = srvcb::FIRST_USER.get(srv) == user || srvcb::LAST_USER.get(srv) == user || next != 0 ||
                      previous != 0;
  if (linked) {
    // Where a neighbour is missing, the list's end takes the new value instead. Removing B from A,
    // B, C gives A.NEXT = C and C.PREVIOUS = A; removing a lone block sets both ends to 0.
    if (uint8_t* p = native(previous, usrcb::kBytes)) usrcb::NEXT.set(p, next);
    else srvcb::FIRST_USER.set(srv, next);
    if (uint8_t* n = native(next, usrcb::kBytes)) usrcb::PREVIOUS.set(n, previous);
    else srvcb::LAST_USER.set(srv, previous);
    // Clearing the links is what lets a repeated call see the block as unlinked, so the count does
    // not drop twice.
    usrcb::NEXT.set(usr, 0);
    usrcb::PREVIOUS.set(usr, 0);
    srvcb::USERS.set(srv, srvcb::USERS.get(srv) - 1);
  }
  // With another owner the block is already out of the list and the count, but it stays allocated
  // and registered.
  if (cb::OWNER.get(usr) == owner) {
    free_block(user);
    _QNREGMBX(reinterpret_cast<const uint8_t*>(kUserMailbox), 0);
  }
  // The server block goes only when no users remain and the owner matches. It is freed before the
  // shared block, the reverse of the order in which _NTGSRVCB makes them; _NTDMSOCB checks the
  // shared block's owner for itself.
  if (srvcb::USERS.get(srv) <= 0 && cb::OWNER.get(srv) == owner) {
    free_block(server);
    mailbox_write(kServerMailbox, 0);
    _NTDMSOCB(owner);
  }
  return 0;
}
