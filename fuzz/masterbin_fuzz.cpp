// Fuzzes the MASTERBIN archive reader and the text tables it ships.  A
// fuzzed archive (the signature put in front, so that its directory is
// read) stands in the working directory; members are loaded by the names
// the system uses and by the name of the archive's first entry, each into
// a buffer exactly as large as the room given, and a loaded member is
// read as a text table for every group and item.  A load never gives
// more bytes than the room and never writes past it; a text read fills
// exactly the length asked for; every answer is a status.
//
// Input: two bytes of room, a flags byte that may damage the directory,
// then the members: each a name choice, a length and its bytes.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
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
#include "qn/masterbin.h"
#include "qn/mem.h"
#include "qn/module.h"
#include "qn/msgbox.h"

namespace {

using fuzz::setup;
using fuzz::table;

void read_table(const std::vector<uint8_t>& member) {
  if (member.empty()) return;
  uint16_t sel = qn::mem::alloc(static_cast<uint32_t>(member.size()));
  if (sel == 0) return;
  std::memcpy(qn::mem::at(qn::mkfp(sel, 0), static_cast<uint32_t>(member.size())), member.data(), member.size());
  qn::farptr fp = qn::mkfp(sel, 0);
  int16_t zero = 0;
  check(BINGETX(&zero, &fp, nullptr, nullptr) == 0);
  for (int16_t group = 1; group <= 4; ++group)
    for (int16_t item = 0; item <= 4; ++item) {
      for (int16_t length : {int16_t(1), int16_t(17), int16_t(80)}) {
        std::vector<uint8_t> out(static_cast<size_t>(length));
        int32_t rc = BINGETX(&group, &item, &length, out.data());
        check(rc == 0 || rc == 2);
        if (rc == 2) check(BINGETX(&group, &item, &length, out.data()) == 2);  // no current table now
        check(BINGETX(&zero, &fp, nullptr, nullptr) == 0);
      }
    }
  qn::mem::free(sel);
}

const char* const kNames[] = {"BRKBIN.BIN", "QNAUTDAT.BIN", "QRNVERB.BIN", "A.BIN"};

// The archive the input describes: members of the names above, and a
// directory that the flags may damage (a count past the entries, an
// offset past the end, a size larger than the data).
std::string archive(uint8_t flags, const uint8_t* p, size_t n) {
  struct Member {
    std::string name, bytes;
  };
  std::vector<Member> members;
  size_t i = 0;
  while (i + 2 <= n && members.size() < 8) {
    size_t len = p[i + 1];
    std::string name = kNames[p[i] % 4];
    i += 2;
    len = std::min(len, n - i);
    members.push_back({name, std::string(reinterpret_cast<const char*>(p + i), len)});
    i += len;
  }
  std::string out(qn::bin::kSignature, 16);
  uint16_t count = static_cast<uint16_t>(members.size() + (flags & 1 ? flags >> 4 : 0));
  out += static_cast<char>(count & 0xFF);
  out += static_cast<char>(count >> 8);
  out += std::string(2, '\0');
  uint32_t at = static_cast<uint32_t>(qn::bin::kHeaderBytes + members.size() * qn::bin::kEntryBytes);
  for (size_t k = 0; k < members.size(); ++k) {
    std::string e(qn::bin::kEntryBytes, '\0');
    std::memcpy(e.data(), members[k].name.data(), members[k].name.size());
    uint16_t sz = static_cast<uint16_t>(members[k].bytes.size() + (flags & 2 ? 300 : 0));
    uint32_t off = at + (flags & 4 && k == 0 ? 100000 : 0);
    qn::st<uint16_t>(reinterpret_cast<uint8_t*>(e.data()), qn::bin::ENTRY_SIZE.off, sz);
    qn::st<uint32_t>(reinterpret_cast<uint8_t*>(e.data()), qn::bin::ENTRY_OFFSET.off, off);
    out += e;
    at += static_cast<uint32_t>(members[k].bytes.size());
  }
  if (flags & 8) out.resize(out.size() / 2);  // cut short
  else
    for (const Member& m : members) out += m.bytes;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/masterbin_fuzzXXXXXX";
  fuzz::enter_private_dir(dir);
  setup();
  fuzz::silence_stdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int32_t room = (data[0] | data[1] << 8) % 4097;
  const std::string bytes = archive(data[2], data + 3, size - 3);
  FILE* f = std::fopen(qn::bin::kArchiveName, "wb");
  if (f == nullptr) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);

  for (const char* name : {"BRKBIN.BIN", "QNAUTDAT.BIN", "QRNVERB.BIN", "A.BIN", "NOSUCH.BIN"}) {
    std::vector<uint8_t> buffer(static_cast<size_t>(room));
    int32_t n = BINLOAD(name, buffer.data(), &room);
    check(n >= 0 && n <= room);
    buffer.resize(static_cast<size_t>(n));
    read_table(buffer);
  }
  qn::bin::close_archive();
  return 0;
}
