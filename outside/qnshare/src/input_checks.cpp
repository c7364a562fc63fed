// Checks and listings of transaction input: VALCHK tests a field's value
// against its ACCEPT list (the lists are read from the description's
// master the first time a field of it is checked), TRANSP lists a
// transaction by kind and shows the message of a reject.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "qn/blocks/currnt.h"
#include "qn/blocks/helpcm.h"
#include "qn/blocks/linrec.h"
#include "qn/blocks/logmsg.h"
#include "qn/blocks/recdes.h"
#include "qn/dbfile/master.h"
#include "qn/dosname.h"
#include "qn/fieldfmt.h"
#include "qn/filesearch.h"
#include "qn/messages.h"
#include "qn/numread.h"
#include "qn/recio.h"
#include "qn/share_input.h"
#include "qn/terminal.h"
#include "value_lists.h"

namespace {

using namespace qn;

std::string unpadded(const uint8_t* p, size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

std::string native_master(const std::string& name) {
  std::string path;
  if (!search::find((name + ".MAS").c_str(), &path)) return {};
  if (!path.empty() && path[0] == '/') return path;
  dos::Resolved r = dos::resolve(path, dos::Want::Existing);
  return r.error == 0 && !r.is_dir ? r.native : std::string();
}

class NoOthers : public dbfile::MasterOpener {
 public:
  dbfile::LineSource* open(const uint8_t*) override { return nullptr; }
};

}  // namespace

namespace {

// What the master of the description in force says beyond the
// description itself: its ACCEPT lists and its fields' help texts, read
// once per description.
struct MasterTexts {
  std::string loaded_for;
  std::vector<std::string> accept_lists;
  std::vector<std::string> help_texts;  // per field, 1 at 0
};

MasterTexts& master_texts() {
  static MasterTexts t;
  const std::string name = unpadded(recdes::DESCRIPTION_NAME.ptr(), recdes::DESCRIPTION_NAME.len);
  if (name == t.loaded_for) return t;
  t = MasterTexts{};
  t.loaded_for = name;
  const std::string path = native_master(name);
  if (path.empty()) return t;
  dbfile::TextLines lines = dbfile::TextLines::from_file(path);
  NoOthers others;
  dbfile::ReaderRules rules;
  rules.format = FSIZE;
  rules.actual = FSIZEX;
  rules.master_key = dbfile::master_key_setting();
  dbfile::Master m;
  dbfile::Failure f;
  uint8_t name8[8];
  std::memset(name8, ' ', 8);
  std::memcpy(name8, name.data(), std::min<size_t>(8, name.size()));
  if (dbfile::read_master(name8, lines, others, rules, m, f) == 0) {
    t.accept_lists = m.accept_lists;
    t.help_texts = m.help_texts;
  }
  return t;
}

}  // namespace

// The ACCEPT lists of the description in force, by list number - 1.
const std::vector<std::string>& qn::share::accept_lists() { return master_texts().accept_lists; }

void qn::share::make_help_list() {
  static bool done = false;
  static farptr made = 0;
  static std::string made_for;
  const MasterTexts& t = master_texts();
  if (done && made == helpcm::HELP_LIST.get() && made_for == t.loaded_for) return;
  HLPDEL();
  done = true;
  made = 0;
  made_for = t.loaded_for;
  // One node a field with a help text, each in a segment of its own, the
  // list in field order.
  farptr next = 0;
  const size_t count = std::min<size_t>(t.help_texts.size(), size_t(std::max<int32_t>(recdes::FIELD_COUNT.get(), 0)));
  for (size_t k = count; k-- > 0;) {
    const std::string& text = t.help_texts[k];
    if (text.empty()) continue;
    const uint32_t n = uint32_t(std::min<size_t>(text.size(), messages::kHelpBuffer));
    const uint16_t sel = mem::alloc(messages::HELP_TEXT + n);
    if (sel == 0) break;
    uint8_t* p = mem::at(mkfp(sel, 0), messages::HELP_TEXT + n);
    messages::HELP_NUMBER.set(p, uint16_t(k + 1));
    messages::HELP_LENGTH.set(p, uint16_t(n));
    messages::HELP_NEXT.set(p, next);
    std::memcpy(p + messages::HELP_TEXT, text.data(), n);
    next = mkfp(sel, 0);
  }
  helpcm::HELP_LIST.put(next);
  made = next;
}

namespace {

std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// The items of a list: values (quoted with ' or ") and TO between two.
std::vector<std::string> qn::share::items_of(const std::string& list) {
  std::vector<std::string> items;
  size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && (list[i] == ' ' || list[i] == ',')) ++i;
    if (i >= list.size()) break;
    std::string item;
    if (list[i] == '\'' || list[i] == '"') {
      const char q = list[i++];
      while (i < list.size()) {
        if (list[i] == q && !(i + 1 < list.size() && list[i + 1] == q)) { ++i; break; }
        if (list[i] == q) ++i;
        item += list[i++];
      }
      items.push_back("\x01" + item);  // quoted: never a keyword
      continue;
    }
    while (i < list.size() && list[i] != ' ' && list[i] != ',') item += list[i++];
    items.push_back(item);
  }
  return items;
}

