// Shared inside the keyboard module.
#pragma once
#include <cstddef>
#include <cstdint>

#include "qn/module.h"

namespace qn::keyin {

// The key word of a key record: the character, or the scan code in the
// high byte for an extended key.
int16_t key_word(const uint8_t* record);
// Waits for the next key of the ring (pumping messages).
int16_t wait_key();
// Keystroke playback and recording (keystrokes.cpp): before a key is
// read, the keys of a playback still to come are typed into the ring as
// far as it has room; every key read is handed to the recording.
void before_read();
void taken(int16_t key);
// Echo on the virtual screen at the cursor, with the teletype rules.
void echo(uint8_t ch);
void echo(const char* text, size_t n);

}  // namespace qn::keyin
