// QNEDIT's compiled-in resources: the string table, the frame's menu and
// accelerator table 16385, and the dialog templates of the editor's own
// dialogs.  The library registers them under its module name when it is
// loaded.
#include <cstdio>
#include <iterator>

#include "qn/accel.h"
#include "qn/dialog.h"
#include "qn/menu.h"
#include "qn/msgbox.h"
#include "qn/resource.h"
#include "qn/win.h"
#include "ved_ids.h"

namespace qn::edit {
namespace {

// Static tables give the editor its texts, commands and dialog layouts, and two small functions
// read the texts back. A cmd id ties the tables together: the same number marks a menu item, its
// shortcut key and its prompt string, so a changed command must be followed through all three. The
// table objects are built during static initialisation under kModule, and text() looks strings up
// with that same key. ShowEditorMessage() takes a string id, gets its wording from text(), fills
// in one argument and picks the buttons from the id.
const res::String kStrings[] = {
    // The status bar's prompt for each menu command.
    {cmd::NEW, "Creates a new file"},
    {cmd::OPEN, "Opens an existing file"},
    {cmd::SAVE, "Saves the active file"},
    {cmd::SAVE_AS, "Saves the active file with a new name"},
    {cmd::EXIT, "Closes QUARN/DLL KWE"},
    {cmd::RUN, "Run Quarn"},
    {cmd::UNDO, "Reverses the last action"},
    {cmd::CUT, "Cuts the selection and puts it in the Clipboard"},
    {cmd::COPY, "Copies the selection and puts it in the Clipboard"},
    {cmd::PASTE, "Inserts Clipboard contents at the insertion point"},
    {cmd::DELETE, "Deletes the selection"},
    {cmd::SELECT_ALL, "Selects the entire file"},
    {cmd::FIND, "Finds text"},
    {cmd::FIND_NEXT, "Repeats last find operation"},
    {cmd::FIND_PREVIOUS, "Repeats last find operation looking towards start of file"},
    {cmd::TOP_OF_FILE, "Goes to top of the file"},
    {cmd::BOTTOM_OF_FILE, "Goes to end of the file"},
    {cmd::START_OF_LINE, "Goes to begining of the line"},
    {cmd::END_OF_LINE, "Goes to end of the line"},
    {cmd::GO_TO_LINE, "Goes to line"},
    {cmd::SELECT_RANGE, "Selects line range"},
    {cmd::REPLACE, "Replaces text"},
    {cmd::REPLACE_NEXT, "Repeats last replace operation"},
    {cmd::REPLACE_PREVIOUS, "Repeats last replace operation looking towards start of file"},
    {cmd::STATUS_BAR, "Toggles between show and not show status bar"},
    {cmd::FIXED_FONT, "Choose default fixed font"},
    {cmd::PROPORTIONAL_FONT, "Choose default proportional font"},
    {cmd::TAB_STOPS, "Set tab stops"},
    {cmd::FONT_LIST, "Change the font for the window"},
    {cmd::FILE_SETTINGS, "Set file characteristic"},
    // Messages and texts.
    {str::NOT_FOUND, "Not able to find '%s'"},
    {str::MENU_CLOSED, "Press ALT to choose commands"},
    {str::MENU_POPUP, "Press letter on menu title, or use arrow keys and press ENTER"},
    {str::BAD_TAB_SIZE, "Not a legal tab size"},
    {str::BAD_LINE_LENGTH, "Not a legal line length"},
    {str::BAD_LINE_NUMBER, "Not a legal line number"},
    {str::CANNOT_WRITE, "Can't open that file for writing.  File is probably read-only!"},
    {str::CANNOT_READ, "Can't open that file for reading"},
    {str::SAVE_BEFORE_CLOSING, "Do you want to save this file before closing?"},
    {str::INVALID_NAME, "The File Name you've supplied is invalid MS-DOS File Spec."},
    {str::OVERWRITE, "The File exists.  OverWrite Existing one?"},
    {str::NOT_RUNNABLE, "You cannot run non-QEX file types!"},
    {str::FILE_FILTER,
     "Quarn Exec Files (*.qex)|*.qex|Quarn Master Files ( *.mas )|*.mas|Quarn Data Files "
     "(*.dat)|*.dat|Quarn Temp Files (*.ftm)|*.ftm|All Files (*.*)|*.*||"},
    {str::DEFAULT_EXTENSION, "QEX"},
    {str::LINE_TOO_LONG, "Line(s) in this file exceeds the Max Line Length for this File Type!!!"},
    {str::NEW_FILE_TITLE, "New File..."},
    {str::UNTITLED, "UNTITLED.QEX"},
    {str::INSERT_ON, "Insert On"},
    {str::INSERT_OFF, "Insert Off"},
    {str::LINE_FORMAT, "Line: %d"},
    {str::COLUMN_FORMAT, "Col: %d"},
    {str::TOTAL_FORMAT, "TotalLines: %d"},
    {str::ERROR_CAPTION, "Error, Error."},
    // The built-in file types.
    {str::TYPE_QEX, "QEX"},
    {str::TYPE_MAS, "MAS"},
    {str::TYPE_DAT, "DAT"},
    {str::TYPE_FTM, "FTM"},
    {str::TYPE_OTHERS, "Others"},
    {str::TYPE_QEX + str::TYPE_DESCRIPTION, "Quarn Exec Files."},
    {str::TYPE_MAS + str::TYPE_DESCRIPTION, "Quarn Master Files."},
    {str::TYPE_DAT + str::TYPE_DESCRIPTION, "Quarn or External Data Files."},
    {str::TYPE_FTM + str::TYPE_DESCRIPTION, "Quarn Temp Files."},
    {str::TYPE_OTHERS + str::TYPE_DESCRIPTION, "All Other Files."},
    {str::TYPE_QEX + str::TYPE_MAX_LENGTH, "80"},
    {str::TYPE_MAS + str::TYPE_MAX_LENGTH, "80"},
    {str::TYPE_DAT + str::TYPE_MAX_LENGTH, "2000"},
    {str::TYPE_FTM + str::TYPE_MAX_LENGTH, "2000"},
    {str::TYPE_OTHERS + str::TYPE_MAX_LENGTH, "2000"},
    {str::TYPE_QEX + str::TYPE_UPPER_CASE, "1"},
    {str::TYPE_MAS + str::TYPE_UPPER_CASE, "1"},
    {str::TYPE_DAT + str::TYPE_UPPER_CASE, "0"},
    {str::TYPE_FTM + str::TYPE_UPPER_CASE, "0"},
    {str::TYPE_OTHERS + str::TYPE_UPPER_CASE, "0"},
};
// Objects at namespace scope in one file are initialised from top to bottom, so each array stands
// before the object that takes it. File-type rows use computed ids, a type's base plus an
// attribute offset: TYPE_QEX + TYPE_MAX_LENGTH finds "80", TYPE_DAT + TYPE_MAX_LENGTH finds
// "2000". Bases and offsets must be spaced so that no two sums meet. Lengths and upper-case flags
// are stored as text and need converting before use as numbers.
const res::StringTable strings(kModule, kStrings);

using menu::MF_POPUP;
using menu::MF_SEPARATOR;
// The leading number is the nesting level: a 0 row opens a popup, and the 1 rows after it belong
// to that popup until the next 0 row, so moving a row can move it to another menu. Popups and
// separators carry id 0 because they send no command. The part of a label after \t is display text
// only; the key itself works through kKeys, so change both together.
const menu::TemplateItem kMenu[] = {
    {0, 0, "&File", MF_POPUP},
    {1, cmd::NEW, "&New", 0},
    {1, cmd::OPEN, "&Open...", 0},
    {1, cmd::SAVE, "&Save", 0},
    {1, cmd::SAVE_AS, "Save &As...", 0},
    {1, 0, nullptr, MF_SEPARATOR},
    {1, cmd::RUN, "&Run\tAlt+U", 0},
    {1, 0, nullptr, MF_SEPARATOR},
    {1, cmd::PRINT, "&Print", 0},
    {1, cmd::PRINT_SETUP, "P&rint Setup...", 0},
    {1, 0, nullptr, MF_SEPARATOR},
    {1, cmd::EXIT, "E&xit\tAlt+F4", 0},
    {0, 0, "&Edit", MF_POPUP},
    {1, cmd::UNDO, "&Undo\tCtrl+Z", 0},
    {1, 0, nullptr, MF_SEPARATOR},
    {1, cmd::COPY, "&Copy\tCtrl+C", 0},
    {1, cmd::CUT, "Cu&t\tCtrl+X", 0},
    {1, cmd::PASTE, "&Paste\tCtrl+V", 0},
    {1, cmd::DELETE, "&Delete\tDel", 0},
    {1, 0, nullptr, MF_SEPARATOR},
    {1, cmd::SELECT_ALL, "&Select All", 0},
    {0, 0, "&Search", MF_POPUP},
    {1, cmd::FIND, "&Find...", 0},
    {1, cmd::FIND_NEXT, "&Next\tF4", 0},
    {1, cmd::FIND_PREVIOUS, "&Previous\tShift+F4", 0},
    {1, 0, nullptr, MF_SEPARATOR},
    {1, cmd::TOP_OF_FILE, "&Top of File\tCtrl+Home", 0},
    {1, cmd::BOTTOM_OF_FILE, "&Bottom of File\tCtrl+End", 0},
    {1, cmd::START_OF_LINE, "&Start of line\tHome", 0},
    {1, cmd::END_OF_LINE, "&End of line\tEnd", 0},
    {1, cmd::GO_TO_LINE, "&Go to line\tCtrl+G", 0},
    {1, cmd::SELECT_RANGE, "Select Line &Range\tCtrl+R", 0},
    {0, 0, "&Replace", MF_POPUP},
    {1, cmd::REPLACE, "&Replace...", 0},
    {1, cmd::REPLACE_NEXT, "&Next\tCtrl+F3", 0},
    {1, cmd::REPLACE_PREVIOUS, "&Previous\tCtrl+F4", 0},
    {0, 0, "&Options", MF_POPUP},
    {1, cmd::STATUS_BAR, "Status &Bar", 0},
    {1, cmd::FIXED_FONT, "&Fixed font", 0},
    {1, cmd::PROPORTIONAL_FONT, "&Proportional font", 0},
    {1, cmd::TAB_STOPS, "T&ab stops", 0},
    {1, cmd::FILE_SETTINGS, "File &Settings...", 0},
    {1, 0, nullptr, MF_SEPARATOR},
    {1, cmd::FONT_LIST, "Font &List", 0},
    {0, 0, "&Help", MF_POPUP},
    {1, cmd::ABOUT, "&About QUARN for Windows KWE...", 0},
};
const menu::Template frame_menu(kModule, kFrameMenu, kMenu);

// FVIRTKEY makes the key field a virtual-key code instead of a character, which Home, End and the
// function keys need. It is part of the three combinations below as well.
constexpr uint8_t kVirt = accel::FVIRTKEY;
constexpr uint8_t kCtrl = accel::FVIRTKEY | accel::FCONTROL;
constexpr uint8_t kShift = accel::FVIRTKEY | accel::FSHIFT;
constexpr uint8_t kAlt = accel::FVIRTKEY | accel::FALT;
// Function keys are numbered in sequence from F1 at 0x70, so F3 is 0x70 + 2 = 0x72 and F4 is 0x73.
enum : uint16_t { VK_F3 = 0x72, VK_F4 = 0x73 };
// Letters must be upper case here, since the virtual-key code of a letter is its capital's ASCII
// value; a lower-case 's' is 0x73 and would mean F4. Modifiers are part of the match, which lets
// F4, Shift+F4 and Ctrl+F4 run three different commands. Undo, copy, cut and paste each have two
// rows, so both key styles lead to the same command id.
const accel::Entry kKeys[] = {
    {kCtrl, 'N', cmd::NEW},
    {kCtrl, 'O', cmd::OPEN},
    {kCtrl, 'S', cmd::SAVE},
    {kAlt, 'U', cmd::RUN},
    {kCtrl, 'Z', cmd::UNDO},
    {kAlt, win::VK_BACK, cmd::UNDO},
    {kCtrl, 'C', cmd::COPY},
    {kCtrl, win::VK_INSERT, cmd::COPY},
    {kCtrl, 'X', cmd::CUT},
    {kShift, win::VK_DELETE, cmd::CUT},
    {kCtrl, 'V', cmd::PASTE},
    {kShift, win::VK_INSERT, cmd::PASTE},
    {kCtrl, 'A', cmd::SELECT_ALL},
    {kCtrl, 'F', cmd::FIND},
    {kVirt, VK_F4, cmd::FIND_NEXT},
    {kShift, VK_F4, cmd::FIND_PREVIOUS},
    {kCtrl, win::VK_HOME, cmd::TOP_OF_FILE},
    {kCtrl, win::VK_END, cmd::BOTTOM_OF_FILE},
    {kVirt, win::VK_HOME, cmd::START_OF_LINE},
    {kVirt, win::VK_END, cmd::END_OF_LINE},
    {kCtrl, 'G', cmd::GO_TO_LINE},
    {kCtrl, 'R', cmd::SELECT_RANGE},
    {kAlt, 'R', cmd::REPLACE},
    {kCtrl, VK_F3, cmd::REPLACE_NEXT},
    {kCtrl, VK_F4, cmd::REPLACE_PREVIOUS},
};
const accel::Table frame_keys(kModule, kFrameKeys, kKeys);

using dlg::Kind;
// 1 and 2 are the standard Windows ids for OK and Cancel, which the dialog manager also sends for
// Enter, when no other default button is set, and for Esc. kNoId marks fixed labels that code has
// no need to address.
constexpr uint16_t kOk = 1, kCancel = 2, kNoId = 0xFFFF;
const dlg::Control kAbout[] = {
    {kNoId, Kind::Label, "QUARN for Windows"},
    {kNoId, Kind::Label, "KWE"},
    {kNoId, Kind::Label, "Version 1.0"},
    {kOk, Kind::DefaultButton, "OK"},
};
// The OK button has its own id instead of kOk, so the dialog's handler must test for
// GO_TO_LINE_OK. A null text leaves the edit field empty at the start.
const dlg::Control kGoToLine[] = {
    {kNoId, Kind::Label, "Type line number"},
    {kNoId, Kind::Label, "Go to line:"},
    {dlgid::GO_TO_LINE_FIELD, Kind::Edit, nullptr},
    {dlgid::GO_TO_LINE_OK, Kind::DefaultButton, "&OK"},
    {kCancel, Kind::Button, "&Cancel"},
};
// Order matters: the mnemonic of a label, such as &From, moves the focus to the next control that
// can take it, so each label must come directly before its edit field. LINE_RANGE_TOTAL is a label
// with an id because its text is set at run time.
const dlg::Control kLineRange[] = {
    {kNoId, Kind::Label, "Total Lines:  "},
    {dlgid::LINE_RANGE_TOTAL, Kind::Label, nullptr},
    {kNoId, Kind::Label, "Select Line Range:"},
    {kNoId, Kind::Label, "&From:"},
    {dlgid::LINE_RANGE_FROM, Kind::Edit, nullptr},
    {kNoId, Kind::Label, "&To:"},
    {dlgid::LINE_RANGE_TO, Kind::Edit, nullptr},
    {dlgid::LINE_RANGE_OK, Kind::DefaultButton, "&OK"},
    {kCancel, Kind::Button, "&Cancel"},
};
// The limits 2 and 100 are only label text; changing them here alters what the user reads, not
// what is accepted.
const dlg::Control kTabSize[] = {
    {kNoId, Kind::Label, "Tab size valid from"},
    {kNoId, Kind::Label, "2"},
    {kNoId, Kind::Label, "to"},
    {kNoId, Kind::Label, "100"},
    {kNoId, Kind::Label, "Tab Size:"},
    {dlgid::TAB_SIZE_FIELD, Kind::Edit, nullptr},
    {kOk, Kind::DefaultButton, "&OK"},
    {dlgid::TAB_SIZE_DEFAULT, Kind::Button, "&Default"},
    {kCancel, Kind::Button, "&Cancel"},
};
// The list box is the one control with an explicit style, and the four zeros just fill the fields
// ahead of it. LBS_NOTIFY makes the list report selection changes to the dialog; without it the
// other fields could not follow the chosen type.
const dlg::Control kFileTypes[] = {
    {kNoId, Kind::Label, "File Types:"},
    {dlgid::FILE_TYPES_LIST, Kind::ListBox, nullptr, 0, 0, 0, 0,
     win::WS_VISIBLE | win::WS_TABSTOP | dlg::LBS_NOTIFY},
    {dlgid::FILE_TYPES_UPPER, Kind::Radio, "All Upper"},
    {dlgid::FILE_TYPES_MIXED, Kind::Radio, "Mixed Case"},
    {kNoId, Kind::Label, "Max Line Length:"},
    {dlgid::FILE_TYPES_LENGTH, Kind::Edit, nullptr},
    {kNoId, Kind::Label, "File type Description:"},
    {dlgid::FILE_TYPES_DESCRIPTION, Kind::Label, nullptr},
    {kOk, Kind::DefaultButton, "&OK"},
    {kCancel, Kind::Button, "&Cancel"},
    {dlgid::FILE_TYPES_SAVE, Kind::Button, "&Save"},
    {dlgid::FILE_TYPES_DEFAULT, Kind::Button, "&Default"},
};
// The labels with ids start empty and are filled in when printing starts. Cancel is the only
// button and also the default, so Enter stops the job just as Esc does.
const dlg::Control kPrintCancel[] = {
    {kNoId, Kind::Label, "Printing"},
    {dlgid::PRINT_HEADING, Kind::Label, nullptr},
    {kNoId, Kind::Label, "on the"},
    {dlgid::PRINT_DEVICE, Kind::Label, nullptr},
    {kNoId, Kind::Label, "on"},
    {dlgid::PRINT_PORT, Kind::Label, nullptr},
    {kCancel, Kind::DefaultButton, "Cancel"},
};
// std::size takes each count from the array itself, so adding a control needs no second edit. The
// last two rows also name a font and a size of 8, and the zeros before the font only keep the
// fields in position.
const dlg::Template kTemplates[] = {
    {"ABOUTBOX", "About KWE", kAbout, std::size(kAbout), dlgid::ABOUT},
    {"GOTOLINE", "Go To Line", kGoToLine, std::size(kGoToLine), dlgid::GO_TO_LINE},
    {"LINERANGE", "Select Lines", kLineRange, std::size(kLineRange), dlgid::LINE_RANGE},
    {"TABSIZE", "Tab size", kTabSize, std::size(kTabSize), dlgid::TAB_SIZE},
    {"FILETYPES", "File Characteristic", kFileTypes, std::size(kFileTypes), dlgid::FILE_TYPES, 0, 0,
     "MS Sans Serif", 8},
    {"PRINTCANCEL", "Print", kPrintCancel, std::size(kPrintCancel), dlgid::PRINT_CANCEL, 0, 0, "Helv", 8},
};
// Unlike the menu and the key table, which get one id each here, every dialog row carries its own
// id.
const dlg::TemplateTable templates(kModule, kTemplates);

}  // namespace

int ShowEditorMessage(uint16_t owner, uint16_t id, const char* arg) {
  char buf[160];
  // The string serves as the format, with one %s at most; a text with %d, such as LINE_FORMAT,
  // must not come here because the argument is a pointer. Texts without a placeholder ignore the
  // argument, and a null one becomes "" since %s must not receive null. Longer results are cut at
  // 159 characters: NOT_FOUND uses 19 itself, so a search text of up to 140 fits whole.
  std::snprintf(buf, sizeof buf, text(id), arg ? arg : "");
  unsigned style = ui::MB_ICONEXCLAMATION;
  // Both ends of the range count, so 16455 and 16457 get Yes, No and Cancel while 16454 goes on to
  // the next test. The bounds are literal numbers and must be moved by hand if the string ids are
  // renumbered. For OVERWRITE the second button, No, is the default, so a hasty Enter keeps the
  // existing file. Other ids add no button flag and show just OK.
  if (id >= 16455 && id <= 16457) style |= ui::MB_YESNOCANCEL;
  else if (id == str::OVERWRITE) style |= ui::MB_YESNO | ui::MB_DEFBUTTON2;
  // The result is the button pressed, which callers need for the questions and can ignore for
  // plain messages.
  return ui::message_box(owner, buf, kAppName, style);
}

// An id without a string yields "" instead of null, so the result can go straight into snprintf as
// a format. Callers therefore cannot tell a missing string from an empty one.
const char* text(uint16_t id) {
  const char* t = res::string(kModule, id);
  return t ? t : "";
}

}  // namespace qn::edit