namespace {

bool read_number(const std::string& text, double* value) {
  const int16_t len = int16_t(std::min<size_t>(text.size(), 255));
  const int16_t kind = 3;
  const int16_t decimals = 0;
  int16_t rc = 0;
  const int32_t unused = 0;
  CHARCV(&len, reinterpret_cast<const uint8_t*>(text.data()), value, &kind, &rc, &unused, &decimals);
  return rc == 0;
}

}  // namespace

bool qn::share::list_passes(const std::string& list, bool numeric, double number, const std::string& text) {
  auto plain = [](const std::string& item) { return !item.empty() && item[0] == '\x01' ? item.substr(1) : item; };
  auto compare = [&](const std::string& item) -> int {
    const std::string v = plain(item);
    if (numeric) {
      double x = 0;
      if (!read_number(v, &x)) return 2;
      return number < x ? -1 : (number > x ? 1 : 0);
    }
    std::string padded = v;
    padded.resize(std::max(padded.size(), text.size()), ' ');
    std::string mine = text;
    mine.resize(padded.size(), ' ');
    return mine < padded ? -1 : (mine > padded ? 1 : 0);
  };
  const std::vector<std::string> items = share::items_of(list);
  for (size_t i = 0; i < items.size(); ++i) {
    if (upper(items[i]) == "OR") continue;
    if (i + 2 < items.size() && upper(items[i + 1]) == "TO") {
      const int low = compare(items[i]);
      const int high = compare(items[i + 2]);
      if (low != 2 && high != 2 && low >= 0 && high <= 0) return true;
      i += 2;
      continue;
    }
    if (compare(items[i]) == 0) return true;
  }
  return false;
}

// HLPLOAD (): the engine's help list holds the help texts of the fields
// of the description in force (each field's HELPMESSAGE), for HLPFND.
QN_EXPORT void HLPLOAD() { qn::share::make_help_list(); }

QN_EXPORT void VALCHK(const int32_t* field, int32_t* passes) {
  *passes = 1;
  if (*field < 1 || *field > recdes::FIELD_COUNT.get() || uint32_t(*field) > recdes::MAX_DESCRIPTORS) return;
  const uint32_t n = uint32_t(*field);
  const uint8_t* d = block_ptr(Blk::RECDES, recdes::descriptor_offset(n), recdes::DESCRIPTOR_BYTES);
  const int16_t list = ld<int16_t>(d, recdes::DESCRIPTOR_ACCEPT_LIST);
  if (list <= 0) return;
  const auto& lists = share::accept_lists();
  if (size_t(list) > lists.size()) return;
  const int16_t type = ld<int16_t>(d, recdes::DESCRIPTOR_TYPE);
  const int16_t size = ld<int16_t>(d, recdes::DESCRIPTOR_LENGTH);
  const int16_t at = ld<int16_t>(d, recdes::DESCRIPTOR_POSITION);
  if (size <= 0 || at < 0) return;
  const uint8_t* value = block_ptr(Blk::LINREC, uint32_t(at), uint32_t(size));
  double number = 0;
  const bool numeric = type >= 1 && type <= 4;
  if (numeric) {
    if (type == 1) number = ld<int32_t>(value, 0);
    else if (type == 2) number = ld<float>(value, 0);
    else number = ld<double>(value, 0);
  }
  const std::string text = unpadded(value, size_t(size));
  if (share::list_passes(lists[size_t(list - 1)], numeric, number, text)) return;
  *passes = 0;
}

int32_t qn::share::log_event(int32_t kind) {
  switch (kind) {
    case L_NOMATCH: return 1;
    case L_INVALID: return 2;
    case L_FORMAT: return 3;
    case L_DUPL: return 4;
    case L_TRANS: return 5;
    case L_ACCEPT: return 6;
    default: return 0;
  }
}

QN_EXPORT void TRANSP(const int32_t* kind, const int32_t* transaction, const int32_t* number,
                      const int32_t* length, const uint8_t* text) {
  (void)number;
  const int32_t event = share::log_event(*kind);
  if (event == 0) return;
  if (event <= 4 && logmsg::MESSAGE_SWITCH.at(uint32_t(event)).get() == 1) {
    int32_t message = currnt::MESSAGE_NUMBER.get();
    if (message != 0) ERRMSG(&message);
  }
  // The event's log file, when LOG event ON ddname named one.
  const uint8_t* ddname = logmsg::event(uint32_t(event)).ptr() + logmsg::EVENT_DDNAME;
  // None named: eight blanks (or a name that starts with a NUL).  Asked
  // for every transaction, so the bytes are read in place.
  if (ddname[0] == 0 || std::all_of(ddname, ddname + 8, [](uint8_t c) { return c == ' '; })) return;
  static const char* const kNames[] = {"", "NOMATCH", "INVALID", "FORMAT", "DUPL", "TRANS", "ACCEPT"};
  std::ostringstream head;
  head << " TRANS " << *transaction << " " << kNames[event];
  const std::string h = head.str();
  int16_t rc = 0;
  int16_t n = int16_t(h.size());
  PUTREC(&n, ddname, reinterpret_cast<const uint8_t*>(h.data()), &rc);
  n = int16_t(std::clamp<int32_t>(*length, 0, recio::kMaxTextRecord));
  if (n > 0 && rc == 0 && text) PUTREC(&n, ddname, text, &rc);
}
