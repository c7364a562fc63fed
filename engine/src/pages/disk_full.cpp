// The disk-full dialog: when a page cannot be written because the disk is
// full, the user may delete files (never the file being written nor any
// file the engine has in its file table) and have the write tried again.
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "pages/pages_imports.h"
#include "pages/pages_internal.h"
#include "qn/blocks/filctl.h"
#include "qn/chain.h"
#include "qn/dosfile.h"
#include "qn/dosname.h"
#include "qn/format.h"
#include "qn/mem.h"
#include "qn/page_cache.h"
#include "qn/page_pool.h"
#include "qn/session.h"

namespace qn::pages {

namespace {

constexpr uint16_t kDown = 0x5000;
constexpr uint16_t kEnter = 0x000D;
constexpr uint16_t kEsc = 0x001B;
constexpr uint16_t kF2 = 0x3C00;

constexpr char kDiskFull[] = " Disk full error on file:";
constexpr char kDeleteSome[] = "Delete some files";
constexpr char kReturnToDos[] = "Return to DOS";
constexpr char kDirectory[] = "Directory:";
constexpr char kNoFiles[] = "No Files";
// Help lines (code page 437: 0x19 the down arrow, 0x11 0xD9 the Enter
// symbol).
constexpr char kFileHelp[] =
    "\x19 Next File  \x11\xD9 Delete this File  Esc to End  F2 to Change Directory";
constexpr char kDirectoryHelp[] = "\x19 Next Directory  \x11\xD9 Select directory  Esc to End";

using Getkey = int16_t();

Getkey* keyboard() { return host::bind<Getkey>("GETKEY", "QNKEYIN"); }

// The texts and records of the dialog's pop-ups, in one segment: records
// and save buffers first, then the texts of the box on show.
class Arena {
 public:
  // One segment is as much as a 16-bit offset can reach. The menu and the box each take a save
  // buffer of 16384 bytes, so about half is left for records and texts.
  static constexpr uint32_t kBytes = 65536;
  static constexpr uint32_t kSaveBytes = 16384;

  Arena() : sel_(mem::alloc(0)) {}
  ~Arena() {
    if (sel_) mem::free(sel_);
  }
  bool ok() const { return sel_ != 0; }

  // A zero-filled block of n bytes; 0 when the segment is full.
  farptr take(uint32_t n) {
    // Rounds up to a multiple of 4, so 5 bytes take 8, and the far pointers in a text list stay
    // aligned. A request that does not fit leaves next_ as it was.
    n = (n + 3) & ~3u;
    if (next_ + n > kBytes) return 0;
    farptr f = mkfp(sel_, uint16_t(next_));
    std::memset(mem::at(f, n), 0, n);
    next_ += n;
    return f;
  }
  uint32_t mark() const { return next_; }
  // Gives back everything taken since the mark; far pointers from that time must no longer be
  // used. The space is cleared when it is taken again.
  void release_to(uint32_t mark) { next_ = mark; }

  // A pop-up record with its save buffer.
  farptr record() {
    farptr r = take(popup::RECORD_BYTES);
    farptr save = take(kSaveBytes);
    if (r == 0 || save == 0) return 0;
    uint8_t* p = mem::at(r, popup::RECORD_BYTES);
    popup::TOP.set(p, -1);
    popup::LEFT.set(p, -1);
    popup::FLAGS.set(p, popup::SHADOW);
    popup::SAVE_BUFFER.set(p, save);
    return r;
  }

  // A list of length-prefixed texts; its far pointer (0 when it does not
  // fit).
  farptr texts(const std::vector<std::string>& lines) {
    farptr list = take(4 * uint32_t(lines.size() ? lines.size() : 1));
    if (list == 0) return 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      // Longer texts are cut to 127 characters, which also keeps the length within its one byte.
      std::string t = lines[i].substr(0, 127);
      farptr text = take(uint32_t(t.size()) + 1);
      if (text == 0) return 0;
      uint8_t* p = mem::at(text, uint32_t(t.size()) + 1);
      p[0] = uint8_t(t.size());
      std::memcpy(p + 1, t.data(), t.size());
      st<uint32_t>(mem::at(list + 4 * uint32_t(i), 4), text);
    }
    return list;
  }

