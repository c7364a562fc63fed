// File search along the engine's search paths.
//
// A search context holds the places of one search (the directory texts of
// the environment values its set names, and the current directory), the
// position of the walk through them and the open find handle.  Contexts
// live in a private array; the request word's high byte names one while an
// enumeration runs.  Finds go through a small layer of numbered searches
// over the DOS name layer's directory search.
#include "qn/filesearch.h"

#include <new>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qn/clib.h"
#include "qn/dosfile.h"
#include "qn/dossys.h"
#include "qn/dosname.h"
#include "qn/environment.h"
#include "qn/mem.h"
#include "qn/messages.h"

namespace {

namespace mem = qn::mem;
namespace dos = qn::dos;
using qn::farptr;

// ---- File types ------------------------------------------------------

struct TypeEntry {
  // Three letters in upper case plus the NUL. type_of_name folds only the searched name, so a
  // lower-case entry here would not match.
  char ext[4];
  // Indexes kTypeSets, so it has to stay within 0 to 12.
  int type;
};

// Scanned from the top, and the first match wins. An extension that is not listed gets type 0, the
// same as MAS or DAT.
constexpr TypeEntry kTypes[] = {
    {"MAS", 0},  {"DEF", 0},  {"DAT", 0},  {"DBF", 0},  {"QRN", 1},  {"QNM", 2},  {"FMU", 2},
    {"SCR", 2},  {"SET", 2},  {"BRC", 2},  {"LNK", 2},  {"SCH", 2},  {"ICO", 2},  {"PCX", 2},
    {"TIF", 2},  {"INI", 3},  {"BIN", 3},  {"OVL", 3},  {"ERR", 3},  {"8X3", 3},  {"DEV", 3},
    {"FNT", 3},  {"KB1", 3},  {"KB2", 3},  {"CFG", 3},  {"TDL", 3},  {"3XF", 3},  {"FMP", 3},
    {"AFM", 3},  {"TFM", 3},  {"FTM", 6},  {"HLP", 8},  {"EXE", 8},  {"DLL", 8},  {"COM", 8},
    {"CMD", 8},  {"BAT", 8},  {"PIF", 8},  {"PXB", 9},  {"TMP", 10}, {"FEM", 10}, {"FED", 10},
    {"FET", 10}, {"FFD", 10}, {"FFT", 10}, {"FFI", 10}, {"FFM", 10}, {"FES", 10}, {"FEL", 10},
    {"FEU", 10}, {"FEJ", 10}, {"FEC", 10}, {"FEV", 10}, {"FAP", 10}, {"FER", 10}, {"HOT", 10},
    {"LID", 10}, {"PID", 10}, {"FNX", 11}, {"QEX", 12}, {"BMP", 12}, {"STY", 12}, {"FRM", 12},
};
static_assert(sizeof(kTypes) / sizeof(kTypes[0]) <= 64);

// One mask per file type. Bit b selects entry b of kNames in add_places, and bit 3 is the current
// directory. For example 0x12c has bits 2, 3, 5 and 8: QRNTEMP, the current directory, QRNEX and
// LOADPATH.
constexpr uint16_t kTypeSets[13] = {0x1c, 0x5c, 0x2a, 0x0b, 0x08, 0x29, 0x1c,
                                    0x0c, 0x8b, 0x02, 0x2c, 0x0f, 0x12c};

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The first dot decides, and only the three characters after it count: "A.QRNX" is typed as QRN,
// while "A.B.QRN" yields "B.Q" and falls back to type 0.
int type_of_name(std::string_view name) {
  size_t dot = name.find('.');
  if (dot == std::string_view::npos) return 0;
  std::string_view ext = name.substr(dot + 1, 3);
  if (ext.size() != 3) return 0;
  for (const TypeEntry& t : kTypes) {
    if (upper(ext[0]) == t.ext[0] && upper(ext[1]) == t.ext[1] && upper(ext[2]) == t.ext[2])
      return t.type;
  }
  return 0;
}

// ---- Environment texts -----------------------------------------------

bool env_text(const char* name, std::string* out) {
  std::string_view text;
  // On failure the output keeps its old value. PATHSRCH relies on this to go on with an empty
  // text.
  if (!mem::text_at(_GETENV(name), &text)) return false;
  out->assign(text);
  return true;
}

bool env_defined(const char* name) { return _GETENV(name) != 0; }

// ---- The find layer --------------------------------------------------

struct Find {
  dos::Search search;
  bool pending = true;  // the first entry has not been handed out yet
};

// Owns the running searches by number. Callers hold only the number, so a stale one is simply not
// found rather than pointing at freed memory.
struct FindLayer {
  std::map<uint16_t, std::unique_ptr<Find>> open;
  uint16_t last = 0;
};

FindLayer& finds() {
  static FindLayer f;
  return f;
}

// Numbers run from 1 to 32000 and wrap to 1, skipping those still open. They stay positive when
// handed out as int16_t, and 0 is left free to mean no search.
uint16_t next_find_id() {
  FindLayer& f = finds();
  for (int tries = 0; tries < 32000; ++tries) {
    f.last = f.last >= 32000 ? 1 : static_cast<uint16_t>(f.last + 1);
    if (f.open.find(f.last) == f.open.end()) return f.last;
  }
  // Every number is in use.
  return 0;
}

// Find-first on a DOS pattern, ordinary files only: the new search's
// identifier, 0 when nothing matches.
uint16_t find_first(const std::string& pattern, dos::Entry* entry) {
  // Until it is stored in the map, the search belongs to this pointer, so the early returns below
  // release it.
  auto f = std::make_unique<Find>();
  if (f->search.start(pattern, 0) != dos::NO_ERROR) return 0;
  uint16_t id = next_find_id();
  if (id == 0) return 0;
  *entry = *f->search.peek();
  // Step past the entry just copied, so that find_next's first peek yields the second match.
  f->search.advance();
  f->pending = false;
  finds().open[id] = std::move(f);
  return id;
}

// False means either an unknown number or no more entries. An exhausted search stays open here;
// the caller has to close it.
bool find_next(uint16_t id, dos::Entry* entry) {
  auto it = finds().open.find(id);
  if (it == finds().open.end()) return false;
  Find& f = *it->second;
  const dos::Entry* e = f.search.peek();
  if (e == nullptr) return false;
  *entry = *e;
  f.search.advance();
  f.pending = false;
  return true;
}

void find_close(uint16_t id) { finds().open.erase(id); }

bool find_live(uint16_t id) { return id != 0 && finds().open.count(id) != 0; }

// ---- Search contexts -------------------------------------------------

struct Place {
  // May hold several directories, as a PATH value does. next_directory splits it as the walk goes
  // on.
  std::string text;
  char kind;  // 'c' the current directory, '*' the others
};

struct Context {
  std::vector<Place> places;
  // Checked when a request resumes, so that a context cannot be continued with another word.
  std::string name;      // the word searched, as given
  // The word without its drive text: "D:X.DAT" is kept here as "X.DAT".
  std::string file;      // the name joined to each directory
  uint16_t find = 0;     // open find handle, 0 when none
  size_t pos = 0;        // position inside the current place's text
  size_t place = 0;      // index of the current place
  std::string dir;       // the directory now being searched
  // Copied from the place along with dir. found_path needs it to tell a match in the current
  // directory from the others.
  char dir_kind = '*';
};

// add_places adds at most ten: one for each of nine bits, and a second one for QRNTEMP.
constexpr size_t kMaxPlaces = 14;

struct SearchState {
  bool ring_ready = false;
  // Texts handed to callers, owned here. choose_slot keeps one slot empty to mark where the next
  // result goes.
  farptr ring[5] = {};
  std::vector<std::unique_ptr<Context>> contexts;
  // FCDIR sets this to 1 around its look-up, so that matches in the current directory come back
  // without a directory part.
  int bare_names = 0;
  // Directory entry behind the latest match. FCDIR takes the size, time and attributes from it, as
  // the look-up itself returns only a path.
  dos::Entry last_match;
};

SearchState& state() {
  static SearchState s;
  return s;
}

// Empties the slot but keeps it in the array, because other request words hold positions in that
// array. The find must be closed here: the context holds only its number, so destroying the
// context would leave the search open.
void free_context(size_t index) {
  SearchState& s = state();
  if (index >= s.contexts.size() || !s.contexts[index]) return;
  if (s.contexts[index]->find != 0) find_close(s.contexts[index]->find);
  s.contexts[index].reset();
}

// Decides whether the character at i ends a directory that began at dir_start. In "C:\A:D:\B" the
// colons at 1 and 6 follow a drive letter and are kept, while the one at 4 separates, giving
// "C:\A" and "D:\B".
bool is_separator(const std::string& text, size_t i, size_t dir_start) {
  char c = text[i];
  if (c == ';' || c == ' ') return true;
  if (c != ':') return false;
  // A drive letter's colon follows one letter at the start of a directory.
  bool drive_colon = i == dir_start + 1 && ((text[dir_start] >= 'A' && text[dir_start] <= 'Z') ||
                                            (text[dir_start] >= 'a' && text[dir_start] <= 'z'));
  return !drive_colon;
}

// The directories of a place's text, in order.
std::vector<std::string> directories_of(const std::string& text) {
  // Uses the same scan as next_directory. The two must agree, or a list request would show other
  // directories than a search visits.
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_separator(text, i, i)) ++i;
    size_t start = i;
    while (i < text.size() && !is_separator(text, i, start)) ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

// Moves the context to its next directory; false after the last.
bool next_directory(Context& c) {
  // Resumes at pos, just behind the directory returned last. Once the places run out, further
  // calls keep returning false.
  while (c.place < c.places.size()) {
    const std::string& text = c.places[c.place].text;
    size_t i = c.pos;
    while (i < text.size() && is_separator(text, i, i)) ++i;
    size_t start = i;
    while (i < text.size() && !is_separator(text, i, start)) ++i;
    c.pos = i;
    // An empty piece means that only separators were left in this text, so the walk goes on to the
    // next place.
    if (i > start) {
      c.dir = text.substr(start, i - start);
      c.dir_kind = c.places[c.place].kind;
      return true;
    }
    ++c.place;
    c.pos = 0;
  }
  return false;
}

std::string joined(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  char last = dir.back();
  return last == '\\' || last == '/' ? dir + name : dir + "\\" + name;
}

// The current directory of the drive a drive text names ("D:"), or of the
// current drive: "D:\DIR".  Empty when the drive is not mapped.
std::string current_directory(const std::string& drive_text) {
  // Drives count from 1 for A. A text without a letter, such as "*:", leaves 0 and so means the
  // current drive.
  int drive = 0;
  if (drive_text.size() >= 1) {
    char d = upper(drive_text[0]);
    if (d >= 'A' && d <= 'Z') drive = d - 'A' + 1;
  }
  if (drive == 0) drive = dos::current_drive();
  if (!dos::drive_mapped(drive)) return std::string();
  return dos::full_current_dir(drive);
}

// Starts from the type's mask and adjusts it. Types 1, 6, 7 and 9 get no extra path; the others
// gain QRNPATH if it is defined, or else PATH, but PATH only for names without wildcards. A drive
// letter then replaces the whole set with the current directory of that drive, while "*:" adds the
// current directory.
uint16_t search_set(const std::string& name, const std::string& drive_text) {
  int type = type_of_name(name);
  uint16_t set = kTypeSets[type];
  if (type != 1 && type != 6 && type != 7 && type != 9) {
    if (env_defined("QRNPATH"))
      set |= qn::search::QRNPATH;
    else if (name.find_first_of("*?") == std::string::npos)
      set |= qn::search::PATH;
  }
  if (!drive_text.empty()) {
    char d = drive_text[0];
    if ((d >= 'A' && d <= 'Z') || (d >= 'a' && d <= 'z'))
      set = kTypeSets[4];
    else if (d == '*')
      set |= qn::search::CURRENT;
  }
  // add_places puts the current directory right after QRNTEMP by itself, so keeping both bits
  // would enter it twice. Type 0 thus goes from 0x1c to 0x14.
  if (set & qn::search::QRNTEMP) set &= static_cast<uint16_t>(~qn::search::CURRENT);
  return set;
}

void add_place(Context& c, std::string text, char kind) {
  if (c.places.size() < kMaxPlaces) c.places.push_back(Place{std::move(text), kind});
}

// Bits are taken from low to high, and this is the order in which the directories are searched.
// LOADPATH sits at bits 1 and 8, so a type can have it tried early or last.
void add_places(Context& c, uint16_t set, const std::string& drive_text) {
  static const char* const kNames[9] = {"QRNLOAD", "LOADPATH", "QRNTEMP", nullptr, "QRNDATA",
                                        "QRNEX",   "QRNPATH",  "PATH",    "LOADPATH"};
  for (int b = 0; b < 9; ++b) {
    uint16_t bit = static_cast<uint16_t>(1u << b);
    if (!(set & bit)) continue;
    // Has to come before the environment look-up, since this bit has no name in kNames.
    if (bit == qn::search::CURRENT) {
      std::string cur = current_directory(drive_text);
      if (!cur.empty()) add_place(c, cur, 'c');
      continue;
    }
    std::string value;
    bool have = env_text(kNames[b], &value);
    if (bit == qn::search::QRNTEMP) {
      std::string cur = current_directory(drive_text);
      if (cur.empty()) continue;
      // A QRNTEMP of "X:." on the current directory's drive names the
      // current directory itself.
      bool same = value.size() > 2 && value[2] == '.' && upper(value[0]) == upper(cur[0]);
      if (have && !same) add_place(c, value, '*');
      add_place(c, cur, 'c');
      continue;
    }
    if (have) add_place(c, value, '*');
  }
}

// ---- The result ring -------------------------------------------------

void free_slot(int i) {
  // Zeroing the pointer after the free lets a slot be freed again without harm.
  farptr& f = state().ring[i];
  if (f != 0) mem::free(qn::fpsel(f));
  f = 0;
}

// Takes the first empty slot of 0 to 3, or else slot 4, and frees the one after it, wrapping to 0.
// With 0 to 3 full it takes 4 and frees 0, so the next call takes 0 and frees 1. A returned text
// therefore lasts through at least the next three look-ups, unless _FIND_QUARN_CLEAR runs.
int choose_slot() {
  SearchState& s = state();
  int slot = 4;
  for (int i = 0; i < 4; ++i) {
    if (s.ring[i] == 0) {
      slot = i;
      break;
    }
  }
  free_slot(slot == 4 ? 0 : slot + 1);
  return slot;
}

// ---- Paths -----------------------------------------------------------

// The directory part of a path (through its last "\", "/" or drive colon).
size_t directory_length(const std::string& path) {
  // "C:\A\B" gives 5, "C:B" gives 2 and "B" gives 0.
  size_t cut = path.find_last_of("\\/");
  if (cut != std::string::npos) return cut + 1;
  if (path.size() >= 2 && path[1] == ':') return 2;
  return 0;
}

// The directory part lower-cased, a drive letter upper-cased.
std::string path_case(const std::string& path) {
  // "c:\DIR\File.Txt" becomes "C:\dir\File.Txt"; the file name keeps the case the directory gave
  // it.
  std::string out = path;
  size_t n = directory_length(out);
  for (size_t i = 0; i < n; ++i) {
    if (i + 1 < out.size() && out[i + 1] == ':')
      out[i] = upper(out[i]);
    else
      out[i] = lower(out[i]);
  }
  return out;
}

// The first word of a name text.
std::string first_word(const char* name) {
  // Stopping at a blank lets callers pass blank-padded fields. A null or blank name gives an empty
  // word, which find_quarn_file refuses.
  std::string w;
  if (name == nullptr) return w;
  const char* p = name;
  while (*p == ' ') ++p;
  while (*p != 0 && *p != ' ') w += *p++;
  return w;
}

// Directories are compared in upper case and the first occurrence keeps its position, so
// "C:\A;c:\a" lists as "C:\A". The context's own walk is not moved.
std::string list_text(Context& c) {
  std::vector<std::string> dirs;
  for (const Place& p : c.places) {
    for (std::string d : directories_of(p.text)) {
      for (char& ch : d) ch = upper(ch);
      bool seen = false;
      for (const std::string& e : dirs) seen = seen || e == d;
      if (!seen) dirs.push_back(std::move(d));
    }
  }
  std::string out;
  for (const std::string& d : dirs) {
    if (!out.empty()) out += ';';
    out += d;
  }
  return out;
}

// Also records the entry in the shared state, so each new match overwrites the previous one.
std::string found_path(const std::string& dir, const dos::Entry& e, char kind) {
  state().last_match = e;
  if (state().bare_names == 1 && kind == 'c') return e.name;
  return path_case(joined(dir, e.name));
}

// A zero high byte makes the next call with this request start a new search. The low byte, with
// its found bit, is kept.
void clear_high_byte(int16_t* request) {
  *request = static_cast<int16_t>(static_cast<uint16_t>(*request) & 0x00FF);
}

void set_found(int16_t* request) { *request = static_cast<int16_t>(*request | 1); }

// The look-up along a context's directories.
bool lookup_list(int16_t* request, size_t index, int16_t* handle, std::string* out) {
  // This reference is dead once free_context has run, so everything needed from the context must
  // be read before that.
  Context& c = *state().contexts[index];
  dos::Entry e;
  for (;;) {
    // An open find is drained before the walk moves on, so all matches of one directory come
    // before those of the next.
    if (c.find != 0) {
      if (find_next(c.find, &e)) {
        *out = found_path(c.dir, e, c.dir_kind);
        break;
      }
      find_close(c.find);
      c.find = 0;
    }
    // The walk is over: the context is released and the request detached from it, so the same
    // request word can begin again.
    if (!next_directory(c)) {
      free_context(index);
      clear_high_byte(request);
      if (handle) *handle = 0;
      return false;
    }
    uint16_t id = find_first(joined(c.dir, c.file), &e);
    if (id != 0) {
      c.find = id;
      *out = found_path(c.dir, e, c.dir_kind);
      break;
    }
  }
  set_found(request);
  // With a handle the context stays alive for the next call. Without one the search is over after
  // a single match, so the context is released at once.
  if (handle) {
    *handle = static_cast<int16_t>(c.find);
  } else {
    free_context(index);
    clear_high_byte(request);
  }
  return true;
}

// The look-up of an explicit path.
bool lookup_path(int16_t* request, const std::string& path, int16_t* handle, std::string* out) {
  // An explicit path uses no context. The directory is worked out again on each call, and the
  // handle alone carries the position.
  std::string dir = path.substr(0, directory_length(path));
  dos::Entry e;
  uint16_t id = 0;
  // A live handle continues its search; zero or a closed number starts again from the path.
  if (handle && find_live(static_cast<uint16_t>(*handle))) {
    id = static_cast<uint16_t>(*handle);
    if (!find_next(id, &e)) {
      find_close(id);
      *handle = 0;
      return false;
    }
  } else {
    id = find_first(path, &e);
    if (id == 0) {
      if (handle) *handle = 0;
      return false;
    }
  }
  *out = found_path(dir, e, '*');
  set_found(request);
  if (handle)
    *handle = static_cast<int16_t>(id);
  else
    find_close(id);
  return true;
}

// Common routine behind all the look-ups except PATHSRCH. A plain name walks a context's
// directories, a name with a slash is looked up as it stands, and a list request returns the
// directories instead of a match.
farptr find_quarn_file(int16_t* request, const char* name, int16_t* handle) {
  SearchState& s = state();
  if (!s.ring_ready) {
    for (farptr& f : s.ring) f = 0;
    s.ring_ready = true;
  }
  int16_t scratch = 0;
  if (request == nullptr) request = &scratch;
  std::string word = first_word(name);
  if (word.empty()) return 0;
  bool explicit_path = word.find_first_of("\\/") != std::string::npos;
  std::string drive_text;
  std::string file = word;
  // Splits off "D:" or "*:", which search_set interprets. A drive with nothing after it is
  // refused.
  if (!explicit_path && word.size() >= 2 && word[1] == ':') {
    drive_text = word.substr(0, 2);
    file = word.substr(2);
    if (file.empty()) return 0;
  }
  // Recognised by the whole request word, so the high byte is not read as a context number in this
  // case.
  const bool list_request = *request == qn::search::LIST_REQUEST;
  size_t index = 0;
  if (!explicit_path) {
    unsigned high = static_cast<uint16_t>(*request) >> 8;
    if (high == 0 || list_request) {
      // The first released slot is reused before the array grows.
      index = s.contexts.size();
      for (size_t i = 0; i < s.contexts.size(); ++i) {
        if (!s.contexts[i]) {
          index = i;
          break;
        }
      }
      if (index >= 255) return 0;  // the high byte names at most 255 contexts
      try {
        if (index == s.contexts.size()) s.contexts.emplace_back();
        // Built completely before it is stored, so running out of memory leaves the slot empty and
        // reusable.
        auto c = std::make_unique<Context>();
        c->name = word;
        c->file = file;
        add_places(*c, search_set(file, drive_text), drive_text);
        s.contexts[index] = std::move(c);
      } catch (const std::bad_alloc&) {
        mem::note_shortage();
        return 0;
      }
      // The position is stored plus one, because 0 means no context: position 0 turns request 0
      // into 0x0100.
      if (!list_request)
        *request = static_cast<int16_t>((static_cast<uint16_t>(*request) & 0xFF) | ((index + 1) << 8));
    } else {
      index = high - 1;
      // Refuses a request whose context has been released or was started for another word. The
      // comparison is case-sensitive.
      if (index >= s.contexts.size() || !s.contexts[index] || s.contexts[index]->name != word)
        return 0;
    }
  }
  // Choosing a slot frees an older result, so it waits until the request has passed its checks.
  int slot = choose_slot();
  std::string result;
  bool have = false;
  if (list_request) {
    if (!explicit_path) {
      result = list_text(*s.contexts[index]);
      free_context(index);
    } else {
      result = word.substr(0, directory_length(word));
      if (!result.empty() && (result.back() == '\\' || result.back() == '/')) result.pop_back();
    }
    have = true;
  } else if (!explicit_path) {
    have = lookup_list(request, index, handle, &result);
  } else {
    have = lookup_path(request, word, handle, &result);
  }
  // The chosen slot stays empty after a miss.
  if (!have) return 0;
  s.ring[slot] = mem::copy_text(result);
  return s.ring[slot];
}

// The copy is independent of the ring, so later look-ups cannot free it.
std::string text_of(farptr fp) {
  std::string_view t;
  return mem::text_at(fp, &t) ? std::string(t) : std::string();
}

}  // namespace

