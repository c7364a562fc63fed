// BRWEDIT, BRWCOND and the lines built from the form: the record editor
// (a new record's values or the current record's changes), the condition
// editor of LOCATE and TLOCATE, and the SCAN lines made from what was
// typed: the input-values line (BRWINPL), the REPLACE line of a marked
// field (BRWREPL), the LOCATE line (BRWLOCL) and the DELETE lines
// (DELLINE, DELSTEP, DELSEG); BRWMARKS puts the kept conditions back.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "front_step.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/oscom.h"
#include "qn/blocks/recdes.h"
#include "qn/blocks/trace.h"
#include "qn/browse_front.h"
#include "qn/field_names.h"
#include "qn/messages.h"

namespace qn::browse::front::step {

// The screen place of character k of a node's value: a value wider than
// its row goes on at the value column of the next rows.
int value_position(const Node& n, int k) {
  const int per = std::max(columns() - n.col, 1);
  return (n.row + k / per) * columns() + n.col + k % per;
}

bool editable(const Node& n) {
  State& s = st();
  if (s.in_editor) return n.width > 0;  // a new record: every field
  if (n.flags & 1) return false;
  if (key_kind(n.kind) && s.positioned && (settings().allow_key_change == 0 || (s.has_form && last_form().options.keys_protected)))
    return false;
  return n.width > 0;
}

void set_cursor(int at) {
  if (!screen_fn()) return;
  const int16_t fn = screen::SET_CURSOR, where = int16_t(at);
  screen_fn()(&fn, &where);
}

// The next (step 1) or previous (-1) editable node after i, wrapping.
int next_editable(int i, int step) {
  const auto& nodes = st().nodes;
  const int count = int(nodes.size());
  for (int k = 1; k <= count; ++k) {
    const int j = ((i + step * k) % count + count) % count;
    if (editable(nodes[size_t(j)])) return j;
  }
  return -1;
}

bool any_changed() {
  for (const Node& n : st().nodes)
    if (n.flags & 6) return true;
  return false;
}

// A key code of the editor: the action it asks for, or 0.
int action_of_key(uint8_t ch, uint8_t scan) {
  if (ch != 0 && ch != 0xE0) return 0;
  switch (scan) {
    case 0x42: case 0x31: return 221;  // F8, Alt-N
    case 0x43: case 0x24: return 281;  // F9, Alt-J
    case 0x41: return 280;             // F7
    case 0x40: return 223;             // F6: locate from the top
    case 0x59: return 222;             // Shift-F6: locate from here
    case 0x3F: return st().conditions.empty() ? 0 : 224;  // F5: locate again
    default: return 0;
  }
}

// The help of a node's field in a box, until a key: the field's help text
// (its master's HELPMESSAGE), trailing blanks cut; a field without one is
// named in the box by its name and alias, so that F1 always answers.
void field_help(const Node& n) {
  char help[256] = {};
  const int32_t f = n.field_no;
  std::string t;
  // QNSHARE puts the help texts of the description's master in the list.
  static auto* load = host::bind<void()>("HLPLOAD", "QNSHARE");
  if (load) load();
  if (f >= 1 && HLPFND(&f, help) == 0) {
    t.assign(help, 80);
    t.erase(t.find_last_not_of(' ') + 1);
  }
  if (t.empty() && f >= 1 && f <= recdes::FIELD_COUNT.get()) {
    uint8_t buffer[80] = {};
    int32_t length = 0;
    GETNAM(buffer, &length, &f);
    t.assign(reinterpret_cast<const char*>(buffer), size_t(std::clamp<int32_t>(length, 0, 66)));
    length = 0;
    GETALI(buffer, &length, &f);
    std::string alias(reinterpret_cast<const char*>(buffer), size_t(std::clamp<int32_t>(length, 0, 66)));
    alias.erase(alias.find_last_not_of(' ') + 1);
    t.erase(t.find_last_not_of(' ') + 1);
    if (!alias.empty() && alias != t) t += "  (" + alias + ")";
  }
  if (t.empty()) t = n.name;
  if (!t.empty()) BRWMBOX(t, false, true);
}

// The first key field that needs a value: its segment takes no part in
// the current record and nothing was typed into it; -1 when none.
int key_needed() {
  const auto& nodes = st().nodes;
  for (size_t k = 0; k < nodes.size(); ++k) {
    const Node& n = nodes[k];
    if (!key_kind(n.kind) || (n.flags & 6) || n.field_no < 1 || n.field_no > recdes::FIELD_COUNT.get()) continue;
    if (!segment_current(recdes::FIELD_SEGMENT.at(uint32_t(n.field_no)).get())) return int(k);
  }
  return -1;
}

ValueFn* value_fn(bool check) {
  static ValueFn* menu = host::bind<ValueFn>("ACCMEN", "QNSHARE");
  static ValueFn* val = host::bind<ValueFn>("ACCVAL", "QNSHARE");
  return check ? val : menu;
}

void clear_list() {
  static ClearFn* f = host::bind<ClearFn>("ACLEAR", "QNSHARE");
  if (f) f();
}

// A value through ACCMEN (offer, check false) or ACCVAL (check true): the
// value `v` of field `field_no` is given over `width` characters with its
// place on the screen (`at`); a chosen value comes back in `v`, and the key
// that put a list aside in `key`.
int32_t value_list_at(bool check, int field_no, int width, int at, std::string& v, int16_t* key) {
  if (key) *key = 0;
  ValueFn* f = value_fn(check);
  if (!f || field_no < 1 || width <= 0) return check ? 1 : 0;
  int32_t info[8] = {field_no, width, at / columns(), at % columns(), 0, 0, 0, 0};
  std::string buffer = v;
  buffer.resize(size_t(width), ' ');
  int32_t result = 0;
  f(reinterpret_cast<uint8_t*>(buffer.data()), info, &result);
  if (!check && result > 0) v = buffer;
  if (key) *key = int16_t(uint16_t(info[4]));
  return result;
}

// The same for a field of the form.
int32_t value_list(Node& n, bool check, int16_t* key) {
  return value_list_at(check, n.field_no, n.width, value_position(n, 0), n.value, key);
}

// The keys both field editors take alike.  Esc puts back the value the
// field had and answers false; a second Esc with nothing to put back
// answers true (leave).
bool escape_leaves(Node& n, const std::string& old, int& at, int& escapes) {
  if (n.value != old) {
    n.value = old;
    at = 0;
    escapes = 0;
    return false;
  }
  return ++escapes >= 2;
}

// Backspace: the character before the cursor goes, the rest moves left.
void rub_out(Node& n, int& at) {
  if (at > 0) {
    --at;
    n.value.erase(size_t(at), 1);
    n.value.push_back(' ');
  }
}

// Left, Right, Home and Del inside the field; false for any other key.
bool move_in_field(Node& n, int& at, uint8_t scan) {
  switch (scan) {
    case 0x4B: if (at > 0) --at; return true;               // Left
    case 0x4D: if (at < n.width - 1) ++at; return true;     // Right
    case 0x47: at = 0; return true;                         // Home
    case 0x53:                                              // Del
      if (at < n.width) {
        n.value.erase(size_t(at), 1);
        n.value.push_back(' ');
      }
      return true;
    default: return false;
  }
}

// Types field n in place with the line editor on a field edit record and
// gives the key that ended the edit (Esc for an abandoned one), in_place
// set.  Where the edit cannot run the key is read here and the caller
// types it itself.
int16_t edit_in_place(Node& n, bool& in_place) {
  State& s = st();
  const int p = value_position(n, 0);
  const bool numeric = n.kind == kNumeric || n.kind == kNumericKey;
  // A new record's number kept from the record shown is a starting
  // value: what is typed replaces it, and it stays when nothing is.
  const bool start_value =
      s.in_editor && numeric && (n.flags & 6) == 0 && n.value.find_first_not_of(' ') != std::string::npos;
  std::string v = start_value ? std::string(size_t(n.width), ' ') : n.value;
  int16_t changes = 0;
  const int end = pop::field(p / columns(), p % columns(), n.width, s.normal == n.attr ? s.reverse : s.normal,
                             numeric, v, kEditKeys, &changes);
  if (end == pop::kFieldNotRun) return key_fn()();
  in_place = true;
  if (start_value && changes == 0) v = n.value;
  n.value = v.substr(0, size_t(n.width));
  return end >= 0 && end < kEditKeys[0] ? kEditKeys[1 + end] : int16_t(0x1B);
}

// The page drawn with the field being edited in the other colours (between
// markers when it has colours of its own and the setting asks for them),
// the state message and the cursor at character `at`.
void show_edited(const Node& n, int at) {
  State& s = st();
  FRMDRAW(-1);
  for (int k = 0; k < n.width; ++k) {
    const int p = value_position(n, k);
    text_at(p / columns(), p % columns(), std::string(1, n.value[size_t(k)]), s.normal == n.attr ? s.reverse : s.normal);
  }
  state_message(s.in_editor ? 0 : 1, n.kind == kNumeric || n.kind == kNumericKey);
  if (settings().show_markers && n.attr2 == 255 && n.width > 0) {
    const std::string markers = text(11, 27);
    const int first = value_position(n, 0), last = value_position(n, n.width - 1);
    if (markers.size() >= 2 && first % columns() > 0)
      text_at(first / columns(), first % columns() - 1, markers.substr(0, 1), s.normal);
    if (markers.size() >= 2 && last % columns() + 1 < columns())
      text_at(last / columns(), last % columns() + 1, markers.substr(1, 1), s.normal);
  }
  set_cursor(value_position(n, std::min(at, n.width - 1)));
}

// The first (or last) editable field of the page shown; -1 when none.
int page_end_field(bool first, bool (*counts)(const Node&)) {
  State& s = st();
  int found = -1;
  for (int k = 0; k < int(s.nodes.size()); ++k)
    if (s.nodes[size_t(k)].page == s.page && counts(s.nodes[size_t(k)])) {
      if (first) return k;
      found = k;
    }
  return found;
}

// Edits the current record's values in the form (or a new record's, in
// input mode).  -10: changes to send (bit 2 marks each changed field);
// -11: left, changes dropped; -15: input starts again; an action code:
// leave with that action, the changes dropped or (when `pending` was set
// to it) sent first.
int BRWEDIT() {
  State& s = st();
  for (Node& n : s.nodes) n.flags = uint8_t(n.flags & ~6);
  int i = -1;
  for (int k = 0; k < int(s.nodes.size()) && i < 0; ++k)
    if (s.nodes[size_t(k)].page == s.page && editable(s.nodes[size_t(k)])) i = k;
  if (i < 0) i = next_editable(-1, 1);
  if (!key_fn()) return -11;
  // Nothing to edit: the keys are read as when no record is shown.
  if (i < 0) return key_loop();
  std::string old = s.nodes[size_t(i)].value;
  int at = 0, escapes = 0;
  // The value list of a field is offered once when the field is entered.
  bool offered = false;
  int16_t typed = 0;  // a key that put the list aside, taken as typed
  // The change of the field left: a changed value is checked against the
  // field's value list and marked to be sent; a refused one is typed again
  // (false).
  auto settle = [&]() -> bool {
    Node& n = s.nodes[size_t(i)];
    if (n.value != old) {
      if (settings().keep_case == 0 && n.kind <= 2)
        for (char& c : n.value) c = char(std::toupper(uint8_t(c)));
      const int32_t r = value_list(n, true);
      if (r == -1) clear_list();
      if (r == 0 || r == -1 || r == -2) {
        at = 0;
        return false;
      }
      n.flags |= 4;
    }
    return true;
  };
  auto go = [&](int j) {
    if (!settle()) return;
    i = j;
    old = s.nodes[size_t(i)].value;
    at = 0;
    offered = false;
    if (s.nodes[size_t(i)].page != s.page) FRMDRAW(s.nodes[size_t(i)].page);
  };
  // Leaving with an action: changes are asked about when the setting
  // says so: cancel goes on editing, save sends them before the action,
  // discard drops them.
  auto leave = [&](int action) -> int {
    if (!settle()) return 0;
    if (!any_changed()) return action;
    int answer = 1;
    if (settings().confirm_changes) {
      answer = BRWASK(0);
    }
    if (answer == 0) return 0;
    if (answer == 1) {
      if (const int k = key_needed(); k >= 0) {
        BRWMBOX(text(11, 29), false, true);
        go(k);
        return 0;
      }
      s.pending = action;
      return -10;
    }
    for (Node& n : s.nodes) n.flags = uint8_t(n.flags & ~6);
    return action;
  };
  for (;;) {
    Node& n = s.nodes[size_t(i)];
    show_edited(n, at);
    if (oscom::BREAK.get() != 0) return -11;
    if (!offered && settings().value_list_mode == 2) {
      // Value lists: a value chosen, or Right, goes on to the next field;
      // Esc takes the list down and the value is typed.
      offered = true;
      const int32_t r = value_list(n, false, &typed);
      if (r == -1) clear_list();
      if (r == -2 || r > 0) {
        go(std::max(next_editable(i, 1), 0));
        continue;
      }
      if (r == -1) continue;
    }
    int16_t key = typed;
    typed = 0;
    // The field is typed in place by the line editor on the field edit
    // record; the end key's position is turned back into the key.  Where
    // the edit cannot run, the keys are read and typed here.
    bool in_place = false;
    if (key == 0) key = edit_in_place(n, in_place);
    const uint8_t ch = uint8_t(key & 0xFF), scan = uint8_t((uint16_t(key) >> 8) & 0xFF);
    if (ch == 0x1B) {
      if (escape_leaves(n, old, at, escapes)) return -11;
      continue;
    }
    escapes = 0;
    // The keys that leave the field: to the next or previous editable
    // field, or the page's first or last.
    const auto to_editable = [](int from, int step) { return std::max(next_editable(from, step), 0); };
    if (leave_field(in_place, ch, scan, i, editable, to_editable, go)) continue;
    if (ch == 0x0D) {
      if (!settle()) continue;
      if (!any_changed()) return -11;
      if (const int k = key_needed(); k >= 0) {
        // A new instance needs its key: the note, and the key is edited.
        BRWMBOX(text(11, 29), false, true);
        go(k);
        continue;
      }
      return -10;
    }
    if (ch == 0x09) {
      go(std::max(next_editable(i, 1), 0));
      continue;
    }
    if (ch == 0x08) {
      rub_out(n, at);
      continue;
    }
    if (ch >= 0x20 && ch != 0x7F && ch != 0xE0) {
      if (at < n.width) n.value[size_t(at++)] = char(ch);
      if (at >= n.width) at = n.width - 1 < 0 ? 0 : n.width;
      continue;
    }
    if (ch != 0 && ch != 0xE0) continue;
    if (const int a = action_of_key(ch, scan)) {
      const int r = leave(a);
      if (r != 0) return r;
      continue;
    }
    if (scan == 0x44 || scan == 0x32) {                   // F10, Alt-M: the menu bar
      if (!settle()) continue;
      old = n.value;
      const int caller = s.in_editor ? 6 : 225;
      int a = BRWMENU(caller);
      if (a < 0 || a == caller) continue;
      if (a == 701 && s.in_editor) return -15;
      const int r = leave(a);
      if (r != 0) return r;
      continue;
    }
    if (scan == 0x3C && (s.in_editor || !s.no_input)) {  // F2: input of new records
      const int r = leave(s.in_editor ? (s.read_only ? 906 : 225) : 227);
      if (r != 0) return r;
      continue;
    }
    if (scan == 0x69 && !s.no_input) {                    // Alt-F2: a new record
      if (s.in_editor) return -15;
      const int r = leave(701);
      if (r != 0) return r;
      continue;
    }
    if (scan == 0x6A) {                                   // Alt-F3: the hold line
      HOLDLN();
      continue;
    }
    if (scan == 0x63) {                                   // Ctrl-F6: forget the conditions
      s.conditions.clear();
      continue;
    }
    if (scan == 0x3B) {                                   // F1: the field's help
      field_help(n);
      continue;
    }
    if (scan == 0x6F && !s.in_editor && !(s.has_form && last_form().options.no_multi)) {  // Alt-F8: MULTI
      const int f = n.field_no;
      if (f >= 1 && f <= recdes::FIELD_COUNT.get()) s.multi_segment = recdes::FIELD_SEGMENT.at(uint32_t(f)).get() - 1;
      const int r = leave(700);
      if (r != 0) return r;
      continue;
    }
    switch (scan) {
      case 0x3D: return -11;                              // F3
      case 0x0F: case 0x48: go(std::max(next_editable(i, -1), 0)); break;  // Shift-Tab, Up
      case 0x50: go(std::max(next_editable(i, 1), 0)); break;              // Down
      case 0x4F: {                                         // End
        const size_t last = n.value.find_last_not_of(' ');
        at = last == std::string::npos ? 0 : std::min(int(last) + 1, n.width - 1);
        break;
      }
      default: move_in_field(n, at, scan); break;
    }
  }
}

std::string quoted_name(const std::string& name) {
  return name.find(' ') != std::string::npos ? "'" + name + "'" : name;
}

// The relation chooser: the index of the relation, or -1 when cancelled.
// Its items are the lines of the text, parted by "|".
int relation_chooser() {
  std::vector<std::string> items;
  const std::string lines = text(11, 5);
  for (size_t a = 0; a <= lines.size() && items.size() < kRelations;) {
    size_t b = lines.find('|', a);
    if (b == std::string::npos) b = lines.size();
    items.push_back(lines.substr(a, b - a));
    a = b + 1;
  }
  // A text file with fewer lines than relations: the names themselves.
  for (size_t k = items.size(); k < size_t(kRelations); ++k) items.push_back(std::string(kRelationNames + 2 * k, 2));
  return pick_list(text(11, 4), items, std::vector<bool>(items.size(), true), 0);
}

// The kept conditions go back into their fields, marked.
void BRWMARKS() {
  State& s = st();
  for (const State::Condition& c : s.conditions) {
    if (c.node >= s.nodes.size()) continue;
    Node& n = s.nodes[c.node];
    n.value = c.value;
    n.value.resize(size_t(std::max(n.width, 0)), ' ');
    n.relation = c.relation;
    n.flags |= 4;
  }
}

// The LOCATE (222) or TLOCATE (223) line of the marked fields; the
// conditions are kept for "locate again".  The length of the line, 0 when
// no field is marked.
int BRWLOCL(int caller, int16_t* length, uint8_t* line) {
  State& s = st();
  std::memset(line, ' ', kLocateRoom);
  s.conditions.clear();
  std::string t = caller == 223 ? "TLOCATE " : "LOCATE  ";
  bool any = false;
  for (size_t k = 0; k < s.nodes.size(); ++k) {
    const Node& n = s.nodes[k];
    if ((n.flags & 4) == 0) continue;
    const int rel = std::clamp(n.relation, 0, kRelations - 1);
    s.conditions.push_back({k, rel, n.value});
    t += quoted_name(n.name) + " " + std::string(kRelationNames + 2 * rel, 2) + " " + n.value;
    t.erase(t.find_last_not_of(' ') + 1);
    t += ',';
    any = true;
  }
  if (!any || t.size() > size_t(kLocateRoom)) {
    s.conditions.clear();
    *length = 0;
    return 0;
  }
  set_line(length, line, t);
  return int(t.size());
}

// The room a marked field takes in a LOCATE line.
int condition_room(const Node& n) { return n.width + int(n.name.size()) + 5; }

// Conditions typed into the form: each field given a value gets a
// relation (the default one, or one chosen from a list).  -10: the
// LOCATE line is in `line`; -11: left, or no condition given; 0: an action
// dropped at the question; else an action code.
int BRWCOND(int caller, int16_t* length, uint8_t* line) {
  State& s = st();
  FRMBLANK(false, 0);
  if (!s.conditions.empty()) BRWMARKS();
  FRMDRAW(0);
  if (!key_fn()) return -11;
  int i = -1;
  for (size_t k = 0; k < s.nodes.size() && i < 0; ++k)
    if (s.nodes[k].width > 0) i = int(k);
  if (i < 0) return -11;
  auto next_field = [&](int from, int step) {
    const int count = int(s.nodes.size());
    for (int k = 1; k <= count; ++k) {
      const int j = ((from + step * k) % count + count) % count;
      if (s.nodes[size_t(j)].width > 0) return j;
    }
    return from;
  };
  std::string old = s.nodes[size_t(i)].value;
  int at = 0, escapes = 0;
  // The change of the field left; false when it was refused and the
  // field is edited again.
  auto settle = [&]() -> bool {
    Node& n = s.nodes[size_t(i)];
    if (n.value == old) return true;
    if (settings().keep_case == 0 && n.kind <= 2)
      for (char& c : n.value) c = char(std::toupper(uint8_t(c)));
    if (n.value.find_first_not_of(' ') == std::string::npos) {
      n.flags = uint8_t(n.flags & ~4);
      return true;
    }
    int room = condition_room(n);
    for (const Node& o : s.nodes)
      if (&o != &n && (o.flags & 4)) room += condition_room(o);
    if (8 + room >= kLocateRoom) {
      BRWMBOX(text(11, 1), false, true);
      n.value = old;
      return false;
    }
    int rel = settings().default_relation - 1;
    if (settings().default_relation <= 0) rel = relation_chooser();
    if (rel < 0) {
      // Cancelled: the value goes and the key counts as Esc.
      n.value.assign(size_t(n.width), ' ');
      n.flags = uint8_t(n.flags & ~4);
      ++escapes;
      return false;
    }
    n.relation = rel;
    n.flags |= 4;
    old = n.value;
    return true;
  };
  auto go = [&](int j) {
    if (!settle()) return;
    i = j;
    old = s.nodes[size_t(i)].value;
    at = 0;
    if (s.nodes[size_t(i)].page != s.page) FRMDRAW(s.nodes[size_t(i)].page);
  };
  auto marked = [&] {
    for (const Node& n : s.nodes)
      if (n.flags & 4) return true;
    return false;
  };
  // Leaving with an action: conditions typed are asked about.
  auto leave = [&](int action) -> int {
    settle();
    if (settings().confirm_changes && marked()) {
      return BRWYESNO(text(11, 0), 0) == 1 ? action : 0;
    }
    return action;
  };
  for (;;) {
    Node& n = s.nodes[size_t(i)];
    FRMDRAW(-1);
    state_message(caller == 222 ? 4 : 3, n.kind == kNumeric || n.kind == kNumericKey);
    for (int k = 0; k < n.width; ++k) {
      const int p = value_position(n, k);
      text_at(p / columns(), p % columns(), std::string(1, n.value[size_t(k)]), s.normal == n.attr ? s.reverse : s.normal);
    }
    set_cursor(value_position(n, std::min(at, std::max(n.width - 1, 0))));
    if (oscom::BREAK.get() != 0) return -11;
    // The condition is typed in place by the line editor, as in the
    // record editor; where it cannot run the keys are read here.
    bool in_place = false;
    const int16_t key = edit_in_place(n, in_place);
    const uint8_t ch = uint8_t(key & 0xFF), scan = uint8_t((uint16_t(key) >> 8) & 0xFF);
    if (ch == 0x1B) {
      if (escape_leaves(n, old, at, escapes)) return -11;
      continue;
    }
    escapes = 0;
    // The keys that leave the field: to the next or previous field, or the
    // page's first or last field that has a place.
    if (leave_field(in_place, ch, scan, i, [](const Node& f) { return f.width > 0; }, next_field, go)) continue;
    if (ch == 0x0D) {
      if (!settle()) continue;
      return BRWLOCL(caller, length, line) > 0 ? -10 : -11;
    }
    if (ch == 0x09) {
      go(next_field(i, 1));
      continue;
    }
    if (ch == 0x08) {
      rub_out(n, at);
      continue;
    }
    if (ch >= 0x20 && ch != 0x7F && ch != 0xE0) {
      if (at < n.width) n.value[size_t(at++)] = char(ch);
      if (at >= n.width) at = std::max(n.width - 1, 0);
      continue;
    }
    if (ch != 0 && ch != 0xE0) continue;
    if (const int a = action_of_key(ch, scan)) {
      return leave(a);
    }
    switch (scan) {
      case 0x3D: return -11;                                         // F3
      case 0x44: case 0x32: {                                        // F10, Alt-M
        if (!settle()) break;
        const int a = BRWMENU(caller);
        if (a < 0 || a == caller) break;
        return a;
      }
      case 0x69: return leave(701);                                  // Alt-F2
      case 0x3B: field_help(n); break;                               // F1
      case 0x63: s.conditions.clear(); break;                        // Ctrl-F6
      case 0x6A: HOLDLN(); break;                                     // Alt-F3: the hold line
      case 0x0F: case 0x48: go(next_field(i, -1)); break;            // Shift-Tab, Up
      case 0x50: go(next_field(i, 1)); break;                        // Down
      case 0x51:                                                     // PgDn
      case 0x49: {                                                   // PgUp
        const int page = s.page + (scan == 0x51 ? 1 : -1);
        for (size_t k = 0; k < s.nodes.size(); ++k)
          if (s.nodes[k].page == page && s.nodes[k].width > 0) {
            go(int(k));
            break;
          }
        break;
      }
      default: move_in_field(n, at, scan); break;
    }
  }
}

// The REPLACE line of the first marked field, its mark cleared; false
// when no field is marked.
bool BRWREPL(int16_t* length, uint8_t* line) {
  State& s = st();
  for (Node& n : s.nodes) {
    if ((n.flags & 4) == 0) continue;
    n.flags = uint8_t(n.flags & ~6);
    std::string t = "REPLACE ";
    if (key_kind(n.kind)) {
      if (s.positioned) t += "KEY ";
      else {
        t = "INPUT ";
        n.flags |= 8;
      }
    }
    t += n.name.find(' ') != std::string::npos ? "'" + n.name + "'" : n.name;
    t += "='";
    for (int k = 0; k < n.width; ++k) {
      const char c = k < int(n.value.size()) ? n.value[size_t(k)] : ' ';
      t += c;
      if (c == '\'') t += '\'';
    }
    t += "' ";
    if (t.size() > 150) return false;
    std::memset(line, ' ', 150);
    set_line(length, line, t);
    return true;
  }
  return false;
}

// The values of a new record for SCAN's form reader: for each field in
// display order a NUL, then its value over the field's whole width, and
// a NUL after the last.  The length counts the last NUL.
int BRWINPL(uint8_t* line, int room) {
  int at = 0;
  for (Node& n : st().nodes) {
    n.flags = uint8_t(n.flags & ~6);
    if (at + 1 + n.width + 1 > room) return 0;
    line[at++] = 0;
    for (int k = 0; k < n.width; ++k) line[at++] = uint8_t(k < int(n.value.size()) ? n.value[size_t(k)] : ' ');
  }
  line[at] = 0;
  return at + 1;
}

bool map_bit(const uint8_t* map, int n) { return n >= 1 && (map[(n - 1) / 8] & (0x80 >> ((n - 1) % 8))) != 0; }

// Whether segment s takes part in the current record.
bool segment_current(int s) { return map_bit(levcm::USED_SEGMENTS.ptr(), s) && map_bit(trace::RETRIEVED_SEGMENTS.ptr(), s); }

}  // namespace qn::browse::front::step

