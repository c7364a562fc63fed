// CSTRINGARRAYTOPRINTER::PRINT and ABORTPROC.
//
// A page: the heading centred at the top of the first page, a blank line
// of its height, then the lines, each as high as the text "CC" in the
// printer's font, until the next would pass the page's printable height.
// Tabs go to the printer's default stops, every eight average character
// widths, not to the editor's tab size.
#include "vedprint.h"

#include "qn/dialog.h"
#include "qn/gdi.h"
#include "qn/module.h"
#include "qn/msgbox.h"
#include "qn/print.h"
#include "ved_ids.h"

namespace qn::edit {
namespace {

// Prints a list of text lines with an optional heading and lets the user cancel from a small
// dialog. Print gets a printer context through QNHOST, opens the cancel dialog, registers the
// abort procedure and then writes page after page. While printing runs, ABORTPROC handles waiting
// messages, so a click on Cancel can reach cancel_proc, which raises abort_flag. Print and
// ABORTPROC both watch that flag. The flag and the dialog handle are shared by the whole file, so
// they describe one print at a time.
constexpr const char* kHost = "QNHOST.DLL";
constexpr int kDefaultTabChars = 8;

// Cleared at the start of each Print; once raised it stays up for the rest of that print.
int16_t abort_flag = 0;
win::hwnd cancel_dialog = 0;

using SetupDefaultFn = uint16_t (*)(int16_t);
using NameFn = int16_t (*)(char*, int16_t*);
using SetupPortFn = int16_t (*)();

// A procedure of QNHOST bound for one call: the library is loaded for
// it and freed after.
struct Host {
  mod::hmodule h = mod::load(kHost);
  ~Host() {
    if (h) mod::release(h);
  }
  template <typename F>
  F bind(const char* name) const {
    return h ? reinterpret_cast<F>(mod::sym(h, name)) : nullptr;
  }
};

std::string fetched_name(const Host& host, const char* procedure) {
  auto get = host.bind<NameFn>(procedure);
  if (!get) return {};
  char buf[128] = {};
  int16_t size = sizeof buf;
  // A zero result gives an empty name. The length is limited to 127, so a buffer filled without a
  // closing zero is not read past its end.
  return get(buf, &size) ? std::string(buf, strnlen(buf, sizeof buf - 1)) : std::string();
}

// Cancel only raises the flag; Print destroys the dialog when it has finished.
int32_t cancel_proc(win::hwnd dlg, uint16_t message, uint16_t wparam, uint32_t) {
  if (message == dlg::WM_INITDIALOG) return 1;
  if (message == win::WM_COMMAND && wparam == 2) {
    abort_flag = 1;
    return 1;
  }
  return 0;
}

int abort_proc(prn::hdc dc, int code) { return ABORTPROC(dc, static_cast<int16_t>(code)); }

// Text with its tabs at the printer's default stops.
void tabbed_out(prn::hdc dc, int y, const std::string& line, int char_width) {
  const int stop = kDefaultTabChars * std::max(char_width, 1);
  int x = 0;
  size_t at = 0;
  // The bound includes the line's size, so a line ending in a tab passes once more, draws nothing
  // and leaves by the break.
  while (at <= line.size()) {
    const size_t tab = line.find('\t', at);
    const size_t end = tab == std::string::npos ? line.size() : tab;
    if (end > at) prn::text_out(dc, x, y, line.data() + at, static_cast<int>(end - at));
    x += static_cast<int>(end - at) * char_width;
    if (tab == std::string::npos) break;
    // Always moves on to the next stop: x = 80 with stops of 80 gives 160.
    x = (x / stop + 1) * stop;
    at = tab + 1;
  }
}

}  // namespace

// The caller owns the returned context and must delete it, as Print does.
uint16_t GetPrinterDefaults(std::string* device, std::string* port) {
  uint16_t dc = 0;
  {
    // The inner block releases the library before the message box waits for the user.
    Host host;
    if (auto setup = host.bind<SetupDefaultFn>("SETUPPRINTERDEFAULT")) dc = setup(1);
  }
  if (dc == 0) {
    ui::message_box(0,
                    "There is no default Windows Printer.\nPlease install a printer thru Windows\nControl Panel "
                    "and retry print.",
                    "Error", ui::MB_OK);
    return 0;
  }
  Host host;
  // Without the library the context is still returned and the names stay as the caller set them.
  if (!host.h) return dc;
  *device = fetched_name(host, "_GETQUARNPRINTERDEVICENAME");
  *port = fetched_name(host, "_GETQUARNPRINTERPORTNAME");
  return dc;
}

win::hwnd PrintCancelDialog() { return cancel_dialog; }

void PrintSetup() {
  // Does nothing when the library or its procedure cannot be found.
  Host host;
  if (auto setup = host.bind<SetupPortFn>("SETUPPRINTERPORT")) setup();
}

void CStringArrayToPrinter::Print(std::string heading) {
  cancel_dialog = 0;
  abort_flag = 0;
  std::string device, port;
  const prn::hdc dc = GetPrinterDefaults(&device, &port);
  // GetPrinterDefaults has already told the user, so no second message follows.
  if (dc == 0) return;
  bool done = false;
  // The dialog is modeless and works only through ABORTPROC's message loop. If it cannot be
  // created, printing goes on without it.
  cancel_dialog = dlg::create_dialog(kModule, "PRINTCANCEL", 0, cancel_proc, 0);
  if (prn::set_abort_proc(dc, abort_proc) > 0) {
    if (cancel_dialog) {
      dlg::set_item_text(cancel_dialog, dlgid::PRINT_DEVICE, device.c_str());
      dlg::set_item_text(cancel_dialog, dlgid::PRINT_PORT, port.c_str());
      dlg::set_item_text(cancel_dialog, dlgid::PRINT_HEADING, heading.c_str());
      win::show(cancel_dialog, win::SW_SHOW);
      win::update_window(cancel_dialog);
    }
    if (prn::start_doc(dc, heading.c_str()) > 0) {
      gdi::TextMetrics tm;
      prn::text_metrics(dc, &tm);
      const int line_height = std::max(tm.height, 1);  // "CC" in a one-line font
      const int char_width = std::max(tm.ave_char_width, 1);
      const int page_height = prn::device_caps(dc, prn::VERTRES);
      bool ok = prn::start_page(dc) > 0;
      int y = 0;
      if (ok && !heading.empty()) {
        const int width = static_cast<int>(heading.size()) * char_width;
        // Centred by average width: 10 characters of 12 on a page 2000 wide start at (2000 - 120)
        // / 2 = 940.
        prn::text_out(dc, (prn::device_caps(dc, prn::HORZRES) - width) / 2, 0, heading.data(),
                      static_cast<int>(heading.size()));
        y = 2 * line_height;
      }
      for (size_t i = 0; ok && i < size(); ++i) {
        // With a height of 100 and lines of 20, a page takes five lines, the first page under a
        // heading three.
        if (y + line_height > page_height) {
          if (prn::end_page(dc) <= 0) {
            ok = false;
            break;
          }
          // Checked after the page ends, so a cancel during end_page does not start another page.
          if (abort_flag) break;
          ok = prn::start_page(dc) > 0;
          y = 0;
        }
        if (abort_flag) break;
        tabbed_out(dc, y, (*this)[i], char_width);
        y += line_height;
      }
      if (abort_flag) ok = false;
      // The document counts as printed only when its last page and the document itself both end
      // well; any failure or cancel discards it with abort_doc.
      if (ok && prn::end_page(dc) > 0 && prn::end_doc(dc) > 0) done = true;
      else prn::abort_doc(dc);
    }
  }
  prn::delete_dc(dc);
  if (cancel_dialog) dlg::destroy_dialog(cancel_dialog);
  cancel_dialog = 0;
  // Shown after a cancel as well as after a failure, once the dialog is gone.
  if (!done) ui::message_box(0, "Nothing Printed", "Error", ui::MB_OK | ui::MB_ICONEXCLAMATION);
}

}  // namespace qn::edit

// Empties the message queue without waiting, offering each message to the cancel dialog first so
// that its keys work. Returns 0 to stop the print and 1 to go on; a raised flag ends the loop at
// once.
QN_ORDINAL(3, ABORTPROC);
QN_EXPORT int16_t ABORTPROC(uint16_t dc, int16_t code) {
  using namespace qn::edit;
  qn::win::Msg m;
  while (!abort_flag && qn::win::peek(&m, true)) {
    if (cancel_dialog && qn::win::is_window(cancel_dialog) && qn::dlg::is_dialog_message(cancel_dialog, &m)) continue;
    qn::win::translate_message(m);
    qn::win::dispatch(m);
  }
  return abort_flag ? 0 : 1;
}

// A null object is ignored. A null heading becomes an empty one, and the lines then start at the
// top of the first page.
QN_ORDINAL(4, CSTRINGARRAYTOPRINTER__PRINT);
QN_EXPORT void CSTRINGARRAYTOPRINTER__PRINT(qn::edit::CStringArrayToPrinter* self, const char* heading) {
  if (self) self->Print(heading ? heading : "");
}
