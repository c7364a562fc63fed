// QNEDIT's exports and its frame window: LAUNCHVEDINSTANCE opens one
// editor window on the file the launch record names, FILTERVEDDLLMSG
// gives the editor's windows their keys first, and the frame's close
// protocol writes the record back and posts "ved_finished".
//
// Decisions where the description leaves the choice:
// - A name of more than 79 characters, typed in a file dialog or given in
//   the launch record, is refused with 16458 (a dialog then opens again);
//   nothing is written past the record's 80-byte name field.
// - When the close that Run began is abandoned at the save prompt, the
//   result word goes back to 0, so a later Exit does not run the file.
// - A failed Save keeps the modified flag and runs none of the steps
//   after naming; the old text stays under the ".BAK" name.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>

#include "edit1.h"
#include "qn/accel.h"
#include "qn/api.h"
#include "qn/clipboard.h"
#include "qn/codepage.h"
#include "qn/commdlg.h"
#include "qn/dialog.h"
#include "qn/mem.h"
#include "qn/menu.h"
#include "qn/msgbox.h"
#include "qn/ved_launch.h"
#include "ved_find.h"
#include "vedprint.h"
#include "ved_ids.h"
#include "vedopt.h"

QN_EXPORT uint16_t LAUNCHVEDINSTANCE(uint16_t caller, qn::farptr record);
QN_EXPORT int16_t FILTERVEDDLLMSG(qn::farptr message);

