// The common dialogs on the terminal.
#include "qn/face/common_face.h"

#include <algorithm>
#include <cctype>

#include "qn/dosname.h"
#include "qn/gdi.h"
#include "qn/win.h"

namespace qn::face {
namespace {

using dlg::Kind;

// view() puts these ids on the fields and take() recognises the steps by them, so the two must
// agree on every id. kOk and kCancel serve the file dialog and the colour dialog alike.
enum : uint16_t {
  kNameLabel = 1090,
  kName = 1152,
  kFiles = 1120,
  kDirsLabel = 1089,
  kDirText = 1088,
  kDirs = 1121,
  kTypeLabel = 1091,
  kTypes = 1136,
  kOk = 1,
  kCancel = 2,
  kColourLabel = 700,
  kColours = 701,
};

// DialogFace::tab_stop() looks for WS_TABSTOP. The labels are built with WS_VISIBLE alone, so Tab
// passes them by.
constexpr uint32_t kStop = win::WS_VISIBLE | win::WS_TABSTOP;

// Position and size come in dialog units and are stored as corners: x 4, y 14, cx 80, cy 10 gives
// the rectangle 4, 14, 84, 24. Setting placed is what lets DialogFace::placed() accept the dialog.
dlg::Field field(uint16_t id, Kind kind, const std::string& text, int x, int y, int cx, int cy, uint32_t style) {
  dlg::Field f;
  f.id = id;
  f.kind = kind;
  f.text = text;
  f.rect = win::Rect{x, y, x + cx, y + cy};
  f.placed = true;
  f.style = style;
  return f;
}

std::string upper(std::string s) {
  // The cast to unsigned char is needed because toupper is undefined for the negative values a
  // plain char above 0x7F can have.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Whether a name matches one of the patterns of a filter ("*.qex;*.txt").
bool matches(const std::string& patterns, const std::string& name) {
  // The last pattern has no ';' after it, so its end is the end of the text. For "*.qex;*.txt" the
  // pieces start at 0 and 6, then at becomes 12, past the length of 11, and the loop ends.
  size_t at = 0;
  while (at <= patterns.size()) {
    size_t end = patterns.find(';', at);
    if (end == std::string::npos) end = patterns.size();
    std::string p = patterns.substr(at, end - at);
    while (!p.empty() && p.front() == ' ') p.erase(p.begin());
    // An empty piece, as from ";;" or a trailing ';', is skipped and matches nothing.
    if (!p.empty() && dos::match(p, name)) return true;
    at = end + 1;
  }
  return false;
}

bool wildcards(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

}  // namespace

// list() has to come last, since it reads the directory and the pattern worked out here.
FileFace::FileFace(const cdlg::FileView& view) : file_view_(view), focus_(kName) {
  dir_ = dos::full_current_dir();
  std::string initial = view.initial;
  // An initial name with a directory starts there.
  const size_t slash = initial.find_last_of("\\/:");
  // The cut falls after the separator: "C:\DOCS\*.TXT" gives the directory "C:\DOCS\" and the rest
  // "*.TXT". If the directory does not resolve, the current one stays, but the rest is still used
  // as the name.
  if (slash != std::string::npos) {
    const dos::Resolved where = dos::resolve(initial.substr(0, slash + 1), dos::Want::Directory);
    if (where.error == 0) dir_ = where.dos;
    initial = initial.substr(slash + 1);
  }
  if (wildcards(initial)) {
    pattern_ = initial;
    initial.clear();
  }
  name_ = initial;
  list();
}

// Rebuilds both lists from dir_, pattern_ and filter_, so it must run after a change to one of
// them. The indexes take() receives refer to the lists as they were left here.
void FileFace::list() {
  files_.clear();
  dirs_.clear();
  // A typed pattern goes before the chosen filter, and "*.*" stands in where there is no filter.
  const std::string patterns = !pattern_.empty() ? pattern_
                               : filter_ < static_cast<int>(file_view_.filters.size())
                                   ? file_view_.filters[static_cast<size_t>(filter_)].second
                                   : std::string("*.*");
  const dos::Resolved where = dos::resolve(dir_, dos::Want::Directory);
  std::vector<std::string> names;
  if (where.error == 0 && dos::directory_names(where.native, &names)) {
    for (const std::string& n : names) {
      // Resolving each name tells directories from files. Names that fail are left out, and
      // directories are listed whatever the patterns say.
      const dos::Resolved r = dos::resolve(dos::join(dir_, n), dos::Want::Existing);
      if (r.error != 0) continue;
      if (r.is_dir)
        dirs_.push_back("[" + n + "]");
      else if (matches(patterns, n))
        files_.push_back(n);
    }
  }
  auto by_name = [](const std::string& a, const std::string& b) { return upper(a) < upper(b); };
  std::sort(files_.begin(), files_.end(), by_name);
  std::sort(dirs_.begin(), dirs_.end(), by_name);
  // A root such as "C:\" is three characters long and has no parent to offer. The entry is
  // inserted after the sort so that it stays first.
  if (dir_.size() > 3) dirs_.insert(dirs_.begin(), "[..]");
  // Drives count from 1, so drive 3 becomes "[-c-]". take() knows a drive by exactly this form.
  for (int d = 1; d <= dos::kDrives; ++d)
    if (dos::drive_mapped(d)) dirs_.push_back(std::string("[-") + static_cast<char>('a' + d - 1) + "-]");
}

// A directory that does not resolve changes nothing: the old directory and its lists stay on show.
void FileFace::enter(const std::string& dos_dir) {
  const dos::Resolved where = dos::resolve(dos_dir, dos::Want::Directory);
  if (where.error != 0) return;
  dir_ = where.dos;
  list();
}

dlg::View FileFace::view() const {
  dlg::View v;
  v.caption = file_view_.title.empty() ? (file_view_.save ? "Save As" : "Open") : file_view_.title;
  v.cx = 240;
  v.cy = 136;
  // The lines below fill fields 2, 5 and 7 by position, so a field added or moved here shifts
  // those numbers.
  v.fields = {
      field(kNameLabel, Kind::Label, "File &Name:", 4, 4, 80, 8, win::WS_VISIBLE),
      field(kName, Kind::Edit, name_, 4, 14, 80, 10, kStop),
      field(kFiles, Kind::ListBox, "", 4, 26, 80, 72, kStop),
      field(kDirsLabel, Kind::Label, "&Directories:", 92, 4, 88, 8, win::WS_VISIBLE),
      field(kDirText, Kind::Static, dir_, 92, 14, 88, 8, win::WS_VISIBLE),
      field(kDirs, Kind::ListBox, "", 92, 26, 88, 72, kStop),
      field(kTypeLabel, Kind::Label, "List Files of &Type:", 4, 104, 80, 8, win::WS_VISIBLE),
      field(kTypes, Kind::DropList, "", 4, 114, 80, 40, kStop),
      field(kOk, Kind::DefaultButton, "OK", 186, 4, 50, 14, kStop | win::WS_GROUP),
      field(kCancel, Kind::Button, "Cancel", 186, 22, 50, 14, kStop),
  };
  v.fields[2].items = files_;
  v.fields[5].items = dirs_;
  v.fields[5].selection = dirs_.empty() ? -1 : 0;
  for (const auto& [description, pattern] : file_view_.filters) v.fields[7].items.push_back(description);
  v.fields[7].selection = file_view_.filters.empty() ? -1 : filter_;
  // A closed drop list is drawn from its text, not from its items, so the chosen description is
  // copied there.
  if (!v.fields[7].items.empty()) v.fields[7].text = v.fields[7].items[static_cast<size_t>(filter_)];
  for (dlg::Field& f : v.fields) f.focused = f.id == focus_;
  return v;
}

// Returns true when the dialog is finished and the answer is filled in, false when it goes on with
// the new state. Steps count in their order: DialogFace::steps() puts changes before the click, so
// a typed name is in name_ when OK is handled.
bool FileFace::take(const std::vector<dlg::Step>& steps, cdlg::FileAnswer* answer) {
  for (const dlg::Step& s : steps) {
    if (s.op == dlg::Step::Type && s.id == kName) name_ = s.text;
    // The typed pattern has to be cleared, or list() would go on preferring it to the filter just
    // chosen.
    if (s.op == dlg::Step::Select && s.id == kTypes && s.index >= 0 &&
        s.index < static_cast<int>(file_view_.filters.size())) {
      filter_ = s.index;
      pattern_.clear();
      focus_ = kTypes;
      list();
    }
    if (s.op == dlg::Step::Select && s.id == kFiles && s.index >= 0 && s.index < static_cast<int>(files_.size()))
      name_ = files_[static_cast<size_t>(s.index)];
    if (s.op == dlg::Step::DoubleClick && s.id == kDirs && s.index >= 0 && s.index < static_cast<int>(dirs_.size())) {
      const std::string d = dirs_[static_cast<size_t>(s.index)];
      focus_ = kDirs;
      // The second character is tested as well, because "[ABC]" is also five long. "[-c-]" leads
      // to "C:", while "[DOCS]" and "[..]" lose their brackets and are joined to the current
      // directory.
      if (d.size() == 5 && d[1] == '-')  // a drive: [-c-]
        enter(std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(d[2])))) + ":");
      else
        enter(dos::join(dir_, d.substr(1, d.size() - 2)));
      return false;
    }
    if (s.op == dlg::Step::DoubleClick && s.id == kFiles && s.index >= 0 && s.index < static_cast<int>(files_.size())) {
      name_ = files_[static_cast<size_t>(s.index)];
      *answer = cdlg::FileAnswer{true, dos::join(dir_, name_)};
      return true;
    }
    if (s.op == dlg::Step::Click && s.id == kCancel) {
      *answer = cdlg::FileAnswer{false, ""};
      return true;
    }
    if (s.op == dlg::Step::Click && s.id == kOk) {
      focus_ = kName;
      if (name_.empty()) return false;
      // A name with wildcards is a request for a new listing, not an answer. It becomes the
      // pattern and the dialog stays open.
      if (wildcards(name_)) {
        pattern_ = name_;
        name_.clear();
        list();
        return false;
      }
      const std::string full = dos::join(dir_, name_);
      // A directory typed as the name is entered instead of returned. A name that does not resolve
      // is still accepted, which lets a new file be named.
      const dos::Resolved where = dos::resolve(full, dos::Want::Existing);
      if (where.error == 0 && where.is_dir) {
        name_.clear();
        enter(full);
        return false;
      }
      *answer = cdlg::FileAnswer{true, full};
      return true;
    }
  }
  return false;
}

