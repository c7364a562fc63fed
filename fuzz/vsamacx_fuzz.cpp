// Fuzzes the external file adapter's access file (QNVSAMX's
// _READ_ACX_FILE, and the first call of VSAMX, which applies it) against a
// description of six fields in one segment: a group of 8 bytes over two
// 4-byte members, an integer, a 10-character field and a double, named
// KEY1, PART1, PART2, NUM, NAME and AMOUNT.
//
// What must hold, whatever the bytes: the reader answers 0 or 503 (the
// file is there), counts at most 256 entries, each zero-terminated within
// its 21 bytes with a type code of a named row, and never writes past the
// 256 entries or the 64-byte FILE buffer; the first call answers the end
// of the data with error 1097 for a bad line, and otherwise goes on past
// the access file (to the model and the driver, which find no file here),
// and keeps no context after the end of use.  A refused file changes no descriptor.  A read one leaves every
// internal length, name and format as it was, gives the fields their
// physical offsets as the running sum of the ACTUAL lengths (a group and
// its first member at the same place), each group the sum of its members
// and the segment the whole length; the descriptor after the six stays
// untouched.
//
// Input: the access file's bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine_harness.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/recdes.h"
#include "qn/mem.h"
#include "qn/module.h"
#include "qn/xfile/acx.h"
#include "qn/xfile/vsamx.h"

