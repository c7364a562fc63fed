// The OCCURS layer's reader while the adapter has none: a segment without
// a descriptor answers "facility not present".
#include <string>

#include "qn/adapt/message_ranges.h"
#include "qn/message_numbers.h"
#include "driver.h"
#include "entry.h"
#include "qn/xfile/vsamx.h"

namespace qn::xfile {

int32_t xoget(FileContext& c, int32_t* length, uint8_t*, int32_t*, int32_t*) {
  std::string name = c.in.file_name;
  name.resize(8, ' ');
  fverr(c, adapt::external_message(msgno::VX_FACILITY_NOT_PRESENT), 8, name.data(), 0, nullptr);
  if (length != nullptr) *length = kEndOfData;
  return 1;
}

}  // namespace qn::xfile
