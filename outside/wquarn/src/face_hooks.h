// What quarn's screen adds to the terminal face: the console's character
// palette and the DDE server's status window.
#pragma once

namespace qn::wquarn {

// Registers both with the face (before or after it starts).
void register_face_hooks();

}  // namespace qn::wquarn
