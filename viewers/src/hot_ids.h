// The numbers of the hot screen's commands, texts, menu, accelerators and
// dialogs, as its resources carry them.
#pragma once
#include <cstdint>

namespace qn::hot {

inline constexpr const char* kModule = "QNVIEW1";
inline constexpr const char* kAppName = "HOT STUFF";
inline constexpr uint16_t kFrameMenu = 16385;
inline constexpr uint16_t kFrameKeys = 16385;

namespace cmd {
enum : uint16_t {
  NEW = 16384,
  OPEN = 16385,
  HOLD = 16386,  // "&Hold..." and "&Print..."
  EXIT = 16389,
  UNDO = 16399,
  CUT = 16400,
  COPY = 16401,
  PASTE = 16402,
  DELETE = 16403,
  SELECT_ALL = 16404,
  FIND = 16408,
  FIND_NEXT = 16409,
  FIND_PREVIOUS = 16410,
  TOP = 16411,
  BOTTOM = 16412,
  LINE_START = 16413,
  LINE_END = 16414,
  GO_TO_LINE = 16415,
  SELECT_RANGE = 16416,
  STATUS_BAR = 16420,
  FIXED_FONT = 16421,
  PROPORTIONAL_FONT = 16422,
  FONT_LIST = 16426,
  TICK_FIXED = 16428,
  TICK_PROPORTIONAL = 16429,
  OPEN_LAUNCH_NAME = 16430,
  RELEASE = 16433,
  ABOUT = 17003,
};
}  // namespace cmd

namespace str {
enum : uint16_t {
  NOT_FOUND = 16441,
  MENU_CLOSED = 16442,
  MENU_POPUP = 16443,
  BAD_LINE_NUMBER = 16449,
  CANNOT_WRITE = 16453,
  CANNOT_READ = 16454,
  INVALID_NAME = 16458,
  OVERWRITE = 16459,
  FILE_FILTER = 16461,
  DEFAULT_EXTENSION = 16462,
  LINE_TOO_LONG = 16463,
  TYPE_FIRST = 16474,  // five names, then descriptions, lengths, upper-case flags 16 apart
};
}  // namespace str

namespace dlgid {
enum : uint16_t {
  GO_TO_LINE = 16392,
  GO_TO_EDIT = 16395,
  GO_TO_OK = 16393,
  SELECT_LINES = 16411,
  SELECT_TOTAL = 16412,
  SELECT_FROM = 16413,
  SELECT_TO = 16414,
  SELECT_OK = 16415,
  SELECT_CANCEL = 16386,
  ABOUT = 100,
};
}  // namespace dlgid

}  // namespace qn::hot
