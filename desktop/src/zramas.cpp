// The remote master retrieval dialog over template 24851 and DOZRAMAS.
// A session of the middleware (the engine's, else one of its own), the
// servers it offers, Connect (the server's tables through TABLIST),
// Retrieve (per selected table its catalog rows become T.MAS and T.ACX in
// the current directory) and Exit.  Decisions of this system's own:
//  - the master is written with FILENAME= and FIELDNAME=, which every
//    master reader takes, in place of the short keywords;
//  - a table becomes file names only when its name is 1 to 8 of
//    A-Z a-z 0-9 _ # $ @ (and is no device); any other is skipped with
//    the "File creation error." box;
//  - T.MAS and T.ACX are written to a temporary beside them, every write
//    and the close checked, and renamed over the old file, so a failure
//    leaves the old file whole;
//  - the password is cleared when the dialog closes, and never logged.
#include "qn/zramas.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "qn/code.h"
#include "qn/dialog.h"
#include "qn/dosname.h"
#include "qn/gdi.h"
#include "qn/log.h"
#include "qn/msgbox.h"
#include "qn/quarn_facade.h"
#include "qn/resstrings.h"
#include "qn/serverprofile.h"

using namespace qn;

namespace {

// 2 is the standard cancel id of Windows dialogs, so a cancel command takes the same path as Exit.
enum : uint16_t {
  kTemplate = 24851,
  kList = 24801,
  kUser = 24802,
  kPassword = 24803,
  kServer = 24804,
  kRetrieve = 24805,
  kConnect = 24807,
  kExit = 2,
};

// STATUSTEXT computes further ids in this range: 24862 to 24868 for statuses 0 to 6 and 24869 to
// 24886 for -1 to -18. Renumbering the strings must keep both runs in step with it.
enum : uint16_t {
  kProgressCaption = 24855,
  kInitializing = 24856,
  kRetrieving = 24857,
  kTerminating = 24858,
  kConnected = 24859,
  kExists = 24860,
  kConnecting = 24861,
  kInitError = 24862,
  kErrorCaption = 24887,
  kInspectFailed = 24888,
  kServersFailed = 24889,
  kCreateError = 24890,
  kTermError = 24891,
  kUnknown = 24892,
  kDisconnectError = 24894,
};

constexpr int kEditChars = 127;
constexpr int kTextChars = 128;
constexpr size_t kServerChars = 20;
constexpr int32_t kServerBuffer = 256;
constexpr int32_t kRowBuffer = 160;
constexpr int32_t kNameBuffer = 128;
// With FIELDNAME= and the comma this makes at most 10 + 66 + 1 = 77 characters, so the part still
// fits a line of kLineChars.
constexpr size_t kFieldNameChars = 66;
constexpr size_t kLineChars = 78;
constexpr size_t kTableChars = 8;

const char kProgressClass[] = "ZraMessage";

// The buffer need not be terminated: strnlen stops at n, and callers fill it with blanks
// beforehand, so a short value ends at the first blank. "STAFF   " gives "STAFF"; a leading blank
// gives the empty string.
std::string cut_at_blank(const char* buffer, size_t n) {
  std::string s(buffer, strnlen(buffer, n));
  size_t b = s.find(' ');
  return b == std::string::npos ? s : s.substr(0, b);
}

// The progress windows' texts by window.
std::map<win::hwnd, std::string>& progress_texts() {
  static std::map<win::hwnd, std::string> m;
  return m;
}

// The progress window's text, painted centred in the window-text colour
// on a transparent background.
int32_t progress_proc(win::hwnd w, uint16_t message, uint16_t wparam, uint32_t lparam) {
  if (message == win::WM_PAINT) {
    gdi::PaintInfo ps;
    gdi::hdc dc = gdi::begin_paint(w, &ps);
    gdi::set_bk_mode(dc, gdi::TRANSPARENT);
    gdi::set_text_color(dc, win::sys_color(win::COLOR_WINDOWTEXT));
    // A lookup by find adds no entry for a window painted before progress() has stored its text;
    // such a window is painted empty.
    auto it = progress_texts().find(w);
    const std::string body = it == progress_texts().end() ? std::string() : it->second;
    win::Rect r = win::client_rect(w);
    gdi::draw_text(dc, body.c_str(), int(body.size()), &r, gdi::DT_CENTER | gdi::DT_VCENTER | gdi::DT_SINGLELINE);
    gdi::end_paint(w, ps);
    return 0;
  }
  // Dropping the text with its window keeps the map from growing and keeps a reused handle from
  // showing an old text.
  if (message == win::WM_DESTROY) progress_texts().erase(w);
  return win::def_window_proc(w, message, wparam, lparam);
}

// The server combo box takes only letters and digits: any other printing
// character typed into it beeps and goes no further.  Its own procedure,
// kept when it is subclassed, gets the rest.
uint32_t g_server_proc = 0;

// Plain ASCII ranges, independent of the locale. Both the typing filter and the check of the
// offered server names use it, so a listed name can also be typed.
bool letter_or_digit(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

int32_t server_combo_proc(win::hwnd w, uint16_t message, uint16_t wparam, uint32_t lparam) {
  // Control characters and 0x7F pass through, otherwise Backspace would stop working in the combo
  // box.
  if (message == win::WM_CHAR && wparam >= 0x20 && wparam != 0x7F && !letter_or_digit(char(wparam))) {
    ui::beep();
    return 0;
  }
  return win::call_window_proc(g_server_proc, w, message, wparam, lparam);
}

}  // namespace

// names is borrowed and may be null; when given it must outlive the dialog, since retrieve_one
// adds to it.
CZRAMASTERDLG::CZRAMASTERDLG(win::hwnd parent, CStringArray* names)
    : CHELPMODALDIALOG(kTemplate, parent, 0), names_(names) {}

CZRAMASTERDLG::~CZRAMASTERDLG() {
  no_progress();
  // A dialog ended other than by Exit leaves no session or connection of
  // its own behind.
  if (facade_ && int16_t(uint32_t(session_status_) >> 16) >= 0) {
    // Terminating a session of the dialog's own takes the place of a separate disconnect; a
    // session found already open is left running and just the connection is dropped. exit_dialog
    // clears both flags, so nothing is ended twice here.
    if (opened_here_) {
      int32_t status = 0;
      facade_->ZRATERM(&session_, &status, nullptr);
    } else if (connected_) {
      facade_->ZRAXCONNECT(block_, nullptr, nullptr);
    }
  }
  forget_password();
  profile_.reset();
  facade_.reset();
}

// The characters are overwritten before clear(), because clear() alone sets the length to 0 and
// can leave the old text in the buffer.
void CZRAMASTERDLG::forget_password() {
  std::fill(password_.begin(), password_.end(), '\0');
  password_.clear();
}

// Statuses 0 to 6 map upward from string 24862, so 3 gives 24865. Statuses -1 to -18 map to 24869
// to 24886, so -5 gives 24873. Any other status gives the kUnknown text followed by the number.
CString CZRAMASTERDLG::STATUSTEXT(int32_t s) {
  if (s >= 0 && s <= 6) return desk::GETRESSTRING2(uint16_t(24862 + s));
  if (s >= -18 && s <= -1) return desk::GETRESSTRING2(uint16_t(24868 - s));
  CString t;
  t.Format("%s%d", desk::GETRESSTRING2(kUnknown).c_str(), s);
  return t;
}

// Null counts as empty and is refused. Device names are not tested here: CON passes, and
// write_file turns it away once the name is resolved.
bool CZRAMASTERDLG::FILENAMEOK(const char* table) {
  size_t n = table ? std::strlen(table) : 0;
  if (n < 1 || n > kTableChars) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = table[i];
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '#' ||
              c == '$' || c == '@';
    if (!ok) return false;
  }
  return true;
}

