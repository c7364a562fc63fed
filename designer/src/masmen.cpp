// The master-file menu (masmen.h).
#include "masmen.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "entry.h"
#include "frame.h"
#include "memory.h"
#include "messages.h"
#include "qn/blocks/crtstr.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/headcm.h"
#include "qn/blocks/joincm.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/oscom.h"
#include "qn/blocks/recdes.h"
#include "qn/bytes.h"
#include "qn/clib.h"
#include "qn/filesearch.h"
#include "qn/primitives.h"
#include "screen.h"

namespace qn::design {

namespace {

// A text block's line count and width.
uint16_t lines_of(farptr block) { return textblock::COUNT.get(mem::ptr(block, 4)); }
uint16_t width_of(farptr block) { return textblock::WIDTH.get(mem::ptr(block, 4)); }

constexpr uint16_t kNoEntries = 54, kMenuTexts = 517, kNamePrompt = 519, kKeyHints = 521, kSuffixMenu = 537,
                   kSuffixWords = 538, kBadMasterName = 539, kReplaceQuestion = 981;
constexpr uint16_t kMenuHelp = 0xF000;
// Ends the file search and also keeps the entry count within the int16_t that pick_list takes.
constexpr int kMostEntries = 1000;
constexpr int kLongestText = 127;  // a menu text's characters
constexpr int kVisible = 12;
constexpr int kNameLength = 40;
constexpr int kMasterNameBytes = 8;
constexpr int kColourType = 2;
constexpr int16_t kListKind = 0x206, kMenuKind = 6, kHintKind = 39;

// The kind decides the answer left in CURRENT_WORD: a blank of length 0 for the master in use, "!"
// for none, and a name for the rest. Leaving the menu gives "*" with length 0.
enum class Kind { InUse, NoMaster, Join, NewMaster, File };

// text may be shortened for display, so a file's answer is made from path.
struct Entry {
  Kind kind;
  std::string text;  // as shown
  std::string path;  // a file entry: the full path without its type
};

// Converts a to z only; other characters, accented ones included, pass unchanged.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return s;
}

// A counted text in the chain: length byte, characters, NUL.
farptr counted(const std::string& text) {
  // The cut keeps the length within its single byte. "ABC" takes five bytes: 3, the three letters
  // and a NUL.
  const size_t n = std::min<size_t>(text.size(), kLongestText);
  const farptr p = allocate(uint32_t(n + 2));
  uint8_t* b = mem::at(p, uint32_t(n + 2));
  b[0] = uint8_t(n);
  std::memcpy(b + 1, text.data(), n);
  b[n + 1] = 0;
  return p;
}

// What a menu shows of a path: the whole of it when it fits, else its end
// after "...".
std::string shown(const std::string& text) {
  if (int(text.size()) <= kLongestText) return text;
  // A path of 130 characters becomes "..." and its last 124, exactly 127 in all. The end is kept
  // because the file name is there.
  return "..." + text.substr(text.size() - size_t(kLongestText - 3));
}

// Owns the message blocks fetched through take() and frees them on every return from masmen_main.
// Callers must not free such a block themselves.
struct Blocks {
  std::vector<farptr> blocks;
  ~Blocks() {
    for (farptr b : blocks) free_text_block(b);
  }
  farptr take(uint16_t n) {
    const farptr b = find_message(n);
    if (b != 0) blocks.push_back(b);
    return b;
  }
};

void put_answer(const std::string& text, int16_t length) {
  uint8_t* answer = currnt::CURRENT_WORD.ptr();
  // The answer field is blanked first, so a shorter answer leaves nothing of a longer one behind.
  // The length is stored as given and not derived from the text: "*" goes with 0.
  std::memset(answer, ' ', currnt::CURRENT_WORD.len);
  std::memcpy(answer, text.data(), std::min<size_t>(text.size(), currnt::CURRENT_WORD.len));
  headcm::DESIGN_MASTER_ANSWER_LENGTH.put(length);
}

// A text answer followed by one blank, its length counting the blank.
void put_text_answer(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  // One place is reserved for the closing blank, so it survives the cut. "AB" followed by blanks
  // is stored as "AB " with length 3.
  text = text.substr(0, currnt::CURRENT_WORD.len - 1);
  put_answer(text + " ", int16_t(text.size() + 1));
}

std::string bytes_of(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// The new master's name at the prompt: 1 taken (the bare name in *name),
// -1 Esc.
int ask_master_name(std::string* name) {
  const farptr prompts = find_message(kNamePrompt);
  const std::string prompt = block_line(prompts, 1);
  free_text_block(prompts);
  AttributeKept keep;
  const int w = win_open(-1, -1, 3, int(prompt.size()) + 45, kColourType, kMenuKind);
  if (w < 0) return -1;
  // Closes the window on every way out of the loop below. It is set up after the check of w, so a
  // window that failed to open is not closed.
  struct Close {
    int w;
    ~Close() { win_close(w); }
  } close{w};
  win_goto(w, 0, 1);
  win_write_plain(w, prompt.c_str());
  const int row = painter().row, column = painter().column + 1;
  // The entry is typed straight into the shared DESIGN_TARGET_PATH. After a successful return it
  // holds the name with its .MAS type, not what was typed.
  char* buffer = reinterpret_cast<char*>(crtstr::DESIGN_TARGET_PATH.ptr());
  for (;;) {
    // Cleared for each attempt, so that a refused name does not come back as the starting text.
    std::memset(buffer, 0, crtstr::DESIGN_TARGET_PATH.len);
    scr_set_cursor(row, column);
    const uint8_t attribute = painter().attribute;
    if (text_entry(buffer, kNameLength, 0,
                   kAcceptLetters | kAcceptDigits | kAcceptBackslash | kAcceptUnderscore | kAcceptPunctuation |
                       kUpperCase | kRefuseTab) != kEntryAccepted)
      return -1;
    // An empty entry is not an answer: the prompt waits again, and only Esc leaves.
    if (buffer[0] == '\0') continue;
    const std::string bare = new_master_name(buffer);
    if (bare.empty()) {
      // The name goes into 8-character fields: it is never cut.
      show_message(kBadMasterName, kColourType);
      scr_set_attr(attribute);
      continue;
    }
    std::snprintf(buffer, crtstr::DESIGN_TARGET_PATH.len, "%s.MAS", bare.c_str());
    // Mode 0 asks only whether the file exists, and 0 means that it does. The name carries no
    // directory, so the current directory is the one looked at.
    if (_ACCESS(buffer, 0) == 0) {
      const int answer = ask_question(kReplaceQuestion, kColourType);
      scr_set_attr(attribute);
      // Three outcomes when the file exists: a negative answer abandons the new master, 0 asks for
      // another name, and anything above 0 goes on with this one.
      if (answer < 0) return -1;
      if (answer == 0) continue;
    }
    *name = bare;
    return 1;
  }
}

// The suffix menu: the word chosen, or empty on Esc.
std::string ask_suffix() {
  const farptr menu = find_message(kSuffixMenu);
  const farptr words = find_message(kSuffixWords);
  std::string word;
  if (menu == 0 || words == 0) {
    message_missing(menu == 0 ? kSuffixMenu : kSuffixWords);
  } else if (lines_of(menu) >= 2) {
    // The first line of the block is the title, so the choices number one fewer. A block of fewer
    // than two lines has nothing to choose, and the empty word is returned.
    int16_t count = int16_t(lines_of(menu) - 1);
    const farptr title = ld<uint32_t>(mem::at(menu + textblock::LINES, 4));
    int16_t result = -1;
    const int item = pick_list(&result, menu + textblock::LINES + 4, &count, title, 0, -1, -1, count,
                               width_of(menu) + 1, kColourType, kMenuKind, kMenuHelp);
    // Both blocks are freed before end_run, ahead of the frees at the end of the function.
    if (oscom::BREAK.get() != 0) {
      free_text_block(menu);
      free_text_block(words);
      end_run();
    }
    if (item >= 0) word = block_line(words, item + 2);
  }
  free_text_block(menu);
  free_text_block(words);
  return word;
}

// RECDES and LEVCM made ready for the new master.
void begin_new_master(const std::string& name, const std::string& suffix) {
  headcm::DESIGN_NEW_MASTER.put(1);
  uint8_t* r = recdes::FILE_NAME.ptr();
  // One fill covers the 24 bytes from FILE_NAME on; the names and the suffix are then written at
  // their own places.
  std::memset(r, ' ', 24);  // bytes 28-51
  std::string padded = name;
  // The name comes from new_master_name and has at most 8 characters, so this only pads it and
  // cuts nothing.
  padded.resize(kMasterNameBytes, ' ');
  std::memcpy(recdes::FILE_NAME.ptr(), padded.data(), kMasterNameBytes);
  std::memcpy(recdes::DESCRIPTION_NAME.ptr(), padded.data(), kMasterNameBytes);
  std::string s = suffix;
  s.resize(recdes::SUFFIX.len, ' ');
  std::memcpy(recdes::SUFFIX.ptr(), s.data(), recdes::SUFFIX.len);
  // Clears 20 bytes from FIELD_COUNT on, so the values stored after it go back to zero together
  // with it.
  std::memset(recdes::FIELD_COUNT.ptr(), 0, 20);
  levcm::SEGMENT_COUNT.put(0);
  std::memset(levcm::SEGMENT_COUNT.ptr() + 2, 0, 2);
}

}  // namespace

// Returns the name in capitals without its type, or an empty string when it is refused.
// "stock.mas" gives "STOCK"; nine characters, a path, or another type such as "STOCK.DAT" are
// refused.
std::string new_master_name(const std::string& typed) {
  std::string name = upper(typed);
  if (name.find_first_of("\\/:") != std::string::npos) return {};
  // The first dot counts, so "A.B.MAS" leaves ".B.MAS" as its type and is refused.
  const size_t dot = name.find('.');
  if (dot != std::string::npos) {
    if (name.substr(dot) != ".MAS") return {};
    name.resize(dot);
  }
  if (name.empty() || name.size() > size_t(kMasterNameBytes)) return {};
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return {};
  return name;
}

// Collects the entries, draws the screen and runs the menu until a choice is complete. The result
// goes back through the shared blocks: CURRENT_WORD with its length, DESIGN_NEW_MASTER, and
// DESIGN_RUN_STATUS when the texts are missing.
void masmen_main() {
  RunState& state = run();
  painter().right_margin = 78;
  painter().left_margin = 1;
  for (WindowSlot& s : state.slots) s = WindowSlot{};
  Blocks texts;
  const farptr menu_texts = texts.take(kMenuTexts);
  if (menu_texts == 0 || state.msg50 == 0 || state.msg51 == 0) {
    currnt::DESIGN_RUN_STATUS.put(3);
    return;
  }
  scr_load_colours();
  const bool paint = !rpaint_mode();
  const std::string master = bytes_of(recdes::DESCRIPTION_NAME.ptr(), kMasterNameBytes);
  // A master counts as in use when it has fields of its own and a name that is neither blank nor
  // starts with '*'.
  const bool in_use = recdes::OWN_FIELDS.get() != 0 && master != std::string(kMasterNameBytes, ' ') && master[0] != '*';
  // Cuts at the first blank. A name filling all 8 characters has none, and substr then keeps the
  // whole of it.
  std::string master_bare = master.substr(0, master.find(' '));

  std::vector<Entry> entries;
  if (in_use) entries.push_back({Kind::InUse, block_line(menu_texts, 1) + master + block_line(menu_texts, 7), {}});
  // The next three kinds belong to PAINT alone. In the other mode the list holds just the master
  // in use and the files, so it can be empty.
  if (paint) {
    entries.push_back({Kind::NoMaster, block_line(menu_texts, 2), {}});
    if (joincm::JOINED_FILES.get() != 0 && (joincm::JOIN_PREFIXES_IN_USE.get() & 0xFF) == 0)
      entries.push_back({Kind::Join,
                         block_line(menu_texts, 5) + bytes_of(joincm::SHOWN_NAME.ptr(), 12) + block_line(menu_texts, 6),
                         {}});
    entries.push_back({Kind::NewMaster, block_line(menu_texts, 4), {}});
  }
  // The master files along the search paths.
  {
    int16_t request = 0, rc = 0;
    uint8_t record[search::FIND_RECORD_BYTES] = {};
    char path[search::FCDIR_PATH_BYTES] = {};
    std::vector<std::string> names;  // the bare names listed, in capitals
    while (int(entries.size()) < kMostEntries) {
      // Each call continues the same search through request and record and yields one more file; a
      // nonzero rc ends it.
      FCDIR(&request, "*.MAS", path, record, &rc);
      if (rc != 0) break;
      const std::string full(path);
      // PATHLN gives the length of the directory part. The clamp keeps it within the string, since
      // substr throws for a start past the end.
      const size_t dir = size_t(std::clamp<int32_t>(PATHLN(path), 0, int32_t(full.size())));
      const std::string file = full.substr(dir);
      const size_t dot = file.rfind('.');
      const std::string bare = upper(file.substr(0, dot));
      if (in_use && bare == upper(master_bare)) continue;
      // The first file found under a name is listed and later ones of that name in other
      // directories are passed over. Comparing in capitals makes the test independent of case.
      if (std::find(names.begin(), names.end(), bare) != names.end()) continue;
      names.push_back(bare);
      const std::string without_type = full.substr(0, full.rfind('.'));
      entries.push_back({Kind::File, shown(without_type), without_type});
    }
    // An enumeration left before its end is closed.
    while (rc == 0 && search::FIND_HANDLE.get(record) != 0) FCDIR(&request, "*.MAS", path, record, &rc);
  }

  // The screen.
  scr_init();
  scr_paint_background();
  const uint8_t bar = uint8_t((colours().highlight_background << 4) | (colours().highlight_foreground & 0x0F));
  scr_set_cursor(kScreenRows - 1, 0);
  scr_repeat_cell(' ', bar, kScreenColumns);
  const std::string title = block_line(state.msg532, paint ? 1 : 2);
  {
    AttributeKept keep;
    // Centred on the bottom row; a title wider than the screen starts at column 0 instead of a
    // negative one.
    scr_set_cursor(kScreenRows - 1, std::max(0, (kScreenColumns - int(title.size())) / 2));
    scr_set_attr(bar);
    scr_write_plain(title.c_str());
  }
  // Empties the answer before the menu runs, so nothing from an earlier one is left in it.
  put_answer("", 0);
  const farptr hints = texts.take(kKeyHints);
  const int hint_window = win_open(0, 0, 5, 79, kColourType, kHintKind);
  // When the hint window could not be opened the hints are left out and the menu still runs.
  for (int k = 1; hint_window >= 0 && k <= 3; ++k) {
    win_goto(hint_window, k - 1, 1);
    win_write_plain(hint_window, block_line(hints, k).c_str());
  }
  struct CloseHints {
    int w;
    ~CloseHints() {
      if (w >= 0) win_close(w);
    }
  } close_hints{hint_window};

  if (entries.empty()) {
    show_message(kNoEntries, 5);
    // An empty list gives the same answer as leaving the menu.
    put_answer("*", 0);
    return;
  }
  const std::string menu_title = block_line(menu_texts, 3);
  size_t longest = menu_title.size();
  for (const Entry& e : entries) longest = std::max(longest, e.text.size());
  // The widest text, title included, plus 3 cells. Texts are cut at 127 characters, so the width
  // stays at 130 or less.
  const int width = int(std::min<size_t>(longest, kLongestText)) + 3;
  // The list's table has one 4-byte pointer for each entry, in the order of entries, so the item
  // picked is also the index of its Entry.
  const farptr table = allocate(uint32_t(4 * entries.size()));
  for (size_t k = 0; k < entries.size(); ++k) {
    const farptr text = counted(entries[k].text);
    st<uint32_t>(mem::at(mem::add(table, int64_t(4 * k)), 4), text);
  }
  const farptr title_text = counted(menu_title);
  const int16_t count = int16_t(entries.size());
  int choice = 0;
  for (;;) {
    // Reset on every round, so the mark set by begin_new_master stands only when that choice is
    // completed.
    headcm::DESIGN_NEW_MASTER.put(0);
    int16_t result = -1;
    // The list opens on the last choice, so coming back from the name prompt or the suffix menu
    // lands on the same entry.
    const int item = pick_list(&result, table, &count, title_text, choice, -1, -1, std::min<int>(kVisible, count),
                               width, kColourType, kListKind, kMenuHelp);
    // The list reads its keys itself: a break while it ran ends the run.
    if (oscom::BREAK.get() != 0) end_run();
    if (item < 0 || item >= count) {
      put_answer("*", 0);
      return;
    }
    choice = item;
    const Entry& e = entries[size_t(item)];
    switch (e.kind) {
      case Kind::InUse: put_answer(" ", 0); return;
      case Kind::NoMaster: put_answer("!", 1); return;
      // Drops two characters at each end of the shown text: from 16 characters the middle 12
      // remain. put_text_answer then strips the padding blanks.
      case Kind::Join: put_text_answer(e.text.substr(2, e.text.size() - std::min<size_t>(e.text.size(), 4))); return;
      // The answer is the bare file name: the path is stored without its type, and the directory
      // part is cut off here.
      case Kind::File: put_text_answer(e.path.substr(size_t(std::clamp<int32_t>(PATHLN(e.path.c_str()), 0, int32_t(e.path.size()))))); return;
      case Kind::NewMaster: {
        std::string name;
        // Esc at the name prompt returns to the menu before anything in RECDES has been touched.
        if (ask_master_name(&name) != 1) continue;
        // Esc in the suffix menu goes back to the menu with the master in
        // use untouched.
        const std::string suffix = ask_suffix();
        if (suffix.empty()) continue;
        begin_new_master(name, suffix);
        // Here the length does not count the blank: a new master "SALES" gives 5, while choosing
        // an existing file SALES gives 6.
        put_answer(name + " ", int16_t(name.size()));
        return;
      }
    }
  }
}

}  // namespace qn::design
