// The CRTFORM screen store in HEADCM (its layout is drawn in
// qn/blocks/headcm.h): the parser appends each screen's lines as records,
// the run time reads a screen's lines back by its number.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qn::modify::forms {

// Sets the store up empty (the first CRTFORM of a procedure).
void store_set_up();
// Appends screen s's lines (as written, quotes included), after a LINE
// record when line is nonzero, and its option byte; false when HEADCM
// cannot grow to hold them.
bool store_screen(int screen, const std::vector<std::string>& lines, int16_t line, int16_t options, int16_t width,
                  int16_t height);
// Screen s's lines as they were stored (none when the store has no such
// screen).
std::vector<std::string> stored_screen(int screen);

// One screen read back from the store's records.
struct StoredScreen {
  int screen = 0;          // its number (1-64)
  int16_t line = 0;        // its LINE option, 0 when it has none
  std::vector<std::string> lines;
};
// The screen whose records begin at position p of the records held in
// images (the store from its byte 20 on: position p is images[p - 1]),
// bytes of them readable; false when no screen's records begin there.
bool screen_at(const uint8_t* images, uint32_t bytes, int32_t position, StoredScreen& out);
// The same over the store in HEADCM.
bool screen_at(int32_t position, StoredScreen& out);
// Where each screen of images begins (its position), in the order stored.
std::vector<int32_t> screen_positions(const uint8_t* images, uint32_t bytes);
// The first byte of the store that images begin at, and how many bytes of
// the store's records are in use (both for CRTBUF's callers).
inline constexpr uint32_t kImagesFrom = 20;
uint32_t images_in_use();
// Screen s's option byte as the images' store header holds it (0 when
// the images are too short to hold it).
uint8_t image_options(const uint8_t* images, uint32_t bytes, int screen);

}  // namespace qn::modify::forms
