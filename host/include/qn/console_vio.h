// The OS/2-style video services over the console window's cell buffer.
//
// Rows and columns are those of the buffer (26 rows of 80 cells); a
// position is row x 80 + column.  Every service returns 0 unless stated;
// the trailing handle argument is ignored.  The counted writers clamp
// their count so that the run ends at cell 2000 (VALIDATE_SCR_PARM);
// the cell-string services cut at cell 2080.  Each service that changes
// cells paints them.
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/bytes.h"

// Far pointer to the cell buffer and its length in bytes (4160); with no
// buffer the text "\nVioGetBuf failed\n" is written and the result is 436.
QN_EXPORT uint16_t VIOGETBUF(uint32_t* buffer, uint16_t* length, uint16_t handle);
// Paints the cells of a byte range of the buffer.
QN_EXPORT uint16_t VIOSHOWBUF(uint16_t offset, uint16_t length, uint16_t handle);
QN_EXPORT uint16_t VIOGETCURPOS(uint16_t* row, uint16_t* column, uint16_t handle);
QN_EXPORT uint16_t VIOSETCURPOS(uint16_t row, uint16_t column, uint16_t handle);
QN_EXPORT uint16_t VIOGETCURTYPE(uint8_t* cursor, uint16_t handle);
QN_EXPORT uint16_t VIOSETCURTYPE(const uint8_t* cursor, uint16_t handle);
QN_EXPORT uint16_t VIOGETMODE(uint8_t* mode, uint16_t handle);
QN_EXPORT uint16_t VIOGETCONFIG(uint8_t* config, uint16_t handle);
QN_EXPORT uint16_t VIOWRTCELLSTR(const uint8_t* cells, uint16_t length, uint16_t row, uint16_t column,
                                 uint16_t handle);
QN_EXPORT uint16_t VIOREADCELLSTR(uint8_t* buffer, uint16_t* length, uint16_t row, uint16_t column,
                                  uint16_t handle);
QN_EXPORT uint16_t VIOWRTNCELL(const uint8_t* cell, uint16_t count, uint16_t row, uint16_t column,
                               uint16_t handle);
QN_EXPORT uint16_t VIOWRTNCHAR(const uint8_t* character, uint16_t count, uint16_t row, uint16_t column,
                               uint16_t handle);
QN_EXPORT uint16_t VIOWRTNATTR(const uint8_t* attribute, uint16_t count, uint16_t row, uint16_t column,
                               uint16_t handle);
QN_EXPORT uint16_t VIOWRTCHARSTRATT(const char* text, uint16_t count, uint16_t row, uint16_t column,
                                    const uint8_t* attribute, uint16_t handle);
// Moves the cursor and writes the text through the teletype writer.
QN_EXPORT uint16_t VIOWRTCHARSTR(const char* text, uint16_t count, uint16_t row, uint16_t column,
                                 uint16_t handle);
QN_EXPORT uint16_t VIOSCROLLUP(uint16_t top, uint16_t left, uint16_t bottom, uint16_t right, uint16_t lines,
                               const uint8_t* fill_cell, uint16_t handle);
QN_EXPORT uint16_t VIOSCROLLDN(uint16_t top, uint16_t left, uint16_t bottom, uint16_t right, uint16_t lines,
                               const uint8_t* fill_cell, uint16_t handle);
QN_EXPORT uint16_t VIOSETMODE(const uint8_t* mode, uint16_t handle);
QN_EXPORT uint16_t VIOPOPUP(uint16_t* wait, uint16_t handle);
QN_EXPORT uint16_t VIOENDPOPUP(uint16_t handle);
// min(count, 2000 - start), and 0 when that is negative.
QN_EXPORT int16_t VALIDATE_SCR_PARM(int16_t count, int16_t start);

namespace qn::console {

// Cursor record of VIOGETCURTYPE / VIOSETCURTYPE.
namespace cursorinfo {
inline constexpr At<uint16_t> START{0};
inline constexpr At<uint16_t> END{2};
inline constexpr At<uint16_t> WIDTH{4};
inline constexpr At<uint16_t> ATTRIBUTE{6};
inline constexpr uint32_t BYTES = 8;
}  // namespace cursorinfo

// Mode record of VIOGETMODE.
namespace modeinfo {
inline constexpr At<uint16_t> LENGTH{0};
inline constexpr At<uint8_t> TYPE{2};
inline constexpr At<uint8_t> COLOUR{3};
inline constexpr At<uint16_t> COLUMNS{4};
inline constexpr At<uint16_t> ROWS{6};
inline constexpr At<uint16_t> RESOLUTION_1{8};
inline constexpr At<uint16_t> RESOLUTION_2{10};
inline constexpr uint32_t BYTES = 12;
}  // namespace modeinfo

// Configuration record of VIOGETCONFIG (10 bytes).
namespace configinfo {
inline constexpr At<uint16_t> LENGTH{0};
inline constexpr At<uint16_t> ADAPTER{2};
inline constexpr At<uint16_t> DISPLAY{4};
inline constexpr At<uint32_t> MEMORY{6};
inline constexpr uint32_t BYTES = 10;
}  // namespace configinfo

}  // namespace qn::console
