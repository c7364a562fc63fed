// The keys a face gives a message box it shows: each goes through the
// box's own loop first, as the keys queued for a box do (qn/msgbox.h).
#pragma once
#include <cstdint>

#include "qn/api.h"

namespace qn::ui {

// Plays a key pressed in a box through the box's loop: it goes down and up
// in a window of the box, and what that makes passes the WH_MSGFILTER
// hooks (MSGF_DIALOGBOX) and the pre-translate filters.  True when a hook
// or a filter took the key down, so the face does not act on it.
QN_API bool box_key_taken(uint8_t vk);

}  // namespace qn::ui
