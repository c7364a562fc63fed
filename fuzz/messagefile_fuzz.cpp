// Fuzzes the reader of the message file QRNERR.BIN.  The harness builds
// the file from the input: the version text put in place (so that the
// engine does not end at once) and, unless the input asks otherwise, an
// index of the rows the input gives at the offset the header names, so
// that the texts are reached.  Messages are then read line after line
// into a buffer of exactly the 80 characters a line may hold: each answer
// is a position with a length from 0 to 80, or -1 with a length of 0.
//
// Input: a flags byte (1: the header's index offset and the rows are the
// input's own), a row count, rows of 12 bytes, then the rest of the file.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine_harness.h"
#include "qn/bytes.h"
#include "qn/commons.h"
#include "qn/messages.h"
#include "qn/module.h"
#include "qn/msgbox.h"

namespace {

namespace msg = qn::messages;

using fuzz::setup;
using fuzz::table;

std::string file_of(const uint8_t* data, size_t size) {
  const uint8_t flags = data[0];
  size_t rows = size > 1 ? data[1] % 16 : 0;
  size_t at = size < 2 ? size : 2;
  std::string index;
  for (size_t k = 0; k < rows && at + msg::kRowBytes <= size; ++k, at += msg::kRowBytes)
    index.append(reinterpret_cast<const char*>(data + at), msg::kRowBytes);
  std::string rest(reinterpret_cast<const char*>(data + at), size - at);
  const size_t head = msg::kVersionAt + msg::kVersionBytes;
  std::string file(head, '\0');
  std::memcpy(file.data() + msg::kVersionAt, msg::kVersion, sizeof msg::kVersion - 1);
  if (flags & 1) {
    // The input's own header word and body.
    if (rest.size() >= 4) std::memcpy(file.data() + msg::kIndexOffsetAt, rest.data(), 4);
    file += rest;
    return file;
  }
  file += rest;
  // The index after the texts: its row count, then the rows.
  uint32_t index_at = static_cast<uint32_t>(file.size());
  qn::st<uint32_t>(reinterpret_cast<uint8_t*>(file.data()), msg::kIndexOffsetAt, index_at);
  char count[4];
  qn::st<uint32_t>(reinterpret_cast<uint8_t*>(count), 0, static_cast<uint32_t>(index.size() / msg::kRowBytes));
  file.append(count, 4);
  file += index;
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/messagefile_fuzzXXXXXX";
  fuzz::enter_private_dir(dir);
  setup();
  fuzz::silence_stdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string file = file_of(data, size);
  FILE* f = std::fopen(msg::kFileName, "wb");
  if (f == nullptr) std::abort();
  std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);

  // The numbers the rows name, and some they do not.
  std::vector<int32_t> numbers = {1, 26, 10103, 65535, 0};
  for (size_t at = 2; at + 4 <= size && numbers.size() < 12; at += msg::kRowBytes)
    numbers.push_back(static_cast<int32_t>(qn::ld<uint32_t>(data + at) & 0xFFFF));
  for (int32_t number : numbers) {
    for (int32_t line = 0; line <= 4; ++line) {
      std::vector<char> buffer(80);
      int32_t length = -7;
      int32_t position = FNDERR(&number, buffer.data(), &length, &line);
      check(position >= -1);
      check(length >= 0 && length <= 80);
      if (position == -1) check(length == 0);
    }
  }
  msg::close_file();
  return 0;
}