 private:
  uint16_t sel_;
  uint32_t next_ = 0;
};

uint8_t* native(farptr record) { return mem::at(record, popup::RECORD_BYTES); }

// Takes off trailing blanks only; a text of nothing but blanks becomes empty.
std::string trim(std::string s) {
  size_t e = s.find_last_not_of(' ');
  s.erase(e == std::string::npos ? 0 : e + 1);
  return s;
}

// A value edited with a FORMAT text.
std::string edited(const char* format, int32_t value) {
  int16_t count = 1, length = 64, mode = 0;
  uint8_t out[64];
  FCV(&count, &value, &length, out, reinterpret_cast<const uint8_t*>(format), &mode);
  if (length < 0) length = 0;
  return std::string(reinterpret_cast<char*>(out), size_t(length));
}

// Bytes free for ordinary users, or 0 when the drive's directory cannot be examined.
int32_t free_bytes(int drive) {
  std::string dir = native_of(dos::full_current_dir(drive), true);
  struct statvfs vfs;
  if (dir.empty() || ::statvfs(dir.c_str(), &vfs) != 0) return 0;
  // Widening before the multiplication keeps large disks from overflowing. The result is then
  // capped at INT32_MAX, because edited takes a 32-bit value: 8 GB free counts as 2147483647.
  unsigned long long bytes = (unsigned long long)vfs.f_bavail * vfs.f_frsize;
  return bytes > INT32_MAX ? INT32_MAX : int32_t(bytes);
}

// Device and inode decide when both files can be examined, so two spellings of one file match.
// Otherwise the path texts are compared, and an empty path matches nothing.
bool same_file(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return a == b;
}

std::vector<dos::Entry> list(const std::string& dir, bool directories) {
  std::vector<dos::Entry> all, out;
  dos::find_all(dos::join(dir, "*.*"), directories ? dos::ATTR_DIRECTORY : 0, &all);
  for (dos::Entry& e : all) {
    bool is_dir = (e.attr & dos::ATTR_DIRECTORY) != 0;
    // Asking for directories may bring ordinary files as well, so the kind is checked again. Only
    // "." is left out: ".." stays in the list and lets the user climb to the parent directory.
    if (is_dir != directories || e.name == ".") continue;
    out.push_back(e);
  }
  return out;
}

// The box of the second pop-up.
class Box {
 public:
  // The members are initialised in the order they are declared, so the mark is taken after the
  // record and its save buffer. Were texts_ declared before record_, show would overwrite the
  // record with texts.
  Box(Arena& arena) : arena_(arena), record_(arena.record()), texts_(arena.mark()) {}
  bool ok() const { return record_ != 0; }

  void show(const std::vector<std::string>& lines) {
    // The old box has to go first, since its texts lie in the space that is released and filled
    // again next. If the new texts do not fit, the box stays hidden.
    hide();
    arena_.release_to(texts_);
    farptr items = arena_.texts(lines);
    if (items == 0) return;
    uint8_t* r = native(record_);
    popup::HEIGHT.set(r, int16_t(lines.size() + 2));
    popup::WIDTH.set(r, 0);
    popup::TITLE_COUNT.set(r, 0);
    popup::TITLES.set(r, 0);
    popup::ITEM_COUNT.set(r, int16_t(lines.size()));
    popup::ITEMS.set(r, items);
    int16_t wait = 0;
    TDISP(&wait, r);
    shown_ = true;
  }

  // The flag pairs each TPBYE with an earlier TDISP, so hiding a box that is not on show does
  // nothing.
  void hide() {
    if (shown_) TPBYE(native(record_));
    shown_ = false;
  }

 private:
  Arena& arena_;
  farptr record_;
  uint32_t texts_;
  bool shown_ = false;
};

enum class Key { Down, Enter, Esc, F2, Other };

// Any negative answer counts as Esc. Without that the dialog loops would run forever once the
// keyboard is gone.
Key read_key(Getkey* getkey) {
  int16_t k = getkey();
  if (k < 0) return Key::Esc;  // no keyboard left to read
  switch (uint16_t(k)) {
    case kDown: return Key::Down;
    case kEnter: return Key::Enter;
    case kEsc: return Key::Esc;
    case kF2: return Key::F2;
    default: return Key::Other;
  }
}

const char* deleted_text(Deleted d) {
  switch (d) {
    case Deleted::Done: return "File Deleted";
    // The colon is there because delete_files adds the file's name after this text.
    case Deleted::InUse: return "File in use:";
    case Deleted::NotFound: return "File Not Found";
    case Deleted::AccessDenied: return "Access Denied";
    default: return "File Not Deleted";
  }
}

// F2: choose a subdirectory to become the drive's current directory.
void change_directory(Box& box, Getkey* getkey, int drive) {
  std::string dir = dos::full_current_dir(drive);
  std::vector<dos::Entry> dirs = list(dir, true);
  size_t at = 0;
  for (;;) {
    box.show({std::string(kDirectory) + " " + dir, dirs.empty() ? std::string() : dirs[at].name,
              kDirectoryHelp});
    switch (read_key(getkey)) {
      case Key::Down:
        // Wraps round: with three directories, Down on index 2 goes back to 0.
        if (!dirs.empty()) at = (at + 1) % dirs.size();
        break;
      case Key::Enter:
        if (!dirs.empty()) dos::change_dir(dos::join(dir, dirs[at].name));
        return;
      case Key::Esc: return;
      default: break;
    }
  }
}

// The second pop-up: files of the current directory, one at a time.
void delete_files(Arena& arena, Getkey* getkey, int drive, const std::string& writing) {
  Box box(arena);
  if (!box.ok()) return;
  std::string dir = dos::full_current_dir(drive);
  std::vector<dos::Entry> files = list(dir, false);
  size_t at = 0;
  std::string status;
  for (;;) {
    std::string file = kNoFiles;
    if (!files.empty()) file = files[at].name + " " + edited("(I9)", int32_t(files[at].size));
    box.show({std::string(kDirectory) + " " + dir, edited("('Free Space: ',I9)", free_bytes(drive)),
              file, status, kFileHelp});
    // Cleared only after the box has been drawn, so a message stays on show until the next key and
    // is gone from the following box.
    status.clear();
    switch (read_key(getkey)) {
      case Key::Down:
        if (!files.empty()) at = (at + 1) % files.size();
        break;
      case Key::Enter: {
        if (files.empty()) break;
        Deleted d = delete_for_room(dos::join(dir, files[at].name), writing);
        status = deleted_text(d);
        if (d == Deleted::InUse) status += " " + files[at].name;
        // In both cases the file is no longer there, so its entry goes. A file that is in use or
        // denied stays listed.
        if (d == Deleted::Done || d == Deleted::NotFound) {
          files.erase(files.begin() + long(at));
          // The index now points at the file after the deleted one. When the last of three files
          // goes, index 2 equals the new size and returns to 0, which is also right for an empty
          // list.
          if (at >= files.size()) at = 0;
        }
        break;
      }
      case Key::F2:
        change_directory(box, getkey, drive);
        // Done whether or not a directory was chosen; the old index may not fit the new list, so
        // it starts again at 0.
        dir = dos::full_current_dir(drive);
        files = list(dir, false);
        at = 0;
        break;
      case Key::Esc:
        // Box has no destructor that takes it off the screen, so it must be hidden before
        // returning.
        box.hide();
        return;
      default: break;
    }
  }
}

}  // namespace

