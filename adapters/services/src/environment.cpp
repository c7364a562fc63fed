// The run-time environment of an SQL interface and its SET commands: see
// qn/adapt/environment.h.
#include "qn/adapt/environment.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "qn/adapt/engine_records.h"
#include "qn/adapt/loader.h"
#include "qn/adapt/message_ranges.h"
#include "qn/adapt/routing.h"
#include "qn/adapt/set_parameters.h"
#include "qn/adapt/tokenizer.h"
#include "qn/chain.h"
#include "qn/code.h"
#include "qn/mem.h"
#include "qn/message_numbers.h"
#include "report.h"

namespace env = qn::adapt::env;
using qn::adapt::sql_message;

namespace {

// --- the keyword table ---

enum Code : int32_t {
  // The classifier puts these codes in place of words, and several spellings may share one, as OPT
  // and OPTIMIZATION do. The env namespace has constants with some of the same names, such as
  // env::kHvars, which are bit numbers in the settings word, so the qualifier must not be dropped.
  kAutoclose = 1, kAutocommit = 2, kAutodisconnect = 3, kOptimization = 5, kSqljoin = 6, kErrortype = 7,
  kExplain = 9, kGovernor = 10, kStatic = 11, kDefdate = 12, kHvars = 13, kOn = 53, kOff = 54, kNew = 55,
  kOld = 56, kSet = 57, kQuery = 58, kCommit = 59, kCommand = 60, kFin = 62, kStd = 64, kQuarn = 65,
  kSql = 66, kDbms = 67, kNobind = 68, kQuiet = 69, kDebug = 70, kZraline = 71, kLite = 72, kHeavy = 73,
  kBegin = 74, kTransaction = 75, kLock = 76, kBt = 77, kServer = 78,
  kMissing = 0,
};

struct Keyword {
  const char* word;
  int32_t code;
};

// TRANSACTION and BT are also listed with a semicolon attached, because the command is split at
// blanks and a terminator written against the word stays part of it.
constexpr Keyword kKeywords[] = {
    {"SET", kSet},           {"?", kQuery},          {"ON", kOn},
    {"OFF", kOff},           {"QUIET", kQuiet},      {"AUTOCLOSE", kAutoclose},
    {"AUTOCOMMIT", kAutocommit}, {"AUTODISCONNECT", kAutodisconnect}, {"OPTIMIZATION", kOptimization},
    {"OPT", kOptimization},  {"SQLJOIN", kSqljoin},  {"ERRORTYPE", kErrortype},
    {"EXPLAIN", kExplain},   {"GOVERNOR", kGovernor}, {"STATIC", kStatic},
    {"DEFDATE", kDefdate},   {"HVARS", kHvars},      {"NEW", kNew},
    {"OLD", kOld},           {"COMMIT", kCommit},    {"COMMAND", kCommand},
    {"CMD", kCommand},       {"FIN", kFin},          {"STD", kStd},
    {"LOCK", kLock},         {"QRN", kQuarn},        {"QUARN", kQuarn},
    {"SQL", kSql},           {"DBMS", kDbms},        {"NOBIND", kNobind},
    {"DEBUG", kDebug},       {"ZRALINE", kZraline},  {"LITE", kLite},
    {"HEAVY", kHeavy},       {"SERVER", kServer},    {"BEGIN", kBegin},
    {"TRANSACTION", kTransaction}, {"TRANSACTION;", kTransaction}, {"BT", kBt},
    {"BT;", kBt},
};

// Builds the table in one emulated allocation: n + 2 entries first, then the word texts with their
// terminating zeros. The sizes are added up beforehand, so a word added to kKeywords needs no
// other change here. Returns 0 when there is no memory.
uint32_t make_keyword_table() {
  constexpr size_t n = sizeof kKeywords / sizeof kKeywords[0];
  uint32_t bytes = uint32_t((n + 2) * qn::adapt::tk::kEntryBytes);
  for (const Keyword& k : kKeywords) bytes += uint32_t(std::strlen(k.word) + 1);
  const uint16_t sel = qn::mem::alloc(bytes);
  if (sel == 0) return 0;
  const uint32_t table = qn::mkfp(sel, 0);
  uint8_t* p = qn::mem::ptr(table, bytes);
  uint32_t text = uint32_t((n + 2) * qn::adapt::tk::kEntryBytes);
  for (size_t i = 0; i < n; ++i) {
    uint8_t* e = p + i * qn::adapt::tk::kEntryBytes;
    std::memcpy(p + text, kKeywords[i].word, std::strlen(kKeywords[i].word) + 1);
    // The entry holds a far pointer into the same selector. Its offset has 16 bits, so entries and
    // texts together must stay within 64 KB.
    qn::st<uint32_t>(e, qn::adapt::tk::ENTRY_WORD, qn::mkfp(sel, uint16_t(text)));
    qn::st<int32_t>(e, qn::adapt::tk::ENTRY_CODE, kKeywords[i].code);
    text += uint32_t(std::strlen(kKeywords[i].word) + 1);
  }
  // A missing word classifies as 0; the entry after it ends the table.
  uint8_t* e = p + n * qn::adapt::tk::kEntryBytes;
  qn::st<uint32_t>(e, qn::adapt::tk::ENTRY_WORD, qn::adapt::tk::kNoWord);
  qn::st<int32_t>(e, qn::adapt::tk::ENTRY_CODE, kMissing);
  return table;
}

// --- calling the driver ---

// Four 32-bit words in emulated memory for the driver's "&" arguments,
// plus three work words.
struct Words {
  // The object owns its selector and frees it in the destructor. It must therefore outlive the
  // driver call that uses its addresses, and it must not be copied, or the selector would be freed
  // twice. The 64 bytes give sixteen words; set_call uses indexes 0 to 8.
  uint32_t fp = 0;
  uint8_t* p = nullptr;
  static constexpr uint32_t kBytes = 64;
  Words() {
    const uint16_t sel = qn::mem::alloc(kBytes);
    if (sel) {
      fp = qn::mkfp(sel, 0);
      p = qn::mem::ptr(fp, kBytes);
    }
  }
  ~Words() {
    if (fp) qn::mem::free(qn::fpsel(fp));
  }
  // Gives the emulated address of word i, for instance fp + 12 for i = 3. After a failed
  // allocation it gives 0, set does nothing and get returns 0.
  uint32_t at(int i) const { return fp ? qn::mem::add(fp, 4 * i) : 0; }
  void set(int i, int32_t v) {
    if (p) qn::st<int32_t>(p + 4 * i, v);
  }
  int32_t get(int i) const { return p ? qn::ld<int32_t>(p + 4 * i) : 0; }
};

uint8_t* block_of(uint32_t block) { return qn::mem::ptr(block, env::kBlockBytes); }

// Tells the driver about an operation on the environment or on one of its entries. Nothing is
// reported back: without a driver or work memory it simply returns, and the words the driver may
// have written are dropped. The arguments are positional, so their order and the zero fillers must
// match DriverFn.
void environment_call(uint8_t* b, uint32_t block, uint32_t driver_argument, int32_t entry, int32_t operation,
                      uint32_t operation_argument) {
  const uint32_t driver = env::DRIVER.get(b);
  auto* f = driver ? qn::code::as<env::DriverFn>(driver) : nullptr;
  if (f == nullptr) return;
  Words w;
  if (!w.p) return;
  w.set(0, env::kEnvironmentCall);
  w.set(1, 0);
  w.set(2, operation);
  w.set(3, int32_t(operation_argument));
  f(driver_argument, w.at(0), w.at(1), uint32_t(entry), 0, 0, 0, 0, w.at(2), w.at(3), block, 0, 0, 0, 0);
}

// The SET call; returns the driver's status word.
int32_t set_call(uint8_t* b, uint32_t driver_argument, uint32_t driver_value, uint32_t further) {
  // Word 0 works both ways: it carries the call kind in and is read back as the status. A missing
  // driver or lack of memory also gives 0. Both callers ignore the status; _QSDICTL takes its
  // result from the description block instead.
  const uint32_t driver = env::DRIVER.get(b);
  auto* f = driver ? qn::code::as<env::DriverFn>(driver) : nullptr;
  if (f == nullptr) return 0;
  Words w;
  if (!w.p) return 0;
  w.set(0, env::kSetCall);
  // The further value goes by address in word 5, while driver_value is passed directly.
  w.set(5, int32_t(further));
  f(driver_argument, w.at(0), w.at(1), driver_value, 0, 0, w.at(2), w.at(3), w.at(4), 2, w.at(5),
    qn::mem::far(b), w.at(6), w.at(7), w.at(8));
  return w.get(0);
}

// The routine's address is stored inside the object itself, and the routine receives the object's
// emulated address. A missing object or routine is passed over.
void object_routine(uint8_t* b) {
  const uint32_t object = env::DRIVER_OBJECT.get(b);
  const uint8_t* o = object ? qn::mem::ptr(object, 36) : nullptr;
  if (o == nullptr) return;
  using ObjectFn = void(uint32_t);
  if (auto* f = qn::code::as<ObjectFn>(env::OBJECT_ROUTINE.get(o))) f(object);
}

bool bit(uint32_t word, int n) { return (word >> n) & 1u; }
// Works on the caller's copy of the word, and n must be 0 to 31. Turning bit 1 on in 5 gives 7;
// turning bit 0 off in 5 gives 4.
void set_bit(uint32_t& word, int n, bool on) { word = on ? (word | (1u << n)) : (word & ~(1u << n)); }

// --- SET commands ---

struct Words7 {
  // Code and text of one word share an index, with index 0 for the first word. The texts are views
  // of what the tokenizer hands out, so they are used before _NTTKCL closes it; after that just
  // the codes are read.
  int32_t code[qn::adapt::tk::kLookAhead];
  std::string_view text[qn::adapt::tk::kLookAhead];
};

// Gives exactly n characters, cut or filled with blanks, so that a fixed field can be copied
// without a length check: "AB" with n = 8 becomes AB and six blanks.
std::string upto(std::string_view s, size_t n) {
  std::string r(s.substr(0, std::min(n, s.size())));
  r.resize(n, ' ');
  return r;
}

// A word of one to six characters replaces the number by its digits alone, so "12A4" is stored as
// 124 and five blanks. An empty or longer word keeps the number already there.
void take_query_number(uint8_t* x, std::string_view after) {
  char* q = reinterpret_cast<char*>(x + env::QUERY_NUMBER);
  if (!after.empty() && after.size() <= 6) {
    std::string digits;
    for (char c : after)
      if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
    std::memcpy(q, upto(digits, 8).data(), 8);
  } else if (std::string_view(q, 8) == std::string(8, '\0')) {
    // Eight zero bytes mean that no number was ever stored; the first use without a number then
    // starts at 1.
    std::memcpy(q, "1       ", 8);
  }
}

// The EXPLAIN block of the environment, made on first use; null when no
// memory is left.
uint8_t* explain_block(uint8_t* b) {
  // The address is kept in the environment, so later calls find the same block, and operation 6 of
  // _QSENVRU frees it.
  uint32_t x = env::EXPLAIN_BLOCK.get(b);
  if (x == 0) {
    const uint16_t sel = qn::mem::alloc(env::kExplainBytes);
    if (sel == 0) return nullptr;
    x = qn::mkfp(sel, 0);
    env::EXPLAIN_BLOCK.set(b, x);
  }
  return qn::mem::ptr(x, env::kExplainBytes);
}

// SET ?: the driver shows its settings, then the translator's settings go
// to the SET parameters of the interface.
void show_settings(uint8_t* b, uint8_t* file_block, bool quiet, uint32_t driver_value, uint32_t further) {
  // The driver is called before the prefix is looked up, so it shows its part even when an empty
  // prefix ends the function early.
  set_call(b, 0, driver_value, further);
  int32_t row = file_block ? qn::adapt::request::INTERFACE_ROW.get(file_block) : -1;
  // Eight blanks and a terminator: the suffix is used both as an 8-character view and as a C
  // string. It stays blank when there is no file block or its row is negative.
  char suffix[9] = "        ";
  if (row >= 0) NTGSUF(&row, suffix);
  const std::string prefix(qn::adapt::setp::prefix_of(std::string_view(suffix, 8)));
  if (prefix.empty()) return;
  const uint32_t s = env::SETTINGS.get(b);
  auto put = [&](const char* root, std::string_view value) {
    const std::string name = prefix + root;
    const std::string v(value);
    _NTDMST(name.c_str(), suffix, v.c_str(), int32_t(v.size()), quiet ? 0 : 1);
  };
  put("WRITE", env::WRITE.get(b) != 0 ? "ON " : "OFF");
  // Two bits encode four values: both set is SQL, kOptQuarn alone is QUARN, kOptOn alone is ON,
  // and neither is OFF. SET OPTIMIZATION writes the same encoding.
  const bool q = bit(s, env::kOptQuarn), o = bit(s, env::kOptOn);
  put("OPT", q && o ? "SQL" : q ? "QUARN" : o ? "ON " : "OFF");
  // Every value except 2 shows as QUARN, so an environment in which SET ERRORTYPE was never given
  // does too.
  put("EMSG", env::ERRORTYPE.get(b) == 2 ? "DBMS " : "QUARN");
  put("ERUN", bit(s, env::kErun) ? "ON " : "OFF");
  // Reads the address directly instead of calling explain_block, so that showing the settings does
  // not create the block. Without one the flags count as 0.
  const uint32_t xfp = env::EXPLAIN_BLOCK.get(b);
  const uint8_t* x = xfp ? qn::mem::ptr(xfp, env::kExplainBytes) : nullptr;
  const uint8_t flags = x ? env::EXPLAIN_FLAGS.get(x) : 0;
  const uint8_t features = env::DBMS_FEATURES.get(b);
  // Feature bit 2 allows EXPLAIN and bit 4 the governor, the same tests as in _QSLICTL. In the
  // flags 0x80 means EXPLAIN is on and 0x40 the governor is on.
  if (features & 2) put("EXPL", (flags & 0x80) ? "ON " : "OFF");
  if ((features & 4) && (flags & 0x40))
    put("GOVERNOR", std::string_view(reinterpret_cast<const char*>(x + env::GOVERNOR_VALUE), 8));
  // Both functions share one query number, so either flag is enough to show it. A flag that is set
  // also implies that x is not null.
  if (flags & 0xC0) put("QUERYNO", std::string_view(reinterpret_cast<const char*>(x + env::QUERY_NUMBER), 8));
  put("DEFDATE", bit(s, env::kDefdateOld) ? "OLD" : "NEW");
}

}  // namespace

