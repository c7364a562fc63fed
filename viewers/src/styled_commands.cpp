// The frame's commands served by the library's RTF writer and its go-to
// and search dialogs: Copy and the clipboard launch, the RTF file launch,
// Goto Line, Goto Page and Find.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "qn/clipboard.h"
#include "qn/global.h"
#include "qn/mem.h"
#include "qn/msgbox.h"
#include "qn/win.h"
#include "rtf_writer.h"
#include "styled_frame.h"
#include "svgoto.h"

// The frame's private selection, for the go-to and search dialogs.
struct FrameAccess {
  // The old range is saved before it is overwritten, because ChangeSelection is given the range
  // that was selected before.
  static void SelectSingleLine(CQWHOTFRAME& f, int32_t line) {
    const CQWHOTFRAME::CLRange before = f.selection_;
    f.selection_ = CQWHOTFRAME::CLRange(line, line);
    f.ChangeSelection(before);
  }
};

namespace qn::styled {
namespace {

// What a frame lends its go-to and search dialogs; one per frame, for as
// long as the frame lives.
class FrameGotoView : public CSVGotoView {
 public:
  explicit FrameGotoView(CQWHOTFRAME& frame) : frame_(frame) {}
  // Needs a frame with a document; goto_view checks for one before each command.
  CStyledReportDoc& Document() override { return *frame_.Document(); }
  win::hwnd Window() const override { return frame_.Window(); }
  int32_t TopLine() const override { return frame_.TopLine(); }
  void ScrollVertical(int32_t delta) override { frame_.ScrollVertically(delta, false); }
  void SelectSingleLine(int32_t line) override { FrameAccess::SelectSingleLine(frame_, line); }
  int32_t LastFoundLine() const override { return last_found_; }
  void SetLastFoundLine(int32_t line) override { last_found_ = line; }

 private:
  CQWHOTFRAME& frame_;
  // Lives in the view, not in a dialog, so it carries over from one command to the next until
  // ForgetGotoView.
  int32_t last_found_ = 0;
};

std::map<const CQWHOTFRAME*, std::unique_ptr<FrameGotoView>>& goto_views() {
  static std::map<const CQWHOTFRAME*, std::unique_ptr<FrameGotoView>> views;
  return views;
}

// Makes the view on the frame's first go-to or search command and returns the same one afterwards.
// The document is checked on every call, even when the view exists.
FrameGotoView* goto_view(CQWHOTFRAME& frame) {
  if (!frame.Document()) return nullptr;
  auto& views = goto_views();
  auto it = views.find(&frame);
  if (it == views.end()) it = views.emplace(&frame, std::make_unique<FrameGotoView>(frame)).first;
  return it->second.get();
}

// The selected lines' text, concatenated, in a zero-filled movable block.
global::hglobal text_block(CStyledReportDoc& doc, int32_t low, int32_t high) {
  // Lines without data are skipped; if all are, the block holds just the NUL.
  std::string text;
  for (int32_t n = low; n <= high; ++n) {
    CStyledLine line(doc, n);
    if (line.Length() > 0) text += line.GetText();
  }
  return GlobalText(text);
}

}  // namespace

// The search dialogs are closed first because they are tied to the view, which erase destroys. A
// frame that never used these commands has no entry and nothing happens.
void ForgetGotoView(const CQWHOTFRAME& frame) {
  auto& views = goto_views();
  auto it = views.find(&frame);
  if (it == views.end()) return;
  CloseSearchDialogs(it->second.get());
  views.erase(it);
}

// Puts the plain text and, if its format can be registered, the RTF on the clipboard. The two are
// independent: failing to build or place one still leaves the other.
void CopySelection(CQWHOTFRAME& frame) {
  CStyledReportDoc* doc = frame.Document();
  if (!doc || !frame.HasSelection()) return;
  const win::hcursor before = win::set_cursor(win::load_cursor(0, win::IDC_WAIT));
  const int32_t low = frame.Selection().Low(), high = frame.Selection().High();
  const global::hglobal text = text_block(*doc, low, high);
  const uint16_t rtf_format = clip::register_format("Rich Text Format");
  if (rtf_format == 0) ui::message_box(frame.Window(), "Could not register Rich Text Format", nullptr, ui::MB_OK);
  if (clip::open(frame.Window())) {
    clip::empty();
    if (rtf_format != 0) {
      const global::hglobal rtf = BuildRtfBlock(*doc, low, high, frame.PrinterMetrics(), frame.Window());
      // A block the clipboard accepts belongs to it and must not be freed here; only a refused one
      // is still ours.
      if (rtf && !clip::set_data(rtf_format, rtf)) global::free(rtf);
    }
    if (text && !clip::set_data(clip::CF_TEXT, text)) global::free(text);
    clip::close();
  } else if (text) {
    // The RTF block is built only after the clipboard opens, so the text is all there is to free.
    global::free(text);
  }
  win::set_cursor(before);
}

void CopyRtf(CQWHOTFRAME& frame) { CopySelection(frame); }

void WriteRtfFile(CQWHOTFRAME& frame, const std::string& fileName) {
  CStyledReportDoc* doc = frame.Document();
  if (!doc || !frame.HasSelection()) return;
  // The document as first argument picks the overload in rtf_writer.cpp, not this function again.
  WriteRtfFile(*doc, frame.Selection().Low(), frame.Selection().High(), frame.PrinterMetrics(), fileName,
               frame.Window());
}

// Like GotoPage and FindText, does nothing for a frame without a document, as goto_view then
// returns null.
void GotoLine(CQWHOTFRAME& frame) {
  if (FrameGotoView* v = goto_view(frame)) GotoLineCommand(*v);
}

void GotoPage(CQWHOTFRAME& frame) {
  if (FrameGotoView* v = goto_view(frame)) GotoPageCommand(*v);
}

void FindText(CQWHOTFRAME& frame) {
  if (FrameGotoView* v = goto_view(frame)) FindCommand(*v);
}

}  // namespace qn::styled
