// QNVIEW1's compiled-in resources: the string table (prompts, messages,
// the file types), menu and accelerator table 16385, and the dialogs
// 16392 "Go To Line" and 16411 "Select Lines".  Registered under the
// module's name when the library is loaded.
#include <iterator>

#include "hot_ids.h"
#include "qn/accel.h"
#include "qn/dialog.h"
#include "qn/menu.h"
#include "qn/resource.h"
#include "qn/win.h"

namespace qn::hot {
namespace {

// Holds the hot screen's texts, menu, keys and dialogs as constant tables and hands them to
// registration objects at namespace scope. The command ids tie the tables together: a menu item
// and an accelerator entry with the same id raise the same command, and the string with that id is
// its status bar prompt. The objects run their constructors in the order they are defined, so an
// array belongs above the object that takes it. A change to an id has to be made in hot_ids.h, so
// that the tables keep agreeing.
const res::String kStrings[] = {
    // The status bar's prompt for each menu command.
    {cmd::HOLD, "NOT IMPLEMENTED YET"},
    {cmd::EXIT, "Closes WinQuarn Hot Screen"},
    {cmd::UNDO, "Reverses the last action"},
    {cmd::CUT, "Cuts the selection and puts it in the Clipboard"},
    {cmd::COPY, "Copies the selection and puts it in the Clipboard"},
    {cmd::PASTE, "Inserts Clipboard contents at the insertion point"},
    {cmd::DELETE, "Deletes the selection"},
    {cmd::SELECT_ALL, "Selects the entire file"},
    {cmd::FIND, "Finds text"},
    {cmd::FIND_NEXT, "Repeats last find operation"},
    {cmd::FIND_PREVIOUS, "Repeats last find operation looking towards start of file"},
    {cmd::TOP, "Goes to top of the file"},
    {cmd::BOTTOM, "Goes to end of the file"},
    {cmd::LINE_START, "Goes to begining of the line"},
    {cmd::LINE_END, "Goes to end of the line"},
    {cmd::GO_TO_LINE, "Goes to line"},
    {cmd::SELECT_RANGE, "Selects line range"},
    {cmd::STATUS_BAR, "Toggles between show and not show status bar"},
    {cmd::FIXED_FONT, "Choose default fixed font"},
    {cmd::PROPORTIONAL_FONT, "Choose default proportional font"},
    {cmd::FONT_LIST, "Change the font for the window"},
    // Messages.
    {str::NOT_FOUND, "Not able to find '%s'"},
    {str::MENU_CLOSED, "Press ALT to choose commands"},
    {str::MENU_POPUP, "Press letter on menu title, or use arrow keys and press ENTER"},
    {str::BAD_LINE_NUMBER, "Not a legal line number"},
    {str::CANNOT_WRITE, "Can't open that file for writing.  File is probably read-only!"},
    {str::CANNOT_READ, "Can't open that file for reading"},
    {str::INVALID_NAME, "The File Name you've supplied is invalid MS-DOS File Spec."},
    {str::OVERWRITE, "The File exists.  OverWrite Existing one?"},
    {str::FILE_FILTER,
     "Quarn Exec Files (*.qex)|*.qex|Quarn Master Files ( *.mas )|*.mas|Quarn Data Files "
     "(*.dat)|*.dat|Quarn Temp Files (*.ftm)|*.ftm|All Files (*.*)|*.*||"},
    {str::DEFAULT_EXTENSION, "QEX"},
    {str::LINE_TOO_LONG, "Line(s) in this file exceeds the Max Line Length for this File Type!!!"},
    // The file types: names, then descriptions, maximum line lengths and
    // upper-case flags, each 16 ids further on.
    {str::TYPE_FIRST + 0, "QEX"},
    {str::TYPE_FIRST + 1, "MAS"},
    {str::TYPE_FIRST + 2, "DAT"},
    {str::TYPE_FIRST + 3, "FTM"},
    {str::TYPE_FIRST + 4, "Others"},
    {str::TYPE_FIRST + 16, "Quarn Exec Files."},
    {str::TYPE_FIRST + 17, "Quarn Master Files."},
    {str::TYPE_FIRST + 18, "Quarn or External Data Files."},
    {str::TYPE_FIRST + 19, "Quarn Temp Files."},
    {str::TYPE_FIRST + 20, "All Other Files."},
    {str::TYPE_FIRST + 32, "80"},
    {str::TYPE_FIRST + 33, "80"},
    {str::TYPE_FIRST + 34, "2000"},
    {str::TYPE_FIRST + 35, "2000"},
    {str::TYPE_FIRST + 36, "2000"},
    {str::TYPE_FIRST + 48, "1"},
    {str::TYPE_FIRST + 49, "1"},
    {str::TYPE_FIRST + 50, "0"},
    {str::TYPE_FIRST + 51, "0"},
    {str::TYPE_FIRST + 52, "0"},
};
// A file type is read across four blocks of ids. Type 2, for example, has its name "DAT" at 16476,
// its description at 16492, its line length "2000" at 16508 and its upper-case flag "0" at 16524.
// The step of 16 leaves room for sixteen types before the names would run into the descriptions.
// Lengths and flags are stored as text, so a reader has to convert them to numbers.
const res::StringTable strings(kModule, kStrings);

using menu::MF_POPUP;
using menu::MF_SEPARATOR;
// The first value is the nesting depth: an item at depth 1 belongs to the nearest popup above it,
// so moving a row can move it to another menu. The text after \t is only a label; the key itself
// works through kKeys, and the two have to be changed together. Hold and Print share one id, as do
// Go to line and Go to Page, so a handler can't tell the items of a pair apart by id.
const menu::TemplateItem kMenu[] = {
    {0, 0, "&File", MF_POPUP},
    {1, cmd::HOLD, "&Hold...", 0},
    {1, cmd::HOLD, "&Print...", 0},
    {1, 0, nullptr, MF_SEPARATOR},
    {1, cmd::RELEASE, "&Release Quarn!", 0},
    {1, cmd::EXIT, "E&xit", 0},
    {0, 0, "&Edit", MF_POPUP},
    {1, cmd::UNDO, "&Undo\tAlt+BkSp", 0},
    {1, 0, nullptr, MF_SEPARATOR},
    {1, cmd::CUT, "Cu&t\tShift+Del", 0},
    {1, cmd::COPY, "&Copy\tCtrl+Ins", 0},
    {1, cmd::PASTE, "&Paste\tShift+Ins", 0},
    {1, cmd::DELETE, "&Delete\tDel", 0},
    {1, 0, nullptr, MF_SEPARATOR},
    {1, cmd::SELECT_ALL, "&Select All", 0},
    {0, 0, "&Search", MF_POPUP},
    {1, cmd::FIND, "&Find...", 0},
    {1, cmd::FIND_NEXT, "&Next\tShift+F4", 0},
    {1, cmd::FIND_PREVIOUS, "&Previous\tF4", 0},
    {1, 0, nullptr, MF_SEPARATOR},
    {1, cmd::TOP, "&Top of Report\tCtrl-Home", 0},
    {1, cmd::BOTTOM, "&Bottom of Report\tCtrl-End", 0},
    {1, cmd::LINE_START, "&Start of line\tHome", 0},
    {1, cmd::LINE_END, "&End of line\tEnd", 0},
    {1, cmd::GO_TO_LINE, "&Go to line\tCrtl-G", 0},
    {1, cmd::GO_TO_LINE, "Go to &Page\tCrtl-P", 0},
    {1, cmd::SELECT_RANGE, "Select Line &Range\tCtrl-R", 0},
    {0, 0, "&Options", MF_POPUP},
    {1, cmd::STATUS_BAR, "Status &Bar", 0},
    {1, cmd::FIXED_FONT, "&Fixed font", 0},
    {1, cmd::PROPORTIONAL_FONT, "&Proportional font", 0},
    {1, 0, nullptr, MF_SEPARATOR},
    {1, cmd::FONT_LIST, "Font &List", 0},
    {0, 0, "&Help", MF_POPUP},
    {1, cmd::ABOUT, "&About WinQuarn HOT SCREEN...", 0},
};
const menu::Template menu_template(kModule, kFrameMenu, kMenu);

using accel::FCONTROL;
using accel::FSHIFT;
using accel::FALT;
using accel::FVIRTKEY;
// With FVIRTKEY the second value is a virtual key code, and for letters that is the upper-case
// character, so 'n' would not mean the N key. The modifiers are part of the match: F4 alone finds
// the previous hit and Shift+F4 the next. No combination of key and modifiers occurs twice; keep
// it so, or one of the two commands becomes unreachable.
const accel::Entry kKeys[] = {
    {FVIRTKEY | FCONTROL, 'N', cmd::NEW},
    {FVIRTKEY | FCONTROL, 'O', cmd::OPEN},
    {FVIRTKEY | FCONTROL, 'A', cmd::SELECT_ALL},
    {FVIRTKEY | FCONTROL, 'C', cmd::COPY},
    {FVIRTKEY | FCONTROL, 'V', cmd::PASTE},
    {FVIRTKEY | FCONTROL, 'X', cmd::CUT},
    {FVIRTKEY | FCONTROL, 'Z', cmd::UNDO},
    {FVIRTKEY | FCONTROL, 'F', cmd::FIND},
    {FVIRTKEY | FCONTROL, win::VK_INSERT, cmd::COPY},
    {FVIRTKEY | FSHIFT, win::VK_INSERT, cmd::PASTE},
    {FVIRTKEY | FSHIFT, win::VK_DELETE, cmd::CUT},
    {FVIRTKEY | FALT, win::VK_BACK, cmd::UNDO},
    {FVIRTKEY | FSHIFT, win::VK_F4, cmd::FIND_NEXT},
    {FVIRTKEY, win::VK_F4, cmd::FIND_PREVIOUS},
    {FVIRTKEY | FCONTROL, win::VK_HOME, cmd::TOP},
    {FVIRTKEY | FCONTROL, win::VK_END, cmd::BOTTOM},
    {FVIRTKEY, win::VK_HOME, cmd::LINE_START},
    {FVIRTKEY, win::VK_END, cmd::LINE_END},
    {FVIRTKEY | FCONTROL, 'G', cmd::GO_TO_LINE},
    {FVIRTKEY | FCONTROL, 'P', cmd::GO_TO_LINE},
    {FVIRTKEY | FCONTROL, 'R', cmd::SELECT_RANGE},
};
// kFrameKeys has the same value as kFrameMenu; the two resources are told apart by their kind, not
// by their number.
const accel::Table key_table(kModule, kFrameKeys, kKeys);

using dlg::Kind;
// Labels carry id 0 because nothing has to address them. Cancel uses 2, the standard IDCANCEL,
// while OK has an id of its own, so a dialog procedure must test for GO_TO_OK and not for IDOK.
const dlg::Control kGoTo[] = {
    {0, Kind::Label, "Type line number"},
    {0, Kind::Label, "Go to line:"},
    {dlgid::GO_TO_EDIT, Kind::Edit, ""},
    {dlgid::GO_TO_OK, Kind::DefaultButton, "&OK"},
    {2, Kind::Button, "&Cancel"},
};
// The total is an empty Static with an id, so that its text can be set at run time. Here Cancel
// too has an id of its own, unlike in kGoTo. A label with a mnemonic stands directly before its
// edit field, since Windows moves the focus to the next control that accepts it.
const dlg::Control kSelect[] = {
    {0, Kind::Label, "Total Lines:  "},
    {dlgid::SELECT_TOTAL, Kind::Static, ""},
    {0, Kind::Label, "Select Line Range:"},
    {0, Kind::Label, "&From:"},
    {dlgid::SELECT_FROM, Kind::Edit, ""},
    {0, Kind::Label, "&To:"},
    {dlgid::SELECT_TO, Kind::Edit, ""},
    {dlgid::SELECT_OK, Kind::DefaultButton, "&OK"},
    {dlgid::SELECT_CANCEL, Kind::Button, "&Cancel"},
};
const dlg::Control kAbout[] = {
    {0, Kind::Label, "WinQuarn"},
    {0, Kind::Label, "Hot Screen"},
    {0, Kind::Label, "Version 0.01a"},
    {16385, Kind::DefaultButton, "OK"},
};
// Each row takes the controls as a pointer with a separate count, so both must name the same
// array. The last value is the dialog's number; the first is its name.
const dlg::Template kDialogs[] = {
    {"GOTOLINE", "Go To Line", kGoTo, std::size(kGoTo), dlgid::GO_TO_LINE},
    {"SELECTLINES", "Select Lines", kSelect, std::size(kSelect), dlgid::SELECT_LINES},
    {"IDD_ABOUT", "About Hot SCreen!!!", kAbout, std::size(kAbout), dlgid::ABOUT},
};
const dlg::TemplateTable dialogs(kModule, kDialogs);

}  // namespace
}  // namespace qn::hot