// Builds one field's declaration from its catalog row. A DECIMAL column SALARY of length 8 and
// scale 2 becomes FIELDNAME=SALARY,ALIAS=SALARY,FORMAT=F8.2,ACTUAL=F4,$ on a single line. The
// trailing $ closes the declaration, however many lines it takes.
void CZRAMASTERDLG::DECLARATION(const Column& c, CStringArray* lines) {
  std::string usage, actual;
  const std::string& t = c.type;
  const std::string n = std::to_string(c.length);
  // A scale of 0 leaves out the point: length 8 gives "8", not "8.0".
  const std::string scaled = c.scale != 0 ? n + "." + std::to_string(c.scale) : n;
  if (t == "INTEGER") {
    usage = "I" + n;
    actual = "I4";
  } else if (t == "FLOAT" || t == "DECIMAL") {
    usage = "F" + scaled;
    actual = "F4";
  } else if (t == "DOUBLE") {
    usage = "D" + scaled;
    actual = "D8";
  } else if (t == "PACKED") {
    usage = "P" + scaled;
    actual = "D8";
  } else if (t == "CHAR") {
    usage = actual = "A" + n;
  } else if (t == "GRAPHIC") {
    // The length is doubled for the character format, so GRAPHIC of length 10 becomes A20.
    usage = actual = "A" + std::to_string(int16_t(c.length * 2));
  } else if (t == "BINARY") {
    usage = actual = "Z" + n;
  } else if (t == "DATE") {
    // The date format is fixed; the catalog length plays no part in it.
    usage = "YYMD";
    actual = "I4";
  } else {
    // A type not named above is taken as characters of the catalog length, so an unfamiliar type
    // still yields a declaration.
    usage = actual = "A" + n;
  }
  // Parts are kept whole and a line is broken between them. FIELDNAME is cut to 66 characters
  // while ALIAS carries the name as read.
  const std::string parts[] = {"FIELDNAME=" + c.name.substr(0, kFieldNameChars) + ",", "ALIAS=" + c.name + ",",
                               "FORMAT=" + usage + ",", "ACTUAL=" + actual + ","};
  std::string line;
  // With a 30-character name the first two parts take 41 + 37 = 78 characters and share a line;
  // FORMAT then starts the next one.
  for (const std::string& p : parts) {
    // A part that would pass 78 characters begins a new line of two
    // blanks (a line that holds nothing yet takes it as it is).
    if (line.size() + p.size() > kLineChars && line.find_first_not_of(' ') != std::string::npos) {
      lines->Add(line.c_str());
      line = "  ";
    }
    line += p;
  }
  line += "$";
  lines->Add(line.c_str());
}

