// What the parts of the report reader share: the request as it was read,
// the report it prints, and the two routes that bring its records.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qn/core_memory.h"
#include "qn/iaddr.h"
#include "qn/mem.h"

namespace qn::table {

// The request of one TABLE command: the fields to print (field numbers of
// the description in force, in the order asked) and the screening
// conditions of its IF phrases, joined as the screening reader reads them
// ("LAST_NAME EQ SM$TH, SALARY LE 20").
struct Request {
  std::vector<int32_t> fields;
  std::string conditions;
};

// The report: a heading of the field names, then a line per record, each
// column as wide as the wider of its name and its field's display length,
// two blanks apart; texts left-, numbers right-aligned, trailing blanks
// dropped.  The count of records follows the last line.
class Report {
 public:
  explicit Report(const std::vector<int32_t>& fields);
  void heading() const;
  // One record whose fields lie at their record positions in `record`.
  void line(const uint8_t* record);
  void close() const;

 private:
  std::vector<int32_t> fields_;
  std::vector<size_t> widths_;
  int64_t records_ = 0;
};

// The conditions put into the screening tests of GTEST by the screening
// reader (SCOND of QNRECBRW), their values in `values` (engine core of
// `bytes` bytes).  False when a condition was refused (the reader has said
// why) or the reader cannot be had.
bool screening_tests(const std::string& conditions, uint8_t* values);
// No screening test is left for the next command.
void clear_tests();

// The routes (a QUARN database, an SQL table, a file the external file
// adapter serves): each prints its records through the report and says its
// errors itself; false after an error.
bool read_database(const Request& r, Report& report);
bool read_sql_table(const Request& r, int32_t row, Report& report);
bool read_external_file(const Request& r, int32_t row, Report& report);

// Engine core for the screening tests' values (the record layer and the
// translator find them by their integer addresses), given back when it
// goes; p is null when none could be had.
inline constexpr int32_t kValueBytes = 16384;
struct CoreArea {
  int32_t size = kValueBytes, address = 0;
  uint8_t* p = nullptr;
  CoreArea() {
    int32_t rc = 1;
    YGETCR(&size, &address, &rc);
    if (rc != 0 || address == 0) {
      address = 0;
      return;
    }
    p = ia::ptr(uint32_t(address), uint32_t(size));
    std::memset(p, 0, size_t(size));
  }
  ~CoreArea() {
    if (address == 0) return;
    int32_t rc = 0;
    YFRECR(&size, &address, &rc);
  }
  CoreArea(const CoreArea&) = delete;
  CoreArea& operator=(const CoreArea&) = delete;
};

// A zero-filled block of emulated memory for as long as the holder lives
// (p is null when none could be had).
struct Held {
  uint32_t fp = 0;
  uint8_t* p = nullptr;
  explicit Held(uint32_t n) {
    if (n && n <= mem::kUnit)
      if (const uint16_t sel = mem::alloc(n)) {
        fp = mkfp(sel, 0);
        p = mem::ptr(fp, n);
        std::memset(p, 0, n);
      }
  }
  ~Held() {
    if (fp) mem::free(fpsel(fp));
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
};

// Shows engine message n with `word` as the word in error, and sets the
// error flag.
void refuse(int32_t n, const std::string& word);
// One line of the report on the terminal.
void line_out(const std::string& text);

}  // namespace qn::table