namespace {

using namespace qn;
using namespace qn::xfile;

struct Field {
  const char* name;
  int16_t type, length;
  uint8_t flags;
};
constexpr Field kFields[] = {
    {"KEY1", 6, 8, recdes::EXTERNAL_GROUP}, {"PART1", 6, 4, 0}, {"PART2", 6, 4, 0},
    {"NUM", 1, 4, 0},                       {"NAME", 6, 10, 0}, {"AMOUNT", 3, 8, 0},
};
constexpr uint32_t kCount = 6;

decltype(&_READ_ACX_FILE) read_acx = nullptr;
decltype(&VSAMX) vsamx = nullptr;
std::vector<uint8_t> fresh;  // the descriptors 1 to 7 as laid out
uint16_t request_sel = 0, record_sel = 0, area_sel = 0;

void lay_out() {
  std::memcpy(recdes::FILE_NAME.ptr(), "FUZZ    ", 8);
  levcm::SEGMENT_COUNT.put(1);
  std::memset(levcm::segment_entry(1).ptr(), 0, levcm::SEGMENT_BYTES);
  levcm::LEVEL.at(1).put(1);
  levcm::FIRST_FIELD.at(1).put(1);
  levcm::LAST_FIELD.at(1).put(int16_t(kCount));
  recdes::FIELD_COUNT.put(int32_t(kCount));
  for (uint32_t f = 1; f <= kCount + 1; ++f) std::memset(recdes::descriptor(f).ptr(), f == kCount + 1 ? 0x5A : 0, 72);
  for (uint32_t f = 1; f <= kCount; ++f) {
    const Field& d = kFields[f - 1];
    std::memset(recdes::field_name(f).ptr(), ' ', recdes::NAME_BYTES);
    std::memcpy(recdes::field_name(f).ptr(), d.name, std::strlen(d.name));
    std::memcpy(recdes::field_format(f).ptr(), "A8      ", recdes::FORMAT_BYTES);
    recdes::FIELD_SEGMENT.at(f).put(1);
    recdes::FIELD_LENGTH.at(f).put(int16_t(100 + f));
    recdes::FIELD_ACTUAL_TYPE.at(f).put(d.type);
    recdes::FIELD_ACTUAL_LENGTH.at(f).put(d.length);
    recdes::FIELD_EXTERNAL_FLAGS.at(f).put(d.flags);
  }
  const uint8_t* first = recdes::descriptor(1).ptr();
  fresh.assign(first, first + 72 * (kCount + 1));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static char dir[] = "/tmp/vsamacx_fuzzXXXXXX";
  fuzz::enter_private_dir(dir);
  // The message file, for the messages the adapter shows.
  std::filesystem::copy_file(QUARN_FUZZ_DATA "/QRNERR.BIN", "QRNERR.BIN");
  fuzz::setup();
  fuzz::silence_stdout();
  for (const char* name : {"QNADAPT", "QNVSAMX"}) {
    void* refresh = qn::mod::sym(qn::mod::load(name), name);
    if (refresh == nullptr) std::abort();
    reinterpret_cast<void (*)(const uint8_t*)>(refresh)(fuzz::table);
  }
  const qn::mod::hmodule m = qn::mod::load("QNVSAMX");
  read_acx = reinterpret_cast<decltype(read_acx)>(qn::mod::sym(m, "_READ_ACX_FILE"));
  vsamx = reinterpret_cast<decltype(vsamx)>(qn::mod::sym(m, "VSAMX"));
  if (read_acx == nullptr || vsamx == nullptr) std::abort();
  request_sel = mem::alloc(request::kBytes);
  record_sel = mem::alloc(filerec::kBytes);
  area_sel = mem::alloc(errarea::kBytes);
  if (request_sel == 0 || record_sel == 0 || area_sel == 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = std::fopen("FUZZ.ACX", "wb");
  if (f == nullptr) std::abort();
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);

  // The reader alone, with guard bytes after both buffers.
  constexpr size_t kGuard = 64;
  std::vector<uint8_t> keys(acxkey::kBytes * kMaxKeys + kGuard, 0xA5);
  std::vector<char> file_value(kFileValueBytes + kGuard, char(0xA5));
  int32_t count = -1;
  const int32_t status = read_acx(keys.data(), &count, reinterpret_cast<const uint8_t*>("FUZZ    "), file_value.data());
  check(status == kAcxRead || status == kAcxBadLine);
  check(count >= 0 && count <= kMaxKeys);
  for (size_t i = acxkey::kBytes * kMaxKeys; i < keys.size(); ++i) check(keys[i] == 0xA5);
  for (size_t i = kFileValueBytes; i < file_value.size(); ++i) check(uint8_t(file_value[i]) == 0xA5);
  for (int32_t k = 0; k < count; ++k) {
    const uint8_t* e = keys.data() + acxkey::kBytes * uint32_t(k);
    check(std::memchr(e, 0, acxkey::kNameChars + 1) != nullptr);
    const int16_t code = acxkey::TYPE.get(e);
    check(code >= 0 && code < kKeyTypes && code != 12 && code != 13);
    check(acxkey::LENGTH.get(e) >= 0);
  }

  // The first call over the six fields.
  lay_out();
  uint8_t* e = mem::ptr(mkfp(request_sel, 0), request::kBytes);
  uint8_t* record = mem::ptr(mkfp(record_sel, 0), filerec::kBytes);
  uint8_t* area = mem::ptr(mkfp(area_sel, 0), errarea::kBytes);
  std::memset(e, 0, request::kBytes);
  std::memset(record, 0, filerec::kBytes);
  std::memset(area, 0, errarea::kBytes);
  request::FIELD_BLOCK.set(e, block_far(Blk::RECDES));
  request::FIRST_SEGMENT.set(e, levcm::segment_entry(1).far());
  request::FILE_RECORD.set(e, mkfp(record_sel, 0));
  request::ERROR_AREA.set(e, mkfp(area_sel, 0));
  int32_t length = 0, occurs = 0, segment = 1, get = 0;
  uint8_t buffer[128];
  vsamx(&length, buffer, &occurs, &segment, &get, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, e);
  // A bad access file ends the first call with error 97; a good one lets it
  // go on to the model and the driver, which find no file here.
  const int32_t code = errarea::ERROR_CODE.get(area);
  if (status == kAcxRead) {
    check(code != 1097 && length <= 0);
  } else {
    check(length == kEndOfData && code == 1097);
  }
  const uint8_t* first = recdes::descriptor(1).ptr();
  if (status != kAcxRead) {
    check(std::memcmp(first, fresh.data(), fresh.size()) == 0);
  } else {
    check(std::memcmp(first + 72 * kCount, fresh.data() + 72 * kCount, 72) == 0);
    int32_t running = 0, members = 0;
    for (uint32_t n = 1; n <= kCount; ++n) {
      const uint8_t* d = recdes::descriptor(n).ptr();
      const uint8_t* was = fresh.data() + 72 * (n - 1);
      check(std::memcmp(d, was, recdes::DESCRIPTOR_SEGMENT) == 0);
      check(recdes::FIELD_LENGTH.at(n).get() == int16_t(100 + n));
      check(recdes::FIELD_PHYSICAL_OFFSET.at(n).get() == int16_t(running));
      if (n == 2 || n == 3) members += recdes::FIELD_ACTUAL_LENGTH.at(n).get();
      if (n != 1) running += recdes::FIELD_ACTUAL_LENGTH.at(n).get();
    }
    // The group covers its 8 bytes with PART1 and PART2 as they were
    // before their keys; its length is what they became.
    check(recdes::FIELD_ACTUAL_LENGTH.at(1).get() == int16_t(members));
    check((recdes::FIELD_EXTERNAL_FLAGS.at(2).get() & recdes::EXTERNAL_MEMBER) != 0);
    check((recdes::FIELD_EXTERNAL_FLAGS.at(3).get() & recdes::EXTERNAL_MEMBER) != 0);
    check((recdes::FIELD_EXTERNAL_FLAGS.at(4).get() & recdes::EXTERNAL_MEMBER) == 0);
    check(levcm::DATA_LENGTH.at(1).get() == int16_t(running));
  }
  get = -1;
  vsamx(&length, buffer, &occurs, &segment, &get, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, e);
  check(filerec::CONTEXT.get(record) == 0);
  return 0;
}