namespace qn::edit {
namespace {

constexpr size_t kNameMost = vedrec::NAME_BYTES - 1;

class TVedFrame;
TVedFrame* current_frame = nullptr;
// Set by LAUNCHVEDINSTANCE, which also clears the name field, and taken once by open_launch_file.
// Without it a refused name would look like a launch without a name.
bool launch_name_too_long = false;
uint16_t finished_message = 0;

// Holds a frame from the return of create_window until its WM_DESTROY. FILTERVEDDLLMSG looks
// windows up here to find out whether a key belongs to an editor.
std::map<win::hwnd, TVedFrame*>& frames() {
  static std::map<win::hwnd, TVedFrame*> map;
  return map;
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string base_name(const std::string& path) {
  const size_t slash = path.find_last_of("\\/:");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Adds to the pane what depends on the frame: upper-casing, the line length limit and the status
// bar. It can outlive the frame, so each use of frame_ tests for null first.
class TVedPane : public TFacePane {
 public:
  TVedPane(win::hwnd parent, const win::Rect& r, TVedFrame* frame)
      : TFacePane(parent, r, win::WS_CHILD | win::WS_BORDER | win::WS_VSCROLL | win::WS_HSCROLL, nullptr),
        frame_(frame) {}
  bool upper_case = false;
  void forget_frame() { frame_ = nullptr; }

 protected:
  int32_t Proc(uint16_t message, uint16_t wparam, uint32_t lparam) override;
  void AfterDestroy() override;

 private:
  TVedFrame* frame_;
};

// Lives as long as its window once that exists: WndProc deletes it on WM_DESTROY. The pane is not
// owned either; it deletes itself and reports through pane_gone. The launch record comes from the
// caller, is never freed here and is looked up again through record().
class TVedFrame {
 public:
  TVedFrame(uint16_t caller, farptr record);
  ~TVedFrame();
  win::hwnd window() const { return wnd_; }
  TVedPane* pane() const { return pane_; }
  void pane_gone() { pane_ = nullptr; }
  void update_status();
  TFileTypeTable& types() { return types_; }
  int32_t Proc(uint16_t message, uint16_t wparam, uint32_t lparam);

 private:
  static int32_t WndProc(win::hwnd wnd, uint16_t message, uint16_t wparam, uint32_t lparam);
  uint8_t* record() const { return mem::ptr(record_, vedrec::kBytes); }
  void set_record_name(const std::string& name);
  std::string record_name() const;
  void create();
  void open_launch_file();
  void after_naming();
  bool query_close();
  bool ask_name(bool save, bool new_file, std::string* out);
  void cmd_new();
  void cmd_open();
  void open_named(bool for_new);
  bool cmd_save();
  bool cmd_save_as();
  void cmd_run();
  bool close_editor();
  void init_menu();
  void menu_select(uint16_t id, uint16_t flags, uint16_t menu);
  void layout(int width, int height);
  void key_to_pane(uint16_t vk, uint16_t set_bits, uint16_t clear_bits);
  void top_of_pane();
  void set_title();

  win::hwnd wnd_ = 0;
  bool status_shown_ = true;
  bool untitled_ = true;
  // Declared before types_ and so destroyed after it by default, though it works on that table;
  // the destructor therefore resets it by hand.
  std::unique_ptr<TVedOptions> settings_;
  farptr record_ = 0;
  uint16_t caller_ = 0;
  TFileTypeTable types_;
  TVedPane* pane_ = nullptr;
  TStatusBar status_;
  std::string default_ext_, filter_;
  accel::haccel keys_ = 0;
  bool closing_ = false;
};

// The frame whose create_window call is still running. Messages arrive during that call, before
// frames() has its entry, and WndProc sends them to this object.
TVedFrame* creating = nullptr;

// ---------------------------------------------------------------- the pane

int32_t TVedPane::Proc(uint16_t message, uint16_t wparam, uint32_t lparam) {
  switch (message) {
    case win::WM_CHAR: {
      uint8_t ch = static_cast<uint8_t>(wparam);
      // Upper-casing works on ANSI codes, so it comes before the change to OEM. In the accented
      // range the capital lies 0x20 lower, 0xE9 giving 0xC9; 0xF7 is the division sign and has no
      // capital.
      if (upper_case && ch >= 'a' && ch <= 'z') ch = static_cast<uint8_t>(ch - 'a' + 'A');
      if (upper_case && ch >= 0xE0 && ch <= 0xFE && ch != 0xF7) ch = static_cast<uint8_t>(ch - 0x20);
      ch = cp::ansi_to_oem(ch);
      // Backspace and Enter pass because they do not lengthen the line. With a limit of 80, the
      // character that would follow the 80th is refused with a message, and so is one typed over
      // existing text in a full line.
      if (ch != 8 && ch != 13 && frame_ && CurrentLineLength() >= frame_->types().current().max_length) {
        ShowEditorMessage(frame_->window(), str::LINE_TOO_LONG);
        return 0;
      }
      OnChar(ch);
      if (frame_) frame_->update_status();
      return 0;
    }
    case win::WM_KEYDOWN: {
      const int32_t r = TFacePane::Proc(message, wparam, lparam);
      if (frame_) frame_->update_status();
      return r;
    }
    case win::WM_MOUSEMOVE: {
      const int32_t r = TFacePane::Proc(message, wparam, lparam);
      if (frame_ && (wparam & win::MK_LBUTTON)) frame_->update_status();
      return r;
    }
    case win::WM_SYSCHAR:
      return frame_ ? win::def_window_proc(frame_->window(), message, wparam, lparam) : 0;
    case win::WM_DESTROY:
      // The dialogs close while the pane's window still exists, since their last request comes
      // back to it and sets the focus.
      CloseFindDialogs();
      return TFacePane::Proc(message, wparam, lparam);
    default:
      // A registered number is not a constant and cannot be a case label. 0 means registration
      // failed and must not match, as 0 is a message number too.
      if (message == FindReplaceMessage() && message != 0) {
        FindRequest(*this, frame_ ? frame_->window() : window(), lparam);
        if (frame_) frame_->update_status();
        return 0;
      }
      return TFacePane::Proc(message, wparam, lparam);
  }
}

void TVedPane::AfterDestroy() {
  // The frame is told first: the base call deletes this object.
  if (frame_) frame_->pane_gone();
  TFacePane::AfterDestroy();
}

// ---------------------------------------------------------------- the frame

TVedFrame::TVedFrame(uint16_t caller, farptr rec) : record_(rec), caller_(caller) {
  default_ext_ = text(str::DEFAULT_EXTENSION);
  filter_ = text(str::FILE_FILTER);
  settings_ = std::make_unique<TVedOptions>(types_, kAppName);
  win::WndClass wc;
  wc.style = win::CS_VREDRAW | win::CS_HREDRAW;
  wc.proc = &TVedFrame::WndProc;
  wc.icon = "2";
  wc.name = "QNEditFrame";
  win::register_class(wc);
  const win::Rect r = settings_->window;
  creating = this;
  wnd_ = win::create_window("QNEditFrame", kAppName, win::WS_OVERLAPPEDWINDOW, r.left, r.top, r.width(), r.height(), 0,
                            0);
  creating = nullptr;
  if (wnd_) {
    // The entry must exist before the menu is set and the children are made, because creating is
    // null again and messages sent meanwhile need their frame. The menu goes before create, which
    // measures the client area the menu reduces.
    frames()[wnd_] = this;
    menu::set(wnd_, menu::load(kModule, kFrameMenu));
    create();
  }
}

TVedFrame::~TVedFrame() {
  // The settings write the file types out: before the table goes.
  settings_.reset();
  // A parent gets WM_DESTROY before its children, so the pane is still alive here. Without this
  // its AfterDestroy would call a deleted frame.
  if (pane_) pane_->forget_frame();
  if (current_frame == this) current_frame = nullptr;
}

int32_t TVedFrame::WndProc(win::hwnd wnd, uint16_t message, uint16_t wparam, uint32_t lparam) {
  auto it = frames().find(wnd);
  TVedFrame* f = it != frames().end() ? it->second : creating;
  if (!f) return win::def_window_proc(wnd, message, wparam, lparam);
  if (!f->wnd_) f->wnd_ = wnd;
  const int32_t r = f->Proc(message, wparam, lparam);
  if (message == win::WM_DESTROY) {
    frames().erase(wnd);
    delete f;
  }
  return r;
}

void TVedFrame::create() {
  const win::Rect client = win::client_rect(wnd_);
  pane_ = new TVedPane(wnd_, client, this);
  win::show(pane_->window(), win::SW_SHOW);
  status_shown_ = settings_->show_status;
  pane_->tab_size = settings_->tab_size;
  pane_->SetPaneFont(settings_->font_face, settings_->font_size, settings_->fixed_font, settings_->weight,
                     settings_->italic);
  win::set_focus(pane_->window());
  status_.create(wnd_);
  if (status_shown_)
    status_.set_texts(text(str::MENU_CLOSED), "", "", "", "");
  else
    win::show(status_.window(), win::SW_HIDE);
  layout(client.width(), client.height());
}

std::string TVedFrame::record_name() const {
  const uint8_t* r = record();
  if (!r) return {};
  const char* p = reinterpret_cast<const char*>(r + vedrec::NAME);
  return std::string(p, strnlen(p, vedrec::NAME_BYTES - 1));
}

void TVedFrame::set_record_name(const std::string& name) {
  uint8_t* r = record();
  if (!r) return;
  // Clearing the whole field first removes the tail of a longer old name and leaves the 80th byte
  // 0 after at most 79 copied ones.
  std::memset(r + vedrec::NAME, 0, vedrec::NAME_BYTES);
  std::memcpy(r + vedrec::NAME, name.data(), std::min(name.size(), kNameMost));
}

void TVedFrame::set_title() {
  win::set_text(wnd_, untitled_ ? text(str::UNTITLED) : pane_->text().GetFileName().c_str());
}

// The record's name comes first, then the last file of the settings if it still exists, then the
// pane's own file name, which is loaded with delete_on_close. A name that cannot be used leads to
// the Open dialog, and cancelling that ends with the pane's own file too.
void TVedFrame::open_launch_file() {
  std::string name = record_name();
  bool delete_on_close = false;
  const bool too_long = launch_name_too_long;
  launch_name_too_long = false;
  if (name.empty() && !too_long) {
    name = settings_->last_file;
    if (!FileExists(name)) {
      name = pane_->text().GetFileName();
      delete_on_close = true;
    }
  }
  pane_->tab_size = settings_->tab_size;
  name = upper(name);
  const std::string shown = upper(base_name(name));
  // With an empty record the text counts as untitled even when the last file is loaded, so its
  // first save asks for a name. The same holds for a record that names the untitled file itself.
  if (!too_long && (record_name().empty() || shown == text(str::UNTITLED))) {
    untitled_ = true;
  } else if (!too_long && name.size() <= kNameMost && IsValidDosPath(name)) {
    untitled_ = false;
  } else {
    ShowEditorMessage(wnd_, str::INVALID_NAME);
    cmd_open();
    // untitled_ is still true from construction unless open_named succeeded, so it tells a loaded
    // file from a cancelled dialog.
    if (!untitled_) return;  // the dialog named and loaded a file
    name = pane_->text().GetFileName();
    delete_on_close = true;
  }
  if (!pane_->text().Load(name, delete_on_close)) {
    // Posted, not sent, so the frame is not destroyed in the middle of this function; the close
    // follows when the message loop runs.
    win::post(wnd_, win::WM_COMMAND, cmd::EXIT, 0);
  }
  const win::Rect r = settings_->window;
  win::move_window(wnd_, r.left, r.top, r.width(), r.height(), true);
  types_.select(ExtensionOf(pane_->text().GetFileName()));
  pane_->upper_case = types_.current().upper;
  if (types_.current().max_length < pane_->text().GetLongestLine()) ShowEditorMessage(wnd_, str::LINE_TOO_LONG);
  pane_->modified = false;
  set_title();
}

// Shared end of open and save: the extension may have changed, so the type, its upper-case rule
// and its length limit are taken anew. The name kept in the settings is what open_launch_file
// falls back on.
void TVedFrame::after_naming() {
  types_.select(ExtensionOf(pane_->text().GetFileName()));
  pane_->upper_case = types_.current().upper;
  if (types_.current().max_length < pane_->text().GetLongestLine()) ShowEditorMessage(wnd_, str::LINE_TOO_LONG);
  settings_->last_file = pane_->text().GetFileName();
  settings_->tab_size = pane_->tab_size;
  settings_->window = win::window_rect(wnd_);
  pane_->modified = false;
}

// True means the caller may drop the text. Cancel gives false, and so does a Yes whose save fails
// or is cancelled, so the caller stops and the changes stay in the pane.
bool TVedFrame::query_close() {
  if (!pane_ || !pane_->modified) return true;
  const int answer = ShowEditorMessage(wnd_, str::SAVE_BEFORE_CLOSING);
  if (answer == ui::IDYES) return untitled_ ? cmd_save_as() : cmd_save();
  return answer == ui::IDNO;
}

// Asks for a name until a usable one is given; false when cancelled.
bool TVedFrame::ask_name(bool save, bool new_file, std::string* out) {
  for (;;) {
    // Each round builds a new record with 260 bytes for the name behind it. The name is copied out
    // and all blocks are freed before it is judged, so a retry starts from nothing and leaves no
    // block behind.
    const uint16_t sel = mem::alloc(cdlg::ofn::BYTES + 260);
    if (!sel) return false;
    uint8_t* rec = mem::ptr(mkfp(sel, 0), cdlg::ofn::BYTES + 260);
    std::string filter;
    cdlg::filter_from_bars(filter_, &filter);
    const farptr filter_fp = mem::copy_text(filter);
    const farptr ext_fp = mem::copy_text(default_ext_);
    const farptr title_fp = new_file ? mem::copy_text(text(str::NEW_FILE_TITLE)) : 0;
    cdlg::ofn::STRUCT_SIZE.set(rec, cdlg::ofn::BYTES);
    cdlg::ofn::OWNER.set(rec, wnd_);
    cdlg::ofn::FILTER.set(rec, filter_fp);
    cdlg::ofn::FILTER_INDEX.set(rec, 1);
    cdlg::ofn::FILE.set(rec, mkfp(sel, cdlg::ofn::BYTES));
    cdlg::ofn::MAX_FILE.set(rec, 260);
    cdlg::ofn::TITLE.set(rec, title_fp);
    cdlg::ofn::DEF_EXT.set(rec, ext_fp);
    uint32_t flags = 0;
    if (save || new_file) flags |= cdlg::OFN_NOCHANGEDIR;
    if (save) flags |= cdlg::OFN_HIDEREADONLY;
    cdlg::ofn::FLAGS.set(rec, flags);
    const bool ok = save ? cdlg::get_save_file_name(mkfp(sel, 0)) : cdlg::get_open_file_name(mkfp(sel, 0));
    const char* buf = reinterpret_cast<const char*>(rec + cdlg::ofn::BYTES);
    const std::string name(buf, strnlen(buf, 259));
    for (farptr fp : {filter_fp, ext_fp, title_fp})
      if (fp) mem::free(fpsel(fp));
    mem::free(sel);
    if (!ok) return false;
    if (name.size() > kNameMost || !IsValidDosPath(name)) {
      ShowEditorMessage(wnd_, str::INVALID_NAME);
      continue;
    }
    // Open needs a file that exists. New and Save As accept a missing one, but an existing one
    // must be writable and the user must agree to overwrite it; a refusal here asks for a name
    // again.
    if (!save && !new_file) {
      if (!FileExists(name)) {
        ShowEditorMessage(wnd_, str::CANNOT_READ);
        continue;
      }
    } else if (FileExists(name)) {
      if (IsReadOnly(name)) {
        ShowEditorMessage(wnd_, str::CANNOT_WRITE);
        continue;
      }
      if (ShowEditorMessage(wnd_, str::OVERWRITE) != ui::IDYES) continue;
    }
    *out = name;
    return true;
  }
}

void TVedFrame::top_of_pane() {
  win::set_focus(pane_->window());
  pane_->ResetView();
  key_to_pane(win::VK_HOME, TWpPane::kCtrl, TWpPane::kShift);
}

// New and Open differ only in the name dialog they ask through.
void TVedFrame::open_named(bool for_new) {
  std::string name;
  // The name is asked for first, so cancelling the dialog never raises the save prompt, and the
  // old text is dropped only after query_close agrees.
  if (ask_name(false, for_new, &name) && query_close()) {
    pane_->text().Reset();
    pane_->ResetView();
    set_record_name(name);
    pane_->text().Load(record_name(), false);
    after_naming();
    untitled_ = false;
    win::invalidate(wnd_);
    set_title();
  }
  top_of_pane();
}

void TVedFrame::cmd_new() { open_named(true); }

void TVedFrame::cmd_open() { open_named(false); }

// Unchanged text counts as saved without being written. An untitled text or a read-only file goes
// through Save As, whose answer becomes the answer here, so query_close can rely on it.
bool TVedFrame::cmd_save() {
  if (!pane_->modified) return true;
  if (untitled_) return cmd_save_as();
  if (IsReadOnly(pane_->text().GetSourceName())) {
    ShowEditorMessage(wnd_, str::CANNOT_WRITE);
    return cmd_save_as();
  }
  if (!pane_->text().Save()) return false;
  after_naming();
  return true;
}

bool TVedFrame::cmd_save_as() {
  std::string name;
  bool saved = false;
  if (ask_name(true, false, &name)) {
    set_record_name(name);
    const std::string target = record_name();
    if (pane_->text().Save(&target)) {
      after_naming();
      untitled_ = false;
      set_title();
      saved = true;
    }
  }
  win::set_focus(pane_->window());
  return saved;
}

void TVedFrame::cmd_run() {
  if (ExtensionOf(pane_->text().GetFileName()) != text(str::TYPE_QEX)) {
    ShowEditorMessage(wnd_, str::NOT_RUNNABLE);
    win::set_focus(pane_->window());
    return;
  }
  // The result is written before closing, because a successful close has posted the message and
  // deleted this frame. Only the false answer leaves an object to work on.
  vedrec::RESULT.set(record(), vedrec::kRun);
  if (!close_editor()) vedrec::RESULT.set(record(), vedrec::kClosed);
}

bool TVedFrame::close_editor() {
  // A second call while the close is under way reports success and does nothing, so the record and
  // the message go out once.
  if (closing_) return true;
  if (!query_close()) return false;
  closing_ = true;
  const win::Rect r = win::window_rect(wnd_);
  if (pane_) settings_->tab_size = pane_->tab_size;
  settings_->window = r;
  if (uint8_t* rec = record()) {
    vedrec::TAB_SIZE.set(rec, static_cast<uint16_t>(pane_ ? pane_->tab_size : settings_->tab_size));
    vedrec::LEFT.set(rec, static_cast<int16_t>(r.left));
    vedrec::TOP.set(rec, static_cast<int16_t>(r.top));
    vedrec::RIGHT.set(rec, static_cast<int16_t>(r.right));
    vedrec::BOTTOM.set(rec, static_cast<int16_t>(r.bottom));
  }
  // The record is complete before this message is posted, so the caller reads final values when it
  // arrives.
  win::post(caller_, finished_message, 0, 0);
  if (pane_) {
    settings_->font_face = pane_->face();
    settings_->font_size = pane_->height();
    settings_->fixed_font = pane_->fixed_font();
    settings_->italic = pane_->italic();
    settings_->weight = pane_->weight();
    settings_->tab_size = pane_->tab_size;
  }
  // Settings go out while the frame is whole; from here on settings_ is null, so nothing the
  // destroy sets off may use it.
  settings_.reset();
  // WM_DESTROY makes WndProc delete this object, so no member may be touched after this call, here
  // or in a caller that gets true.
  win::destroy(wnd_);
  return true;
}

// Carries out a command as if its key were pressed. The key is sent, not posted, so the modifier
// bits hold while the pane handles it, and both are cleared afterwards. A bit named in neither
// mask keeps its present state during the key.
void TVedFrame::key_to_pane(uint16_t vk, uint16_t set_bits, uint16_t clear_bits) {
  if (!pane_) return;
  pane_->SetModifierBits(set_bits, true);
  pane_->SetModifierBits(clear_bits, false);
  win::send(pane_->window(), win::WM_KEYDOWN, vk, 0);
  pane_->SetModifierBits(TWpPane::kShift | TWpPane::kCtrl, false);
}

void TVedFrame::update_status() {
  if (!pane_) return;
  char line[50], col[50], total[50];
  std::snprintf(line, sizeof line, text(str::LINE_FORMAT), pane_->cursor().line + 1);
  std::snprintf(col, sizeof col, text(str::COLUMN_FORMAT), pane_->cursor().col + 1);
  std::snprintf(total, sizeof total, text(str::TOTAL_FORMAT), pane_->text().GetLineCount());
  status_.set_texts("", line, col, total, text(pane_->insert_mode() ? str::INSERT_ON : str::INSERT_OFF));
}

void TVedFrame::init_menu() {
  if (win::style_of(wnd_) & win::WS_MINIMIZE) return;
  const menu::hmenu m = menu::of(wnd_);
  auto enable = [&](uint16_t id, bool on) { menu::enable_item(m, id, on ? menu::MF_ENABLED : menu::MF_GRAYED); };
  if (pane_) {
    const bool sel = pane_->has_selection();
    enable(cmd::CUT, sel);
    enable(cmd::COPY, sel);
    enable(cmd::DELETE, sel);
    enable(cmd::UNDO, pane_->can_undo());
    enable(cmd::PASTE, clip::is_format_available(clip::CF_TEXT));
    const FindState& f = find_state();
    enable(cmd::REPLACE, !(f.replace_dialog && win::is_window(f.replace_dialog)));
    enable(cmd::FIND, true);
    enable(cmd::FIND_NEXT, !f.find_text.empty());
    enable(cmd::FIND_PREVIOUS, !f.find_text.empty());
    enable(cmd::REPLACE_NEXT, !f.replace_find_text.empty());
    enable(cmd::REPLACE_PREVIOUS, !f.replace_find_text.empty());
    enable(cmd::SELECT_ALL, true);
  } else {
    // The run from 16399 to 16410 relies on these commands having neighbouring numbers; a command
    // renumbered out of it would not be greyed here when there is no pane.
    for (uint16_t id = cmd::UNDO; id <= cmd::FIND_PREVIOUS; ++id) enable(id, false);
    enable(cmd::PRINT, false);
  }
  menu::check_item(m, cmd::STATUS_BAR, status_shown_ ? menu::MF_CHECKED : menu::MF_UNCHECKED);
  const bool fixed = pane_ && pane_->fixed_font();
  menu::check_item(m, cmd::FIXED_FONT, fixed ? menu::MF_CHECKED : menu::MF_UNCHECKED);
  menu::check_item(m, cmd::PROPORTIONAL_FONT, fixed ? menu::MF_UNCHECKED : menu::MF_CHECKED);
  enable(cmd::SAVE, pane_ && pane_->modified);
  enable(cmd::RUN, pane_ && ExtensionOf(pane_->text().GetFileName()) == text(str::TYPE_QEX));
}

void TVedFrame::menu_select(uint16_t id, uint16_t flags, uint16_t menu_handle) {
  std::string t;
  // 0xFFFF with no menu is how the system reports a closed menu. It must be tested first, since
  // 0xFFFF also contains the MF_POPUP bit.
  if (flags == 0xFFFF && menu_handle == 0) t = text(str::MENU_CLOSED);
  else if (flags & menu::MF_POPUP) t = text(str::MENU_POPUP);
  else if (!(flags & menu::MF_SEPARATOR)) t = text(id);
  if (t.size() > 127) t.resize(127);
  status_.set_texts(t, "", "", "", "");
}

void TVedFrame::layout(int width, int height) {
  if (!pane_) return;
  if (status_shown_ && status_.window()) {
    const int h = status_.height();
    const int bx = win::system_metrics(win::SM_CXBORDER), by = win::system_metrics(win::SM_CYBORDER);
    // The bar is extended by one border width to the left, right and bottom, so those borders fall
    // outside the client area. With height 300, bar height 20 and border 1, the bar starts at 281,
    // where the pane ends.
    win::move_window(status_.window(), -bx, by + height - h, width + 2 * bx, h, true);
    win::move_window(pane_->window(), 0, 0, width, by + height - h, true);
  } else {
    win::move_window(pane_->window(), 0, 0, width, height, true);
  }
  pane_->RefreshMetrics();
}

int32_t TVedFrame::Proc(uint16_t message, uint16_t wparam, uint32_t lparam) {
  switch (message) {
    case win::WM_SIZE:
      if (wparam != 1 /* SIZE_MINIMIZED */) layout(lparam & 0xFFFF, static_cast<int>(lparam >> 16));
      return 0;
    case win::WM_CLOSE:
      // The default handling would destroy the window at once; answering 0 leaves it open when
      // close_editor is refused.
      close_editor();
      return 0;
    case win::WM_SETFOCUS:
      current_frame = this;
      if (pane_) win::set_focus(pane_->window());
      return 0;
    case win::WM_INITMENU:
      init_menu();
      return 0;
    case win::WM_MENUSELECT:
      menu_select(wparam, static_cast<uint16_t>(lparam & 0xFFFF), static_cast<uint16_t>(lparam >> 16));
      return 0;
    case win::WM_COMMAND:
      break;
    default:
      return win::def_window_proc(wnd_, message, wparam, lparam);
  }
  // Past this line every command except Exit can use pane_ without a test.
  if (!pane_ && wparam != cmd::EXIT) return 0;
  switch (wparam) {
    case cmd::NEW: cmd_new(); break;
    case cmd::OPEN: cmd_open(); break;
    case cmd::SAVE: cmd_save(); break;
    case cmd::SAVE_AS: cmd_save_as(); break;
    case cmd::RUN: cmd_run(); break;
    case cmd::EXIT: close_editor(); break;
    case cmd::UNDO: pane_->Undo(); break;
    // The clipboard commands use the pane's own keys: Ctrl+Insert copies, Ctrl+Delete cuts and
    // Shift+Insert pastes. Copy and Paste share a key, so each clears the other's modifier.
    case cmd::COPY: key_to_pane(win::VK_INSERT, TWpPane::kCtrl, TWpPane::kShift); break;
    case cmd::CUT: key_to_pane(win::VK_DELETE, TWpPane::kCtrl, 0); break;
    case cmd::PASTE: key_to_pane(win::VK_INSERT, TWpPane::kShift, TWpPane::kCtrl); break;
    case cmd::DELETE: key_to_pane(win::VK_DELETE, 0, 0); break;
    case cmd::SELECT_ALL: {
      const int32_t count = pane_->text().GetLineCount();
      if (count > 0) {
        const std::string* last = pane_->text().GetLine(count);
        pane_->SetSelection({count - 1, last ? static_cast<int>(last->size()) : 0}, {0, 0});
      }
      break;
    }
    case cmd::FIND:
    case cmd::FIND_NEXT:
    case cmd::FIND_PREVIOUS:
    case cmd::REPLACE:
    case cmd::REPLACE_NEXT:
    case cmd::REPLACE_PREVIOUS:
      FindCommand(*pane_, wnd_, wparam);
      update_status();
      break;
    case cmd::PRINT: {
      CStringArrayToPrinter lines;
      lines.reserve(static_cast<size_t>(pane_->text().GetLineCount()));
      for (int32_t n = 1; n != 0 && pane_->text().IsValidLine(n);)
        if (const std::string* l = pane_->text().GetNextLine(n)) lines.push_back(*l);
      const std::string title = untitled_ ? text(str::UNTITLED) : win::text_of(wnd_);
      // The disabled frame takes no input while printing, so no second print or edit can start
      // from it. It is enabled before set_focus, since a disabled window cannot take the focus.
      win::enable_window(wnd_, false);
      lines.Print(base_name(title));
      win::enable_window(wnd_, true);
      win::set_focus(pane_->window());
      break;
    }
    case cmd::PRINT_SETUP:
      PrintSetup();
      win::set_focus(pane_->window());
      break;
    case cmd::TOP_OF_FILE: key_to_pane(win::VK_HOME, TWpPane::kCtrl, 0); break;
    case cmd::BOTTOM_OF_FILE: key_to_pane(win::VK_END, TWpPane::kCtrl, 0); break;
    case cmd::START_OF_LINE: key_to_pane(win::VK_HOME, 0, 0); break;
    case cmd::END_OF_LINE: key_to_pane(win::VK_END, 0, 0); break;
    case cmd::GO_TO_LINE:
      GoToLineDialog(wnd_, *pane_);
      win::set_focus(pane_->window());
      break;
    case cmd::SELECT_RANGE:
      LineRangeDialog(wnd_, *pane_);
      win::set_focus(pane_->window());
      break;
    case cmd::STATUS_BAR: {
      status_shown_ = !status_shown_;
      win::show(status_.window(), status_shown_ ? win::SW_SHOW : win::SW_HIDE);
      const win::Rect c = win::client_rect(wnd_);
      win::send(wnd_, win::WM_SIZE, 0, static_cast<uint32_t>(c.height()) << 16 | static_cast<uint16_t>(c.width()));
      break;
    }
    case cmd::FIXED_FONT: pane_->UseDefaultFont(true); break;
    case cmd::PROPORTIONAL_FONT: pane_->UseDefaultFont(false); break;
    case cmd::TAB_STOPS: TabSizeDialog(wnd_, *pane_); break;
    case cmd::FONT_LIST: {
      pane_->ChoosePaneFont();
      const bool fixed = pane_->fixed_font();
      menu::check_item(menu::of(wnd_), cmd::FIXED_FONT, fixed ? menu::MF_CHECKED : menu::MF_UNCHECKED);
      menu::check_item(menu::of(wnd_), cmd::PROPORTIONAL_FONT, fixed ? menu::MF_UNCHECKED : menu::MF_CHECKED);
      break;
    }
    case cmd::TEXT_COLOUR:
    case cmd::BACK_COLOUR: {
      const bool text_colour = wparam == cmd::TEXT_COLOUR;
      // The 64 bytes behind the record are the 16 custom colours the dialog needs. RGB_RESULT
      // carries the present colour in and the chosen one out.
      const uint16_t sel = mem::alloc(cdlg::chc::BYTES + 64);
      if (sel) {
        uint8_t* r = mem::ptr(mkfp(sel, 0), cdlg::chc::BYTES + 64);
        cdlg::chc::STRUCT_SIZE.set(r, cdlg::chc::BYTES);
        cdlg::chc::OWNER.set(r, wnd_);
        cdlg::chc::RGB_RESULT.set(r, text_colour ? pane_->text_colour() : pane_->back_colour());
        cdlg::chc::CUST_COLORS.set(r, mkfp(sel, cdlg::chc::BYTES));
        cdlg::chc::FLAGS.set(r, cdlg::CC_RGBINIT);
        if (cdlg::choose_color(mkfp(sel, 0))) {
          const gdi::colorref c = cdlg::chc::RGB_RESULT.get(r);
          pane_->set_colours(text_colour ? c : pane_->text_colour(), text_colour ? pane_->back_colour() : c);
        }
        mem::free(sel);
      }
      pane_->Repaint();
      break;
    }
    case cmd::HELP: pane_->ShowWordHelp("langref.hlp"); break;
    case cmd::FILE_SETTINGS: {
      const bool ok = FileTypesDialog(wnd_, types_);
      if (ok) pane_->Repaint();
      pane_->upper_case = types_.current().upper;
      break;
    }
    case cmd::TICK_FIXED:
    case cmd::TICK_PROPORTIONAL: {
      const bool fixed = wparam == cmd::TICK_FIXED;
      menu::check_item(menu::of(wnd_), cmd::FIXED_FONT, fixed ? menu::MF_CHECKED : menu::MF_UNCHECKED);
      menu::check_item(menu::of(wnd_), cmd::PROPORTIONAL_FONT, fixed ? menu::MF_UNCHECKED : menu::MF_CHECKED);
      break;
    }
    case cmd::OPEN_LAUNCH_FILE: open_launch_file(); break;
    case cmd::LAY_OUT_PANE: pane_->RefreshMetrics(); break;
    case cmd::GO_TO_START_LINE:
      if (const uint8_t* rec = record()) pane_->GoToLine(static_cast<int>(vedrec::START_LINE.get(rec) & 0xFFFF));
      update_status();
      break;
    case cmd::ABOUT: {
      dlg::dialog_box(
          kModule, dlgid::ABOUT, wnd_,
          [](win::hwnd dlg, uint16_t m, uint16_t wp, uint32_t) -> int32_t {
            if (m == win::WM_COMMAND && (wp == 1 || wp == 2)) dlg::end_dialog(dlg, wp);
            return m == dlg::WM_INITDIALOG ? 1 : 0;
          },
          0);
      break;
    }
    default:
      break;
  }
  return 0;
}

}  // namespace
}  // namespace qn::edit

// Builds the frame, then drives it by commands sent in a fixed order: load the file, lay out the
// pane, go to the start line. The answer is the frame's window, or 0 when the record cannot be
// reached or no window was made.
QN_ORDINAL(1, LAUNCHVEDINSTANCE);
QN_EXPORT uint16_t LAUNCHVEDINSTANCE(uint16_t caller, qn::farptr record) {
  using namespace qn::edit;
  uint8_t* rec = qn::mem::ptr(record, qn::vedrec::kBytes);
  if (!rec) return 0;
  char* name = reinterpret_cast<char*>(rec + qn::vedrec::NAME);
  // A name that fills the field without its NUL is longer than a DOS path
  // may be: it is refused when the file is opened.
  const size_t length = strnlen(name, qn::vedrec::NAME_BYTES);
  launch_name_too_long = length == qn::vedrec::NAME_BYTES;
  if (launch_name_too_long) std::memset(name, 0, qn::vedrec::NAME_BYTES);
  // The file name arrives in the OEM code page and is changed in place, so the caller's record
  // holds the ANSI form from here on.
  qn::cp::oem_to_ansi(name, name, length < qn::vedrec::NAME_BYTES ? length : 0);
  finished_message = qn::win::register_message("ved_finished");
  auto* frame = new TVedFrame(caller, record);
  const qn::win::hwnd wnd = frame->window();
  if (!wnd) {
    delete frame;
    return 0;
  }
  current_frame = frame;
  // Preset because close_editor writes no result; only cmd_run puts another value here.
  qn::vedrec::RESULT.set(rec, qn::vedrec::kClosed);
  qn::win::send(wnd, qn::win::WM_COMMAND, cmd::OPEN_LAUNCH_FILE, 0);
  // Each sent command may end with the frame destroyed and deleted, so the window is checked
  // before every further step and frame is not used again.
  if (qn::win::is_window(wnd)) qn::win::send(wnd, qn::win::WM_COMMAND, cmd::LAY_OUT_PANE, 0);
  if (qn::win::is_window(wnd) && qn::vedrec::START_LINE.get(rec) != 0)
    qn::win::send(wnd, qn::win::WM_COMMAND, cmd::GO_TO_START_LINE, 0);
  if (qn::win::is_window(wnd)) {
    qn::win::show(wnd, qn::win::SW_SHOWNORMAL);
    qn::win::update_window(wnd);
    qn::win::release_capture();
    qn::win::enable_window(wnd, true);
  }
  return wnd;
}

// Meant for the caller's message loop: 1 says the message was used up and must not be dispatched,
// 0 says it goes its normal way.
QN_ORDINAL(2, FILTERVEDDLLMSG);
QN_EXPORT int16_t FILTERVEDDLLMSG(qn::farptr message) {
  using namespace qn::edit;
  const uint8_t* rec = qn::mem::ptr(message, qn::win::msgrec::BYTES);
  if (!rec) return 0;
  qn::win::Msg m;
  m.wnd = qn::win::msgrec::WND.get(rec);
  m.message = qn::win::msgrec::MESSAGE.get(rec);
  m.wparam = qn::win::msgrec::WPARAM.get(rec);
  m.lparam = qn::win::msgrec::LPARAM.get(rec);
  // The modeless find and replace dialogs take their dialog keys.
  const FindState& f = find_state();
  for (qn::win::hwnd d : {f.find_dialog, f.replace_dialog})
    if (d && qn::win::is_window(d) && (m.wnd == d || qn::win::parent(m.wnd) == d) && qn::dlg::is_dialog_message(d, &m))
      return 1;
  // Keys normally go to the pane, a child, so the walk up through the parents finds the frame that
  // owns the accelerators.
  for (qn::win::hwnd w = m.wnd; w; w = qn::win::parent(w)) {
    auto it = frames().find(w);
    if (it == frames().end()) continue;
    static const qn::accel::haccel keys = qn::accel::load(kModule, kFrameKeys);
    // Run's key gives the command even while its menu item is greyed, so
    // that a file that cannot run says so (16460) instead of nothing.
    const bool run_key = m.message == qn::win::WM_SYSKEYDOWN && m.wparam == 'U';
    if (run_key) qn::win::post(w, qn::win::WM_COMMAND, cmd::RUN, 1u << 16);
    if (run_key || qn::accel::translate(w, keys, m)) {
      // A key typed here comes with its character already queued; the
      // key of an accelerator gives none, so the character goes with it.
      const bool key = m.message == qn::win::WM_KEYDOWN || m.message == qn::win::WM_SYSKEYDOWN;
      qn::win::Msg next;
      // The first peek leaves the message queued; it is removed only if it is a character for the
      // same window.
      if (key && qn::win::peek(&next, false) && next.wnd == m.wnd &&
          (next.message == qn::win::WM_CHAR || next.message == qn::win::WM_SYSCHAR))
        qn::win::peek(&next, true);
      return 1;
    }
  }
  return 0;
}