// Built once, on the first call. The order is also that of the rows in colour_view(), so a row's
// index there is an index here.
const std::vector<BasicColour>& basic_colours() {
  static const std::vector<BasicColour> colours = {
      {"Black", gdi::rgb(0, 0, 0)},          {"Maroon", gdi::rgb(0x80, 0, 0)},
      {"Green", gdi::rgb(0, 0x80, 0)},       {"Olive", gdi::rgb(0x80, 0x80, 0)},
      {"Navy", gdi::rgb(0, 0, 0x80)},        {"Purple", gdi::rgb(0x80, 0, 0x80)},
      {"Teal", gdi::rgb(0, 0x80, 0x80)},     {"Gray", gdi::rgb(0x80, 0x80, 0x80)},
      {"Silver", gdi::rgb(0xC0, 0xC0, 0xC0)}, {"Red", gdi::rgb(0xFF, 0, 0)},
      {"Lime", gdi::rgb(0, 0xFF, 0)},        {"Yellow", gdi::rgb(0xFF, 0xFF, 0)},
      {"Blue", gdi::rgb(0, 0, 0xFF)},        {"Fuchsia", gdi::rgb(0xFF, 0, 0xFF)},
      {"Aqua", gdi::rgb(0, 0xFF, 0xFF)},     {"White", gdi::rgb(0xFF, 0xFF, 0xFF)},
  };
  return colours;
}

dlg::View colour_view(uint32_t initial) {
  dlg::View v;
  v.caption = "Color";
  v.cx = 120;
  v.cy = 160;
  v.fields = {
      field(kColourLabel, Kind::Label, "&Basic Colors:", 4, 4, 80, 8, win::WS_VISIBLE),
      field(kColours, Kind::ListBox, "", 4, 14, 70, 128, kStop),
      field(kOk, Kind::DefaultButton, "OK", 78, 14, 40, 14, kStop | win::WS_GROUP),
      field(kCancel, Kind::Button, "Cancel", 78, 32, 40, 14, kStop),
  };
  for (const BasicColour& c : basic_colours()) v.fields[1].items.push_back(c.name);
  v.fields[1].selection = 0;
  // The top byte of the initial colour is ignored: 0x02FFFFFF is compared as 0xFFFFFF and selects
  // White, row 15. A colour that is not in the table leaves row 0 selected.
  for (size_t i = 0; i < basic_colours().size(); ++i)
    if (basic_colours()[i].rgb == (initial & 0xFFFFFF)) v.fields[1].selection = static_cast<int>(i);
  v.fields[1].focused = true;
  return v;
}

}  // namespace qn::face
