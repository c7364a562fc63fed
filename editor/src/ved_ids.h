// QNEDIT's resource numbers: commands, strings, dialogs and their controls.
// A command's prompt on the status bar is the string of its own number.
#pragma once
#include <cstdint>

namespace qn::edit {

inline constexpr const char* kModule = "QNEDIT";
inline constexpr const char* kAppName = "qnedit";

// The menu and the accelerator table of the frame.
inline constexpr uint16_t kFrameMenu = 16385;
inline constexpr uint16_t kFrameKeys = 16385;

namespace cmd {
enum : uint16_t {
  NEW = 16384,
  OPEN = 16385,
  SAVE = 16386,
  SAVE_AS = 16387,
  PRINT = 16388,
  EXIT = 16389,
  PRINT_SETUP = 16391,
  RUN = 16393,
  UNDO = 16399,
  CUT = 16400,
  COPY = 16401,
  PASTE = 16402,
  DELETE = 16403,
  SELECT_ALL = 16404,
  FIND = 16408,
  FIND_NEXT = 16409,
  FIND_PREVIOUS = 16410,
  TOP_OF_FILE = 16411,
  BOTTOM_OF_FILE = 16412,
  START_OF_LINE = 16413,
  END_OF_LINE = 16414,
  GO_TO_LINE = 16415,
  SELECT_RANGE = 16416,
  REPLACE = 16417,
  REPLACE_NEXT = 16418,
  REPLACE_PREVIOUS = 16419,
  STATUS_BAR = 16420,
  FIXED_FONT = 16421,
  PROPORTIONAL_FONT = 16422,
  TEXT_COLOUR = 16423,
  BACK_COLOUR = 16424,
  TAB_STOPS = 16425,
  FONT_LIST = 16426,
  FILE_SETTINGS = 16427,
  TICK_FIXED = 16428,
  TICK_PROPORTIONAL = 16429,
  OPEN_LAUNCH_FILE = 16430,
  GO_TO_START_LINE = 16431,
  ABOUT = 17003,
  HELP = 17005,
  LAY_OUT_PANE = 17006,
};
}  // namespace cmd

namespace str {
enum : uint16_t {
  NOT_FOUND = 16441,
  MENU_CLOSED = 16442,
  MENU_POPUP = 16443,
  BAD_TAB_SIZE = 16446,
  BAD_LINE_LENGTH = 16447,
  BAD_LINE_NUMBER = 16449,
  CANNOT_WRITE = 16453,
  CANNOT_READ = 16454,
  SAVE_BEFORE_CLOSING = 16456,
  INVALID_NAME = 16458,
  OVERWRITE = 16459,
  NOT_RUNNABLE = 16460,
  FILE_FILTER = 16461,
  DEFAULT_EXTENSION = 16462,
  LINE_TOO_LONG = 16463,
  NEW_FILE_TITLE = 16464,
  UNTITLED = 16465,
  INSERT_ON = 16466,
  INSERT_OFF = 16467,
  LINE_FORMAT = 16468,
  COLUMN_FORMAT = 16469,
  TOTAL_FORMAT = 16470,
  ERROR_CAPTION = 16472,
  // The built-in file types: the name at n, its description at n + 16,
  // its maximum line length at n + 32 and its upper-case flag at n + 48.
  TYPE_QEX = 16474,
  TYPE_MAS = 16475,
  TYPE_DAT = 16476,
  TYPE_FTM = 16477,
  TYPE_OTHERS = 16478,
  TYPE_DESCRIPTION = 16,
  TYPE_MAX_LENGTH = 32,
  TYPE_UPPER_CASE = 48,
};
}  // namespace str

namespace dlgid {
enum : uint16_t {
  ABOUT = 16387,
  GO_TO_LINE = 16392,
  GO_TO_LINE_OK = 16393,
  GO_TO_LINE_FIELD = 16395,
  LINE_RANGE = 16411,
  LINE_RANGE_TOTAL = 16412,
  LINE_RANGE_FROM = 16413,
  LINE_RANGE_TO = 16414,
  LINE_RANGE_OK = 16415,
  TAB_SIZE = 16417,
  TAB_SIZE_FIELD = 16418,
  TAB_SIZE_DEFAULT = 16419,
  FILE_TYPES = 16424,
  FILE_TYPES_UPPER = 16425,
  FILE_TYPES_MIXED = 16426,
  FILE_TYPES_LENGTH = 16428,
  FILE_TYPES_LIST = 16429,
  FILE_TYPES_SAVE = 16430,
  FILE_TYPES_DEFAULT = 16431,
  FILE_TYPES_DESCRIPTION = 16433,
  PRINT_CANCEL = 21075,
  PRINT_HEADING = 21076,
  PRINT_DEVICE = 21077,
  PRINT_PORT = 21078,
};
}  // namespace dlgid

// The text of string id of the editor's table, "" when it has none.
const char* text(uint16_t id);

// A message box with the warning icon and the caption "qnedit", its text
// string id formatted with arg (at most 159 characters): Yes, No and
// Cancel for 16455 to 16457, Yes and No (No the default) for 16459, OK
// for the others.  The answer.
int ShowEditorMessage(uint16_t owner, uint16_t id, const char* arg = nullptr);

}  // namespace qn::edit
