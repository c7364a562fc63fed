// _L5QEXES and its dialog, template 20579 of QWDESK's resources: a list
// box of procedure names (10033), filled from the application's list
// (radio button 10034) or from the procedure files along its paths
// (10035); OK (1) is enabled by a selection, a double click is OK.
#include "qn/proclist.h"

#include <cstring>
#include <memory>

#include "qn/afxwin.h"
#include "qn/dialog.h"
#include "qn/finder.h"
#include "qn/helpdlg.h"
#include "qn/qrnapp.h"
#include "qn/resstrings.h"

using namespace qn;

namespace {

// kOk and kCancel are also the values given to EndDialog, so _L5QEXES can compare DOMODAL's result
// with kOk.
enum : uint16_t {
  kTemplate = 20579,
  kList = 10033,
  kOnlyApplication = 10034,
  kAllPaths = 10035,
  kOk = 1,
  kCancel = 2,
  kOnlyText = 20852,
  kAllText = 20853,
};

// The most characters of a chosen name.
constexpr size_t kNameChars = 8;

class ProcListDialog : public CHELPMODALDIALOG {
 public:
  // app_ is built from application_file_, so that member must stay declared before it. The 1 makes
  // CQRNAPP keep only the base name and look in the application-file directory, whatever directory
  // was given. title must not be null; a null application_file becomes "".
  ProcListDialog(const char* title, const char* application_file, int16_t force_path, win::hwnd parent)
      : CHELPMODALDIALOG(kTemplate, parent, 0),
        application_file_(application_file ? application_file : ""),
        title_(title),
        app_(std::make_unique<CQRNAPP>(application_file_.c_str(), int16_t(1))),
        force_path_(force_path) {}

  const CString& chosen() const { return chosen_; }

 protected:
  bool OnInitDialog() override {
    // The captions show the bare name: "C:\APP\SALES.PXB" gives "SALES". The cut is at the first
    // dot.
    std::string file = application_file_;
    size_t cut = file.find_last_of("\\/:");
    if (cut != std::string::npos) file = file.substr(cut + 1);
    CString name = CString(file).SpanExcluding(".");
    dlg::set_item_text(window(), kOnlyApplication, (qn::desk::GETRESSTRING2(kOnlyText) + name).c_str());
    CString all;
    all.Format(qn::desk::GETRESSTRING2(kAllText).c_str(), name.c_str());
    dlg::set_item_text(window(), kAllPaths, all.c_str());
    win::set_text(window(), title_.c_str());
    // An application file that cannot be read leaves a task count of 0, so the dialog then starts
    // from the paths.
    if (app_->GETTASKCOUNT() >= 1 && force_path_ == 0) {
      fill_from_application();
      dlg::check_radio(window(), kOnlyApplication, kAllPaths, kOnlyApplication);
    } else {
      fill_from_paths();
      dlg::check_radio(window(), kOnlyApplication, kAllPaths, kAllPaths);
    }
    dlg::enable_item(window(), kOk, false);
    // Centres the window at its own size: 300 wide on a screen of 1024 gives a left edge of 512 -
    // 150 = 362.
    win::Rect r = win::window_rect(window());
    win::move_window(window(), win::system_metrics(win::SM_CXSCREEN) / 2 - r.width() / 2,
                     win::system_metrics(win::SM_CYSCREEN) / 2 - r.height() / 2, r.width(), r.height(), true);
    return true;
  }

  bool OnCommand(uint16_t id, uint16_t code) override {
    switch (id) {
      case kOnlyApplication:
        if (code == dlg::BN_CLICKED) fill_from_application();
        return true;
      case kAllPaths:
        if (code == dlg::BN_CLICKED) fill_from_paths();
        return true;
      case kList:
        if (code == dlg::LBN_SELCHANGE) dlg::enable_item(window(), kOk, true);
        if (code == dlg::LBN_DBLCLK) take_choice();
        return true;
      case kOk:
        take_choice();
        return true;
      case kCancel:
        EndDialog(kCancel);
        return true;
    }
    return false;
  }

 private:
  void fill_from_application() {
    CListBox box(window(), kList);
    app_->LOADCLISTBOXWITHTASKLIST(&box);
    // Refilling empties the box and drops the selection, so OK must wait for a new one.
    dlg::enable_item(window(), kOk, false);
  }

  // The search takes the current directory first, then the resolved task origin, then the QUARN
  // origin, or PATH when that is empty.
  void fill_from_paths() {
    CString mask;
    app_->GETTASKMASK(mask);
    CDOSFINDFILE finder(mask, app_->GETTASKSEARCHPATH());
    CListBox box(window(), kList);
    finder.LOADCLISTBOXWITHNAMELIST(&box);
    dlg::enable_item(window(), kOk, false);
  }

  // With nothing selected chosen_ stays empty, yet the dialog still ends with kOk.
  void take_choice() {
    CListBox box(window(), kList);
    int at = box.GetCurSel();
    if (at >= 0) chosen_ = box.GetText(at);
    EndDialog(kOk);
  }

  std::string application_file_;
  std::string title_;
  std::unique_ptr<CQRNAPP> app_;
  int16_t force_path_;
  CString chosen_;
};

}  // namespace

// out needs room for 9 bytes, eight characters and the NUL. It is emptied first, so a cancelled
// dialog leaves "". A null out returns 0 without showing the dialog.
QN_EXPORT int16_t _L5QEXES(win::hwnd parent, const char* application_file, char* out) {
  if (!out) return 0;
  out[0] = 0;
  try {
    ProcListDialog dialog("QrnExec File List", application_file, 0, parent);
    int result = dialog.DOMODAL();
    if (result == kOk) {
      // A longer name is cut: "CUSTOMERS" comes back as "CUSTOMER".
      size_t n = std::min(kNameChars, size_t(dialog.chosen().GetLength()));
      std::memcpy(out, dialog.chosen().c_str(), n);
      out[n] = 0;
    }
    return int16_t(result);
  } catch (const std::exception&) {
    // Memory ran out (emulated or native): no choice.
    out[0] = 0;
    return 0;
  }
}
