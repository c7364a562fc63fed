// The server settings dialog over template 24900 and DOSQLSEC.  The kinds
// of database come from the database-type table (data resource 200); the
// middleware's servers and the ODBC driver manager's data sources are
// offered in their combo boxes; OK fills the result area, remembers what
// the profile keeps and, when the user chose the kind, composes the
// engine commands that apply it.  Every edit takes at most 20 characters,
// so nothing is cut on its way into the 21-byte fields; the password is
// never written to the profile, never shown and never logged.
#include "qn/serverdlg.h"

#include <algorithm>
#include <cstring>

#include "qn/dialog.h"
#include "qn/log.h"
#include "qn/module.h"
#include "qn/msgbox.h"
#include "qn/odbc_manager.h"
#include "qn/quarn_facade.h"
#include "qn/resource.h"
#include "qn/resstrings.h"
#include "qn/serverprofile.h"
#include "qn/zra_client.h"

using namespace qn;
namespace ss = qn::sqlsec;

namespace {

// The server and the source each have an edit and a combo box behind one label, and show_pairs
// decides which of the two is visible. OK and Cancel carry the standard dialog ids 1 and 2.
enum : uint16_t {
  kTemplate = 24900,
  kKindCombo = 24914,
  kKindLabel = 24915,
  kKindEdit = 24916,
  kServerLabel = 24906,
  kServerEdit = 24905,
  kServerCombo = 24912,
  kSourceLabel = 24911,
  kSourceEdit = 24913,
  kSourceCombo = 24910,
  kDatabaseLabel = 24907,
  kDatabaseEdit = 24904,
  kUserLabel = 24908,
  kUserEdit = 24901,
  kPasswordLabel = 24909,
  kPasswordEdit = 24902,
  kOk = 1,
  kCancel = 2,
};

// Strings of the boxes.
enum : uint16_t {
  kCaption = 20674,       // "Server Security Settings"
  kUnableToLoad = 20822,  // "Unable to load %s software..."
  kZraInitError = 24862,
  kInspectFailed = 24888,
  kServersFailed = 24889,
  kTermFailed = 24891,
};

// The interface id of each record of the type table, by position.
constexpr int16_t kIds[ss::TYPE_RECORDS] = {ss::DB2,  ss::ZRA,      ss::ORACLE, ss::SQLSERVER, ss::SQLSERVER, ss::TERADATA,
                                            ss::ODBC, 0,            0,          0,             ss::BTRIEVE};
// This is a position in kIds and in the type table, not an interface id. If the table's order
// changes, both must change with it.
constexpr int kBtrieveRecord = 10;

// The interface area: consecutive 21-byte texts the interface's
// information entry may fill (room for what it writes beyond the first).
constexpr uint32_t kAreaBytes = 512;
// What OK reads of a control at most.
constexpr int kReadChars = 128;
// The ODBC driver manager's name and description buffers.
constexpr int16_t kOdbcText = 64;
// ZRASERVERS's buffer.
constexpr int32_t kServerBuffer = 256;

// Reads a field that may lack a terminator: the text ends at the first zero byte or after n bytes,
// whichever comes first.
std::string fixed_text(const uint8_t* p, size_t n) {
  size_t len = strnlen(reinterpret_cast<const char*>(p), n);
  return std::string(reinterpret_cast<const char*>(p), len);
}

// The first blank-separated word of a text.
std::string first_word(const std::string& s) {
  // For "  srv1 note", a is 2 and b is 6, so four characters, "srv1", are returned. A text that is
  // empty or all blanks gives an empty string.
  size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return std::string();
  size_t b = s.find(' ', a);
  return s.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

std::string cut(const std::string& s, size_t n) { return s.size() > n ? s.substr(0, n) : s; }

// The caller's buffer a record field points to (21 bytes), nullptr when
// the caller does not want the value.
uint8_t* buffer_of(uint8_t* record, At<farptr> at) {
  if (record == nullptr) return nullptr;
  farptr fp = at.get(record);
  return fp ? mem::ptr(fp, ss::TEXT_BYTES) : nullptr;
}

std::string buffer_text(uint8_t* record, At<farptr> at) {
  uint8_t* p = buffer_of(record, at);
  return p ? fixed_text(p, ss::TEXT_BYTES) : std::string();
}

// A 25-character text is cut to 20, which puts the terminator at index 20, the last of the
// buffer's 21 bytes. Without the cut that write would land outside the buffer. A field the caller
// left at zero is skipped.
void put_buffer(uint8_t* record, At<farptr> at, const std::string& text) {
  uint8_t* p = buffer_of(record, at);
  if (p == nullptr) return;
  std::string t = cut(text, ss::TEXT_CHARS);
  std::memcpy(p, t.data(), t.size());
  p[t.size()] = 0;
}

}  // namespace

// An interface id other than 0 fixes the kind; 0 lets the user choose. The record and the command
// array are borrowed, not copied, and must outlive the dialog. The facade, the profile and the
// interface area are made later, in OnInitDialog.
CSERVERSETTINGSDLG::CSERVERSETTINGSDLG(win::hwnd parent, int16_t interface_id, uint8_t* record,
                                       CStringArray* commands)
    : CHELPMODALDIALOG(kTemplate, parent, 0),
      fixed_(interface_id != 0),
      caller_id_(interface_id),
      record_(record),
      commands_(commands) {}

CSERVERSETTINGSDLG::~CSERVERSETTINGSDLG() {
  close();
  forget_password();
}

void CSERVERSETTINGSDLG::forget_password() {
  // The characters are overwritten before the string is cleared, since clear only resets the
  // length and would leave them in memory.
  std::fill(result_[PASSWORD].begin(), result_[PASSWORD].end(), '\0');
  result_[PASSWORD].clear();
}

// Closing, both ways: the pop-up mode back to 0, the facade gone, the
// interface area freed, the profile written back.
void CSERVERSETTINGSDLG::close() {
  // Closing works only once, so the destructor may call it after an earlier close. A dialog that
  // never reached OnInitDialog has no facade and nothing to undo.
  if (closed_ || !facade_) return;
  closed_ = true;
  // This must come before the reset, because the call goes through the facade.
  facade_->SETPOPUP(0);
  facade_.reset();
  if (area_sel_) {
    // The area can still hold server and user texts from the interface, so it is zeroed before the
    // selector is given back.
    std::memset(mem::at(mkfp(area_sel_, 0), kAreaBytes), 0, kAreaBytes);
    mem::free(area_sel_);
    area_sel_ = 0;
  }
  profile_.reset();
}

// Builds what the other methods share: facade_, profile_, area_sel_ and offered_. These must exist
// before prepare_fixed runs or the user picks a kind, because both paths use them without checking
// facade_ or profile_.
bool CSERVERSETTINGSDLG::OnInitDialog() {
  facade_ = std::make_unique<CQUARN>();
  profile_ = std::make_unique<CSERVERPROFILE>("WQUARN.INI");
  area_sel_ = mem::alloc(kAreaBytes);
  const win::hwnd w = window();
  for (uint16_t id : {kServerEdit, kSourceEdit, kDatabaseEdit, kUserEdit, kPasswordEdit})
    dlg::edit_limit(w, id, ss::TEXT_CHARS);

  const uint8_t* table = nullptr;
  size_t size = 0;
  // A table that is too short is treated like a missing one, since the loop reads TYPE_RECORDS
  // whole records. The dialog still opens, but no kind is offered.
  if (!res::data("QWDESK", ss::TYPE_TABLE, &table, &size) || size < ss::TYPE_RECORDS * ss::TYPE_RECORD_BYTES) {
    log::write("QWDESK: the database-type table is missing");
    table = nullptr;
  }
  for (int r = 0; table && r < ss::TYPE_RECORDS; ++r) {
    const uint8_t* rec = table + r * ss::TYPE_RECORD_BYTES;
    if (ss::TYPE_HAS_SERVER.get(rec) != 1) continue;
    std::string name = cut(fixed_text(rec + ss::TYPE_NAME, 32), 31);
    offered_.push_back({kIds[r], name});
    // The Btrieve record stays in offered_, where a fixed kind can find its name, but it is kept
    // out of the combo box because prepare_kind has no case for it.
    if (!fixed_ && r != kBtrieveRecord) dlg::combo_add(w, kKindCombo, name);
  }

  if (fixed_) {
    dlg::show_item(w, kKindCombo, false);
    dlg::enable_item(w, kKindCombo, false);
    std::string shown;
    // Two records of the table carry the SQLSERVER id, so a search by id would show the name of
    // whichever comes first. The neutral name avoids that.
    if (caller_id_ == ss::SQLSERVER) {
      shown = "SQL Server";
    } else {
      for (const Offered& o : offered_)
        if (o.id == caller_id_) {
          shown = o.name;
          break;
        }
    }
    dlg::set_item_text(w, kKindEdit, shown.c_str());
    dlg::show_item(w, kKindEdit, true);
    current_ = caller_id_;
    prepare_fixed();
  } else {
    dlg::show_item(w, kKindEdit, false);
    show_pairs(0);
  }
  // A fixed kind is ready to confirm at once. Otherwise OK stays disabled until prepare_kind has
  // succeeded for a chosen kind.
  dlg::enable_item(w, kOk, fixed_);
  win::Rect r = win::window_rect(w);
  // Centres the dialog without changing its size: on a screen 1024 wide, a dialog 400 wide starts
  // at 512 - 200 = 312.
  win::move_window(w, win::system_metrics(win::SM_CXSCREEN) / 2 - r.width() / 2,
                   win::system_metrics(win::SM_CYSCREEN) / 2 - r.height() / 2, r.width(), r.height(), true);
  // The dialog gives the focus only where the fields gave none.
  return !focus_given_;
}

// A label of 0 means that there is none to change. It is used for the combo boxes whose label has
// already been handled together with the edit.
void CSERVERSETTINGSDLG::field(uint16_t control, uint16_t label, bool enabled) {
  dlg::enable_item(window(), control, enabled);
  if (label) dlg::enable_item(window(), label, enabled);
}

// Exactly one of each pair shows: the server combo box for ZRA, the
// source combo box for ODBC, the edits otherwise.
void CSERVERSETTINGSDLG::show_pairs(int16_t id) {
  const win::hwnd w = window();
  dlg::show_item(w, kServerCombo, id == ss::ZRA);
  dlg::show_item(w, kServerEdit, id != ss::ZRA);
  dlg::show_item(w, kSourceCombo, id == ss::ODBC);
  dlg::show_item(w, kSourceEdit, id != ss::ODBC);
}

// A text that is empty or not in the list returns false and leaves the selection as it was.
// Callers depend on this: they try the remembered value first and then a better one, and a miss on
// the second keeps the first.
bool CSERVERSETTINGSDLG::select_in(uint16_t combo, const std::string& text) {
  if (text.empty()) return false;
  int at = dlg::combo_find_exact(window(), combo, -1, text);
  if (at == dlg::CB_ERR) return false;
  dlg::combo_select(window(), combo, at);
  return true;
}

std::string CSERVERSETTINGSDLG::control_text(uint16_t id) const {
  const win::hwnd w = window();
  std::string text;
  if (id == kServerCombo || id == kSourceCombo || id == kKindCombo) {
    int at = dlg::combo_selection(w, id);
    // The selected item is preferred to the box's own text because, on Windows, that text is not
    // yet updated when CBN_SELCHANGE arrives. The text is used only when nothing is selected.
    text = at == dlg::CB_ERR ? dlg::item_text(w, id) : dlg::combo_item(w, id, at);
  } else {
    text = dlg::item_text(w, id);
  }
  return cut(text, kReadChars);
}

// A kind fixed by the caller: each field the caller wants is prepared
// from the profile and the caller's own text; the others are disabled.
void CSERVERSETTINGSDLG::prepare_fixed() {
  // Works through server, database, source, user and password in turn. A field counts as wanted
  // when the caller's record points to a buffer for it. In the edits the caller's own text wins
  // over the remembered one, and the password is never filled in.
  const win::hwnd w = window();
  const CSERVERPROFILE& p = *profile_;
  const int16_t id = caller_id_;
  // For ODBC, 0 is passed and not its id, because the source combo box should appear only if the
  // caller wants a source. The source branch below shows it then.
  show_pairs(id == ss::ZRA ? ss::ZRA : 0);
  uint16_t focus = 0;
  std::vector<uint16_t> prepared;

  if (buffer_of(record_, ss::SERVER)) {
    std::string own = buffer_text(record_, ss::SERVER);
    if (id == ss::ZRA) {
      // The result is not checked: a failure has already shown its own box, and the dialog goes on
      // with whatever the list holds.
      zra_server_list();
      bool chosen = select_in(kServerCombo, p.GET(CSERVERPROFILE::ZRA_SERVER).str());
      // select_in stands to the left of the || so that it runs even when the remembered server was
      // already found. The caller's own server then replaces it, if it is in the list.
      if (!own.empty()) chosen = select_in(kServerCombo, own) || chosen;
      dlg::show_item(w, kServerCombo, true);
      field(kServerCombo, kServerLabel, true);
      if (!chosen && !focus) focus = kServerCombo;
    } else {
      std::string remembered;
      if (id == ss::SQLSERVER) remembered = p.GET(CSERVERPROFILE::SQLSERVER_SERVER).str();
      if (id == ss::DB2) remembered = p.GET(CSERVERPROFILE::DB2_SERVER).str();
      if (id == ss::ORACLE) remembered = p.GET(CSERVERPROFILE::ORACLE_SERVER).str();
      dlg::set_item_text(w, kServerEdit, cut(own.empty() ? remembered : own, ss::TEXT_CHARS).c_str());
      prepared.push_back(kServerEdit);
    }
  } else {
    field(kServerEdit, kServerLabel, false);
    field(kServerCombo, 0, false);
  }

  if (buffer_of(record_, ss::DATABASE)) {
    std::string own = buffer_text(record_, ss::DATABASE);
    std::string text = own.empty() ? p.GET(CSERVERPROFILE::DB2_DATABASE).str() : own;
    dlg::set_item_text(w, kDatabaseEdit, cut(text, ss::TEXT_CHARS).c_str());
    prepared.push_back(kDatabaseEdit);
  } else {
    field(kDatabaseEdit, kDatabaseLabel, false);
  }

  if (buffer_of(record_, ss::SOURCE)) {
    odbc_source_list();
    dlg::show_item(w, kSourceCombo, true);
    dlg::show_item(w, kSourceEdit, false);
    bool chosen = select_in(kSourceCombo, p.GET(CSERVERPROFILE::ODBC_SOURCE).str());
    std::string own = buffer_text(record_, ss::SOURCE);
    if (!own.empty()) chosen = select_in(kSourceCombo, own) || chosen;
    if (!chosen && !focus) focus = kSourceCombo;
  } else {
    field(kSourceEdit, kSourceLabel, false);
    field(kSourceCombo, 0, false);
  }

  if (buffer_of(record_, ss::USER)) {
    std::string remembered;
    switch (id) {
      case ss::SQLSERVER: remembered = p.GET(CSERVERPROFILE::SQLSERVER_USER).str(); break;
      case ss::DB2: remembered = p.GET(CSERVERPROFILE::DB2_USER).str(); break;
      case ss::TERADATA: remembered = p.GET(CSERVERPROFILE::TERADATA_USER).str(); break;
      case ss::ZRA: remembered = p.GET(CSERVERPROFILE::ZRA_USER).str(); break;
      case ss::ODBC: remembered = p.GET(CSERVERPROFILE::ODBC_USER).str(); break;
      case ss::ORACLE: remembered = p.GET(CSERVERPROFILE::ORACLE_USER).str(); break;
    }
    std::string own = buffer_text(record_, ss::USER);
    dlg::set_item_text(w, kUserEdit, cut(own.empty() ? remembered : own, ss::TEXT_CHARS).c_str());
    prepared.push_back(kUserEdit);
  } else {
    field(kUserEdit, kUserLabel, false);
  }

  if (buffer_of(record_, ss::PASSWORD)) {
    field(kPasswordEdit, kPasswordLabel, true);
    prepared.push_back(kPasswordEdit);
  } else {
    field(kPasswordEdit, kPasswordLabel, false);
  }

  // If no combo box asked for the focus, it goes to the first prepared edit that is empty or
  // starts with a blank. With server and user already filled, that is normally the password.
  if (!focus) {
    for (uint16_t e : prepared) {
      std::string t = dlg::item_text(w, e);
      if (t.empty() || t[0] == ' ') {
        focus = e;
        break;
      }
    }
  }
  if (focus) {
    win::set_focus(dlg::item(w, focus));
    focus_given_ = true;
  }
}

bool CSERVERSETTINGSDLG::server_info(int16_t id) {
  if (!area_sel_) return false;
  const farptr area = mkfp(area_sel_, 0);
  // The area is cleared before each question, so texts left by the kind asked about before cannot
  // be taken for answers to this one.
  std::memset(mem::at(area, kAreaBytes), 0, kAreaBytes);
  return facade_->SERVERINFO(id, area) != 0;
}

// Text k (from 0) of the interface area.
std::string CSERVERSETTINGSDLG::area_text(int k) const {
  if (!area_sel_) return std::string();
  // The texts lie 21 bytes apart, so text 2 starts at offset 42. prepare_kind reads text 0 as the
  // server or source, 1 as the database and 2 as the user.
  const uint8_t* p = mem::at(mkfp(area_sel_, uint16_t(k * ss::TEXT_BYTES)), ss::TEXT_BYTES);
  std::string t = fixed_text(p, ss::TEXT_BYTES);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return cut(t, ss::TEXT_CHARS);
}

// The user chose a kind in the combo box.
bool CSERVERSETTINGSDLG::choose_kind() {
  const std::string chosen = control_text(kKindCombo);
  // -1 stands for a name that matches nothing in offered_. It makes prepare_kind fail through its
  // default case and makes OnCommand refuse OK.
  current_ = -1;
  for (const Offered& o : offered_)
    if (o.name == chosen) {
      current_ = o.id;
      break;
    }
  // A failure ends in the "unable to load" box. For ZRA that can come after a box that
  // zra_server_list has already shown for the same failure.
  if (prepare_kind(current_)) return true;
  CString text;
  text.Format(desk::GETRESSTRING2(kUnableToLoad).c_str(), chosen.c_str());
  ui::message_box(window(), text.c_str(), desk::GETRESSTRING2(kCaption).c_str(), ui::MB_ICONEXCLAMATION);
  return false;
}

// Sets the fields for a kind the user picked. server_info is asked before the edits are touched,
// so a kind that fails leaves their contents as they were. Values the interface reports win over
// those remembered in the profile.
bool CSERVERSETTINGSDLG::prepare_kind(int16_t id) {
  const win::hwnd w = window();
  const CSERVERPROFILE& p = *profile_;
  auto set = [&](uint16_t edit, const std::string& text) {
    dlg::set_item_text(w, edit, cut(text, ss::TEXT_CHARS).c_str());
  };
  auto or_area = [&](const std::string& remembered, int k) {
    std::string a = area_text(k);
    return a.empty() ? remembered : a;
  };
  // Empties the edit as well as disabling it, since take_ok reads disabled controls too and would
  // otherwise pick up a value typed for the previous kind.
  auto clear_off = [&](uint16_t edit, uint16_t label) {
    set(edit, "");
    field(edit, label, false);
  };
  std::string user;
  switch (id) {
    case ss::SQLSERVER:
      if (!server_info(id)) return false;
      show_pairs(id);
      clear_off(kDatabaseEdit, kDatabaseLabel);
      set(kServerEdit, or_area(p.GET(CSERVERPROFILE::SQLSERVER_SERVER).str(), 0));
      field(kServerEdit, kServerLabel, true);
      clear_off(kSourceEdit, kSourceLabel);
      user = p.GET(CSERVERPROFILE::SQLSERVER_USER).str();
      break;
    case ss::DB2:
      if (!server_info(id)) return false;
      show_pairs(id);
      set(kDatabaseEdit, or_area(p.GET(CSERVERPROFILE::DB2_DATABASE).str(), 1));
      field(kDatabaseEdit, kDatabaseLabel, true);
      set(kServerEdit, or_area(p.GET(CSERVERPROFILE::DB2_SERVER).str(), 0));
      field(kServerEdit, kServerLabel, true);
      field(kSourceEdit, kSourceLabel, false);
      user = p.GET(CSERVERPROFILE::DB2_USER).str();
      break;
    case ss::TERADATA:
      if (!server_info(id)) return false;
      show_pairs(id);
      clear_off(kDatabaseEdit, kDatabaseLabel);
      clear_off(kServerEdit, kServerLabel);
      clear_off(kSourceEdit, kSourceLabel);
      user = p.GET(CSERVERPROFILE::TERADATA_USER).str();
      break;
    case ss::ZRA: {
      // The list has to be filled first, because the two select_in calls below can only choose
      // from what it contains.
      if (!zra_server_list()) return false;
      if (!server_info(id)) return false;
      show_pairs(id);
      field(kServerCombo, kServerLabel, true);
      clear_off(kDatabaseEdit, kDatabaseLabel);
      select_in(kServerCombo, p.GET(CSERVERPROFILE::ZRA_SERVER).str());
      // The second selection wins if the interface names a listed server; if not, the remembered
      // one from the line above stays.
      select_in(kServerCombo, area_text(0));
      clear_off(kSourceEdit, kSourceLabel);
      user = p.GET(CSERVERPROFILE::ZRA_USER).str();
      break;
    }
    case ss::ODBC:
      odbc_source_list();
      if (!server_info(id)) return false;
      show_pairs(id);
      field(kSourceCombo, kSourceLabel, true);
      clear_off(kServerEdit, kServerLabel);
      clear_off(kDatabaseEdit, kDatabaseLabel);
      select_in(kSourceCombo, p.GET(CSERVERPROFILE::ODBC_SOURCE).str());
      select_in(kSourceCombo, area_text(0));
      user = p.GET(CSERVERPROFILE::ODBC_USER).str();
      break;
    case ss::ORACLE:
      if (!server_info(id)) return false;
      show_pairs(id);
      clear_off(kDatabaseEdit, kDatabaseLabel);
      set(kServerEdit, or_area(p.GET(CSERVERPROFILE::ORACLE_SERVER).str(), 0));
      field(kServerEdit, kServerLabel, true);
      clear_off(kSourceEdit, kSourceLabel);
      user = p.GET(CSERVERPROFILE::ORACLE_USER).str();
      break;
    default:
      // Btrieve and a name not offered: no such interface to prepare.
      return false;
  }
  // Reached only after the kind's own case has succeeded. The user and password fields are common
  // to the kinds that get this far, so they are set here once.
  dlg::enable_item(w, kOk, true);
  set(kUserEdit, or_area(user, 2));
  field(kUserEdit, kUserLabel, true);
  field(kPasswordEdit, kPasswordLabel, true);
  return true;
}

void CSERVERSETTINGSDLG::zra_box(uint16_t string, int32_t status) {
  CString text;
  text.Format("%s %d", desk::GETRESSTRING2(string).c_str(), status);
  ui::message_box(window(), text.c_str(), "ZRA", ui::MB_ICONEXCLAMATION);
}

// The middleware's servers into the server combo box; a session the
// dialog opened for it is closed again.
bool CSERVERSETTINGSDLG::zra_server_list() {
  const win::hwnd w = window();
  // Emptying the box first keeps servers from appearing twice when the user picks ZRA again.
  dlg::combo_reset(w, kServerCombo);
  int32_t session = facade_->GET_ZRA_ID();
  bool opened = false;
  if (session == -1) {
    int32_t status = 0;
    session = 0;
    facade_->ZRAINIT(&status, &session, nullptr);
    // Only the sign of the high word decides. A status of -1 is 0xFFFFFFFF, whose high word reads
    // as -1, a failure; 0x00010000 reads as 1 and passes.
    if (int16_t(uint32_t(status) >> 16) < 0) {
      zra_box(kZraInitError, status);
      return false;
    }
    opened = true;
  }
  int32_t zero = 0, zero2 = 0, code = zra::INSPECT_SERVER_COUNT, count = 0, status = 0;
  facade_->ZRAINSPECT(&session, &zero, &zero2, &code, &count, &status);
  if (status != 0) {
    zra_box(kInspectFailed, status);
    return false;
  }
  char names[kServerBuffer];
  // The buffer starts as blanks, so a slot that ZRASERVERS does not fill is trimmed to an empty
  // name below and is not added.
  std::memset(names, ' ', sizeof names);
  int32_t size = kServerBuffer;
  status = 0;
  facade_->ZRASERVERS(&session, names, &size, &status);
  if (status != 0) {
    zra_box(kServersFailed, status);
    return false;
  }
  // The count comes from a separate call, so it is capped at the number of whole names that fit in
  // the 256 bytes. This keeps the loop inside the buffer.
  const int32_t most = kServerBuffer / int32_t(zra::SERVER_NAME_BYTES);
  for (int32_t i = 0; i < std::min(count, most); ++i) {
    std::string name(names + i * zra::SERVER_NAME_BYTES, zra::SERVER_NAME_BYTES);
    // A name may end in a zero byte or in blanks, so it is first cut at the zero and then trimmed
    // from the end.
    name = name.substr(0, strnlen(name.c_str(), name.size()));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (!name.empty()) dlg::combo_add(w, kServerCombo, name);
  }
  // Only a session opened here is ended. One that GET_ZRA_ID reported belongs to someone else and
  // must stay open.
  if (opened) {
    status = 0;
    facade_->ZRATERM(&session, &status, nullptr);
    if (status != 0) {
      zra_box(kTermFailed, status);
      return false;
    }
  }
  return true;
}

// The ODBC driver manager's data sources into the source combo box; a
// manager that is missing or fails lists nothing, without a message.  A
// name over 20 characters would not fit the result and is left out.
bool CSERVERSETTINGSDLG::odbc_source_list() {
  const win::hwnd w = window();
  dlg::combo_reset(w, kSourceCombo);
  // The changed error mode covers just the load, and the old one is put back before the result is
  // tested, so it is restored on both outcomes.
  uint16_t mode = mod::set_error_mode(1);
  mod::hmodule m = mod::load("odbc.dll");
  mod::set_error_mode(mode);
  if (m == 0) return false;
  auto* alloc = reinterpret_cast<odbcmgr::AllocEnv*>(mod::sym(m, "SQLALLOCENV"));
  auto* sources = reinterpret_cast<odbcmgr::DataSources*>(mod::sym(m, "SQLDATASOURCES"));
  auto* free_env = reinterpret_cast<odbcmgr::FreeEnv*>(mod::sym(m, "SQLFREEENV"));
  bool ok = false;
  uint32_t env = 0;
  // All three entries must be present before an environment is allocated; without SQLFREEENV it
  // could not be released again.
  if (alloc && sources && free_env && alloc(&env) == odbcmgr::SQL_SUCCESS) {
    uint16_t direction = odbcmgr::SQL_FETCH_FIRST;
    for (;;) {
      char name[kOdbcText] = {}, description[kOdbcText] = {};
      int16_t name_length = 0, description_length = 0;
      int16_t r = sources(env, direction, name, kOdbcText, &name_length, description, kOdbcText, &description_length);
      if (r != odbcmgr::SQL_SUCCESS && r != odbcmgr::SQL_SUCCESS_WITH_INFO) break;
      // This must come before the length check: if a skipped name left the direction at "first",
      // the next call would fetch the same name and the loop would not end.
      direction = odbcmgr::SQL_FETCH_NEXT;
      std::string text(name, strnlen(name, sizeof name));
      if (text.size() > size_t(ss::TEXT_CHARS)) {
        log::writef("QWDESK: the data source %s has a name over %d characters and is not offered", text.c_str(),
                    ss::TEXT_CHARS);
        continue;
      }
      dlg::combo_add(w, kSourceCombo, text);
    }
    free_env(env);
    ok = true;
  }
  mod::release(m);
  return ok;
}

bool CSERVERSETTINGSDLG::OnCommand(uint16_t id, uint16_t code) {
  switch (id) {
    case kKindCombo:
      if (code == dlg::CBN_SELCHANGE) choose_kind();
      return true;
    case kOk:
      // No kind current: none chosen yet, or a name not offered.
      if (current_ <= 0) {
        dlg::enable_item(window(), kOk, false);
        return true;
      }
      take_ok();
      return true;
    case kCancel:
      EndDialog(0);
      return true;
  }
  return false;
}

// Gathers the results, remembers them in the profile, composes the commands and only then ends the
// dialog with 1, the value DOSQLSEC takes as OK.
void CSERVERSETTINGSDLG::take_ok() {
  // Just the first word of the server is kept, so "SRV1 backup" becomes "SRV1". ZRA is read from
  // its combo box, the other kinds from the edit.
  result_[SERVER] = cut(first_word(control_text(current_ == ss::ZRA ? kServerCombo : kServerEdit)), ss::TEXT_CHARS);
  result_[DATABASE] = cut(control_text(kDatabaseEdit), ss::TEXT_CHARS);
  result_[USER] = cut(control_text(kUserEdit), ss::TEXT_CHARS);
  result_[PASSWORD] = cut(control_text(kPasswordEdit), ss::TEXT_CHARS);
  result_[SOURCE] = cut(control_text(kSourceCombo), ss::TEXT_CHARS);
  CSERVERPROFILE& p = *profile_;
  // Each kind has its own profile entries, so settings for one do not overwrite those of another.
  // The password is in none of these cases.
  switch (current_) {
    case ss::SQLSERVER:
      p.SET(CSERVERPROFILE::SQLSERVER_SERVER, result_[SERVER].c_str());
      p.SET(CSERVERPROFILE::SQLSERVER_USER, result_[USER].c_str());
      break;
    case ss::DB2:
      p.SET(CSERVERPROFILE::DB2_DATABASE, result_[DATABASE].c_str());
      p.SET(CSERVERPROFILE::DB2_SERVER, result_[SERVER].c_str());
      break;
    case ss::TERADATA:
      p.SET(CSERVERPROFILE::TERADATA_USER, result_[USER].c_str());
      break;
    case ss::ZRA:
      p.SET(CSERVERPROFILE::ZRA_SERVER, result_[SERVER].c_str());
      p.SET(CSERVERPROFILE::ZRA_USER, result_[USER].c_str());
      break;
    case ss::ODBC:
      p.SET(CSERVERPROFILE::ODBC_USER, result_[USER].c_str());
      p.SET(CSERVERPROFILE::ODBC_SOURCE, result_[SOURCE].c_str());
      break;
    case ss::ORACLE:
      p.SET(CSERVERPROFILE::ORACLE_SERVER, result_[SERVER].c_str());
      p.SET(CSERVERPROFILE::ORACLE_USER, result_[USER].c_str());
      break;
  }
  // With a fixed kind no commands are made; the caller receives the values through its record.
  if (!fixed_) compose();
  EndDialog(1);
}

// The engine commands that apply the chosen settings, in their order.
// Those that carry the password are never logged.
void CSERVERSETTINGSDLG::compose() {
  if (commands_ != nullptr) COMPOSE(current_, result_, commands_);
}

// Works on its arguments alone and appends to commands in the order the engine is to run them. For
// SQLSERVER with server SRV1, user JOE and password PW it adds "SQL SQLSYB SET SERVER SRV1", "SQL
// SQLSYB SET USER JOE" and "SQL SQLSYB SET PASSWORD PW". Empty texts add no command, and an
// unknown kind adds nothing.
void CSERVERSETTINGSDLG::COMPOSE(int16_t k, const std::string (&texts)[RESULTS], CStringArray* commands) {
  std::string word;
  switch (k) {
    case ss::SQLSERVER: word = "SQLSYB "; break;
    case ss::DB2: word = "SQLDBM "; break;
    case ss::TERADATA: word = "SQLDBC "; break;
    case ss::ZRA: word = "ZRA "; break;
    case ss::ORACLE: word = "SQLORA "; break;
    case ss::ODBC: word = "SQLODBC "; break;
    default: return;
  }
  const std::string P = "SQL " + word + "SET ";
  const std::string &s = texts[SERVER], &d = texts[DATABASE], &u = texts[USER], &p = texts[PASSWORD],
                    &o = texts[SOURCE];
  auto add = [commands](const std::string& c) { commands->Add(c.c_str()); };
  if (k == ss::ODBC && !o.empty()) add(P + "SOURCE " + o);
  // ZRA names its server through REMOTE DESTINATION alone, with or
  // without a user id.
  if (!s.empty() && k != ss::ORACLE && k != ss::ZRA) add(P + "SERVER " + s);
  if (!d.empty() && k != ss::ZRA) add(P + (k == ss::ORACLE ? "DBSPACE " : "DATABASE ") + d);
  if (!u.empty() && k != ss::ZRA) {
    std::string c = P + (k == ss::TERADATA ? "DBCLOGON " : "USER ") + u;
    // ORACLE takes the whole logon in one text: JOE, PW and SRV1 become "SQL SQLORA SET USER
    // JOE/PW@SRV1".
    if (k == ss::ORACLE && !p.empty()) {
      c += "/" + p;
      if (!s.empty()) c += "@" + s;
    }
    // TERADATA joins the password with a comma, as in "SQL SQLDBC SET DBCLOGON JOE,PW". This is
    // why both kinds are left out of the separate PASSWORD command below.
    if (k == ss::TERADATA && !p.empty()) c += "," + p;
    add(c);
  }
  // The three ZRA cases exclude one another: user only, server only, or both. With neither, no ZRA
  // command is added, even if a password was typed.
  if (k == ss::ZRA && !u.empty() && s.empty()) {
    add("REMOTE USERID = " + u);
    if (!p.empty()) add("REMOTE USERPASS = " + p);
    add(P + "USER " + u + (p.empty() ? "" : "," + p));
  }
  if (!p.empty() && k != ss::ZRA && k != ss::ORACLE && k != ss::TERADATA) add(P + "PASSWORD " + p);
  if (k == ss::ZRA && !s.empty() && u.empty()) add("REMOTE DESTINATION = " + s);
  if (k == ss::ZRA && !s.empty() && !u.empty()) {
    add("REMOTE DESTINATION = " + s);
    add("REMOTE USERID = " + u);
    if (!p.empty()) add("REMOTE USERPASS = " + p);
    // With both given, the server is put in front of the user: S1, JOE and PW give "SQL ZRA SET
    // USER S1/JOE,PW".
    add(P + "USER " + s + "/" + u + (p.empty() ? "" : "," + p));
  }
}

// Runs the dialog and returns 1 for OK and 0 otherwise. The record's buffers are written only on
// OK, so Cancel leaves the caller's texts as they were. Exceptions derived from std::exception end
// here as 0 and do not cross the exported boundary.
QN_EXPORT int16_t DOSQLSEC(win::hwnd parent, int16_t interface_id, uint8_t* record) {
  try {
    CStringArray commands;
    CSERVERSETTINGSDLG dialog(parent, interface_id, record, &commands);
    int result = dialog.DOMODAL();
    if (result == 1) {
      put_buffer(record, ss::SERVER, dialog.result(CSERVERSETTINGSDLG::SERVER));
      put_buffer(record, ss::DATABASE, dialog.result(CSERVERSETTINGSDLG::DATABASE));
      put_buffer(record, ss::USER, dialog.result(CSERVERSETTINGSDLG::USER));
      put_buffer(record, ss::PASSWORD, dialog.result(CSERVERSETTINGSDLG::PASSWORD));
      put_buffer(record, ss::SOURCE, dialog.result(CSERVERSETTINGSDLG::SOURCE));
    }
    // This has to follow the put_buffer calls, which still read the password from the dialog.
    dialog.forget_password();
    // The composed commands can contain the password as plain text, so their characters are
    // overwritten before the array goes away.
    for (int i = 0; i < commands.GetSize(); ++i) std::fill(commands[i].str().begin(), commands[i].str().end(), '\0');
    return result == 1 ? 1 : 0;
  } catch (const std::exception&) {
    // Memory ran out (emulated or native): nothing chosen.
    return 0;
  }
}