namespace qn::search {

int type_of(const char* name) { return name ? type_of_name(name) : 0; }

// The type's basic mask, without the changes search_set makes for a drive or for QRNPATH and PATH.
// A type out of range gives 0.
uint16_t set_of_type(int type) { return type >= 0 && type < 13 ? kTypeSets[type] : 0; }

// Passes no handle, so it takes the first match and leaves no search open. On a miss the path is
// left unchanged.
bool find(const char* name, std::string* path) {
  int16_t request = 0;
  farptr fp = find_quarn_file(&request, name, nullptr);
  if (fp == 0) return false;
  *path = text_of(fp);
  return true;
}

}  // namespace qn::search

// To list all matches, call with a request of 0 and a handle, then repeat with the same request,
// name and handle until 0 comes back. The returned text belongs to the result ring, so a caller
// that keeps it must copy it.
QN_EXPORT farptr _FIND_QUARN_FILE(int16_t* request, const char* name, int16_t* handle) {
  // A search that runs out of memory finds nothing, and says why through
  // the shortage count (its callers tell a missing file from no memory).
  try {
    return find_quarn_file(request, name, handle);
  } catch (const std::bad_alloc&) {
    mem::note_shortage();
    return 0;
  }
}

// Texts returned earlier become invalid, and request words still naming a context are refused from
// here on.
QN_EXPORT void _FIND_QUARN_CLEAR() {
  SearchState& s = state();
  for (size_t i = 0; i < s.contexts.size(); ++i) free_context(i);
  s.contexts.clear();
  s.contexts.shrink_to_fit();
  for (int i = 0; i < 5; ++i) free_slot(i);
}