// Table STAFF on server PROD gives SEGNAME=ONE, TABLENAME=STAFF,KEYS=1,WRITE=YES,SERVER=PROD,$ and
// an empty or null server leaves out the SERVER part. SEGNAME must match the segment name
// retrieve_one puts in the master.
CString CZRAMASTERDLG::ACCESSLINE(const char* table, const char* server) {
  std::string line = std::string("SEGNAME=ONE, TABLENAME=") + table + ",KEYS=1,WRITE=YES";
  if (server && *server) line += std::string(",SERVER=") + server;
  return CString(line + ",$");
}

// A null caption selects the standard error caption, whereas "" is passed on as an empty one; the
// file creation errors use that.
void CZRAMASTERDLG::error_box(const CString& text, const char* caption) {
  ui::message_box(window(), text.c_str(), caption ? caption : desk::GETRESSTRING2(kErrorCaption).c_str(),
                  ui::MB_ICONEXCLAMATION);
}

// Replaces any earlier progress window, so the dialog has one at a time. The window is one and a
// half times the text's width and five text lines high, placed a quarter of the spare room in from
// the dialog's corner: a dialog 400 wide and a window 180 wide give an offset of 55.
void CZRAMASTERDLG::progress(const CString& text) {
  no_progress();
  // The class is registered once for the whole run, not per dialog; a failed attempt is repeated
  // at the next call.
  static bool registered = false;
  if (!registered) {
    win::WndClass c;
    c.proc = &progress_proc;
    c.name = kProgressClass;
    c.background = true;
    registered = win::register_class(c) || registered;
  }
  const win::hwnd d = window();
  gdi::hdc dc = gdi::get_dc(d);
  gdi::TextMetrics tm;
  gdi::text_metrics(dc, &tm);
  int width = gdi::text_extent(dc, text.c_str(), text.GetLength()) * 3 / 2;
  int height = tm.height * 5;
  gdi::release_dc(d, dc);
  win::Rect r = win::window_rect(d);
  int x = r.left + std::max(0, r.width() - width) / 4;
  int y = r.top + std::max(0, r.height() - height) / 4;
  progress_ = win::create_window(kProgressClass, desk::GETRESSTRING2(kProgressCaption).c_str(),
                                 win::WS_POPUP | win::WS_CAPTION, x, y, width, height, d, 0);
  if (progress_) {
    // The text must be stored before the window is painted. update_window paints at once, as the
    // middleware calls that usually follow run before control returns to the message loop.
    progress_texts()[progress_] = text.str();
    win::show(progress_, win::SW_SHOWNOACTIVATE);
    win::update_window(progress_);
  }
}

