// CQWHOTFRAME: the styled viewer's frame, one per viewer: an own window
// ("Report Viewer") or a report control of a running form taken over.
// It owns the report document (and so the three report files), the
// drill-down list the engine left, and the mapper between report and
// window coordinates; it tells the engine through WENVIR's request word
// to wait while the user reads the report and to go on when done.
//
// styled_frame.cpp: the library's exports, launch, creation, commands,
// completion and destruction.  styled_view.cpp: scrolling, keys, mouse,
// magnification and painting.  styled_later.cpp: the commands whose
// work is not in this library yet.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "iso_mapper.h"
#include "qn/api.h"
#include "qn/gdi.h"
#include "qn/quarn_facade.h"
#include "qn/win.h"
#include "styled_doc.h"
#include "styled_line.h"

class QN_API CQWHOTFRAME {
 public:
  using PageMetrics = qn::styled::PageMetrics;
  using CLRange = qn::styled::CLRange;

  // Pointer state bits.
  enum : uint16_t { kIdle = 1, kBusy = 2, kOverLink = 4 };

  CQWHOTFRAME(const char* reportFile, int16_t pageSize, int16_t orientation, qn::win::hwnd formControl);
  virtual ~CQWHOTFRAME();
  CQWHOTFRAME(const CQWHOTFRAME&) = delete;
  CQWHOTFRAME& operator=(const CQWHOTFRAME&) = delete;

  // Creation in a launch mode (0 show, 1 print, 2 RTF file, 3 clipboard);
  // false when the viewer cannot be opened.
  bool Create(int16_t mode, const std::string& outputName);
  void UpdatePageCount(int32_t pageCount, int32_t lineCount);
  void Completed();
  bool ISREPORTCOMPLETE() const { return complete_ != 0; }
  // WM_CLOSE and Exit: closing starts, the window goes, and the frame
  // with it.
  void Close();

  qn::win::hwnd Window() const { return wnd_; }
  qn::win::hwnd FormControl() const { return form_control_; }
  bool OwnWindow() const { return form_control_ == 0; }
  bool Closing() const { return closing_ != 0; }
  bool EngineWaits() const { return engine_waits_ != 0; }
  int16_t Mode() const { return mode_; }
  qn::styled::CStyledReportDoc* Document() const { return document_.get(); }
  const CLRange& Selection() const { return selection_; }
  bool HasSelection() const { return selection_.Low() >= 0 && selection_.High() >= 0; }
  int32_t TopLine() const { return top_line_; }
  int32_t ScrollPosition() const { return vscroll_pos_; }
  int16_t ScrollScale() const { return vscroll_scale_; }
  int16_t HorizontalOffset() const { return hoffset_; }
  int16_t Magnification() const { return zoom_cmd_; }
  bool ScreenLayout() const { return screen_layout_ != 0; }
  uint16_t PointerState() const { return pointer_state_; }
  const PageMetrics& ScreenMetrics() const { return screen_; }
  const PageMetrics& PrinterMetrics() const { return printer_; }
  const CISOMAPPER& Mapper() const { return mapper_; }
  bool Panning() const { return panning_ != 0; }
  bool Selecting() const { return selecting_ != 0; }
  bool AutoScroll() const { return auto_scroll_ != 0; }
  uint16_t TimerId() const { return timer_id_; }

  // The message handling of the frame's window (also of a taken-over
  // control).
  int32_t Handle(uint16_t message, uint16_t wparam, uint32_t lparam);

  // ---- view side (styled_view.cpp) ------------------------------------
  void SetupScrollBars(int32_t lineCount);
  void SetVerticalRange(int32_t lineCount);
  void ScrollVertically(int32_t d, bool smooth);
  void ScrollHorizontally(int d);
  int32_t VisibleLines();
  int32_t LineAtPoint(qn::gdi::Point p);
  void Magnify(uint16_t command);

 private:
  friend struct FrameAccess;
  void Command(uint16_t id);
  void Continue();
  void SelectAll();
  void ExitAll();
  void Tile();
  void Cascade();
  void EnableItem(uint16_t id, bool on);
  void FillMetrics(qn::gdi::hdc dc, PageMetrics& m);
  void ApplyMargins(PageMetrics& m);
  void RunPendingCommand();
  void DrillDownClick(qn::gdi::Point p);
  void FormPopup(qn::gdi::Point p);
  // The offset of the text run under window x in a line, -1 for none.
  int DrillRunAt(const qn::styled::CStyledLine& line, int x) const;

