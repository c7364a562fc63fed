// QNNETDRV's placeholder entries (qn/qnnetdrv.h).
#include "qn/qnnetdrv.h"

#include "qn/log.h"

namespace {
void not_present(const char* entry) { qn::log::writef("QNNETDRV: %s: facility not present\n", entry); }
}  // namespace

QN_EXPORT int16_t _LATOPEN(const char* service, const char*, const char*, int16_t) {
  // A null service is logged as an empty name, because a null pointer must not reach the %s of the
  // format.
  qn::log::writef("QNNETDRV: _LATOPEN %s: facility not present\n", service ? service : "");
  return 0;
}
QN_EXPORT void _SETLATCHANNEL(int16_t) { not_present("_SETLATCHANNEL"); }
QN_EXPORT int16_t _STATUS_LAT() {
  not_present("_STATUS_LAT");
  // 0x8000 carries bit 0x80 in its high byte; as an int16_t it is -32768, so it also tests as
  // negative.
  return static_cast<int16_t>(0x8000);
}
QN_EXPORT int16_t _GETC_LAT() {
  not_present("_GETC_LAT");
  // -1 lies outside the byte range 0 to 255, so it cannot pass for a character.
  return -1;
}
QN_EXPORT int16_t _PUTS_LAT(const char*) {
  not_present("_PUTS_LAT");
  return 1;
}
QN_EXPORT void _PUTC_LAT(int16_t) { not_present("_PUTC_LAT"); }
QN_EXPORT int16_t _BUFCNT_LAT() {
  not_present("_BUFCNT_LAT");
  return -1;
}
QN_EXPORT void _FLUSH_LAT() { not_present("_FLUSH_LAT"); }
QN_EXPORT void _SEND_BREAK_LAT() { not_present("_SEND_BREAK_LAT"); }
QN_EXPORT void _CLOSE_LAT(int16_t, int16_t) { not_present("_CLOSE_LAT"); }