// May be called at any time and repeatedly. The is_window test covers a window already destroyed
// along with its owner.
void CZRAMASTERDLG::no_progress() {
  if (progress_ && win::is_window(progress_)) win::destroy(progress_);
  progress_ = 0;
}

// Prepares the controls, opens the session and puts the focus on the first thing still lacking:
// user, server, then password. The result false tells the dialog manager that the focus has been
// set here.
bool CZRAMASTERDLG::OnInitDialog() {
  const win::hwnd w = window();
  facade_ = std::make_unique<CQUARN>();
  profile_ = std::make_unique<CSERVERPROFILE>("WQUARN.INI");
  dlg::edit_limit(w, kUser, kEditChars);
  dlg::edit_limit(w, kPassword, kEditChars);
  dlg::enable_item(w, kConnect, false);
  dlg::enable_item(w, kRetrieve, false);
  if (win::hwnd combo = dlg::item(w, kServer)) {
    uint32_t old = win::set_window_long(combo, win::GWL_WNDPROC, code::of(&server_combo_proc));
    // Keeping our own procedure as the old one would make server_combo_proc call itself without
    // end.
    if (old != code::of(&server_combo_proc)) g_server_proc = old;
  }
  // Must precede the search for the remembered server, because it fills the combo box.
  if (!open_session()) {
    EndDialog(0);
    return true;
  }
  bool focus = false;
  user_ = profile_->GET(CSERVERPROFILE::ZRA_USER).str();
  dlg::set_item_text(w, kUser, user_.c_str());
  if (user_.empty()) {
    win::set_focus(dlg::item(w, kUser));
    focus = true;
  }
  const std::string remembered = profile_->GET(CSERVERPROFILE::ZRA_SERVER).str();
  int at = remembered.empty() ? dlg::CB_ERR : dlg::combo_find_exact(w, kServer, -1, remembered);
  if (at == dlg::CB_ERR) {
    if (!focus) win::set_focus(dlg::item(w, kServer));
    focus = true;
  } else {
    dlg::combo_select(w, kServer, at);
    // Selecting by program sends no CBN_SELCHANGE, so Connect has to be enabled here as well.
    dlg::enable_item(w, kConnect, true);
  }
  if (!focus) win::set_focus(dlg::item(w, kPassword));
  win::Rect r = win::window_rect(w);
  win::move_window(w, win::system_metrics(win::SM_CXSCREEN) / 2 - r.width() / 2,
                   win::system_metrics(win::SM_CYSCREEN) / 2 - r.height() / 2, r.width(), r.height(), true);
  return false;
}

// Takes over the engine's session when there is one, else starts its own, then fills the server
// list. A false result makes OnInitDialog end the dialog.
bool CZRAMASTERDLG::open_session() {
  const win::hwnd w = window();
  session_ = facade_->GET_ZRA_ID();
  if (session_ == -1) {
    progress(desk::GETRESSTRING2(kInitializing));
    session_status_ = 0;
    int32_t bound = facade_->ZRAINIT(&session_status_, &session_, nullptr);
    no_progress();
    if (bound == 0) return false;
    // The signed high half of the status decides: 0xFFFF0000 has -1 there and is a failure, while
    // 0x00000005 has 0 and passes. The destructor and exit_dialog apply the same test before
    // ending anything.
    if (int16_t(uint32_t(session_status_) >> 16) < 0) {
      error_box(desk::GETRESSTRING2(kInitError) + STATUSTEXT(session_status_));
      return false;
    }
    // Records that this dialog must terminate the session; one obtained from GET_ZRA_ID belongs to
    // the engine.
    opened_here_ = true;
  }
  int32_t zero = 0, zero2 = 0, code = zra::INSPECT_SERVER_COUNT, count = 0, status = 0;
  facade_->ZRAINSPECT(&session_, &zero, &zero2, &code, &count, &status);
  if (status != 0) {
    error_box(desk::GETRESSTRING2(kInspectFailed));
    return false;
  }
  char names[kServerBuffer];
  std::memset(names, ' ', sizeof names);
  int32_t size = kServerBuffer;
  status = 0;
  facade_->ZRASERVERS(&session_, names, &size, &status);
  if (status != 0) {
    error_box(desk::GETRESSTRING2(kServersFailed));
    return false;
  }
  // Limits the reported count to the entries the buffer can hold, so the loop never reads past
  // names.
  const int32_t most = kServerBuffer / int32_t(zra::SERVER_NAME_BYTES);
  for (int32_t i = 0; i < std::min(count, most); ++i) {
    // Entries have a fixed width and no separator; each is cut at a zero byte, if any, and then
    // loses its trailing blanks.
    std::string name(names + i * zra::SERVER_NAME_BYTES, zra::SERVER_NAME_BYTES);
    name = name.substr(0, strnlen(name.c_str(), name.size()));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    // The server names are letters and digits only.
    bool ok = !name.empty();
    for (char c : name) ok = ok && letter_or_digit(c);
    if (ok) dlg::combo_add(w, kServer, name);
    else log::writef("QWDESK: the server name %s is not of letters and digits and is not offered", name.c_str());
  }
  return true;
}

