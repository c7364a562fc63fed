// The hold records of a MODIFY run: POKONO adds the current values of a
// hold's columns as a new record (1), gets the record HOLDINDEX names back
// into LINREC (2) and starts the hold afresh (3); PKCEXP gives a record's
// place; PKAEXP sets up the paged hold area and answers 0 when the run's
// holds are paged.
//
// A hold slot (CRTSTR 2080 + 64(k - 1)) gives the record length, the work
// area (size and integer address), the column count and the field numbers
// of HOLDINDEX and HOLDCOUNT, whose 32-bit values are in LINREC.  The
// column table (CRTSTR 2064) has 16-byte entries: length (byte 4), LINREC
// position (byte 6) and the 1-based position in the hold record (byte 8).
//
// Unpaged holds keep every record in the hold's work area, which grows as
// they come.  Paged holds keep only one page of records resident: the
// work area is a window of one page, the other pages live in a spill file
// of the run (made in $TMPDIR, else /tmp, for this user alone, removed
// from the directory as soon as it is open), so a hold is not bounded by
// the engine's memory.  PKCEXP places record n of the hold COLCM word 2
// names, making its page resident first (COLCM 6 = that page).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "qn/blocks/colcm.h"
#include "qn/blocks/crtstr.h"
#include "qn/blocks/parms.h"
#include "qn/blocks/recdes.h"
#include "qn/commons.h"
#include "qn/core_memory.h"
#include "qn/iaddr.h"
#include "qn/share_input.h"