// The DELETE line of the current instance of segment `del_segment`: the
// keyword and the name of the segment's first field.
QN_EXPORT int16_t DELLINE(uint8_t* line) {
  using namespace qn;
  const int s = browse::front::step::st().del_segment;
  std::memset(line, ' ', 80);
  std::memcpy(line, "DELETE ", 7);
  const int f = levcm::FIRST_FIELD.at(uint32_t(s)).get();
  if (f >= 1 && f <= recdes::FIELD_COUNT.get()) std::memcpy(line + 7, recdes::field_name(uint32_t(f)).ptr(), 12);
  return 19;
}

// Where a record's deletion starts: the deepest segment taking part in
// the current record whose type lets it be deleted; 0 when none.
QN_EXPORT int16_t DELSEG() {
  using namespace qn;
  for (int k = std::min<int>(levcm::SEGMENT_COUNT.get(), 64); k >= 1; --k) {
    const int type = levcm::TYPE.at(uint32_t(k)).get();
    if (browse::front::step::segment_current(k) && type != 3 && type != 5) return int16_t(k);
  }
  return 0;
}

// The next DELETE line of action 702 (one segment's instance: the line of
// `del_segment`, once) or 703 (the current record: one line per request,
// from DELSEG's segment towards the root, until a segment keeps a current
// instance after SCAN's delete).  The line's length; 0 when none is left.
QN_EXPORT int16_t DELSTEP(int16_t action, uint8_t* line) {
  using namespace qn;
  browse::front::step::State& s = browse::front::step::st();
  if (action == 702) {
    const int16_t n = s.del_segment > 0 ? DELLINE(line) : 0;
    s.del_segment = 0;
    return n;
  }
  if (s.del_segment == 0) {
    s.del_segment = DELSEG();
    if (s.del_segment == 0) return 0;
  } else if (browse::front::step::map_bit(trace::RETRIEVED_SEGMENTS.ptr(), s.del_segment + 1)) {
    s.del_segment = 0;
    return 0;
  }
  const int16_t n = DELLINE(line);
  uint8_t* map = trace::RETRIEVED_SEGMENTS.ptr();
  map[(s.del_segment - 1) / 8] = uint8_t(map[(s.del_segment - 1) / 8] & ~(0x80 >> ((s.del_segment - 1) % 8)));
  --s.del_segment;
  return n;
}