namespace qn::adapt::env {

uint32_t keyword_table() {
  // Built on the first call and shared by all later ones; it is not freed here.
  static const uint32_t table = make_keyword_table();
  return table;
}

}  // namespace qn::adapt::env

// Operation 1 makes the environment, 2 adds an entry, 3 ends an entry, 7 runs the closing calls
// but keeps the memory, and 6 also frees it. Other operations return 0 without reaching the
// driver. The place holds the block's emulated address; operation 1 fills it and 6 clears it.
QN_EXPORT int32_t _QSENVRU(uint32_t driver_argument, uint32_t* place, uint32_t operation_argument,
                           int32_t operation, int32_t row, int32_t entry_byte, int32_t* entry_number) {
  if (place == nullptr) return 0;
  uint8_t* b = *place ? block_of(*place) : nullptr;
  if (b != nullptr) {
    // Any call on an existing environment drops the last SQL code and pending message, even when
    // the operation turns out to be unknown. They must be reported before the next call.
    env::SQL_CODE.set(b, 0);
    env::PENDING_MESSAGE.set(b, 0);
  }
  if ((uint32_t(operation) >> 16) != 0) return 0;
  switch (operation) {
    case 1: {
      // Making an environment that already exists succeeds without a second driver call.
      if (b != nullptr) return 0;
      const uint16_t sel = qn::mem::alloc(env::kBlockBytes);
      const uint16_t tab = sel ? qn::mem::alloc(env::kEntryBytes * env::kFirstCapacity) : 0;
      // The two allocations stand or fall together: if the second fails, the first is given back
      // and the caller's place stays as it was.
      if (sel == 0 || tab == 0) {
        if (sel) qn::mem::free(sel);
        return -1;
      }
      const uint32_t block = qn::mkfp(sel, 0);
      b = block_of(block);
      env::ENTRY_TABLE.set(b, qn::mkfp(tab, 0));
      env::ENTRY_CAPACITY.set(b, env::kFirstCapacity);
      uint32_t s = 0;
      // A new environment starts with kOptOn set and kOptQuarn clear, which SET ? shows as OPT ON.
      set_bit(s, env::kMade, true);
      set_bit(s, env::kOptOn, true);
      env::SETTINGS.set(b, s);
      *place = block;
      char physical[9] = "        ";
      int32_t r = row;
      NTGPHY(&r, physical);
      uint32_t entry = 0;
      // The driver is found by the row's physical name. If it cannot be loaded, the environment is
      // still made and 0 returned; DRIVER is then not set here, and the calling helpers return at
      // once when it is 0.
      if (VXFMOD(physical, &entry) == 1 && entry != 0) {
        env::DRIVER.set(b, entry);
        environment_call(b, block, driver_argument, 0, operation, operation_argument);
      }
      return 0;
    }
    case 2: {
      if (b == nullptr) return 0;
      int32_t count = env::ENTRY_COUNT.get(b), capacity = env::ENTRY_CAPACITY.get(b);
      uint8_t* table = qn::mem::ptr(env::ENTRY_TABLE.get(b), env::kEntryBytes * uint32_t(capacity));
      if (table == nullptr) return -1;
      // The lowest free entry is reused first. With three entries counted and number 1 free, the
      // new entry gets number 1 and the count stays 3.
      int32_t n = -1;
      for (int32_t i = 0; i < count; ++i)
        if (env::ENTRY_IN_USE.get(table + env::kEntryBytes * uint32_t(i)) == 0) {
          n = i;
          break;
        }
      if (n < 0) {
        // Growth comes one entry early, so a spare one follows the last entry in use. With a
        // capacity of 10, a count of 8 still appends, while a count of 9 enlarges the table first.
        if (count >= capacity - 1) {
          const int32_t grown = capacity + env::kGrowth;
          // The table must fit in one allocation unit. The product is formed in 64 bits so that it
          // cannot wrap before the comparison.
          if (uint64_t(grown) * env::kEntryBytes > qn::mem::kUnit) return -1;
          const uint16_t sel = qn::mem::alloc(env::kEntryBytes * uint32_t(grown));
          if (sel == 0) return -1;
          uint8_t* fresh = qn::mem::ptr(qn::mkfp(sel, 0), env::kEntryBytes * uint32_t(grown));
          // The old entries are copied before their memory is freed, and the environment is then
          // pointed at the new table. Entry numbers stay valid, but addresses into the old table
          // do not.
          std::memcpy(fresh, table, env::kEntryBytes * uint32_t(capacity));
          qn::mem::free(qn::fpsel(env::ENTRY_TABLE.get(b)));
          env::ENTRY_TABLE.set(b, qn::mkfp(sel, 0));
          env::ENTRY_CAPACITY.set(b, grown);
          table = fresh;
        }
        n = count;
        env::ENTRY_COUNT.set(b, count + 1);
      }
      uint8_t* e = table + env::kEntryBytes * uint32_t(n);
      // The entry is marked and its number handed out before the driver is called, so the driver
      // sees a finished entry.
      env::ENTRY_IN_USE.set(e, 1);
      env::ENTRY_BYTE.set(e, uint8_t(entry_byte));
      if (entry_number) *entry_number = n;
      environment_call(b, *place, driver_argument, n, operation, operation_argument);
      return 0;
    }
    case 3: {
      if (b == nullptr || entry_number == nullptr) return 0;
      const int32_t n = *entry_number, count = env::ENTRY_COUNT.get(b);
      // The driver is told first, while the entry still has its contents. It is also told about a
      // number outside the table, for which nothing is changed here.
      environment_call(b, *place, driver_argument, n, operation, operation_argument);
      if (n < 0 || n >= count) return 0;
      // The count drops just for the last entry. With three entries, ending number 2 leaves a
      // count of 2; ending number 0 leaves 3, and the cleared entry is found by the next operation
      // 2.
      if (n == count - 1) env::ENTRY_COUNT.set(b, count - 1);
      uint8_t* table = qn::mem::ptr(env::ENTRY_TABLE.get(b), env::kEntryBytes * uint32_t(count));
      if (table) std::memset(table + env::kEntryBytes * uint32_t(n), 0, env::kEntryBytes);
      return 0;
    }
    case 6:
    case 7: {
      if (b == nullptr) return 0;
      // The object's routine and the driver both run while the environment is still whole; memory
      // is released after them.
      object_routine(b);
      environment_call(b, *place, driver_argument, entry_number ? *entry_number : 0, operation,
                       operation_argument);
      if (operation == 7) return 0;
      // The table and the EXPLAIN block go before the environment, because their addresses are
      // stored in it.
      if (const uint32_t t = env::ENTRY_TABLE.get(b)) qn::mem::free(qn::fpsel(t));
      env::ENTRY_TABLE.set(b, 0);
      env::ENTRY_COUNT.set(b, 0);
      env::ENTRY_CAPACITY.set(b, 0);
      if (const uint32_t x = env::EXPLAIN_BLOCK.get(b)) qn::mem::free(qn::fpsel(x));
      qn::mem::free(qn::fpsel(*place));
      *place = 0;
      return 0;
    }
    default: return 0;
  }
}

