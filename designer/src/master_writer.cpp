// The master-file writer (master_writer.h).
#include "master_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "messages.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/recdes.h"
#include "qn/chain.h"

namespace qn::design {

namespace {

constexpr uint16_t kKeywords = 700, kSegmentTypes = 614;
// Open, write and close must all pass this same ddname, blank-padded to eight characters, because
// it is what ties the three calls to one file.
constexpr char kDdname[] = "PAINT   ";
constexpr int16_t kSortedType = 2, kUniqueType = 3;

// The characters of a fixed-width name up to its first blank or NUL.
std::string cut(const uint8_t* text, size_t width) {
  size_t n = 0;
  while (n < width && text[n] != ' ' && text[n] != '\0') ++n;
  return std::string(reinterpret_cast<const char*>(text), n);
}

// A number outside 1 to MAX_SEGMENTS gives an empty name instead of a read outside LEVCM.
std::string segment_name(int k) {
  if (k < 1 || k > int(levcm::MAX_SEGMENTS)) return {};
  return cut(levcm::segment_name(uint32_t(k)).ptr(), levcm::SEGMENT_NAME_BYTES);
}

// Both counts are clamped before they drive loops and table indexes: a negative count means no
// pass at all.
int segment_count() { return std::clamp<int>(levcm::SEGMENT_COUNT.get(), 0, int(levcm::MAX_SEGMENTS)); }
int field_total() { return std::clamp<int32_t>(recdes::OWN_FIELDS.get(), 0, int32_t(recdes::MAX_DESCRIPTORS)); }

// A record word of field j (from 1).
int16_t field_word(int j, uint32_t offset) {
  int16_t v = 0;
  // The offset counts from the first byte of field j's name. Copying two bytes works at any
  // alignment.
  std::memcpy(&v, recdes::field_name(uint32_t(j)).ptr() + offset, 2);
  return v;
}

struct Texts {
  farptr keywords = 0, types = 0;
  ~Texts() {
    free_text_block(keywords);
    free_text_block(types);
  }
};

}  // namespace

// An empty result can only mean a missing message: once both texts are found there is at least the
// FILENAME line. write_master_file relies on this.
std::vector<std::string> master_file_lines() {
  Texts t;
  t.keywords = find_message(kKeywords);
  t.types = find_message(kSegmentTypes);
  if (t.keywords == 0 || t.types == 0) return {};
  std::string l[8];
  // Element 0 stays unused so that the index equals the line number in message 700.
  for (int k = 1; k <= 7; ++k) l[k] = block_line(t.keywords, k);
  std::vector<std::string> lines;
  const std::string master = cut(recdes::DESCRIPTION_NAME.ptr(), recdes::DESCRIPTION_NAME.len);
  lines.push_back(l[1] + master + l[2] + cut(recdes::SUFFIX.ptr(), recdes::SUFFIX.len));
  const int fields = field_total();
  for (int k = 1; k <= segment_count(); ++k) {
    const int16_t type = levcm::TYPE.at(uint32_t(k)).get();
    std::string record = l[3] + segment_name(k) + l[4];
    record += block_line(t.types, type == kSortedType ? 1 : type == kUniqueType ? 3 : 2);
    const int16_t keys = levcm::KEY_FIELDS.at(uint32_t(k)).get();
    if (keys != 0 && type != kUniqueType) record += std::to_string(keys);
    const int16_t parent = levcm::PARENT.at(uint32_t(k)).get();
    if (parent > 0) record += l[5] + segment_name(parent);
    lines.push_back(record);
    // The keyed fields first, then the others.
    for (int pass = 0; pass < 2; ++pass)
      for (int j = 1; j <= fields; ++j) {
        // A field whose segment number is outside 1 to the segment count matches no k and is left
        // out of the file.
        if (recdes::FIELD_SEGMENT.at(uint32_t(j)).get() != k) continue;
        const bool key = field_word(j, recdes::DESCRIPTOR_KEY_ANSWER) != 0;
        // Pass 0 keeps the keyed fields and pass 1 the rest, so each field of the segment is
        // written once.
        if (key != (pass == 0)) continue;
        std::string f = l[6] + cut(recdes::field_name(uint32_t(j)).ptr(), recdes::NAME_BYTES) + "," +
                        cut(recdes::field_alias(uint32_t(j)).ptr(), recdes::NAME_BYTES) + "," +
                        cut(recdes::field_format(uint32_t(j)).ptr(), recdes::FORMAT_BYTES);
        if (field_word(j, recdes::DESCRIPTOR_INDEX) != 0) f += l[7];
        f += ",$";
        lines.push_back(f);
      }
  }
  return lines;
}

int write_master_file() {
  using OpenFn = void(int16_t*, const char*, const char*);
  using WriteFn = void(int16_t*, const char*, const int16_t*, const char*);
  using CloseFn = void(int16_t*, const char*);
  // The statics keep the outcome of the first lookup, a null one included, for later calls.
  static OpenFn* const flopn = host::bind<OpenFn>("FLOPN", "QNSHARE");
  static WriteFn* const flwrite = host::bind<WriteFn>("FLWRITE", "QNSHARE");
  static CloseFn* const flclo = host::bind<CloseFn>("FLCLO", "QNSHARE");
  const std::vector<std::string> lines = master_file_lines();
  if (lines.empty()) {
    // The empty list does not tell which message was missing, so the first is looked up again to
    // name the right one.
    const farptr keywords = find_message(kKeywords);
    message_missing(keywords == 0 ? kKeywords : kSegmentTypes);
    free_text_block(keywords);
    return 0;
  }
  if (flopn == nullptr || flwrite == nullptr || flclo == nullptr) {
    msg_file_error("003");
    return 0;
  }
  const std::string file = cut(recdes::DESCRIPTION_NAME.ptr(), recdes::DESCRIPTION_NAME.len) + ".MAS";
  int16_t status = 0;
  flopn(&status, kDdname, file.c_str());
  if (status != 0) {
    msg_file_error("003");
    return 0;
  }
  for (const std::string& line : lines) {
    const int16_t n = int16_t(line.size());
    flwrite(&status, kDdname, &n, line.c_str());
    if (status != 0) break;
  }
  // The close after a failed record gives the temporary up.
  int16_t closed = 0;
  flclo(&closed, kDdname);
  // The close has its own status so that its success cannot hide a failed record.
  if (status != 0 || closed != 0) {
    msg_file_error("003");
    return 0;
  }
  return 1;
}

}  // namespace qn::design
