// The local database engine's side of the master reader: a sink that
// places a master in the engine's own blocks (handed in as qn::dbfile::
// Blocks, each access checked against the block's real size): RECDES (at
// most 900 descriptors, or what the block holds), LEVCM, FILCTL (each file
// the master names registered as FILREG does, from the model entry, with
// the SUFFIX its master gave), the DEFINE area in BINS2 from byte 45056
// (BINS 800 its start, 804 4096, 808 1), the DBA section's line (PASSCM
// 56) and the current file (FILSTS 0); a failure in CURRNT (status at 152,
// argument at 8 with its length at 0, the error flag at 144).
#pragma once
#include <cstdint>
#include <functional>

#include "qn/dbfile/blocks.h"
#include "qn/dbfile/master.h"

namespace qn::dbfile {

inline constexpr uint32_t BINS_DEFINE_AREA = 800;
inline constexpr uint32_t BINS_DEFINE_BUFFER = 804;
inline constexpr uint32_t BINS_DEFINE_USED = 808;
// The FILCTL entry new files are registered from (the master's own entry
// of the start values).
inline constexpr int MASTER_FILE_MODEL = 2;

class LocalSink : public MasterSink {
 public:
  // `exists` tells whether a file's DOS file is there (its name-type-mode
  // name), as the registration asks.
  LocalSink(const Blocks& blocks, std::function<bool(const uint8_t*)> exists, int model = MASTER_FILE_MODEL)
      : b_(blocks), exists_(std::move(exists)), model_(model) {}

  int32_t place(const Master& master) override;
  void fail(const Failure& failure) override;

 private:
  const Blocks& b_;
  std::function<bool(const uint8_t*)> exists_;
  int model_;
};

}  // namespace qn::dbfile
