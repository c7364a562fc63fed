// QNVVSET's one export: VVSET, the driver entry.
#include "qn/api.h"
#include "qn/xfile/vxdrv.h"
#include "vvset_slots.h"

QN_EXPORT int32_t VVSET(qn::farptr driver_record) { return qn::vvset::fill_table(driver_record); }
