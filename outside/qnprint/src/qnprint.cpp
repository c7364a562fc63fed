// The printer driver QNPRINT ("QNPRINT.DRV"): the device-mode entry of the
// printers the platform prints on (the PDF writer and the system's print
// queues).  The driver's own device mode of a printer is its default;
// asked to modify, it takes the fields of the given device mode that it
// can honour, and copies the result out.  It keeps nothing between calls
// and shows no dialog of its own.
#include <cstdint>
#include <cstring>

#include "qn/api.h"
#include "qn/print.h"

namespace {
constexpr int16_t IDOK = 1;
}

// (window, driver module, device mode out, device name, port, device mode
// in, profile, mode): mode 0 gives the size of the device mode; with
// DM_MODIFY the input's fields are merged into the driver's device mode,
// with DM_COPY the result is copied to the output.  IDOK, or -1 when an
// area it needs is missing.
QN_EXPORT int16_t EXTDEVICEMODE(uint16_t, uint16_t, uint8_t* out, const char* device, const char*, const uint8_t* in,
                                const char*, uint16_t mode) {
  using namespace qn::prn;
  if (mode == 0) return static_cast<int16_t>(devmode::BYTES);
  if (device == nullptr || *device == 0) return -1;
  uint8_t dm[devmode::BYTES];
  default_devmode(device, dm);
  if (mode & DM_MODIFY) {
    if (in == nullptr) return -1;
    merge_devmode(dm, in);
  }
  if (mode & DM_COPY) {
    if (out == nullptr) return -1;
    std::memcpy(out, dm, devmode::BYTES);
  }
  return IDOK;
}
