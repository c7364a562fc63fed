// Inside QNVSAMX: the key-type table and the access file's application to
// a file's first segment (qn/xfile/acx.h describes both).
#pragma once
#include <cstdint>

#include "qn/xfile/acx.h"

namespace qn::xfile {

// Row `code` of the key-type table (an empty row outside it).
const KeyType& key_type(int32_t code);

// fvacx: applies the access file to the fields of segment 1: the field
// description block (RECDES's layout: the file's 8-character name at +28,
// descriptor n at 56 + 72(n - 1)) and the file's first 48-byte segment
// entry, both as far pointers.  0, or the reader's status; a status
// changes no descriptor.
int32_t fvacx(uint32_t field_block, uint32_t segment_entry);

}  // namespace qn::xfile
