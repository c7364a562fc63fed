// The command engine's side of the master reader: a sink that places a
// master in the engine's COMMON blocks through this library's pointer
// table (qn::commons()): RECDES (its header and field descriptors), LEVCM
// (the segment table) and FILCTL (one entry per file the master names),
// and a failure in CURRNT (status at 152, its argument at 8 with the
// length at 0, the error flag at 144).
//
// What has no place in those blocks stays in the sink for the caller: the
// long field names and aliases (for the long-name table), the ACCEPT lists
// (descriptor word 32 numbers them from 1), the DEFINE texts (the engine
// compiles them itself; its BINS2 holds page buffers), the count of
// dynamic cross-references (the engine's FILCTL 8 is a word of its own)
// and the DBA section's line.  RECDES grows through the caller's `grow` (the engine's RESZREC);
// without it the descriptors must fit the block as it is.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "qn/dbfile/master.h"
#include "qn/message_numbers.h"

namespace qn::dbfile {

class EngineSink : public MasterSink {
 public:
  // `mode` is the 2-character mode of the files' name-type-mode names.
  explicit EngineSink(const char* mode = "A1");

  // Makes RECDES hold n descriptors; false when it cannot.
  std::function<bool(uint32_t n)> grow;

  int32_t place(const Master& master) override;
  void fail(const Failure& failure) override;

  const Master& kept() const { return kept_; }

 private:
  char mode_[2];
  Master kept_;
};

// Status of a master the blocks cannot hold (too many fields or files).
inline constexpr int32_t STATUS_TOO_MANY_FIELDS = msgno::TOO_MANY_FIELDS;

}  // namespace qn::dbfile
