// QWVIEW2's resource numbers: menu 1000 and its commands, the private
// window messages of the styled viewer's frame, the cursor and the icon.
#pragma once
#include <cstdint>

namespace qn::styled {

inline constexpr const char* kModule = "QWVIEW2";
inline constexpr uint16_t kFrameMenu = 1000;
inline constexpr uint16_t kLinkCursor = 1;
inline constexpr uint16_t kFrameIcon = 2;

namespace cmd {
inline constexpr uint16_t PRINT = 1010;
inline constexpr uint16_t CONTINUE = 1011;
inline constexpr uint16_t EXIT = 1012;
inline constexpr uint16_t HOLD = 1013;
inline constexpr uint16_t REPLOT = 1014;
inline constexpr uint16_t SAVE_SELECTION = 1015;
inline constexpr uint16_t EXIT_ALL = 1016;
inline constexpr uint16_t DRALON = 1017;
inline constexpr uint16_t ZOOM_25 = 1020;
inline constexpr uint16_t ZOOM_50 = 1021;
inline constexpr uint16_t ZOOM_75 = 1022;
inline constexpr uint16_t ZOOM_NORMAL = 1023;
inline constexpr uint16_t ZOOM_150 = 1024;
inline constexpr uint16_t ZOOM_200 = 1025;
inline constexpr uint16_t FIT_WINDOW = 1026;
inline constexpr uint16_t FIT_LENGTH = 1027;
inline constexpr uint16_t FIT_WIDTH = 1028;
inline constexpr uint16_t TILE = 1029;
inline constexpr uint16_t CASCADE = 1030;
inline constexpr uint16_t SELECT_ALL = 1040;
inline constexpr uint16_t COPY = 1041;
inline constexpr uint16_t GOTO_LINE = 1042;
inline constexpr uint16_t GOTO_PAGE = 1043;
inline constexpr uint16_t FIND = 1044;
}  // namespace cmd

// The frame's private messages.
inline constexpr uint16_t WM_STYLEDVIEWER_CLOSE = 0x69A;
inline constexpr uint16_t WM_STYLEDVIEWER_RUNCOMMAND = 0x69B;
inline constexpr uint16_t WM_STYLEDVIEWER_MAXIMIZE = 0x69C;

// The engine's request word values.
inline constexpr int16_t kEngineWaits = 10;
inline constexpr int16_t kEngineHolds = 11;
inline constexpr int16_t kEngineGoesOn = 0;

}  // namespace qn::styled