// Carries out or checks a SET command for the translator. Returns 0 when accepted, -1 when not
// recognized, -2 for BEGIN TRANSACTION, LOCK and BT, 4 for a refused value of ERRORTYPE, EXPLAIN,
// GOVERNOR or STATIC, and 7 when memory or the tokenizer fails.
QN_EXPORT int32_t _QSLICTL(const uint8_t* command, int32_t mode, int32_t check, uint8_t* file_block,
                           uint8_t* environment, uint32_t driver_value, uint32_t further) {
  if (command == nullptr || environment == nullptr) return -1;
  // The command is a 16-bit length followed by its text, so the text starts at byte 2. A negative
  // length counts as empty.
  const int16_t length = qn::ld<int16_t>(command);
  void* tk = _NTTKOP(reinterpret_cast<const char*>(command + 2), std::max<int16_t>(length, 0), ' ', 0);
  if (tk == nullptr) return 7;
  Words7 w{};
  _NTTKCFY(tk, env::keyword_table(), w.code);
  for (int i = 0; i < qn::adapt::tk::kLookAhead; ++i) {
    const char *s = nullptr, *e = nullptr;
    if (qn::adapt::tk::look_ahead(tk, i, &s, &e)) w.text[i] = std::string_view(s, size_t(e - s));
  }
  // With any other mode or a check request the command is analyzed and gets its result, but no
  // setting is stored.
  const bool apply = mode == 1 && check == 0;
  // The cases below change this copy, which is stored at the end. Settings outside the word, such
  // as ERRORTYPE, are written at once and so test apply themselves.
  uint32_t s = env::SETTINGS.get(environment);
  int32_t result = 0;
  auto missing = [](int32_t c) { return c == kMissing || c == -3; };
  const int32_t w2 = w.code[1], w3 = w.code[2], w4 = w.code[3];
  if (w.code[0] == kBegin) {
    result = w2 == kTransaction ? -2 : -1;
  } else if (w.code[0] == kLock || w.code[0] == kBt) {
    result = -2;
  } else if (w.code[0] != kSet) {
    result = -1;
  } else {
    switch (w2) {
      case kDebug:
        // SERVER and QUARN exclude each other, and so do LITE and HEAVY, but the two pairs are
        // independent: SERVER followed by HEAVY leaves both set.
        if (w3 == kServer) set_bit(s, env::kDebugServer, true), set_bit(s, env::kDebugQuarn, false);
        else if (w3 == kQuarn) set_bit(s, env::kDebugQuarn, true), set_bit(s, env::kDebugServer, false);
        else if (w3 == kLite) set_bit(s, env::kDebugLite, true), set_bit(s, env::kDebugHeavy, false);
        else if (w3 == kHeavy) set_bit(s, env::kDebugHeavy, true), set_bit(s, env::kDebugLite, false);
        else if (w3 == kZraline) {
          // The name is the fourth word, cut or padded to eight characters.
          if (apply) std::memcpy(environment + env::DEBUG_NAME, upto(w.text[3], 8).data(), 8);
        } else if (missing(w3)) {
          set_bit(s, env::kDebugServer, false), set_bit(s, env::kDebugHeavy, false),
              set_bit(s, env::kDebugLite, false);
        } else {
          result = -1;
        }
        break;
      case kAutoclose:
        // ON FIN has the same effect as OFF: both bits clear. ON alone means ON COMMAND. At most
        // one of the two bits is set afterwards.
        if (w3 == kOff || (w3 == kOn && w4 == kFin)) {
          set_bit(s, env::kAutocloseCommand, false), set_bit(s, env::kAutocloseCommit, false);
        } else if (w3 == kOn && (w4 == kCommand || missing(w4))) {
          set_bit(s, env::kAutocloseCommand, true), set_bit(s, env::kAutocloseCommit, false);
        } else if (w3 == kOn && w4 == kCommit) {
          set_bit(s, env::kAutocloseCommit, true), set_bit(s, env::kAutocloseCommand, false);
        } else {
          result = -1;
        }
        break;
      case kAutocommit:
        // The second operand is required here, and OFF is refused.
        if (w3 == kOn && w4 == kCommand) set_bit(s, env::kAutocommitFin, false);
        else if (w3 == kOn && w4 == kFin) set_bit(s, env::kAutocommitFin, true);
        else result = -1;
        break;
      case kAutodisconnect:
        if (w3 == kOff || (w3 == kOn && w4 == kFin)) {
          set_bit(s, env::kAutodisconnectCommand, false), set_bit(s, env::kAutodisconnectCommit, false);
        } else if (w3 == kOn && (w4 == kCommand || missing(w4))) {
          set_bit(s, env::kAutodisconnectCommand, true), set_bit(s, env::kAutodisconnectCommit, false);
        } else if (w3 == kOn && w4 == kCommit) {
          set_bit(s, env::kAutodisconnectCommit, true), set_bit(s, env::kAutodisconnectCommand, false);
        } else {
          result = -1;
        }
        break;
      case kOptimization:
      case kSqljoin:
        // Clearing first makes OFF the starting point, so the OFF branch has nothing to do. A
        // refused value such as SET OPT XYZ returns -1 and still leaves optimization off.
        set_bit(s, env::kOptQuarn, false), set_bit(s, env::kOptOn, false);
        if (w3 == kSql) set_bit(s, env::kOptQuarn, true), set_bit(s, env::kOptOn, true);
        else if (w3 == kOn || w3 == kStd) set_bit(s, env::kOptOn, true);
        else if (w3 == kOff) {
        } else if (w3 == kQuarn) set_bit(s, env::kOptQuarn, true);
        else result = -1;
        break;
      case kErrortype:
        if (w3 == kQuarn) {
          if (apply) env::ERRORTYPE.set(environment, 1);
        } else if (w3 == kDbms) {
          if (apply) env::ERRORTYPE.set(environment, 2);
        } else {
          result = 4;
        }
        break;
      case kExplain:
        // Without the feature the command is accepted and ignored, whatever its value.
        if ((env::DBMS_FEATURES.get(environment) & 2) == 0) break;
        if (w3 != kOn && w3 != kOff) {
          result = 4;
        } else if (apply) {
          uint8_t* x = explain_block(environment);
          if (x == nullptr) {
            result = 7;
          } else if (w3 == kOn) {
            env::EXPLAIN_FLAGS.set(x, uint8_t(env::EXPLAIN_FLAGS.get(x) | 0x80));
            // The optional number is the fourth word. OFF leaves the number in place, so EXPLAIN
            // ON 12, then OFF, then ON shows 12 again.
            take_query_number(x, w.text[3]);
          } else {
            env::EXPLAIN_FLAGS.set(x, uint8_t(env::EXPLAIN_FLAGS.get(x) & ~0x80));
          }
        }
        break;
      case kGovernor:
        if ((env::DBMS_FEATURES.get(environment) & 4) == 0) break;
        // The value is the fourth word and the query number the fifth; the third word is compared
        // just with OFF. SET GOVERNOR ON 100 5 stores the value 100 and query number 5.
        if (w3 != kOff && w.text[3].empty()) {
          result = 4;
        } else if (apply) {
          uint8_t* x = explain_block(environment);
          if (x == nullptr) {
            result = 7;
          } else if (w3 == kOff) {
            env::EXPLAIN_FLAGS.set(x, uint8_t(env::EXPLAIN_FLAGS.get(x) & ~0x40));
          } else {
            std::memcpy(x + env::GOVERNOR_VALUE, upto(w.text[3], 8).data(), 8);
            env::EXPLAIN_FLAGS.set(x, uint8_t(env::EXPLAIN_FLAGS.get(x) | 0x40));
            take_query_number(x, w.text[4]);
          }
        }
        break;
      case kStatic: {
        const int32_t v = w3 == kNobind ? 2 : w3 == kOn ? 1 : w3 == kOff ? 0 : -1;
        if (v < 0) {
          result = 4;
        } else if (apply && file_block) {
          // This setting belongs to the file, not to the environment. Without a file block or its
          // record the command still returns 0 and nothing is stored.
          uint8_t* r = qn::mem::ptr(env::FILE_STATIC_RECORD.get(file_block), 20);
          if (r) env::STATIC_WORD.set(r, v);
        }
        break;
      }
      case kDefdate:
        if (w3 == kNew) set_bit(s, env::kDefdateOld, false);
        else if (w3 == kOld) set_bit(s, env::kDefdateOld, true);
        else result = -1;
        break;
      case kHvars:
        if (w3 == kOn) set_bit(s, env::kHvars, true);
        else if (w3 == kOff) set_bit(s, env::kHvars, false);
        else result = -1;
        break;
      case kQuery:
        if (apply) show_settings(environment, file_block, w3 == kQuiet, driver_value, further);
        break;
      default: result = -1; break;
    }
  }
  _NTTKCL(tk);
  // A refused setting changes nothing; SET OPTIMIZATION has cleared its
  // two bits before it looked at the value.
  const bool optimization = w.code[0] == kSet && (w2 == kOptimization || w2 == kSqljoin);
  if (apply && (result == 0 || (optimization && result == -1))) env::SETTINGS.set(environment, s);
  return result;
}

