// The exports of QNDBENG: the HLI calls of user programs and the date,
// text-file and unit entries they may use.  Arguments by reference.
#include "qn/api.h"
#include "qn/dbeng/dates.h"
#include "qn/dbeng/fcv.h"
#include "qn/dbeng/frame.h"
#include "qn/dbeng/hli.h"
#include "qn/dbeng/numbers.h"
#include "qn/dbfile/fsize.h"
#include "qn/mem.h"
#include "qn/message_numbers.h"

using namespace qn::dbeng;

namespace {

// A memory fault of the emulated memory never leaves the library for the
// user program that called it: the call ends with the engine's internal
// error (an HLI call as its FCB's status) and the program goes on.
template <class Call>
bool guarded(Call&& call) {
  try {
    call();
    return true;
  } catch (const qn::MemFault&) {
    set_status(qn::msgno::MEMORY_FAULT);
    return false;
  }
}

}  // namespace

QN_EXPORT void HLIOPN(const int32_t* count, const void* unused, uint8_t* fcb, const int32_t* mode) {
  (void)unused;
  if (!guarded([&] { hli_open(count, fcb, mode); })) hli_fault(fcb);
}

QN_EXPORT void HLICT1(const int32_t* count, const char* command, uint8_t* fcb, void* a4, void* a5, void* a6,
                      void* a7, void* a8, void* a9, void* a10, void* a11) {
  void* args[8] = {a4, a5, a6, a7, a8, a9, a10, a11};
  if (!guarded([&] { hli_command(count, command, fcb, args); })) hli_fault(fcb);
}

QN_EXPORT void FINIS(const char* name) {
  if (name) guarded([&] { FINIS_UNITS(reinterpret_cast<const uint8_t*>(name)); });
}

QN_EXPORT void ERRGET(const int32_t* line, const char* name, char* buffer, int32_t* length) {
  if (!line || !name || !buffer || !length) return;
  if (!guarded([&] { ERRGET_LINE(*line, reinterpret_cast<const uint8_t*>(name), reinterpret_cast<uint8_t*>(buffer), length, 160); }))
    *length = 0;
}

QN_EXPORT void DATINT(const int16_t* length, const void* value, const int16_t* code, const int16_t* storage,
                      int32_t* result, int32_t* error) {
  if (!result || !error) return;
  if (!length || !value || !code || !storage) {
    *result = 0;
    *error = 1;
    return;
  }
  if (!guarded([&] { datint(*length, value, *code, *storage, result, error); })) {
    *result = 0;
    *error = 1;
  }
}

QN_EXPORT void FSIZE(const char* format, int16_t* type, int16_t* stored, int16_t* display, int16_t* length,
                     int16_t* decimals) {
  if (!format || !type || !stored || !display || !length || !decimals) return;
  guarded([&] { qn::dbfile::local_fsize(reinterpret_cast<const uint8_t*>(format), type, stored, display, length, decimals); });
}

QN_EXPORT void CHARCV(const int16_t* length, const char* text, void* value, const int16_t* kind,
                      int16_t* return_code, const int32_t* unused, const int16_t* decimals) {
  (void)unused;
  if (!return_code) return;
  *return_code = 1;
  if (!length || !kind) return;
  guarded([&] {
    *return_code = read_number(*length, reinterpret_cast<const uint8_t*>(text), value, *kind, decimals ? *decimals : 0);
  });
}

QN_EXPORT void FCV(const int16_t* count, const void* values, int16_t* out_length, char* output, const char* format,
                   int16_t* mode) {
  guarded([&] {
    fcv::convert(count, values, out_length, reinterpret_cast<uint8_t*>(output), reinterpret_cast<const uint8_t*>(format),
                 mode);
  });
}
