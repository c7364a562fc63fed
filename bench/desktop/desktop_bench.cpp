// The file finder against find(1): CDOSFINDFILE lists *.QEX along a path
// list of 50 directories holding 20 000 files (half of them QEX files,
// names in mixed case), and `find DIR... -maxdepth 1 -type f -iname
// '*.qex'` lists the same directories.  Both lists must be the same
// files; the program prints the best time of each over several rounds
// and their ratio.  The goal is a finder at most twice as slow as find.
//
//   desktop_bench [ROUNDS]
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qn/dosname.h"
#include "qn/finder.h"
#include "qn/profile.h"

namespace {

constexpr int kDirs = 50;
constexpr int kFilesPerDir = 400;

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  char win[] = "/tmp/qnfindwin-XXXXXX";
  char root[] = "/tmp/qnfindc-XXXXXX";
  if (!mkdtemp(win) || !mkdtemp(root)) return 1;
  setenv("QUARN_WINDIR", win, 1);
  qn::profile::write_string("Drives", "C", root, "WQUARN.INI");
  qn::dos::reload_drives();

  std::string paths;
  std::vector<std::string> native_dirs;
  for (int d = 0; d < kDirs; ++d) {
    char name[16];
    std::snprintf(name, sizeof name, "D%02d", d);
    std::string dir = std::string(root) + "/" + name;
    mkdir(dir.c_str(), 0755);
    native_dirs.push_back(dir);
    paths += std::string(paths.empty() ? "" : ";") + "C:\\" + name;
    for (int f = 0; f < kFilesPerDir; ++f) {
      char file[32];
      const char* ext = f % 2 ? (f % 4 == 1 ? "QEX" : "qex") : (f % 4 == 0 ? "MAS" : "txt");
      std::snprintf(file, sizeof file, "%s%05d.%s", f % 3 ? "F" : "f", f, ext);
      std::ofstream(dir + "/" + file) << "x";
    }
  }

  std::string command = "find";
  for (const std::string& d : native_dirs) command += " " + d;
  command += " -maxdepth 1 -type f -iname '*.qex'";

  double best_finder = 1e9, best_find = 1e9;
  std::vector<std::string> by_finder, by_find;
  for (int r = 0; r < rounds; ++r) {
    by_finder.clear();
    auto t = std::chrono::steady_clock::now();
    CDOSFINDFILE finder("*.QEX", paths.c_str());
    CString out;
    while (!finder.NEXT(out).IsEmpty()) {
      // C:\Dnn\NAME -> the native path, for the comparison
      std::string n = out.str().substr(3);
      std::replace(n.begin(), n.end(), '\\', '/');
      by_finder.push_back(std::string(root) + "/" + n);
    }
    best_finder = std::min(best_finder, seconds_since(t));

    by_find.clear();
    t = std::chrono::steady_clock::now();
    FILE* p = popen(command.c_str(), "r");
    if (!p) return 1;
    char line[4096];
    while (std::fgets(line, sizeof line, p)) {
      std::string s = line;
      if (!s.empty() && s.back() == '\n') s.pop_back();
      by_find.push_back(s);
    }
    pclose(p);
    best_find = std::min(best_find, seconds_since(t));
  }

  std::vector<std::string> a = by_finder, b = by_find;
  for (std::string& s : a) s = lower(s);
  for (std::string& s : b) s = lower(s);
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  bool same = a == b;
  std::printf("files: %d in %d directories; QEX files: finder %zu, find %zu; same list: %s\n",
              kDirs * kFilesPerDir, kDirs, by_finder.size(), by_find.size(), same ? "yes" : "NO");
  std::printf("CDOSFINDFILE %.4f s   find -iname %.4f s   ratio %.2f (goal at most 2.00)\n", best_finder,
              best_find, best_finder / best_find);
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  std::filesystem::remove_all(win, ignored);
  return same ? 0 : 1;
}
