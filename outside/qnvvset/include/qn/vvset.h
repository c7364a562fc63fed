// QNVVSET: the physical driver of the VSAMX interface rows.  Offered to
// other modules by name: VVSET, the driver entry, which fills the 13 slots
// of the driver table (qn/xfile/vxdrv.h).
//
//   keyed file (open mode 0 with key segments)   NAME.QVX, records by key
//   entry-sequenced file (mode 1, or no keys)     NAME.QVX, records by entry
//   fixed-column file (mode 2)                    NAME.DAT, one record a line
//
// NAME is the physical file's 8-character name; a FILEDEF of that ddname
// names the file instead.  The store NAME.QVX is an SQLite database of
// exactly four tables (store.cpp draws them); the driver refuses, as
// damaged (database code 4), any file that is not exactly that.
//
// This header is the driver's inside, shared by the module, its tests and
// its fuzz targets: the key encoding, the store's open and check, and the
// fixed-column line reader.
#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "qn/mem.h"

namespace qn::vvset {

// --- Keys -------------------------------------------------------------
// A key layout: the key segments of a path, in order.  Its text, kept in
// the store, is "off:len:class" per segment (offset in the record), joined
// by commas.
struct KeySeg {
  int32_t record_offset = 0;
  int32_t length = 0;
  int32_t key_offset = 0;  // in the key image
  int32_t cls = 0;
};
struct Layout {
  std::vector<KeySeg> segs;
  bool empty() const { return segs.empty(); }
  // The record must be at least this long to hold its key.
  int32_t record_extent() const;
  std::string text() const;
  // Parses a layout text; false on anything malformed.
  static bool parse(const std::string& text, Layout* out);
};

// Encodes one key value of n bytes of class cls so that the byte order of
// encoded values equals the class comparison (_QRNKEYCMP's): class 1 over
// 1, 2, 4 or 8 bytes is turned big-endian with its sign bit flipped; class
// 2 over 4 bytes and class 3 over 8 bytes have their IEEE bits turned
// big-endian, the sign bit flipped when clear and every bit inverted when
// set (minus zero counts as zero); anything else stays as it is.
void encode_value(const uint8_t* v, size_t n, int32_t cls, uint8_t* out);
// Whether a value of this class and length is re-ordered by encode_value.
bool encoded_class(int32_t cls, size_t n);

// The encoded key of a record; false when the record is too short for it.
bool record_key(const Layout& l, const uint8_t* rec, size_t n, std::string* out);
// The encoded form of the first n bytes of a key image.  A segment that
// the n bytes cover only in part is kept only when its class is compared
// bytewise; otherwise the key ends before it (a wider bound: the adapter
// screens every record it is handed).
std::string image_key(const Layout& l, const uint8_t* image, size_t n);

// --- The store ----------------------------------------------------------
inline constexpr int32_t kApplicationId = 0x51565831;
inline constexpr int32_t kUserVersion = 1;

enum class Kind { keyed, sequential };

// Opens a connection on an existing store the way the driver does
// (defensive, untrusted schema, cell-size checks, no memory map, no
// extensions).  0 or a database code; *why says what was wrong.
int32_t open_db(const std::string& native, bool update, sqlite3** db, std::string* why);
// Checks an open store: header words, schema exactly ours, every page
// sound (unless every_page is false: the pages were found sound a moment
// ago), meta rows readable.  0 or database code 4 (damaged).
int32_t check_store(sqlite3* db, Kind* kind, Layout* primary, std::vector<std::pair<std::string, Layout>>* alternates,
                    std::string* why, bool every_page = true);
// Creates a new store of this kind (and primary layout when keyed).
int32_t create_store(const std::string& native, Kind kind, const Layout& primary, sqlite3** db, std::string* why);
// Visits every record of a checked store in its own order; 0 or a
// database code.  Used by the fuzz target and by index building.
int32_t walk_store(sqlite3* db, Kind kind, size_t* records, std::string* why);

// --- Fixed-column lines -------------------------------------------------
// Reads records from a text file: a line ends with LF (a CR before it is
// dropped); a 0x1A that ends the file is dropped.  A line longer than the
// buffer is an error naming its line number.
class LineReader {
 public:
  enum class Got { record, end, too_long, io };
  explicit LineReader(std::FILE* f) : f_(f) {}
  // Reads the next line into buf (at most cap bytes); *len its length.
  Got next(uint8_t* buf, size_t cap, size_t* len);
  void rewind();
  long line() const { return line_; }

 private:
  std::FILE* f_;
  long line_ = 0;
};

}  // namespace qn::vvset
