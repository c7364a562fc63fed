// Fuzzes the hot screen's line store: a file of the input's bytes is read
// into the store, then the rest of the input appends lines and reads
// positions, against a plain vector of the lines.
//
// What must hold: every line read equals the model's (an invalid position
// gives none); the line count follows; no more than seven chunks are held
// in memory after any call; no store or swap file is left after Close.
// The same file bytes through VIEW HOT's line reader give the lines a
// plain split at line ends gives.
//
// Input: two bytes for the file's length (taken modulo what is there),
// the file's bytes, then steps: an even byte appends a line whose length
// is the next byte times (the step byte / 2 modulo 64, plus 1) and whose bytes follow
// the pattern of the byte after it; an odd byte reads the position of
// the next two bytes (modulo the line count + 2).
#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "hot_lines.h"
#include "hotstore.h"

namespace {

// The lines of the store's reading: up to the first 0x1A, each ended by
// CR LF, a last line without its end kept.
std::vector<std::string> store_model(const std::string& bytes) {
  std::string text = bytes.substr(0, bytes.find('\x1a'));
  std::vector<std::string> out;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out.push_back(line);
      line.clear();
      ++i;
    } else {
      line += text[i];
    }
  }
  if (!line.empty()) out.push_back(line);
  return out;
}

// A plain split at line ends: LF, with a CR before it dropped.
std::vector<std::string> plain_split(const std::string& bytes) {
  std::vector<std::string> out;
  std::string line;
  bool open = false;
  for (char c : bytes) {
    if (c == '\x1a') break;
    open = true;
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      out.push_back(line);
      line.clear();
      open = false;
    } else {
      line += c;
    }
  }
  if (open) out.push_back(line);
  return out;
}

bool store_files_left(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return false;
  bool left = false;
  while (dirent* e = ::readdir(d))
    if (std::strncmp(e->d_name, "HOT", 3) == 0) left = true;
  ::closedir(d);
  return left;
}

const std::string& work_dir() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/qnhotfuzz-XXXXXX";
    if (!::mkdtemp(pattern)) std::abort();
    if (::chdir(pattern) != 0) std::abort();
    return std::string(pattern);
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = work_dir();
  if (size < 2) return 0;
  const size_t rest = size - 2;
  const size_t file_len = rest == 0 ? 0 : (size_t(data[0]) | size_t(data[1]) << 8) % (rest + 1);
  const std::string file(reinterpret_cast<const char*>(data + 2), file_len);
  const uint8_t* step = data + 2 + file_len;
  const uint8_t* end = data + size;

  if (qn::share::hot_lines(file) != plain_split(file)) std::abort();

  std::ofstream(dir + "/F.TXT", std::ios::binary) << file;
  std::vector<std::string> model = store_model(file);
  {
    qn::hot::HotLineStore s;
    s.Open("F.TXT", false);
    if (s.LineCount() != static_cast<int32_t>(model.size())) std::abort();
    while (step < end) {
      const uint8_t op = *step++;
      if (op % 2 == 0) {
        const size_t n = step < end ? size_t(*step++) * (op / 2 % 64 + 1) : 0;
        const uint8_t fill = step < end ? *step++ : 'x';
        std::string line(n, '\0');
        for (size_t i = 0; i < n; ++i) line[i] = static_cast<char>(fill + i);
        model.push_back(line);
        if (s.Append(line) != static_cast<int32_t>(model.size())) std::abort();
      } else {
        uint32_t p = 0;
        if (step < end) p = *step++;
        if (step < end) p |= uint32_t(*step++) << 8;
        p %= static_cast<uint32_t>(model.size() + 2);
        const std::string* got = s.GetLine(static_cast<int32_t>(p));
        const bool valid = p >= 1 && p <= model.size();
        if (valid != (got != nullptr)) std::abort();
        if (valid && *got != model[p - 1]) std::abort();
      }
      if (s.LoadedChunks() > 7) std::abort();
    }
    for (size_t p = 1; p <= model.size(); ++p) {
      const std::string* got = s.GetLine(static_cast<int32_t>(p));
      if (!got || *got != model[p - 1]) std::abort();
    }
    if (s.MostLoaded() > 7) std::abort();
    s.Close();
  }
  ::unlink((dir + "/F.TXT").c_str());
  if (store_files_left(dir)) std::abort();
  return 0;
}
