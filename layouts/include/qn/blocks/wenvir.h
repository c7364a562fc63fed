// WENVIR: the block QNHOST owns, shared between the host and the engine.
// All fields are 16-bit signed words unless stated.
#pragma once
#include "qn/commons.h"

namespace qn::wenvir {

// Commands the command loop has completed in the current run (1 during a
// one-command re-entry).
inline constexpr Field<Blk::WENVIR, int16_t> COMMANDS_RUN{0};
// The loop returns to its caller when the count reaches it; 1000 = no limit.
inline constexpr Field<Blk::WENVIR, int16_t> COMMAND_LIMIT{2};
inline constexpr int16_t NO_LIMIT = 1000;
inline constexpr Field<Blk::WENVIR, int16_t> WORD_4{4};
// Non-zero while a DDE client holds the engine (console window hidden).
inline constexpr Field<Blk::WENVIR, int16_t> DDE_CONVERSATION{6};
// Non-zero asks the message pump and the command loop to stop.
inline constexpr Field<Blk::WENVIR, int16_t> STOP{8};
// 1 while the desktop shell program runs (server mode for messages).
inline constexpr Field<Blk::WENVIR, int16_t> SHELL{10};
// Cleared at engine start; 1 suppresses messages.
inline constexpr Field<Blk::WENVIR, int16_t> MESSAGES_OFF{12};
inline constexpr Field<Blk::WENVIR, int16_t> BUSY{14};
// Shell-output flag; set to 1 by a fatal message.
inline constexpr Field<Blk::WENVIR, int16_t> SHELL_OUTPUT{16};
// The run-tool flag: 0 at start, 1 while the engine waits for a desktop
// tool procedure, 3 once the desktop has stored its name in RUN_NEXT.
inline constexpr Field<Blk::WENVIR, int16_t> RUN_TOOL{18};
// The styled viewer's state word (10, 11 or 0).
inline constexpr Field<Blk::WENVIR, int16_t> VIEWER_STATE{20};
// Name of the program or procedure to run next (128 bytes, to byte 149).
inline constexpr Bytes<Blk::WENVIR> RUN_NEXT{22, 128};
// Non-zero selects the Windows system-colour table for the console.
inline constexpr Field<Blk::WENVIR, int16_t> WINDOWS_COLOURS{150};
// Non-zero while a direct-data request runs a command.
inline constexpr Field<Blk::WENVIR, int16_t> DIRECT_DATA{152};
inline constexpr Field<Blk::WENVIR, int16_t> WORD_158{158};
inline constexpr Field<Blk::WENVIR, int16_t> WORD_160{160};
inline constexpr Field<Blk::WENVIR, int16_t> WORD_162{162};
inline constexpr Field<Blk::WENVIR, int16_t> WORD_164{164};
// The styled viewer's names for them: an RTF file, the clipboard, a
// maximized window, the engine let go as soon as the report is complete.
inline constexpr Field<Blk::WENVIR, int16_t> VIEWER_TO_RTF{158};
inline constexpr Field<Blk::WENVIR, int16_t> VIEWER_TO_CLIPBOARD{160};
inline constexpr Field<Blk::WENVIR, int16_t> VIEWER_MAXIMIZED{162};
inline constexpr Field<Blk::WENVIR, int16_t> VIEWER_RELEASE_AT_END{164};
// The hold command the styled viewer hands over with request 11.
inline constexpr Bytes<Blk::WENVIR> VIEWER_HOLD_COMMAND{22, 128};

// The command loop's view of bytes 18 to 149: the desktop tool state
// (0 idle, 1 the engine waits for a desktop tool, 2 the tool has
// finished, 3 the tool has a command for the engine), the desktop command
// state (10 the engine waits for a command from the desktop, 11 the
// desktop has placed one in DESKTOP_COMMAND) and that command's text.
inline constexpr Field<Blk::WENVIR, int16_t> DESKTOP_TOOL_STATE{18};
inline constexpr Field<Blk::WENVIR, int16_t> DESKTOP_COMMAND_STATE{20};
inline constexpr Bytes<Blk::WENVIR> DESKTOP_COMMAND{22, 128};

}  // namespace qn::wenvir
