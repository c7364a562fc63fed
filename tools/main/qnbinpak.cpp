// qnbinpak OUTPUT [MEMBER-FILE ...]
// Packs the member files into the MASTERBIN archive QNQRNBIN.BIN.  Each
// member is stored under its file's base name in upper case.  With no
// member file the archive is a valid empty one.  On any error nothing is
// written and a stale OUTPUT is removed, so the build fails.
#include <cstdio>
#include <string>
#include <vector>

#include "binpack.h"
#include "fileio.h"

int main(int argc, char** argv) {
  using namespace qn::tools;
  if (argc < 2) {
    std::fprintf(stderr, "usage: qnbinpak OUTPUT [MEMBER-FILE ...]\n");
    return 2;
  }
  const std::string output = argv[1];
  std::vector<Member> members;
  bool failed = false;
  for (int i = 2; i < argc; ++i) {
    auto data = read_file(argv[i]);
    if (!data) {
      std::fprintf(stderr, "qnbinpak: cannot read %s\n", argv[i]);
      failed = true;
      continue;
    }
    members.push_back({member_name(argv[i]), std::move(*data)});
  }
  PackResult r;
  if (!failed) r = pack_masterbin(members);
  if (failed || !r.ok()) {
    for (const std::string& e : r.errors) std::fprintf(stderr, "qnbinpak: %s\n", e.c_str());
    std::fprintf(stderr, "qnbinpak: %s not written\n", output.c_str());
    remove_file(output);
    return 1;
  }
  std::string error;
  if (!write_file(output, r.bytes, error)) {
    std::fprintf(stderr, "qnbinpak: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
