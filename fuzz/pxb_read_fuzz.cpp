// Fuzzes the application-file readers: the input is a PXB file of any
// revision (or none).  Every file reads as a valid application whose
// lists hold exactly their counts and whose texts are lines of at most
// 255 characters; a save of it writes revision 4.0 beside it and leaves
// nothing else there; and reading the saved file gives the same fields
// again whenever each text survives its trip through the file (plain
// ASCII, no carriage return at its end).
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "private_dir.h"
#include "qn/dosname.h"
#include "qn/profile.h"
#include "qn/qrnapp.h"

namespace {

std::string g_dir;  // native directory of C:\F

void setup() {
  if (!g_dir.empty()) return;
  char win[] = "/tmp/qnpxbwin-XXXXXX";
  char drive[] = "/tmp/qnpxbc-XXXXXX";
  if (!mkdtemp(win) || !mkdtemp(drive)) std::abort();
  fuzz::remove_at_exit(win);
  fuzz::remove_at_exit(drive);
  setenv("QUARN_WINDIR", win, 1);
  setenv("QRNPATH", "C:\\QUARN", 1);
  qn::profile::write_string("Drives", "C", drive, "WQUARN.INI");
  qn::dos::reload_drives();
  g_dir = std::string(drive) + "/F";
  mkdir(g_dir.c_str(), 0700);
}

struct Fields {
  std::vector<std::string> texts;
  std::vector<std::string> tasks, datas;
};

Fields fields_of(const CQRNAPP& a) {
  Fields f;
  CString m;
  f.texts = {a.GETTASKMASK(m).str(),        a.GETDATAMASK(m).str(),          a.GETTASKORIGIN().str(),
             a.GETDATAORIGIN().str(),       a.GETQUARNORIGIN().str(),        a.GETRESOLVEDTASKORIGIN().str(),
             a.GETRESOLVEDDATAORIGIN().str(), a.GETRESOLVEDQUARNORIGIN().str(), a.GETCOMMENT().str()};
  CString* list = nullptr;
  int n = a.GETTASKLIST(&list);
  if (n != a.GETTASKCOUNT() || (n == 0) != (list == nullptr)) std::abort();
  for (int i = 0; i < n; ++i) f.tasks.push_back(list[i].str());
  delete[] list;
  n = a.GETDATALIST(&list);
  if (n != a.GETDATACOUNT() || (n == 0) != (list == nullptr)) std::abort();
  for (int i = 0; i < n; ++i) f.datas.push_back(list[i].str());
  delete[] list;
  return f;
}

// A text read from a file: one line of at most 255 characters.
bool is_line(const std::string& s) { return s.size() <= 255 && s.find('\n') == std::string::npos; }

// A text the file gives back as it was written.
bool survives(const std::string& s) {
  if (!s.empty() && s.back() == '\r') return false;
  for (unsigned char c : s)
    if (c >= 0x80 || c == 0x1A) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setup();
  std::string in = g_dir + "/IN.PXB";
  FILE* f = std::fopen(in.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  CQRNAPP app("C:\\F\\IN.PXB", 0);
  if (app.ISVALID() != 1 || app.GETTASKCOUNT() < 0 || app.GETDATACOUNT() < 0) std::abort();
  Fields read = fields_of(app);
  bool clean = true;
  for (const std::vector<std::string>* group : {&read.texts, &read.tasks, &read.datas})
    for (const std::string& s : *group) {
      if (!is_line(s)) std::abort();
      clean = clean && survives(s);
    }

  if (app.SAVE("C:\\F\\OUT.PXB") != 0) std::abort();
  std::string out = g_dir + "/OUT.PXB";
  FILE* o = std::fopen(out.c_str(), "rb");
  if (!o) std::abort();
  char head[13] = {};
  if (std::fread(head, 1, 13, o) != 13 || std::string(head, 13) != std::string("PXB rev 4.0\n\r", 13)) std::abort();
  std::fclose(o);
  std::vector<std::string> names;
  qn::dos::directory_names(g_dir, &names);
  if (names.size() != 2) std::abort();  // IN.PXB and OUT.PXB, no temporary

  CQRNAPP again("C:\\F\\OUT.PXB", 0);
  Fields back = fields_of(again);
  if (clean && (back.texts != read.texts || back.tasks != read.tasks || back.datas != read.datas)) std::abort();
  unlink(out.c_str());
  return 0;
}
