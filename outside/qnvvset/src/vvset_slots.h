// QNVVSET's slots (driver.cpp) and the entry that puts them in a driver
// table.  Signatures as qn/xfile/vxdrv.h gives them.
#pragma once
#include <cstdint>

#include "qn/mem.h"

namespace qn::vvset {

int32_t slot_open_file(farptr identifier, farptr user, farptr file_record, farptr path_entry, farptr options,
                       farptr first_key_segment, int32_t path_update, int32_t primary_update, int32_t open_mode,
                       int32_t cursors, farptr file_handle_out, farptr status);
int32_t slot_open_path(uint32_t file, farptr path_handle_out, farptr pair, farptr status);
int32_t slot_close_file(uint32_t file, farptr status);
int32_t slot_keyed_read(uint32_t path, farptr key_block, farptr pair_out, farptr status);
int32_t slot_read_next(uint32_t path, farptr pair_out, farptr status);
int32_t slot_rewrite(uint32_t path, farptr pair_in, farptr status);
int32_t slot_delete(uint32_t path, farptr pair_in, farptr status);
int32_t slot_insert(uint32_t path, farptr pair_in, farptr status, int32_t occurs_children);
int32_t slot_begin_use(int32_t value, farptr file_name, farptr status);
int32_t slot_end_use(farptr status);
int32_t slot_connect(farptr reserved, farptr status, farptr request_block);
int32_t slot_disconnect(farptr status);
int32_t slot_control(farptr status, int32_t value);

// Fills the driver table that the driver record names: 0, or 4 when the
// record or its table does not resolve.
int32_t fill_table(farptr driver_record);

}  // namespace qn::vvset
