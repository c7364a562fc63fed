// The frame's commands whose work is in parts of the library still to
// come: saving the selection through the file dialog, printing, hold,
// Dralon and replot, the drill-down procedure and the form control's
// pop-up menu.  Each answers here, in one place, that
// it is not in this viewer yet, so that the frame's commands stay whole
// and a part joins by replacing its function.
#include "qn/log.h"
#include "styled_frame.h"

namespace qn::styled {

namespace {

void not_yet(const char* command) { log::writef("QWVIEW2: %s is not in this viewer yet", command); }

}  // namespace

void SaveSelection(CQWHOTFRAME&) { not_yet("saving the selection as RTF"); }
void PrintReport(CQWHOTFRAME&, bool atOnce) { not_yet(atOnce ? "printing the report at once" : "printing"); }
void HoldCommand(CQWHOTFRAME&) { not_yet("Hold"); }
void DralonCommand(CQWHOTFRAME&) { not_yet("Dralon"); }
void ReplotCommand(CQWHOTFRAME&) { not_yet("replot"); }
std::string BuildDrillCommand(CQWHOTFRAME&, const CStyledLine&, int) {
  not_yet("drill-down");
  return "";
}
void FreeDrillList(uint32_t) { not_yet("freeing the drill-down list"); }
void FormPopupMenu() { not_yet("the form control's pop-up menu"); }

}  // namespace qn::styled

void CQWHOTFRAME::FormPopup(qn::gdi::Point) { qn::styled::FormPopupMenu(); }