// Notifications of the dialog's own controls count as handled even when nothing is done; other ids
// return false.
bool CZRAMASTERDLG::OnCommand(uint16_t id, uint16_t code) {
  switch (id) {
    case kServer:
      if (code == dlg::CBN_SELCHANGE) dlg::enable_item(window(), kConnect, true);
      return true;
    case kList:
      if (code == dlg::LBN_SELCHANGE) dlg::enable_item(window(), kRetrieve, true);
      return true;
    case kConnect:
      connect();
      return true;
    case kRetrieve:
      retrieve();
      return true;
    case kExit:
      exit_dialog();
      return true;
  }
  return false;
}

// Drops the previous connection, connects with the values now in the controls and fills the table
// list from TABLIST. Connect stays disabled after a success until another server selection; a
// refused connection enables it again.
void CZRAMASTERDLG::connect() {
  const win::hwnd w = window();
  user_ = dlg::item_text(w, kUser).substr(0, kTextChars);
  // Wipes the previous password before the assignment replaces it.
  forget_password();
  password_ = dlg::item_text(w, kPassword).substr(0, kTextChars);
  int at = dlg::combo_selection(w, kServer);
  server_ = at == dlg::CB_ERR ? std::string() : dlg::combo_item(w, kServer, at).substr(0, kServerChars);
  dlg::enable_item(w, kConnect, false);
  dlg::enable_item(w, kRetrieve, false);
  if (connected_) {
    facade_->ZRAXCONNECT(block_, nullptr, nullptr);
    // Cleared before the status is examined, so exit_dialog does not disconnect a second time
    // after a failure.
    connected_ = false;
    if (zra::STATUS.get(block_) != 0) {
      error_box(desk::GETRESSTRING2(kDisconnectError));
      exit_dialog();
      return;
    }
  }
  progress(desk::GETRESSTRING2(kConnecting));
  int32_t ul = int32_t(user_.size()), pl = int32_t(password_.size()), sl = int32_t(server_.size());
  facade_->ZRACONNECT(&session_, block_, user_.data(), &ul, password_.data(), &pl, server_.data(), &sl);
  if (zra::STATUS.get(block_) != 0) {
    connected_ = false;
    no_progress();
    error_box(STATUSTEXT(zra::STATUS.get(block_)));
    dlg::enable_item(w, kConnect, true);
    return;
  }
  // Set before TABLIST runs: if that fails, the connection still exists and must be dropped by the
  // next connect or on exit.
  connected_ = true;
  progress(desk::GETRESSTRING2(kConnected));
  std::string procedure = "TABLIST";
  int32_t n = int32_t(procedure.size()), zero = 0, one = 1;
  char empty[1] = {0};
  facade_->ZRARPC(block_, procedure.data(), &n, empty, &zero);
  // Each step runs only while the status is 0, so the box below reports the first failure.
  if (zra::STATUS.get(block_) == 0) facade_->ZRAWAIT(&session_, block_, nullptr);
  if (zra::STATUS.get(block_) == 0) facade_->ZRATEST(block_, &one, nullptr);
  if (zra::STATUS.get(block_) != 0) {
    no_progress();
    error_box(STATUSTEXT(zra::STATUS.get(block_)));
    return;
  }
  dlg::list_reset(w, kList);
  dlg::enable_item(w, kList, false);
  for (;;) {
    facade_->ZRANEXT(block_, nullptr, nullptr);
    // Any nonzero status ends the list, and the rows read so far stay in it.
    if (zra::STATUS.get(block_) != 0) break;
    char row[kRowBuffer];
    std::memset(row, ' ', sizeof row);
    int32_t field = 1, size = kRowBuffer;
    facade_->ZRAFIELD(block_, &field, row, &size);
    if (zra::STATUS.get(block_) != 0) break;
    std::string name = cut_at_blank(row, sizeof row).substr(0, kTableChars);
    if (!name.empty()) dlg::list_add(w, kList, name);
  }
  dlg::enable_item(w, kList, true);
  no_progress();
}