bool disk_full_dialog_available() {
  // With the line face no one is at a terminal to answer: the dialog is
  // not shown and its default answer (Return to DOS, the engine's end)
  // is taken.
  if (session::face() == session::Face::Line) return false;
  // The menu, the box, its removal and the keyboard are all needed; if one is absent, the dialog
  // is not offered.
  return present(TPOPUP) && present(TDISP) && present(TPBYE) && keyboard() != nullptr;
}

// Refuses the file being written and the files in the engine's table before anything is deleted.
// They are compared as native files, so another spelling of the same path is caught too.
Deleted delete_for_room(const std::string& dos_path, const std::string& writing) {
  std::string target = native_of(dos_path, true);
  if (!target.empty()) {
    if (same_file(target, native_of(trim(writing), false))) return Deleted::InUse;
    // Table entries count from 1, and one more than FILE_COUNT is looked at: a count of 4 checks
    // entries 1 to 5, but never beyond MAX_FILES.
    int files = filctl::FILE_COUNT.get() + 1;
    if (files > int(filctl::MAX_FILES)) files = filctl::MAX_FILES;
    for (int f = 1; f <= files; ++f) {
      const char* name = reinterpret_cast<const char*>(filctl::name_type_mode(f).ptr());
      std::string path = dos_path_of(name);
      // An entry that gives no path is passed over.
      if (!path.empty() && same_file(target, native_of(path, false))) return Deleted::InUse;
    }
  }
  switch (delete_file(dos_path.c_str())) {
    case 0: return Deleted::Done;
    case dos::ERROR_FILE_NOT_FOUND: return Deleted::NotFound;
    case dos::ERROR_ACCESS_DENIED: return Deleted::AccessDenied;
    default: return Deleted::NotDeleted;
  }
}

// Returns 0 once the user has been through the deleting box, even if no file was deleted, and 1 in
// every other case, including a dialog that cannot be shown.
int disk_full_dialog(const std::string& path) {
  Getkey* getkey = keyboard();
  if (!disk_full_dialog_available() || getkey == nullptr) return 1;
  Arena arena;
  if (!arena.ok()) return 1;
  // Clearing bit 0x20 folds a lower-case letter: "c" (0x63) becomes "C" (0x43), drive 3.
  // Characters that lead outside the drive range, and drives that are not mapped, fall back to the
  // current drive below.
  int drive = (path.size() >= 2 && path[1] == ':') ? (path[0] & ~0x20) - 'A' + 1
                                                   : dos::current_drive();
  if (drive < 1 || drive > dos::kDrives || !dos::drive_mapped(drive)) drive = dos::current_drive();
  // Noted before any key is read, because F2 changes the drive's current directory for the whole
  // process; it is set back before the dialog returns.
  std::string noted = dos::full_current_dir(drive);

  int result = 1;
  farptr menu = arena.record();
  if (menu != 0) {
    // Taken before the box makes its mark, so the menu's texts are never released while the box
    // reuses its own space.
    farptr titles = arena.texts({kDiskFull, path});
    farptr items = arena.texts({kDeleteSome, kReturnToDos});
    if (titles != 0 && items != 0) {
      uint8_t* r = native(menu);
      popup::HEIGHT.set(r, 2 + 2 + 3);
      popup::TITLE_COUNT.set(r, 2);
      popup::TITLES.set(r, titles);
      popup::ITEM_COUNT.set(r, 2);
      popup::ITEMS.set(r, items);
      // The answer 0 is the first item, deleting files; any other answer leaves the result at 1.
      if (TPOPUP(r) == 0) {
        delete_files(arena, getkey, drive, path);
        result = 0;
      }
    }
  }
  dos::change_dir(noted);
  return result;
}

}  // namespace qn::pages
