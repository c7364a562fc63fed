// Find and replace over the pane's lines.  A search goes line by line
// from the selection, in each line's display form (tabs expanded), and
// stops at the first or last line without wrapping around; no match runs
// over a line end.
#include "ved_find.h"

#include <algorithm>
#include <cstring>

#include "qn/commdlg.h"
#include "qn/dialog.h"
#include "qn/mem.h"
#include "qn/msgbox.h"
#include "ved_ids.h"

namespace qn::edit {
namespace {

constexpr uint32_t kHideWholeWord = 0x10000;
constexpr uint16_t kTextBytes = 128;

// Only A to Z change, so accented letters must match exactly even when case is ignored. The length
// stays the same, which lets an offset found in folded text be used as a column of the unfolded
// line.
std::string folded(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string text_of_record(farptr fp) {
  std::string_view v;
  return mem::text_at(fp, &v) ? std::string(v) : std::string();
}

void show_not_found(win::hwnd owner, const std::string& text) {
  ShowEditorMessage(owner, str::NOT_FOUND, text.c_str());
}

// The common dialogs' find/replace message, registered by name when the
// library is loaded, as every program that hosts the dialogs does; the
// pane answers the number this gives.
const uint16_t find_replace_number = win::register_message("commdlg_FindReplace");

}  // namespace

uint16_t FindReplaceMessage() { return find_replace_number; }

FindState& find_state() {
  static FindState state;
  return state;
}

void ExpandTabsTo(std::string& dest, const std::string& line, int tab_size) {
  dest.clear();
  if (line.empty() || tab_size <= 0) return;
  dest = ExpandTabs(line, tab_size);
}

// Line numbers of the buffer start at 1 and Pos lines at 0. Only the line of the caret is searched
// in part, later ones whole. False also comes back for an empty text, which would otherwise match
// everywhere, and for a caret line the buffer does not have.
bool FindInPane(TWpPane& pane, bool match_case, int direction, const std::string& text_in) {
  if (text_in.empty()) return false;
  const Pos a = pane.GetPosition(true), e = pane.GetPosition(false);
  TVirtFile& buffer = pane.text();
  int32_t n = buffer.NextLineNumber(e.line);  // E's line number, 0 past the last
  if (!buffer.IsValidLine(n)) return false;
  const std::string* line = buffer.GetLine(n);
  if (!line) return false;
  std::string expanded;
  ExpandTabsTo(expanded, *line, pane.tab_size);
  std::string part;
  // Forward the search starts at the caret, backward it ends at the anchor, so a match just
  // selected is not found again. In "abcabc" a first "abc" gives anchor 0 and caret 3; the next
  // forward search looks at "abc" from column 3, finds offset 0 and selects 3 to 6.
  if (direction > 0)
    part = static_cast<size_t>(e.col) < expanded.size() ? expanded.substr(static_cast<size_t>(e.col)) : std::string();
  else
    part = expanded.substr(0, std::min<size_t>(static_cast<size_t>(std::max(a.col, 0)), expanded.size()));
  const std::string text = match_case ? text_in : folded(text_in);
  bool first = true;
  while (buffer.IsValidLine(n)) {
    const std::string hay = match_case ? part : folded(part);
    const size_t m = direction > 0 ? hay.find(text) : hay.rfind(text);
    if (m != std::string::npos) {
      // Only the first forward piece was cut at its front, so only its offsets need the caret
      // column added back.
      const int start = static_cast<int>(m) + (first && direction > 0 ? e.col : 0);
      const int end = start + static_cast<int>(text.size());
      pane.SetSelection({n - 1, end}, {n - 1, start});
      return true;
    }
    first = false;
    n += direction;
    if (!buffer.IsValidLine(n)) break;
    line = buffer.GetLine(n);
    if (!line) return false;
    ExpandTabsTo(part, *line, pane.tab_size);
  }
  return false;
}

// Ordering the two columns makes this work whichever end the caret is at. Columns past the end of
// the line are cut to its length. A selection over several lines gives an empty string, so
// FindRequest does not take it for a match.
std::string SelectedLineText(TWpPane& pane) {
  const Pos a = pane.GetPosition(true), e = pane.GetPosition(false);
  if (a.line != e.line) return {};
  const std::string* line = pane.text().GetLine(e.line + 1);
  if (!line) return {};
  std::string expanded;
  ExpandTabsTo(expanded, *line, pane.tab_size);
  const size_t from = std::min<size_t>(static_cast<size_t>(std::min(a.col, e.col)), expanded.size());
  const size_t to = std::min<size_t>(static_cast<size_t>(std::max(a.col, e.col)), expanded.size());
  return expanded.substr(from, to - from);
}

// Expects the anchor at or before the caret on one line, as FindInPane leaves them. With "abcdef",
// anchor 2, caret 4 and "XYZ" the line becomes "abXYZef" and the caret column 5. The line is
// stored in its expanded form, so its tabs become spaces.
void ReplaceSelection(TWpPane& pane, const std::string& replacement) {
  const Pos a = pane.GetPosition(true), e = pane.GetPosition(false);
  const int32_t n = e.line + 1;
  if (!pane.text().IsValidLine(n)) return;
  std::string expanded;
  ExpandTabsTo(expanded, *pane.text().GetLine(n), pane.tab_size);
  const size_t before = std::min<size_t>(static_cast<size_t>(std::max(a.col, 0)), expanded.size());
  const size_t after = std::min<size_t>(static_cast<size_t>(std::max(e.col, 0)), expanded.size());
  const std::string head = expanded.substr(0, before);
  pane.text().SetLine(n, head + replacement + expanded.substr(after));
  // The selection covers the inserted text; the cursor stays within the
  // line even for an empty replacement at column 0.
  const int caret = static_cast<int>(head.size() + replacement.size());
  pane.SetSelection({e.line, caret}, a);
  pane.modified = true;
  pane.Repaint();
}

namespace {

win::hwnd open_dialog(TWpPane& pane, bool replace) {
  FindState& s = find_state();
  win::hwnd& dialog = replace ? s.replace_dialog : s.find_dialog;
  if (dialog && win::is_window(dialog)) {
    win::set_focus(dialog);
    return dialog;
  }
  uint16_t& sel = replace ? s.replace_record : s.find_record;
  // The record of an earlier dialog is freed here, once its window is gone, and not when it ends,
  // because the dialog still uses the record while it sends its last request.
  if (sel) mem::free(sel);
  // One block holds the record, then 128 bytes for the search text and 128 for the replacement. A
  // modeless dialog keeps working in it after this function returns, so it is not freed on
  // success.
  sel = mem::alloc(cdlg::frr::BYTES + 2 * kTextBytes);
  if (!sel) return 0;
  uint8_t* r = mem::ptr(mkfp(sel, 0), cdlg::frr::BYTES + 2 * kTextBytes);
  const std::string& initial = replace ? s.replace_find_text : s.find_text;
  std::memcpy(r + cdlg::frr::BYTES, initial.data(), std::min<size_t>(initial.size(), kTextBytes - 1));
  std::memcpy(r + cdlg::frr::BYTES + kTextBytes, s.replacement.data(),
              std::min<size_t>(s.replacement.size(), kTextBytes - 1));
  cdlg::frr::STRUCT_SIZE.set(r, cdlg::frr::BYTES);
  cdlg::frr::OWNER.set(r, pane.window());
  cdlg::frr::FLAGS.set(r, cdlg::FR_DOWN | kHideWholeWord);
  cdlg::frr::FIND_WHAT.set(r, mkfp(sel, cdlg::frr::BYTES));
  cdlg::frr::REPLACE_WITH.set(r, mkfp(sel, cdlg::frr::BYTES + kTextBytes));
  cdlg::frr::FIND_WHAT_LEN.set(r, kTextBytes);
  cdlg::frr::REPLACE_WITH_LEN.set(r, kTextBytes);
  const win::hwnd d = replace ? cdlg::replace_text(mkfp(sel, 0)) : cdlg::find_text(mkfp(sel, 0));
  if (!d) {
    mem::free(sel);
    sel = 0;
    return 0;
  }
  dialog = d;
  win::hwnd& other = replace ? s.find_dialog : s.replace_dialog;
  // Command 2 is Cancel. The dialog it closes sends a last request that makes FindRequest give the
  // pane the focus, so the new dialog takes the focus only afterwards.
  if (other && win::is_window(other)) win::send(other, win::WM_COMMAND, 2, 0);
  win::set_focus(d);
  return d;
}

}  // namespace

void FindCommand(TWpPane& pane, win::hwnd owner, uint16_t command) {
  FindState& s = find_state();
  switch (command) {
    case cmd::FIND: open_dialog(pane, false); break;
    case cmd::REPLACE: open_dialog(pane, true); break;
    case cmd::FIND_NEXT:
    case cmd::FIND_PREVIOUS:
      if (FindInPane(pane, s.find_match_case, command == cmd::FIND_NEXT ? 1 : -1, s.find_text)) {
        if (s.find_dialog && win::is_window(s.find_dialog)) win::set_focus(s.find_dialog);
      } else {
        show_not_found(owner, s.find_text);
      }
      break;
    case cmd::REPLACE_NEXT:
    case cmd::REPLACE_PREVIOUS:
      if (FindInPane(pane, s.replace_match_case, command == cmd::REPLACE_NEXT ? 1 : -1, s.replace_find_text)) {
        ReplaceSelection(pane, s.replacement);
        if (s.replace_dialog && win::is_window(s.replace_dialog)) win::set_focus(s.replace_dialog);
      } else {
        show_not_found(owner, s.replace_find_text);
      }
      break;
    default: break;
  }
}

void FindRequest(TWpPane& pane, win::hwnd owner, uint32_t record) {
  FindState& s = find_state();
  const uint8_t* r = mem::ptr(record, cdlg::frr::BYTES);
  if (!r) return;
  const bool replace = s.replace_record && fpsel(record) == s.replace_record;
  const uint32_t flags = cdlg::frr::FLAGS.get(r);
  const bool match_case = flags & cdlg::FR_MATCHCASE;
  (replace ? s.replace_match_case : s.find_match_case) = match_case;
  win::hwnd& dialog = replace ? s.replace_dialog : s.find_dialog;
  if (flags & cdlg::FR_DIALOGTERM) {
    dialog = 0;
    win::set_focus(pane.window());
    return;
  }
  const std::string text = text_of_record(cdlg::frr::FIND_WHAT.get(r));
  if (replace) s.replacement = text_of_record(cdlg::frr::REPLACE_WITH.get(r));
  if (text.empty()) return;
  if (flags & (cdlg::FR_FINDNEXT | cdlg::FR_REPLACE)) {
    bool replaced = false;
    if (flags & cdlg::FR_REPLACE) {
      const std::string selected = SelectedLineText(pane);
      // When the selection already is the text, it is replaced and the next match is only
      // selected, ready for the following Replace. Otherwise the next match is found and replaced
      // at once.
      if (!selected.empty() && (match_case ? selected == text : folded(selected) == folded(text))) {
        ReplaceSelection(pane, s.replacement);
        replaced = true;
      }
    }
    if (FindInPane(pane, match_case, (flags & cdlg::FR_DOWN) ? 1 : -1, text)) {
      if ((flags & cdlg::FR_REPLACE) && !replaced) ReplaceSelection(pane, s.replacement);
    } else {
      show_not_found(owner, text);
    }
    if (win::is_window(dialog)) win::set_focus(dialog);
  } else if (flags & cdlg::FR_REPLACEALL) {
    // Each replacement leaves the caret behind the inserted text, so changing "a" to "aa" does not
    // find its own result and the loop ends.
    pane.GoToLine(1);
    while (FindInPane(pane, match_case, 1, text)) ReplaceSelection(pane, s.replacement);
  }
  (replace ? s.replace_find_text : s.find_text) = text;
}

void CloseFindDialogs() {
  FindState& s = find_state();
  // The list copies both handles before the first send, since FindRequest may zero the fields
  // during the loop.
  for (win::hwnd d : {s.find_dialog, s.replace_dialog})
    if (d && win::is_window(d)) win::send(d, win::WM_COMMAND, 2, 0);
}

}  // namespace qn::edit