void CZRAMASTERDLG::retrieve() {
  const win::hwnd w = window();
  // The selection is fetched once, so clearing items inside the loop does not disturb it. An item
  // is deselected whether its table was written, skipped or failed.
  for (int index : dlg::list_sel_items(w, kList)) {
    retrieve_one(dlg::list_item(w, kList, index));
    dlg::list_set_sel(w, kList, index, false);
  }
  // retrieve_one leaves its progress window open on return; the next table replaces it and this
  // closes the last.
  no_progress();
}

// Queries the catalog, checks the name, asks before replacing a master, then writes the master and
// after it the access file.
void CZRAMASTERDLG::retrieve_one(const std::string& table) {
  const win::hwnd w = window();
  progress(desk::GETRESSTRING2(kRetrieving) + CString(table + ".MAS"));
  std::string literal;
  // Doubling apostrophes keeps the name inside the SQL literal: O'NEIL becomes O''NEIL.
  for (char c : table) literal += c == '\'' ? std::string("''") : std::string(1, c);
  // The order of the selected columns fixes the field numbers used below: 1 name, 2 type, 3
  // length, 4 scale. COLNO serves the sorting and is not fetched.
  std::string query =
      "SELECT NAME, COLTYPE, LENGTH, SCALE, COLNO FROM SYSCOLUM WHERE TBNAME = '" + literal + "' ORDER BY COLNO";
  int32_t n = int32_t(query.size());
  facade_->ZRASQL(block_, query.data(), &n);
  if (zra::STATUS.get(block_) == 0) facade_->ZRAWAIT(&session_, block_, nullptr);
  if (zra::STATUS.get(block_) != 0) {
    error_box(STATUSTEXT(zra::STATUS.get(block_)));
    return;
  }
  // Only a name of the file-name rule becomes files here.
  if (!FILENAMEOK(table.c_str())) {
    log::writef("QWDESK: the table %s cannot name a file and is skipped", table.c_str());
    error_box(desk::GETRESSTRING2(kCreateError), "");
    return;
  }
  const std::string master = table + ".MAS";
  dos::Resolved existing = dos::resolve(master, dos::Want::Existing);
  if (existing.error == 0) {
    CString ask = CString(master) + desk::GETRESSTRING2(kExists);
    if (ui::message_box(w, ask.c_str(), "", ui::MB_YESNO | ui::MB_ICONQUESTION) != ui::IDYES) return;
  }
  CStringArray lines;
  lines.Add(("FILENAME=" + table + ",SUFFIX=ZRA").c_str());
  lines.Add("SEGNAME=ONE,SEGTYPE=S0");
  for (;;) {
    facade_->ZRANEXT(block_, nullptr, nullptr);
    int32_t status = zra::STATUS.get(block_);
    if (status == zra::END_OF_SET) break;
    if (status != 0) {
      error_box(STATUSTEXT(status));
      break;
    }
    Column c;
    char buffer[kNameBuffer];
    int32_t field = 1, size = kNameBuffer, four = 4;
    // Blanks are put back before each text field, so nothing of a longer earlier value remains
    // behind a shorter one.
    std::memset(buffer, ' ', sizeof buffer);
    facade_->ZRAFIELD(block_, &field, buffer, &size);
    c.name = cut_at_blank(buffer, sizeof buffer);
    field = 2;
    std::memset(buffer, ' ', sizeof buffer);
    facade_->ZRAFIELD(block_, &field, buffer, &size);
    c.type = cut_at_blank(buffer, sizeof buffer);
    field = 3;
    facade_->ZRAFIELD(block_, &field, &c.length, &four);
    // These are the types for which DECLARATION uses the scale; the two lists must agree.
    if (c.type == "FLOAT" || c.type == "DECIMAL" || c.type == "DOUBLE" || c.type == "PACKED") {
      field = 4;
      facade_->ZRAFIELD(block_, &field, &c.scale, &four);
    }
    DECLARATION(c, &lines);
  }
  if (!write_file(master, lines)) {
    error_box(desk::GETRESSTRING2(kCreateError), "");
    return;
  }
  CStringArray access;
  access.Add(ACCESSLINE(table.c_str(), server_.c_str()).c_str());
  if (!write_file(table + ".ACX", access)) {
    error_box(desk::GETRESSTRING2(kCreateError), "");
    return;
  }
  // Reached only when both files were written, so a master without its access file is not
  // reported.
  if (names_) names_->Add(master.c_str());
}