// Returns one match per call. The find handle lives in the caller's record between calls, and the
// request word names the context, so both must be passed back unchanged to get the next match.
QN_EXPORT void FCDIR(int16_t* request, const char* pattern, char* path, uint8_t* record,
                     int16_t* return_code) {
  namespace sr = qn::search;
  int16_t scratch_request = 0;
  if (request == nullptr) request = &scratch_request;
  for (;;) {
    int16_t handle = record ? sr::FIND_HANDLE.get(record) : 0;
    state().bare_names = 1;
    farptr fp = find_quarn_file(request, pattern, &handle);
    state().bare_names = 0;
    // Stored after a miss as well, so the record does not keep the number of a closed find.
    if (record) sr::FIND_HANDLE.set(record, handle);
    if (fp == 0) {
      if (return_code) *return_code = 1;
      return;
    }
    std::string found = text_of(fp);
    // A path of exactly FCDIR_PATH_BYTES is also too long, as the NUL needs a byte.
    if (found.size() >= sr::FCDIR_PATH_BYTES) {
      // The caller's field cannot hold it; a cut path would name another
      // file, so the match is passed over.
      std::string text = "Path too long: " + found + " [FCDIR]";
      POPWIN(text.c_str());
      continue;
    }
    const dos::Entry& e = state().last_match;
    if (record) {
      std::string file = found.substr(directory_length(found));
      // A name that does not fit is left blank in the record rather than cut; the full one is
      // still in path.
      if (file.size() >= sr::FIND_NAME_BYTES) file.resize(0);
      std::memset(record + sr::FIND_NAME, 0, sr::FIND_NAME_BYTES);
      std::memcpy(record + sr::FIND_NAME, file.data(), file.size());
      sr::FIND_ATTRIB.set(record, e.attr);
      sr::FIND_TIME.set(record, dos::time_word(e.mtime));
      sr::FIND_DATE.set(record, dos::date_word(e.mtime));
      // The field is a signed 32-bit number, so larger files report 2147483647.
      sr::FIND_SIZE.set(record, static_cast<int32_t>(e.size > 0x7FFFFFFF ? 0x7FFFFFFF : e.size));
    }
    if (path) std::memcpy(path, found.c_str(), found.size() + 1);
    if (return_code) *return_code = 0;
    return;
  }
}

