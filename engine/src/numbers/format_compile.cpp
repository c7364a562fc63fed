// The FORMAT compiler FC1.  See qn/format.h; the compiler itself is the
// one QNCORE shares with the local database engine
// (qn/common/format_compiler.h), writing the engine's program layout.
#include "numbers/format_ops.h"
#include "qn/blocks/envir.h"
#include "qn/common/format_compiler.h"
#include "qn/format.h"
#include "qn/mem.h"

namespace qn::fmt {

uint32_t compile(const uint8_t* text, size_t text_length, uint8_t* program, size_t room, int mode) {
  if (program == nullptr || room < 4) return 0;
  const bool comma = block_base(Blk::ENVIR) != nullptr && envir::DECIMAL_COMMA.get() != 0;
  const format::Compiled c =
      format::compile(format::Dialect::Engine, text, text != nullptr ? text_length : 0, program, room, mode, comma);
  // A failed compilation leaves a program of no elements.
  const uint32_t length = c.failed ? 4 : uint32_t(c.end);
  st<uint32_t>(program, length);
  return length;
}

}  // namespace qn::fmt

QN_EXPORT void FC1(const uint8_t* text, uint8_t* program, const int16_t* mode) {
  using namespace qn::fmt;
  // The text is read up to its closing parenthesis, never past the bytes
  // text_room allows.
  qn::fmt::compile(text, text_room(text), program, area_room(program, kProgramBytes),
                   mode != nullptr ? *mode : 0);
}
