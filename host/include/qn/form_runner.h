// The form-runner client: a data-entry screen handed to the outside form
// runner (DDE service ZINTEK, topic CRTFORM) and the user's input read
// back.  The caller describes the screen once (KMASK), sends field
// contents (KFIELD), runs the screen and waits for its answer (KRUNNER),
// may send a line of text (KTYPE) and ends the exchange (KEND).  The
// console window is hidden while the conversation is open.
//
// The records sent are fixed-width: every number is decimal text,
// left-aligned and blank-padded to its field's width, with no terminator.
// Their layouts are below; each is built in zero-filled global memory.
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/bytes.h"

// Arguments are the caller's variables by reference (16-bit unless
// stated).
QN_EXPORT void KMASK(const char* mask, const uint8_t* fields, const int16_t* mask_length, const int16_t* field_count,
                     const int16_t* passed);
QN_EXPORT void KFIELD(const int16_t* field, const char* data);
QN_EXPORT int16_t KRUNNER(int16_t* status, const int16_t* text_length, char* text, const int16_t* second,
                          int16_t* number_a, int16_t* number_b, const int16_t* first, const int16_t* mode);
QN_EXPORT void KTYPE(const char* text, const int16_t* length);
QN_EXPORT void KEND();

namespace qn::formrun {

// A number field of a record: its offset and width.
struct Num {
  uint32_t off;
  uint32_t width;
};

// Writes v into the field as decimal text, left-aligned, blank-padded.
void put_number(uint8_t* record, Num f, int64_t v);
// Reads a field written so (0 when it holds no number).
int32_t number(const uint8_t* record, Num f);

// The caller's field table: 32 bytes per field.
namespace field {
inline constexpr uint32_t BYTES = 32;
inline constexpr unsigned WORDS = 10;  // words 0 to 9
constexpr At<uint16_t> word(unsigned i) { return At<uint16_t>{2 * i}; }
inline constexpr At<uint16_t> DATA_LENGTH{8};  // word 4
inline constexpr uint32_t NAME = 20;           // 8 characters
inline constexpr uint32_t NAME_BYTES = 8;
inline constexpr At<uint16_t> WORD14{28};
inline constexpr At<uint8_t> FLAGS{30};  // bits 0 and 1 are sent
}  // namespace field

// KMASK: the screen's mask text and its fields (n x 112 + m + 61 bytes).
namespace kmask {
inline constexpr Num TOTAL{0, 12};
inline constexpr Num MASK_LENGTH{12, 12};
inline constexpr Num FIELD_COUNT{24, 12};
inline constexpr Num PASSED{36, 8};
inline constexpr Num MASK_OFFSET{44, 8};    // 60
inline constexpr Num FIELDS_OFFSET{52, 8};  // m + 60
inline constexpr uint32_t MASK = 60;
inline constexpr uint32_t ENTRY_BYTES = 112;
constexpr uint32_t size(uint32_t m, uint32_t n) { return n * ENTRY_BYTES + m + 61; }
}  // namespace kmask

// One field's entry in KMASK (112 bytes).
namespace entry {
constexpr Num word(unsigned i) { return Num{8 * i, 8}; }
inline constexpr uint32_t NAME = 80;
inline constexpr Num WORD14{88, 8};
inline constexpr Num BIT0{96, 8};
inline constexpr Num BIT1{104, 8};
}  // namespace entry

// KFIELD: one field's data (L + 33 bytes).
namespace kfield {
inline constexpr Num TOTAL{0, 8};
inline constexpr Num DATA_OFFSET{8, 8};  // 32
inline constexpr Num FIELD{16, 8};       // field number - 1
inline constexpr Num LENGTH{24, 8};
inline constexpr uint32_t DATA = 32;
}  // namespace kfield

// KRUNNER: run the screen (33 bytes).
namespace krunner {
inline constexpr Num TOTAL{0, 8};
inline constexpr Num FIRST{8, 8};    // the caller's seventh argument
inline constexpr Num SECOND{16, 8};  // the caller's fourth argument
inline constexpr Num MODE{24, 8};    // 4 minus the caller's eighth argument
inline constexpr uint32_t BYTES = 33;
}  // namespace krunner

// KTYPE: a line of text (t + 32 bytes; sent up to the text's terminator).
namespace ktype {
inline constexpr Num TOTAL{0, 8};
inline constexpr Num LENGTH{8, 8};
inline constexpr Num TEXT_OFFSET{16, 8};  // 24
inline constexpr uint32_t TEXT = 24;
}  // namespace ktype

// The runner's answer to KRUNNER_BACK: "VBKILL", "VBRETURN" with these
// numbers and the returned text, or anything else for "not yet".
namespace back {
inline constexpr Num TEXT_OFFSET{16, 8};
inline constexpr Num STATUS{24, 8};
inline constexpr Num NUMBER_B{32, 8};
inline constexpr Num NUMBER_A{40, 8};
}  // namespace back

}  // namespace qn::formrun