QN_EXPORT void PATHFILE(char* field, int16_t* return_code) {
  namespace sr = qn::search;
  if (return_code) *return_code = 1;
  if (field == nullptr) return;
  // The field has a fixed width and may have no NUL, so it is copied by length and then cut at a
  // NUL if there is one.
  std::string name(field, sr::PATHFILE_FIELD_BYTES);
  size_t nul = name.find('\0');
  if (nul != std::string::npos) name.resize(nul);
  // Without "*:" the name is searched by its type alone, so search_set does not add the current
  // directory for it.
  if (name.size() >= 2 && name[0] == '*' && name[1] == ':') name.erase(0, 2);
  std::string path;
  if (!sr::find(name.c_str(), &path)) return;
  if (path.size() >= sr::PATHFILE_FIELD_BYTES) return;  // would not fit with its NUL
  // The field is overwritten only now that the result is known to fit; on any failure it still
  // holds the caller's name. Blanks fill the rest after the NUL.
  std::memset(field, ' ', sr::PATHFILE_FIELD_BYTES);
  std::memcpy(field, path.c_str(), path.size() + 1);
  if (return_code) *return_code = 0;
}

// On failure the caller's pointer itself is set to null, so a caller that owns the buffer must
// keep another copy of its address.
QN_EXPORT int16_t PTHSRC(const char* name, char** buffer) {
  std::string path;
  if (buffer == nullptr) return 1;
  if (*buffer == nullptr || !qn::search::find(name, &path) ||
      path.size() >= qn::search::PTHSRC_BUFFER_BYTES) {
    *buffer = nullptr;
    return 1;
  }
  std::memcpy(*buffer, path.c_str(), path.size() + 1);
  return 0;
}

