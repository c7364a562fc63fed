// QWMETA against the local database engine's open: both read one
// generated master of 64 segments (a tree four wide) and 900 fields, the
// largest the engine takes, QWMETA through CMASTERFILE and its walks, the
// engine through HLIOPN and INFO.  Both must give the same segments with
// their parents and the same fields with their segments, aliases and
// formats; a difference ends the program with status 1.  Rounds
// alternate the sides; the program prints the median of each in ms per
// 1000 fields and their ratio, then QWMETA alone over 64 segments and
// 5000 fields, a master the engine refuses (790: more than 900 fields).
//
//   meta_bench [ROUNDS]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qn/meta.h"
#include "qndbeng.h"

namespace {

// The local engine's limits: at most 900 fields, 64 segments, and 64
// directory entries in a file (one a segment, one an indexed field), so
// the compared master is 64 segments, 900 fields and no index; the master
// of 64 segments and 5000 fields is read by QWMETA alone.
constexpr int kSegments = 64;
constexpr int kEngineFields = 900;
constexpr int kDirectoryEntries = 64;
constexpr int kBigSegments = 64;
constexpr int kMetaFields = 5000;

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// What both sides must agree on: one line a segment ("seg NAME PARENT")
// and one a field ("field SEG NAME ALIAS FORMAT"), in the master's order.
using Shape = std::vector<std::string>;

const char* const kFormats[] = {"A2", "I6", "A1", "F8.2", "A3", "D12.2", "I9", "A1"};

// The master NAME.MAS in the current directory: segment s (from 0) has
// parent (s - 1) / 4, fields spread evenly, the first of each segment a
// key, indexed below the root as far as the file's directory has room.
void write_master(const std::string& name, int segments, int fields) {
  const int indexed = std::max(0, std::min(segments - 1, kDirectoryEntries - segments));
  std::ofstream out(name + ".MAS");
  out << "FILENAME=" << name << ", SUFFIX=QRN,$\n";
  int f = 0;
  for (int s = 0; s < segments; ++s) {
    char seg[16];
    std::snprintf(seg, sizeof seg, "SEG%02d", s);
    out << "SEGNAME=" << seg << ", SEGTYPE=S1";
    if (s > 0) {
      char parent[16];
      std::snprintf(parent, sizeof parent, "SEG%02d", (s - 1) / 4);
      out << ", PARENT=" << parent;
    }
    out << ",$\n";
    int upto = (s + 1) * fields / segments;
    for (bool first = true; f < upto; ++f, first = false) {
      char line[128];
      std::snprintf(line, sizeof line, "FIELDNAME=F%05d, ALIAS=A%05d, FORMAT=%s%s,$\n", f, f,
                    first ? "A4" : kFormats[f % 8], first && s > 0 && s <= indexed ? ", FIELDTYPE=I" : "");
      out << line;
    }
  }
}

std::string trimmed(const char* p, size_t n) {
  std::string s(p, n);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

bool meta_read(const std::string& name, Shape* shape) {
  CMASTERFILE m((name + ".MAS").c_str(), CMASTERFILE::READONLY);
  if (m.GETERROR() != 0) {
    std::fprintf(stderr, "QWMETA: code %d\n", int(m.GETERROR()));
    return false;
  }
  shape->clear();
  Shape fields;
  for (POSITION pos = m.GETFIRSTSEGMENTPOS(); pos;) {
    CMASTERSEGMENT* seg = m.GETNEXTSEGMENT(pos);
    std::string parent = seg->GETPARENTNAME().str();
    shape->push_back("seg " + seg->GETSEGNAME().str() + " " + (parent.empty() ? "SYSTEM" : parent));
    for (POSITION f = seg->GETFIRSTFIELDPOS(); f;) {
      CMASTERFIELD* fd = seg->GETNEXTFIELD(f);
      fields.push_back("field " + seg->GETSEGNAME().str() + " " + fd->GETNAME().str() + " " + fd->GETALIAS().str() +
                       " " + fd->GETFORMAT().str());
    }
  }
  shape->insert(shape->end(), fields.begin(), fields.end());
  return true;
}

int32_t i32(const unsigned char* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void pad(char* dst, const char* src, size_t n) {
  size_t l = std::min(std::strlen(src), n);
  std::memcpy(dst, src, l);
  std::memset(dst + l, ' ', n - l);
}

// HLIOPN (the database made at the first open), INFO over the fields and
// the segments, the close; the open's status in *status.
bool engine_read(const std::string& name, Shape* shape, int32_t* status) {
  static std::vector<unsigned char> fields(4 + 48 * 1000), segs(4 + 64 * 100);
  qn_fcb fcb;
  std::memset(&fcb, ' ', sizeof fcb);
  pad(fcb.name, name.c_str(), 8);
  pad(fcb.type, "QRN", 8);
  pad(fcb.rights, "MODIFY", 8);
  pad(fcb.userid, "BENCH", 8);
  std::memset(&fcb.newseg_number, 0, sizeof fcb - offsetof(qn_fcb, newseg_number));
  int32_t count = 3, mode = QN_HLI_CREATE;
  HLIOPN(&count, nullptr, &fcb, &mode);
  *status = fcb.status;
  if (fcb.status != QN_HLI_OK) return false;
  count = 4;
  mode = 0;
  HLICT1(&count, QN_HLI_INFO, &fcb, fields.data(), &mode, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  bool ok = fcb.status == QN_HLI_OK;
  count = 4;
  mode = 1;
  HLICT1(&count, QN_HLI_INFO, &fcb, segs.data(), &mode, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  ok = ok && fcb.status == QN_HLI_OK;
  shape->clear();
  for (int32_t s = 0, n = ok ? i32(segs.data()) : 0; s < n; ++s) {
    const char* d = reinterpret_cast<const char*>(segs.data() + 4 + 64 * s);
    shape->push_back("seg " + trimmed(d, 8) + " " + trimmed(d + 8, 8));
  }
  for (int32_t i = 0, n = ok ? i32(fields.data()) : 0; i < n; ++i) {
    const char* d = reinterpret_cast<const char*>(fields.data() + 4 + 48 * i);
    shape->push_back("field " + trimmed(d, 8) + " " + trimmed(d + 8, 12) + " " + trimmed(d + 20, 12) + " " +
                     trimmed(d + 32, 8));
  }
  count = 2;
  HLICT1(&count, QN_HLI_CLO, &fcb, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  return ok && fcb.status == QN_HLI_OK;
}

}  // namespace

int run(int rounds);

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  char win[] = "/tmp/qnmetabench-win-XXXXXX";
  char work[] = "/tmp/qnmetabench-XXXXXX";
  if (!mkdtemp(win) || !mkdtemp(work) || chdir(work) != 0) return 1;
  setenv("QUARN_WINDIR", win, 1);
  int status = run(rounds);
  if (chdir("/") == 0) {
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
    std::filesystem::remove_all(win, ignored);
  }
  return status;
}

int run(int rounds) {
  write_master("MBENCH", kSegments, kEngineFields);
  write_master("MBIG", kBigSegments, kMetaFields);

  Shape by_meta, by_engine;
  std::vector<double> meta_ms, engine_ms;
  int32_t status = 0;
  for (int r = 0; r < rounds; ++r) {
    // The sides alternate which goes first.
    for (int side = 0; side < 2; ++side) {
      bool meta = (side == 0) == (r % 2 == 0);
      auto t = Clock::now();
      bool ok = meta ? meta_read("MBENCH", &by_meta) : engine_read("MBENCH", &by_engine, &status);
      double took = ms_since(t);
      if (!ok) {
        std::fprintf(stderr, "%s did not read the master (status %d)\n", meta ? "QWMETA" : "HLIOPN", int(status));
        return 1;
      }
      (meta ? meta_ms : engine_ms).push_back(took);
    }
  }
  if (by_meta != by_engine || by_meta.size() != size_t(kSegments + kEngineFields)) {
    std::fprintf(stderr, "QWMETA and HLIOPN differ (%zu and %zu lines)\n", by_meta.size(), by_engine.size());
    for (size_t i = 0; i < std::max(by_meta.size(), by_engine.size()); ++i) {
      std::string a = i < by_meta.size() ? by_meta[i] : "-", b = i < by_engine.size() ? by_engine[i] : "-";
      if (a != b) {
        std::fprintf(stderr, "  line %zu: QWMETA \"%s\", HLIOPN \"%s\"\n", i + 1, a.c_str(), b.c_str());
        break;
      }
    }
    return 1;
  }
  double per = 1000.0 / kEngineFields;
  double m = median(meta_ms) * per, e = median(engine_ms) * per;
  std::printf("master of %d segments and %d fields, %d rounds, same segments, fields and formats\n", kSegments,
              kEngineFields, rounds);
  std::printf("QWMETA  %8.3f ms per 1000 fields\n", m);
  std::printf("HLIOPN  %8.3f ms per 1000 fields\n", e);
  std::printf("ratio   %8.2f (QWMETA / HLIOPN)\n", e > 0 ? m / e : 0.0);

  // The larger master: the engine refuses it, QWMETA reads it.
  Shape big;
  if (engine_read("MBIG", &big, &status) || status == QN_HLI_OK) {
    std::fprintf(stderr, "HLIOPN opened a master of %d fields\n", kMetaFields);
    return 1;
  }
  std::vector<double> big_ms;
  for (int r = 0; r < rounds; ++r) {
    auto t = Clock::now();
    if (!meta_read("MBIG", &big) || big.size() != size_t(kBigSegments + kMetaFields)) return 1;
    big_ms.push_back(ms_since(t));
  }
  std::printf("master of %d segments and %d fields: HLIOPN status %d; QWMETA %8.3f ms per 1000 fields\n",
              kBigSegments, kMetaFields, int(status), median(big_ms) * 1000.0 / kMetaFields);
  return 0;
}