// Writes the lines (to OEM, each ended by CR LF) to a temporary beside
// the file, every write and the close checked, and renames it over the
// file; false, with the old file whole and a log line, when that fails.
bool CZRAMASTERDLG::write_file(const std::string& dos_name, const CStringArray& lines) {
  dos::Resolved r = dos::resolve(dos_name, dos::Want::Create);
  if (r.error != 0 || r.device != dos::Device::None || r.is_dir) {
    log::writef("QWDESK: %s cannot be created", dos_name.c_str());
    return false;
  }
  // The temporary goes into the target's own directory because rename cannot cross file systems.
  // "/data/STAFF.MAS" gives "/data/"; a path without a slash gives an empty prefix.
  std::string dir = r.native.substr(0, r.native.find_last_of('/') + 1);
  std::string temp = dir + "ZRXXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    log::writef("QWDESK: no temporary file for %s: %s", dos_name.c_str(), std::strerror(errno));
    return false;
  }
  // mkstemp creates the file readable by its owner alone; this gives it ordinary read permissions
  // for others.
  bool ok = ::fchmod(fd, 0644) == 0;
  for (int i = 0; ok && i < lines.GetSize(); ++i) {
    // A copy, because AnsiToOem converts in place and the caller's lines are const.
    CString line = lines[i];
    line.AnsiToOem();
    std::string bytes = line.str() + "\r\n";
    size_t done = 0;
    while (ok && done < bytes.size()) {
      // write may take fewer bytes than asked, so the loop goes on from done; an interrupted call
      // is simply repeated.
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ok = false;
      else done += size_t(n);
    }
  }
  // The data is flushed before the rename, so that after a crash the final name does not refer to
  // contents that never reached the disk.
  if (ok && ::fsync(fd) != 0) ok = false;
  // Closed even after an earlier failure, so the descriptor is not leaked.
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temp.c_str(), r.native.c_str()) != 0) ok = false;
  if (!ok) {
    log::writef("QWDESK: %s could not be written: %s", dos_name.c_str(), std::strerror(errno));
    ::unlink(temp.c_str());
  }
  return ok;
}

// Ends what the dialog opened and closes it; connect also comes here when the old connection
// cannot be dropped. Clearing the flags leaves the destructor nothing to end again. A termination
// error is shown, but the dialog closes all the same.
void CZRAMASTERDLG::exit_dialog() {
  no_progress();
  if (int16_t(uint32_t(session_status_) >> 16) >= 0) {
    if (opened_here_) {
      progress(desk::GETRESSTRING2(kTerminating));
      int32_t status = 0;
      facade_->ZRATERM(&session_, &status, nullptr);
      no_progress();
      if (status != 0) error_box(desk::GETRESSTRING2(kTermError));
      opened_here_ = false;
      connected_ = false;
    } else if (connected_) {
      facade_->ZRAXCONNECT(block_, nullptr, nullptr);
      connected_ = false;
    }
  }
  forget_password();
  EndDialog(0);
}

// names is declared before the dialog so that it is destroyed after it. If an exception passes
// through, the dialog's destructor has already ended its session before the handler runs, and the
// exception does not leave the export.
QN_EXPORT void DOZRAMAS(win::hwnd parent) {
  try {
    CStringArray names;
    CZRAMASTERDLG dialog(parent, &names);
    dialog.DOMODAL();
  } catch (const std::exception&) {
    // Memory ran out (emulated or native): the dialog is gone.
    log::write("QWDESK: DOZRAMAS: out of memory");
  }
}