// Searches only the given variable's directories through the DOS call, without contexts or the
// ring. The buffer must hold 80 bytes.
QN_EXPORT uint16_t PATHSRCH(char* buffer, const char* name, const char* variable) {
  std::string value;
  env_text(variable ? variable : "PATH", &value);
  return DOSSEARCHPATH(1, value.c_str(), name, buffer, 80);
}

QN_EXPORT int16_t DSKFRE(const char* drive, int16_t* free_clusters, int16_t* bytes_per_sector,
                         int16_t* sectors_per_cluster) {
  // 0 stands for the current drive, used when the text is null or does not begin with a letter; A
  // is 1.
  unsigned number = 0;
  char d = drive ? upper(*drive) : ' ';
  if (d >= 'A' && d <= 'Z') number = static_cast<unsigned>(d - 'A' + 1);
  uint8_t info[8] = {};
  unsigned rc = __DOS_GETDISKFREE(number, info);
  // The DOS error code is returned and the output values stay untouched.
  if (rc != 0) return static_cast<int16_t>(rc);
  // Counts above 32767 come out negative, 40000 as -25536, so callers have to read them as
  // unsigned.
  if (free_clusters) *free_clusters = static_cast<int16_t>(qn::crt::DISKFREE_AVAIL.get(info));
  if (bytes_per_sector) *bytes_per_sector = static_cast<int16_t>(qn::crt::DISKFREE_BYTES_PER_SECTOR.get(info));
  if (sectors_per_cluster)
    *sectors_per_cluster = static_cast<int16_t>(qn::crt::DISKFREE_SECTORS_PER_CLUSTER.get(info));
  return 0;
}