// Hands a SET command to the driver at run time. Here mode 2 applies the setting, where _QSLICTL
// takes mode 1. The keyword table is not used: the first word must be exactly SET, otherwise the
// result is -1.
QN_EXPORT int32_t _QSDICTL(const uint8_t* command, int32_t mode, int32_t check, uint32_t driver_argument,
                           uint8_t* environment, uint32_t driver_value, uint32_t further) {
  if (command == nullptr || environment == nullptr) return -1;
  const int16_t length = qn::ld<int16_t>(command);
  void* tk = _NTTKOP(reinterpret_cast<const char*>(command + 2), std::max<int16_t>(length, 0), ' ', 0);
  if (tk == nullptr) return 7;
  const char *s1 = nullptr, *e1 = nullptr, *s2 = nullptr, *e2 = nullptr, *s3 = nullptr, *e3 = nullptr;
  qn::adapt::tk::look_ahead(tk, 0, &s1, &e1);
  qn::adapt::tk::look_ahead(tk, 1, &s2, &e2);
  qn::adapt::tk::look_ahead(tk, 2, &s3, &e3);
  int32_t result = -1;
  if (s1 != nullptr && std::string_view(s1, size_t(e1 - s1)) == "SET") {
    const uint16_t sel = qn::mem::alloc(env::kDescriptionBytes);
    if (sel == 0) {
      result = 7;
    } else {
      const uint32_t d = qn::mkfp(sel, 0);
      uint8_t* p = qn::mem::ptr(d, env::kDescriptionBytes);
      // The field goes in as the apply switch and comes back as the result. If the driver leaves
      // it alone, the caller gets the switch itself, 1 or 0.
      env::APPLY.set(p, mode == 2 && check == 0 ? 1 : 0);
      // The words are passed as address and length into the tokenizer's text, so the tokenizer
      // stays open until the driver has returned.
      if (s2) env::SECOND_WORD.set(p, qn::mem::far(s2)), env::SECOND_LENGTH.set(p, int32_t(e2 - s2));
      if (s3) env::THIRD_WORD.set(p, qn::mem::far(s3)), env::THIRD_LENGTH.set(p, int32_t(e3 - s3));
      // The description hangs on the environment just for the length of the call. It is taken off
      // before its memory is freed, so no stale address remains.
      env::SET_DESCRIPTION.set(environment, d);
      set_call(environment, driver_argument, driver_value, further);
      env::SET_DESCRIPTION.set(environment, 0);
      result = env::APPLY.get(p);
      qn::mem::free(sel);
    }
  }
  _NTTKCL(tk);
  return result;
}

