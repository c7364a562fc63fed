// Turns the bytes a terminal sends for its keys into PC keys: the
// virtual key, the keyboard scan code, the extended flag, the character
// the key gives (code page 1252, 0 for none) and the Shift, Ctrl and Alt
// keys held with it.
//
// Understood: printable characters (UTF-8), the control characters of
// Ctrl combinations (Ctrl+\ stands for Ctrl+Break, the break key), Enter,
// Tab, Backspace, Esc, Alt as an Esc prefix,
// and the cursor, editing and function key sequences of xterm-like
// terminals and the Linux console with their modifier parameters.  Any
// other sequence is read to its end and dropped.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace qn::face {

struct KeyEvent {
  uint8_t vk = 0;     // 0: a character without a key of its own
  uint8_t scan = 0;
  bool extended = false;
  uint8_t ch = 0;
  bool shift = false, ctrl = false, alt = false;
  bool operator==(const KeyEvent&) const = default;
};

class KeyDecoder {
 public:
  void feed(const char* bytes, size_t n) { buf_.append(bytes, n); }
  // The next key.  While idle is false, bytes that may still become a
  // longer sequence (a lone Esc, half a sequence, half a UTF-8
  // character) are kept for later; once input has paused they are taken
  // as they stand.  False when no key is ready.
  bool next(KeyEvent* out, bool idle);
  bool pending() const { return !buf_.empty(); }

 private:
  std::string buf_;
};

}  // namespace qn::face
