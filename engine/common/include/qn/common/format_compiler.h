// The FORMAT compiler behind QNCORE's FC1 and QNDBENG's FCV: one reader of
// the FORMAT language that writes either side's compiled form.
//
// The two sides read the same language into different layouts:
//   Engine  QNCORE's programs: op bytes carrying their class in bits 7-5,
//           the significance start inside each 26-byte mask, date
//           descriptors as edited elements with a mask, repeat counts
//           above 255 split over several elements, a failed compile
//           marked by the caller with the length 4;
//   Local   QNDBENG's work area: bare item types, the significance start
//           in byte 5 beside a mask of plain digit positions, date
//           pictures as 10-byte items, the V tab and the 64-character
//           set, a failed compile keeping the items compiled before it.
// Where the sides read a text differently, each keeps its own rule; the
// rules are the Dialect's and are named where they apply.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qn::format {

enum class Dialect { Engine, Local };

struct Compiled {
  size_t end = 0;       // the bytes written, from the buffer's start
  bool failed = false;  // ended by an error (not by the closing parenthesis or a
                        // character outside the grammar)
};

// Compiles length bytes of text into out (room bytes; items from byte 4,
// bytes 0-3 untouched).  mode is the caller's mode word; comma is the
// decimal-comma setting (the point "," and the separator ".").
Compiled compile(Dialect dialect, const uint8_t* text, size_t length, uint8_t* out, size_t room, int mode,
                 bool comma);

}  // namespace qn::format
