// Fuzzes the master reader and the DBA check.  The input is split at the
// first byte 0x01 into a master and the master of a cross-referenced file
// (every name a CRFILENAME gives opens it); both are read as text lines.
// The reader must end with 0 or one of its statuses, and a master it
// reads must keep the limits it enforces; the DBA check of a master with
// an END line must end with one of its own statuses.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qn/bytes.h"
#include "qn/dbfile/dba.h"
#include "qn/dbfile/master.h"

namespace {

using namespace qn::dbfile;

void check(bool ok) {
  if (!ok) std::abort();
}

struct OneOther : MasterOpener {
  TextLines* lines;
  LineSource* open(const uint8_t*) override { return lines; }
};

bool reader_status(int32_t s) {
  return std::find(kReaderStatuses, kReaderStatuses + kReaderStatusCount, s) != kReaderStatuses + kReaderStatusCount;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t split = input.find('\x01');
  TextLines main_lines(input.substr(0, split));
  TextLines other_lines(split == std::string::npos ? std::string() : input.substr(split + 1));
  OneOther others;
  others.lines = &other_lines;
  ReaderRules rules;
  if (size && (data[0] & 1)) rules.name_chars = LONG_NAME_CHARS;
  Master m;
  Failure f;
  const uint8_t name[8] = {'F', 'U', 'Z', 'Z', ' ', ' ', ' ', ' '};
  int32_t status = read_master(name, main_lines, others, rules, m, f);
  if (status != 0) {
    check(reader_status(status));
    check(f.status == status);
    return 0;
  }
  check(m.segments.size() <= MAX_SEGMENTS);
  check(m.fields.size() <= rules.max_fields);
  check(uint32_t(m.indexed_count) <= MAX_INDEXED_FIELDS);
  check(m.defines.size() <= DEFINE_AREA_BYTES);
  for (const auto& d : m.fields) {
    const int seg = qn::ld<int16_t>(d.data() + FD_SEGMENT);
    check(seg >= 1 && size_t(seg) <= m.segments.size());
    const int at = qn::ld<int16_t>(d.data() + FD_OFFSET), stored = qn::ld<int16_t>(d.data() + FD_STORED);
    check(at >= 0 && stored > 0 && uint32_t(at + stored) <= MAX_RECORD_BYTES);
  }
  if (m.dba_line) {
    DbaRequest req;
    req.password.fill(' ');
    std::memcpy(req.password.data(), "FUZZ", 4);
    DbaResult r;
    const int32_t s = check_dba(main_lines, m.dba_line, req, m, r);
    const int32_t dba_statuses[] = {0, 47, 48, 49, 50, 51, 53, 55, 58, 59, 97, 156};
    check(std::find(std::begin(dba_statuses), std::end(dba_statuses), s) != std::end(dba_statuses));
  }
  return 0;
}