namespace {

using namespace qn;

constexpr uint32_t kColumnBytes = 16;
constexpr At<int16_t> kColumnLength{4};
constexpr At<int16_t> kColumnLinrec{6};
constexpr At<int16_t> kColumnStart{8};
constexpr int32_t kFirstRecords = 64;

int32_t& linrec_word(int32_t field) {
  static int32_t none = 0;
  if (field < 1 || field > recdes::FIELD_COUNT.get()) return none;
  const int16_t at = recdes::FIELD_POSITION.at(uint32_t(field)).get();
  return *reinterpret_cast<int32_t*>(block_ptr(Blk::LINREC, uint32_t(at), 4));
}

// The columns of a hold from LINREC into a record of it.
void put_columns(uint8_t* record, const uint8_t* entries, int32_t columns, int32_t length) {
  for (int32_t j = 0; j < columns; ++j) {
    const uint8_t* e = entries + kColumnBytes * uint32_t(j);
    const int16_t len = kColumnLength.get(e), from = kColumnLinrec.get(e), to = kColumnStart.get(e);
    if (len <= 0 || to < 1 || to - 1 + len > length) continue;
    std::memcpy(record + to - 1, block_ptr(Blk::LINREC, uint32_t(from), uint32_t(len)), size_t(len));
  }
}

// ---- The paged area -------------------------------------------------------------

// Bytes of a page of hold records (whole records; one record at least).
constexpr int32_t kPageBytes = 4096;

struct PagedHold {
  int32_t resident = 0;            // page now in the window (0: none)
  std::map<int32_t, int64_t> spilled;  // where page p (from 1) lies in the spill file
};

struct PagedArea {
  int fd = -1;
  int64_t end = 0;                 // bytes used in the spill file
  std::vector<std::pair<int64_t, int32_t>> free;  // places (and sizes) of the pages of holds started afresh
  PagedHold holds[crtstr::MAX_HOLD_SLOTS + 1];
};

PagedArea& paged() {
  static PagedArea a;
  return a;
}

bool paging() { return colcm::HOLD_PAGED.get() == 1 && paged().fd >= 0; }

std::string spill_directory() {
  const char* t = std::getenv("TMPDIR");
  std::string dir = t && t[0] == '/' ? t : "/tmp";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// The spill file: an unnamed file of the directory where the system has
// them, else one made exclusively under a random name and removed from the
// directory at once.  -1 when none can be had.
int open_spill() {
  const std::string dir = spill_directory();
#ifdef O_TMPFILE
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  std::random_device rd;
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int tries = 0; tries < 8; ++tries) {
    std::string name = dir + "/QNH";
    for (int i = 0; i < 6; ++i) name += kChars[rd() % 36];
    int f = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (f >= 0) {
      ::unlink(name.c_str());
      return f;
    }
    if (errno != EEXIST) break;
  }
  return -1;
}

void close_spill() {
  PagedArea& a = paged();
  if (a.fd >= 0) ::close(a.fd);
  a = PagedArea{};
}

bool write_all(int fd, const uint8_t* p, size_t n, int64_t at) {
  while (n > 0) {
    const ssize_t w = ::pwrite(fd, p, n, off_t(at));
    if (w <= 0) {
      if (w < 0 && errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= size_t(w);
    at += w;
  }
  return true;
}

bool read_all(int fd, uint8_t* p, size_t n, int64_t at) {
  while (n > 0) {
    const ssize_t r = ::pread(fd, p, n, off_t(at));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
    at += r;
  }
  return true;
}

// Records of hold k in one page (the window's size over the record length).
int32_t records_per_page(uint32_t k, int32_t length) {
  return std::max<int32_t>(crtstr::HOLD_WORK_SIZE.at(k).get() / std::max(length, 1), 1);
}

// The window of hold k: one page, taken when the hold is first written.
bool window(uint32_t k, int32_t length) {
  if (crtstr::HOLD_WORK_ADDRESS.at(k).get() != 0 && crtstr::HOLD_WORK_SIZE.at(k).get() >= length) return true;
  int32_t size = std::max<int32_t>(kPageBytes / std::max(length, 1), 1) * length;
  int32_t iaddr = 0, rc = 1;
  YGETCR(&size, &iaddr, &rc);
  if (rc != 0 || iaddr == 0) return false;
  crtstr::HOLD_WORK_ADDRESS.at(k).put(uint32_t(iaddr));
  crtstr::HOLD_WORK_SIZE.at(k).put(size);
  return true;
}

// Page p of hold k made resident: the page in the window goes back to the
// spill file first.  False when the spill file cannot be written or read.
bool make_resident(uint32_t k, int32_t p) {
  PagedArea& a = paged();
  PagedHold& h = a.holds[k];
  if (h.resident == p) return true;
  const int32_t size = crtstr::HOLD_WORK_SIZE.at(k).get();
  uint8_t* win = ia::ptr(crtstr::HOLD_WORK_ADDRESS.at(k).get(), uint32_t(size));
  if (h.resident > 0) {
    auto placed = h.spilled.try_emplace(h.resident, a.end);
    if (placed.second) {
      // A page of a hold started afresh is used again before the file grows.
      const auto reuse = std::find_if(a.free.begin(), a.free.end(), [&](const auto& f) { return f.second >= size; });
      if (reuse != a.free.end()) {
        placed.first->second = reuse->first;
        a.free.erase(reuse);
      } else {
        a.end += size;
      }
    }
    if (!write_all(a.fd, win, size_t(size), placed.first->second)) return false;
  }
  h.resident = 0;
  if (const auto there = h.spilled.find(p); there != h.spilled.end()) {
    if (!read_all(a.fd, win, size_t(size), there->second)) return false;
  } else {
    std::memset(win, 0, size_t(size));
  }
  h.resident = p;
  return true;
}

}  // namespace

void qn::share::release_paged_holds() { close_spill(); }

QN_EXPORT void PKAEXP(const int32_t* area, int32_t* answer) {
  (void)area;
  // A new run: what an earlier one spilled is let go.
  close_spill();
  colcm::RESIDENT_PAGE.put(0);
  const int fd = open_spill();
  if (fd < 0) {
    *answer = 1;  // not paged: the records stay in the holds' work areas
    return;
  }
  paged().fd = fd;
  *answer = 0;
}

QN_EXPORT void PKCEXP(const int32_t* record_length, const int32_t* n, int32_t* position) {
  const int32_t length = std::max(*record_length, 1);
  if (!paging()) {
    *position = length * (*n - 1) + 1;
    return;
  }
  const int32_t k = colcm::HOLD_PAGED_SLOT.get();
  if (k < 1 || uint32_t(k) > crtstr::MAX_HOLD_SLOTS || *n < 1 || crtstr::HOLD_WORK_ADDRESS.at(uint32_t(k)).get() == 0) {
    *position = 0;
    return;
  }
  const int32_t per_page = records_per_page(uint32_t(k), length);
  const int32_t page = (*n - 1) / per_page + 1;
  if (!make_resident(uint32_t(k), page)) {
    *position = 0;
    return;
  }
  colcm::RESIDENT_PAGE.put(int16_t(page));
  *position = length * ((*n - 1) % per_page) + 1;
}

QN_EXPORT void POKONO(const int32_t* operation, const int32_t* hold, uint8_t* present_map, const uint8_t* segment_map,
                      int32_t* return_code) {
  (void)segment_map;
  *return_code = 0;
  const int32_t k = *hold;
  if (k < 1 || uint32_t(k) > crtstr::MAX_HOLD_SLOTS || crtstr::HOLD_COLUMNS.at(uint32_t(k)).get() <= 0) {
    *return_code = 2;
    return;
  }
  const uint32_t slot = uint32_t(k);
  const int32_t length = std::max(crtstr::HOLD_RECORD_LENGTH.at(slot).get(), 1);
  const int32_t columns = crtstr::HOLD_COLUMNS.at(slot).get();
  const uint32_t table = crtstr::HOLD_TABLE_ADDRESS.get();
  int32_t& count = linrec_word(crtstr::HOLD_HOLDCOUNT.at(slot).get());
  int32_t& index = linrec_word(crtstr::HOLD_HOLDINDEX.at(slot).get());
  if (*operation == 3) {
    count = 0;
    index = 1;
    if (paging()) {
      // Its pages in the spill file are free for the records to come.
      PagedArea& a = paged();
      const int32_t size = crtstr::HOLD_WORK_SIZE.at(slot).get();
      for (const auto& [page, place] : a.holds[slot].spilled) a.free.emplace_back(place, size);
      a.holds[slot] = PagedHold{};
    }
    return;
  }
  if (table == 0) {
    *return_code = 2;
    return;
  }
  const uint8_t* entries = ia::ptr(table, kColumnBytes * uint32_t(columns));
  if (*operation == 1 && paging()) {
    // Paged: the record goes into its page, made resident in the window.
    const int32_t n = count + 1;
    if (n < 1 || !window(slot, length)) {
      *return_code = 1;
      return;
    }
    colcm::HOLD_PAGED_SLOT.put(int16_t(k));
    int32_t at = 0;
    PKCEXP(&length, &n, &at);
    if (at < 1) {
      *return_code = 2;
      return;
    }
    uint8_t* record = ia::ptr(crtstr::HOLD_WORK_ADDRESS.at(slot).get() + uint32_t(at - 1), uint32_t(length));
    put_columns(record, entries, columns, length);
    count = n;
    crtstr::HOLD_HELD.at(slot).put(n);
    return;
  }
  if (*operation == 1) {
    const int32_t n = count + 1;
    int32_t size = crtstr::HOLD_WORK_SIZE.at(slot).get();
    uint32_t area = crtstr::HOLD_WORK_ADDRESS.at(slot).get();
    if (int64_t(n) * length > size) {
      // The work area doubles, the records held so far copied.
      int32_t grown = std::max<int32_t>(size * 2, kFirstRecords * length);
      if (int64_t(grown) < int64_t(n) * length) grown = n * length;
      int32_t iaddr = 0, rc = 1;
      YGETCR(&grown, &iaddr, &rc);
      if (rc != 0 || iaddr == 0) {
        *return_code = 1;
        return;
      }
      if (area != 0) {
        std::memcpy(ia::ptr(uint32_t(iaddr), uint32_t(size)), ia::ptr(area, uint32_t(size)), size_t(size));
        int32_t old = int32_t(area);
        YFRECR(&size, &old, &rc);
      }
      area = uint32_t(iaddr);
      size = grown;
      crtstr::HOLD_WORK_ADDRESS.at(slot).put(area);
      crtstr::HOLD_WORK_SIZE.at(slot).put(size);
    }
    int32_t at = 0;
    PKCEXP(&length, &n, &at);
    put_columns(ia::ptr(area + uint32_t(at - 1), uint32_t(length)), entries, columns, length);
    count = n;
    crtstr::HOLD_HELD.at(slot).put(n);
    return;
  }
  if (*operation == 2) {
    // A hold never started with INIT-HOLD is read from its first record.
    const int32_t n = index < 1 ? 1 : index;
    const uint32_t area = crtstr::HOLD_WORK_ADDRESS.at(slot).get();
    if (n < 1 || n > count || area == 0) {
      *return_code = 100;
      return;
    }
    colcm::HOLD_PAGED_SLOT.put(int16_t(k));
    int32_t at = 0;
    PKCEXP(&length, &n, &at);
    if (at < 1) {
      *return_code = 2;
      return;
    }
    const uint8_t* record = ia::ptr(area + uint32_t(at - 1), uint32_t(length));
    for (int32_t j = 0; j < columns; ++j) {
      const uint8_t* e = entries + kColumnBytes * uint32_t(j);
      const int16_t len = kColumnLength.get(e), to = kColumnLinrec.get(e), from = kColumnStart.get(e);
      if (len <= 0 || from < 1 || from - 1 + len > length) continue;
      std::memcpy(block_ptr(Blk::LINREC, uint32_t(to), uint32_t(len)), record + from - 1, size_t(len));
      // The field whose value this is counts as given.
      for (int32_t f = 1; present_map && f <= recdes::FIELD_COUNT.get(); ++f)
        if (recdes::FIELD_POSITION.at(uint32_t(f)).get() == to) {
          present_map[(f - 1) / 8] |= uint8_t(0x80 >> ((f - 1) % 8));
          break;
        }
    }
    index = n + 1;
    return;
  }
  *return_code = 2;
}