// Every table may be used: the databases check their own rights when a
// statement runs.  The texts are the caller's and stay as they are.
QN_EXPORT int32_t _QSACCHK(const uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*) { return 1; }

// Reports in a fixed order: the SQL code, the pending message, the database's own text, then the
// caller's message. The pending message and text are cleared once handled, so a second call does
// not repeat them.
QN_EXPORT int32_t _QSERR2(int32_t message, const char* text, int32_t first_switch, uint8_t* environment,
                          int32_t second_switch) {
  using AtermotFn = void(const int32_t*, const char*, const int32_t*);
  static AtermotFn* atermot = qn::host::bind<AtermotFn>("ATERMOT", "QNSTUB");
  if (environment != nullptr) {
    // Sixteen bytes hold the longest forms, 11 characters in decimal and 8 in hexadecimal. A code
    // of -1 is reported as -1 and FFFFFFFF.
    char decimal[16], hexadecimal[16];
    const int32_t code = env::SQL_CODE.get(environment);
    std::snprintf(decimal, sizeof decimal, "%d", code);
    std::snprintf(hexadecimal, sizeof hexadecimal, "%08X", uint32_t(code));
    qn::adapt::svc::report(qn::adapt::svc::kTranslator, 1, sql_message(qn::msgno::SQL_ERROR), decimal, hexadecimal);
    if (const int32_t pending = env::PENDING_MESSAGE.get(environment)) {
      qn::adapt::svc::report(qn::adapt::svc::kTranslator, 1, pending);
      env::PENDING_MESSAGE.set(environment, 0);
    }
    // The stored length may exceed what the field can hold, so it is cut to the room there is
    // before the text is copied.
    const int32_t n = std::min<int32_t>(env::PENDING_TEXT_LENGTH.get(environment), int32_t(env::kPendingTextRoom));
    if (n > 0) {
      // A line's first character is its carriage control, as in every
      // message line: a blank goes before the database's own text.
      const int32_t severity = 1;
      std::string line = " " + std::string(reinterpret_cast<const char*>(environment + env::PENDING_TEXT), size_t(n));
      const int32_t length = int32_t(line.size());
      if (atermot) atermot(&length, line.data(), &severity);
      env::PENDING_TEXT_LENGTH.set(environment, 0);
    }
  }
  if (message != 0) {
    // The insert is at most eight characters and need not end with a zero. A leading blank means
    // there is no insert.
    std::string_view t = text && text[0] != ' ' ? std::string_view(text, strnlen(text, 8)) : std::string_view();
    qn::adapt::svc::report(qn::adapt::svc::kTranslator, 1, message, t);
  }
  // One integer serves as length, text and severity. The text is thus three bytes of the number
  // itself, not readable characters.
  if (first_switch && second_switch && atermot) {
    const int32_t three = 3;
    atermot(&three, reinterpret_cast<const char*>(&three), &three);
  }
  // Message numbers count from 1 within the SQL range, so message 1 returns kSqlFirst. Message 0
  // returns the general SQL error.
  return message == 0 ? qn::msgno::SQL_ERROR : qn::adapt::kSqlFirst - 1 + message;
}

namespace qn::adapt::env {

// The row's context slot keeps the address of its environment, so the first call makes it and
// later calls reuse it. Returns 0 when there is no slot or the environment cannot be made.
uint32_t environment_block(int32_t row) {
  farptr slot = 0;
  NTGCTX(&row, &slot);
  uint8_t* slot_bytes = slot ? mem::ptr(slot, 4) : nullptr;
  if (slot_bytes == nullptr) return 0;
  uint32_t block = ld<uint32_t>(slot_bytes);
  if (block == 0) {
    // The address goes through a local and reaches the slot after success, so a failed attempt
    // leaves the slot 0 and the next call tries again.
    if (_QSENVRU(0, &block, 0, 1, row, 0, nullptr) != 0 || block == 0) return 0;
    st<uint32_t>(slot_bytes, block);
  }
  return block;
}

}  // namespace qn::adapt::env