  // view side
  void OnVScroll(uint16_t action, int16_t thumb);
  void OnHScroll(uint16_t action, int16_t thumb);
  void OnKeyDown(uint16_t key);
  void OnTimer(uint16_t id);
  void OnSize();
  void OnLButtonDown(uint16_t keys, qn::gdi::Point p);
  void OnLButtonUp(uint16_t keys, qn::gdi::Point p);
  void OnRButtonDown(uint16_t keys, qn::gdi::Point p);
  void OnRButtonUp(uint16_t keys, qn::gdi::Point p);
  void OnMouseMove(uint16_t keys, qn::gdi::Point p);
  void UpdatePointer(uint16_t keys, qn::gdi::Point p);
  void EraseBackground(qn::gdi::hdc dc);
  void Paint();
  void DrawLines(qn::gdi::hdc dc, const qn::win::Rect& area);
  int PageBand(qn::gdi::hdc dc, const qn::styled::CStyledLine& line, int previousY, bool topLine, int& band);
  qn::win::Rect PrinterPageOnScreen() const;
  int PrintableTopOnScreen() const;
  void ChangeSelection(const CLRange& before);
  void StopTimer();
  void ScrollToPageEdge(int32_t newTop);

 public:
  uint32_t old_proc_ = 0;
 private:
  qn::win::hwnd form_control_ = 0;
  std::string report_file_;
  std::string pending_command_;
  std::unique_ptr<qn::styled::CStyledReportDoc> document_;
  CLRange selection_{0, 0};
  int32_t top_line_ = 0;
  int32_t vscroll_pos_ = 0;
  int32_t last_found_ = 0;
  int16_t vscroll_scale_ = 1;
  int16_t hoffset_ = 0;
  int16_t zoom_cmd_ = 1023;
  int16_t orientation_ = 0;
  int16_t page_size_ = 0;
  int16_t mode_ = 0;
  int16_t panning_ = 0, selecting_ = 0, auto_scroll_ = 0;
  int16_t maximize_ = 0, release_at_end_ = 0;
  int16_t complete_ = 0, closing_ = 0;
  uint16_t timer_id_ = 0;
  qn::gdi::Point pan_start_{}, pan_last_{};
  PageMetrics screen_{}, printer_{};
  CQUARN engine_;
  int16_t engine_waits_ = 0;
  CISOMAPPER mapper_{1000, 0, 0};
  uint32_t drill_list_ = 0;
  int16_t screen_layout_ = 0;
  uint16_t pointer_state_ = kIdle;
  qn::win::hwnd wnd_ = 0;
  bool marked_control_ = false;
  bool has_printer_ = false;
  bool destroyed_ = false;
};

namespace qn::styled {

// The open viewer list, in creation order.
const std::vector<CQWHOTFRAME*>& OpenViewers();
// The frame of a window (own window or taken-over control), or null.
CQWHOTFRAME* FrameOf(win::hwnd wnd);
// Library start: the font table and the copy of the COMMON pointer table.
// Run when the library is loaded; tests whose blocks are made later run it
// again.
void LibraryStart();
// The launch mode the commons choose and, for mode 2, the output name
// ("" when HOLDCM's name is not a plain DOS file name).
int16_t LaunchMode(std::string* outputName);
// Whether a name is a plain DOS file name: one to eight characters of a
// file name, no path character, drive, extension or device.
bool PlainDosName(const std::string& name);
// The print-aborted flag of the printing progress dialog.
bool& PrintAborted();
// The link cursor (resource 1), 0 while no viewer is open.
win::hcursor LinkCursor();

// The commands whose work is in later parts of the library: each logs
// that it is not there yet (styled_later.cpp).
void SaveSelection(CQWHOTFRAME& frame);
void CopySelection(CQWHOTFRAME& frame);
void PrintReport(CQWHOTFRAME& frame, bool atOnce);
void WriteRtfFile(CQWHOTFRAME& frame, const std::string& fileName);
void CopyRtf(CQWHOTFRAME& frame);
void HoldCommand(CQWHOTFRAME& frame);
void DralonCommand(CQWHOTFRAME& frame);
void ReplotCommand(CQWHOTFRAME& frame);
void GotoLine(CQWHOTFRAME& frame);
void GotoPage(CQWHOTFRAME& frame);
void FindText(CQWHOTFRAME& frame);
// Frees the drill-down definition list the frame took from STYLCM.
void FreeDrillList(uint32_t head);
// A closing viewer's go-to view goes, its search dialogs closed
// (styled_commands.cpp).
void ForgetGotoView(const CQWHOTFRAME& frame);
void FormPopupMenu();
// The engine command for a drill-down click on a run: "" when none.
std::string BuildDrillCommand(CQWHOTFRAME& frame, const CStyledLine& line, int runOffset);

}  // namespace qn::styled

// The library's exports.
QN_EXPORT CQWHOTFRAME* LAUNCHSTYLEDVIEWER(const char* reportFile, int16_t pageSize, int16_t orientation);
QN_EXPORT void UPDATESTYLEVIEWERPAGECOUNT(CQWHOTFRAME* frame, int32_t pageCount, int32_t lineCount);
QN_EXPORT void REPORTCOMPLETED(CQWHOTFRAME* frame);
QN_EXPORT int16_t CQWHOTFRAME__ISREPORTCOMPLETE(const CQWHOTFRAME* frame);
QN_EXPORT int16_t FILTERHOT2DLLMSG(qn::farptr message);
QN_EXPORT int16_t QWHOTPRINTABORTPROC(uint16_t dc, int16_t code);
