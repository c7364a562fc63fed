// The break key's menus.  The engine's break-signal routine QUARNBREAK
// calls BREAK_CTL between two steps of the running command; it empties the
// keyboard and shows the text-mode menu that suits what runs (the standard
// menu, MODIFY's, the compile menu, the line-input menu, the menu of a
// caller's own input loop or the full-screen menu), whose texts come from
// BRKBIN.BIN in the MASTERBIN archive (qn/brkbin.h).  The chosen item
// stops the command, quits the engine, switches typing or paging, shows the
// run's statistics or carries on.  A second break while the menu is shown
// quits at once.
//
// Programs with an input loop of their own register two flag bytes with
// TABBRK (they must lie in emulated memory, which names them by far
// pointer): a break then offers to mark their break flag instead of
// stopping the command.
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/message_numbers.h"
#include "qn/verb_numbers.h"

// Set while a break is pending; cleared by the break routine.
QN_EXPORT uint8_t BREAK_HIT;
// 1 while a caller's own input loop has registered with TABBRK.
QN_EXPORT uint8_t TABBING;
// Far pointers to the caller's source flag byte and break flag byte.
QN_EXPORT uint32_t OSRCFLG;
QN_EXPORT uint32_t OBRKFLG;

QN_EXPORT void BREAK_CTL();
QN_EXPORT void TABBRK(uint8_t* source_flag, uint8_t* break_flag);
QN_EXPORT void TABEND();
// The full-screen menu is used while FULBRK is in force (until FULEND).
QN_EXPORT void FULBRK();
QN_EXPORT void FULEND();
// 1 while a break is pending (BREAK_HIT set), else 0.
QN_EXPORT int32_t BRKHIT();

namespace qn::brk {

// The message shown when BRKBIN.BIN cannot be loaded or is not valid.
inline constexpr int32_t kMenuMissing = msgno::BRKBIN_INVALID;
// The load area of BRKBIN.BIN.
inline constexpr int32_t kLoadAreaBytes = 1000;
// The verbs whose menus differ from the standard one.
inline constexpr int32_t kVerbModify = verbs::MODIFY;
inline constexpr int32_t kVerbLineInput = verbs::SCAN;
inline constexpr int32_t kVerbNoMenu = verbs::DIAL;
inline constexpr int32_t kVerbCompile1 = verbs::PAINT;
inline constexpr int32_t kVerbCompile2 = verbs::RPAINT;
// The debugger holds the break word at this value or above.
inline constexpr int16_t kDebuggerBreak = 10;

// BRKBIN.BIN is loaded at the first break and kept; after this call the
// next break loads and checks it again (for tests of the loading).
QN_API void forget_table();

}  // namespace qn::brk
