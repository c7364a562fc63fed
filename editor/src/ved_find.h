// Find and replace in the editor's pane: the search over the lines' display
// forms, the replacement of the selection, and the library-wide find
// state with the modeless Find and Replace dialogs.
#pragma once
#include <cstdint>
#include <string>

#include "edit1.h"

namespace qn::edit {

// The line's display form: empty for an empty line or a tab size of 0,
// else the line with every tab expanded.
void ExpandTabsTo(std::string& dest, const std::string& line, int tab_size);
// Selects the next match from the selection on (direction +1 towards the
// end, -1 towards the start); false when none is found.
bool FindInPane(TWpPane& pane, bool match_case, int direction, const std::string& text);
void ReplaceSelection(TWpPane& pane, const std::string& replacement);
std::string SelectedLineText(TWpPane& pane);

struct FindState {
  std::string find_text, replace_find_text, replacement;
  bool find_match_case = false, replace_match_case = false;
  win::hwnd find_dialog = 0, replace_dialog = 0;
  uint16_t find_record = 0, replace_record = 0;  // selectors of the dialogs' records
};
FindState& find_state();

// The number of "commdlg_FindReplace", registered when the library was
// loaded (0 if the atom table was full then).
uint16_t FindReplaceMessage();

// The frame's commands 16408 to 16410 and 16417 to 16419; owner is the
// frame that shows the messages.
void FindCommand(TWpPane& pane, win::hwnd owner, uint16_t command);
// A request of a dialog (the registered message at the pane).
void FindRequest(TWpPane& pane, win::hwnd owner, uint32_t record);
// The pane goes: its dialogs close.
void CloseFindDialogs();

}  // namespace qn::edit
