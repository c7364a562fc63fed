// Inside QNVSAMX: what a file's context keeps of its physical driver
// (driver.cpp).  The driver itself is reached only through the records of
// qn/xfile/vxdrv.h in emulated memory: the driver record in the interface
// row's context slot, its table, and the areas laid out here for the
// driver's calls (status block, record pair, key block, the path entries
// and their key segments, the physical file records).  This state is
// native memory of the module and is freed by fvend.
#pragma once
#include <cstdint>
#include <vector>

#include "qn/bytes.h"
#include "qn/mem.h"

namespace qn::xfile {

// Fields of the engine's blocks the driver routines read.
namespace drvreq {
// The interface request block's +4: the engine's file record, whose bytes
// from +132 hold the file name handed to the driver's begin-use call.
inline constexpr At<uint32_t> ENGINE_FILE{4};
inline constexpr uint32_t kEngineFileName = 132;
inline constexpr uint32_t kEngineFileNameBytes = 8;
// The interface request block's +8, the field-description block's far
// pointer, is the engine's identification of the file for the driver.
inline constexpr At<uint32_t> FILE_ID{8};
}  // namespace drvreq

// A physical file's access entry (the physical file record's caller area,
// its +28): the access method, the first and the primary path, and the
// record length the driver announced when a path was opened.
namespace accessrec {
inline constexpr uint32_t kBytes = 32;
inline constexpr At<int32_t> METHOD{0};
inline constexpr At<int32_t> FIRST_PATH{4};
inline constexpr At<int32_t> PRIMARY_PATH{8};
inline constexpr At<int32_t> RECORD_LENGTH{16};
}  // namespace accessrec

// The user identification handed to the open-file call.
inline constexpr uint32_t kUserBytes = 12;

struct DriverState {
  uint8_t* request_block = nullptr;  // the interface request block
  int32_t row = -1;                  // its interface row
  uint32_t connection = 0;
  uint32_t entry = 0;   // the driver's entry (code handle)
  farptr table = 0;     // VXDRVTAB
  int32_t database_code = 0;
  int32_t begin_use_value = 0;  // nothing sets it
  int32_t trace_general = 0;
  int32_t trace_switch = 0;
  // The context's own areas for the driver's calls.
  farptr status = 0;     // 32 bytes
  farptr pair = 0;       // 8 bytes
  farptr key_block = 0;  // 16 bytes
  farptr user = 0;       // 12 bytes
  farptr text = 0;       // the adapter's own text of a refused answer
  farptr keys = 0;       // the low and the high key of a keyed read
  farptr out = 0;        // a handle the driver gives back
  farptr name = 0;       // the file name of the begin-use call
  // Per path entry (number p at p - 1): its laid-out 48 bytes, 0 until the
  // path's file is first opened.
  std::vector<farptr> path_areas;
  // Per file entry: the physical file record the driver is given, and the
  // record length the driver announced (its access entry's +16).
  std::vector<farptr> file_records;
  std::vector<int32_t> announced;
  // Every selector laid out for the driver, freed at the end of use.
  std::vector<uint16_t> owned;
};

}  // namespace qn::xfile
