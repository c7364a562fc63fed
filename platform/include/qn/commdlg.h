// The common dialogs: open and save a file, find and replace, choose a
// colour (the print and font dialogs are in qn/print.h).
//
// Each works over its Win16 record in emulated memory, as a library fills
// it: the texts and buffers it names are far pointers.  Nothing is drawn;
// the answer is the one a test has queued, else the user's where a face
// shows common dialogs, else the default (open: OK when the initial name
// names a file that exists, Cancel otherwise; save: OK with the initial
// name; colour: OK with the initial colour), said on standard error.  A
// call that fails leaves its reason for comm_dlg_extended_error().
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qn/api.h"
#include "qn/bytes.h"
#include "qn/mem.h"
#include "qn/win.h"

namespace qn::cdlg {

// OPENFILENAME.
namespace ofn {
inline constexpr At<uint32_t> STRUCT_SIZE{0};
inline constexpr At<uint16_t> OWNER{4}, INSTANCE{6};
inline constexpr At<uint32_t> FILTER{8};         // pairs of NUL-ended texts, an empty one after the last
inline constexpr At<uint32_t> CUSTOM_FILTER{12}, MAX_CUST_FILTER{16};
inline constexpr At<uint32_t> FILTER_INDEX{20};  // from 1
inline constexpr At<uint32_t> FILE{24};          // in: the initial name; out: the full name
inline constexpr At<uint32_t> MAX_FILE{28};      // the buffer's bytes
inline constexpr At<uint32_t> FILE_TITLE{32}, MAX_FILE_TITLE{36};
inline constexpr At<uint32_t> INITIAL_DIR{40}, TITLE{44}, FLAGS{48};
inline constexpr At<uint16_t> FILE_OFFSET{52}, FILE_EXTENSION{54};
inline constexpr At<uint32_t> DEF_EXT{56}, CUST_DATA{60}, HOOK{64}, TEMPLATE_NAME{68};
inline constexpr uint32_t BYTES = 72;
}  // namespace ofn

// FINDREPLACE.
namespace frr {
inline constexpr At<uint32_t> STRUCT_SIZE{0};
inline constexpr At<uint16_t> OWNER{4}, INSTANCE{6};
inline constexpr At<uint32_t> FLAGS{8};
inline constexpr At<uint32_t> FIND_WHAT{12}, REPLACE_WITH{16};
inline constexpr At<uint16_t> FIND_WHAT_LEN{20}, REPLACE_WITH_LEN{22};
inline constexpr At<uint32_t> CUST_DATA{24}, HOOK{28}, TEMPLATE_NAME{32};
inline constexpr uint32_t BYTES = 36;
}  // namespace frr

// CHOOSECOLOR.
namespace chc {
inline constexpr At<uint32_t> STRUCT_SIZE{0};
inline constexpr At<uint16_t> OWNER{4}, INSTANCE{6};
inline constexpr At<uint32_t> RGB_RESULT{8};
inline constexpr At<uint32_t> CUST_COLORS{12};  // 16 colours, 64 bytes
inline constexpr At<uint32_t> FLAGS{16}, CUST_DATA{20}, HOOK{24}, TEMPLATE_NAME{28};
inline constexpr uint32_t BYTES = 32;
}  // namespace chc

enum : uint32_t {
  OFN_READONLY = 0x0001,
  OFN_OVERWRITEPROMPT = 0x0002,
  OFN_HIDEREADONLY = 0x0004,
  OFN_NOCHANGEDIR = 0x0008,
  OFN_SHOWHELP = 0x0010,
  OFN_NOVALIDATE = 0x0100,
  OFN_EXTENSIONDIFFERENT = 0x0400,
  OFN_PATHMUSTEXIST = 0x0800,
  OFN_FILEMUSTEXIST = 0x1000,
  OFN_CREATEPROMPT = 0x2000,
};

enum : uint32_t {
  FR_DOWN = 0x0001,
  FR_WHOLEWORD = 0x0002,
  FR_MATCHCASE = 0x0004,
  FR_FINDNEXT = 0x0008,
  FR_REPLACE = 0x0010,
  FR_REPLACEALL = 0x0020,
  FR_DIALOGTERM = 0x0040,
  FR_SHOWHELP = 0x0080,
  FR_NOUPDOWN = 0x0400,
  FR_NOMATCHCASE = 0x0800,
  FR_NOWHOLEWORD = 0x1000,
};

enum : uint32_t { CC_RGBINIT = 0x0001, CC_FULLOPEN = 0x0002, CC_PREVENTFULLOPEN = 0x0004, CC_SHOWHELP = 0x0008 };

// CommDlgExtendedError codes.
enum : uint32_t {
  CDERR_STRUCTSIZE = 0x0001,
  CDERR_INITIALIZATION = 0x0002,
  CDERR_DIALOGFAILURE = 0xFFFF,
  FNERR_INVALIDFILENAME = 0x3002,
  FNERR_BUFFERTOOSMALL = 0x3003,
  FRERR_BUFFERLENGTHZERO = 0x4001,
};

// The find and replace dialogs' controls (for Step ids).
enum : uint16_t {
  FIND_WHAT_EDIT = 1152,
  REPLACE_WITH_EDIT = 1153,
  WHOLE_WORD_CHECK = 1040,
  MATCH_CASE_CHECK = 1041,
  UP_RADIO = 1056,
  DOWN_RADIO = 1057,
  FIND_NEXT_BUTTON = 1,
  REPLACE_BUTTON = 1024,
  REPLACE_ALL_BUTTON = 1025,
  CLOSE_BUTTON = 2,
};

// The framework's filter text ("Procedures (*.qex)|*.qex|All files|*.*||")
// as the record takes it: each "|" a NUL, and an empty text after the last
// pair.  false (nothing given) for a text whose pieces do not pair up.
QN_API bool filter_from_bars(std::string_view bars, std::string* out);
// The pairs (description, pattern) of a filter in emulated memory; false
// when it does not end with an empty text inside its segment, or a
// description has no pattern.
QN_API bool filter_pairs(farptr filter, std::vector<std::pair<std::string, std::string>>* out);

// GetOpenFileName and GetSaveFileName: true when the user chose a name;
// it is written as a full DOS path into the FILE buffer (its offsets set),
// or, when the buffer is too short, the size needed goes into its first
// two bytes and FNERR_BUFFERTOOSMALL is left: never a cut name.
QN_API bool get_open_file_name(farptr record);
QN_API bool get_save_file_name(farptr record);

// FindText and ReplaceText: a modeless dialog (play steps with
// dlg::play); each press sends the owner the registered message
// "commdlg_FindReplace" with the record's far pointer in lparam, the
// record's flags saying what was asked (FR_FINDNEXT, FR_REPLACE,
// FR_REPLACEALL, FR_DIALOGTERM when it closes) and how (FR_DOWN,
// FR_MATCHCASE, FR_WHOLEWORD).  0 on failure.
QN_API win::hwnd find_text(farptr record);
QN_API win::hwnd replace_text(farptr record);
// The registered message number.
QN_API uint16_t find_replace_message();

// ChooseColor: true for OK, the colour in RGB_RESULT (and the custom
// colours as the answer left them).
QN_API bool choose_color(farptr record);

// CommDlgExtendedError: the reason the last call failed, 0 when it did
// not (a Cancel is no failure).
QN_API uint32_t comm_dlg_extended_error();

// Scripted answers, one per dialog, oldest first.
struct FileAnswer {
  bool ok = true;
  std::string name;  // a DOS name, relative to the current directory or full
};
QN_API void push_file_answer(const FileAnswer& a);
struct ColorAnswer {
  bool ok = true;
  uint32_t rgb = 0;
  std::vector<uint32_t> custom{};  // the custom colours, when it sets them
};
QN_API void push_color_answer(const ColorAnswer& a);

// What a face shows of a file dialog; it fills the answer and returns
// true, or returns false when it cannot ask.
struct FileView {
  bool save = false;
  std::string title;
  std::string initial;
  std::vector<std::pair<std::string, std::string>> filters;
  std::string default_ext;
  uint32_t flags = 0;
};
using FilePresenter = bool (*)(const FileView& view, FileAnswer* answer);
QN_API void set_file_presenter(FilePresenter p);
using ColorPresenter = bool (*)(uint32_t initial, ColorAnswer* answer);
QN_API void set_color_presenter(ColorPresenter p);

}  // namespace qn::cdlg
