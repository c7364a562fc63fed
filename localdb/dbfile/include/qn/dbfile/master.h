// The master-file reader: reads the master of a database (its file,
// segment and field records, its DEFINEs, where its DBA section begins)
// into a description that each side places in its own blocks.
//
// A master of another SUFFIX (an external file that an adapter serves)
// also gets its physical layout: each field's offset in its segment's
// physical record at descriptor word 52, counted from 0 by the ACTUAL
// lengths in field order (a group takes no room of its own: its members
// lie from its offset on, and its ACTUAL length is their sum), its ACTUAL
// type and length at words 62 and 64 (the FORMAT's when it has no ACTUAL;
// the type of the format routine, but 4 for a packed ACTUAL),
// and byte 69: 0x01 a group, 0x08 a missing value defined, 0x10 a group
// member.  The segment's data length (entry word 8) is its physical record
// length.  POSITION (the parent's field at which an OCCURS segment's
// occurrences begin, entry word 42) is taken only in such masters.
//
// The reader keeps no state between calls.  A call gets a line source
// (the master's lines), an opener for the masters of cross-referenced
// files, the side's rules (its format routines, how long a name may be,
// how many fields it holds) and a sink.  It reads the whole master into a
// Master of its own first; only a master read without error is handed to
// the sink (place), so a failure leaves nothing half filled: the sink is
// then told the failure (fail) and places nothing.
//
// The text: records of keyword=value items separated by commas and ended
// by "$" (the rest of that line is a comment).  A record not ended by "$"
// runs on over the lines that follow until a line opens the next record
// (a FILENAME, SEGNAME, FIELDNAME or GROUPNAME item first, a DEFINE or
// END line) or the master ends; a quoted value still open always goes on.
// A DEFINE may be followed by a record of its TITLE and DESCRIPTION,
// which are read and not kept.  Lines that begin with "-*" are comments.
// After FIELDNAME= (or GROUPNAME=), values without a keyword take the
// alias, the format and the actual in turn; two commas in a row skip one.
// After ACCEPTS=, values without a keyword join its list, also in the
// records that follow it as long as they hold values alone.  Values may be
// quoted with ' or " (the quotes are removed, a doubled quote stands for
// one).  Keywords are those of qn/dbfile/keywords.h, in upper case.  Lines
// that begin with DEFINE hold virtual fields; their texts are kept in the
// DEFINE area.  A line that is END ends the records; the DBA section
// follows it.  A scrambled master (qn/dbfile/master_cipher.h) is read
// unscrambled from its line 2 on.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "qn/dbfile/fsize.h"
#include "qn/dbfile/master_cipher.h"
#include "qn/message_numbers.h"

namespace qn::dbfile {

// Lines of a text file, by number from 1.
class LineSource {
 public:
  virtual ~LineSource() = default;
  // Line n without its line end; false beyond the last line.
  virtual bool line(uint32_t n, std::string& text) = 0;
  // False when the text could not be read at all (a file that could not
  // be opened), as against an empty one.
  virtual bool readable() const { return true; }
};

// A text held in memory, split as the engine reads text files: a line
// ends at LF or CR (a CR LF pair ends one line), NUL and TAB read as
// blanks, and a Ctrl-Z ends the text.
class TextLines : public LineSource {
 public:
  explicit TextLines(const std::string& text);
  // The lines of a native file; not readable when it cannot be opened.
  static TextLines from_file(const std::string& path);
  bool line(uint32_t n, std::string& text) override;
  bool readable() const override { return readable_; }
  uint32_t count() const { return uint32_t(lines_.size()); }

 private:
  std::vector<std::string> lines_;
  bool readable_ = true;
};

// Opens the master of a cross-referenced file by its 8-character name;
// nullptr when it cannot be read.
class MasterOpener {
 public:
  virtual ~MasterOpener() = default;
  virtual LineSource* open(const uint8_t* name8) = 0;
};

// Limits and values of the reader.
inline constexpr uint32_t MAX_SEGMENTS = 64;
inline constexpr uint32_t MAX_INDEXED_FIELDS = 63;
inline constexpr uint32_t MAX_RECORD_BYTES = 6144;
inline constexpr uint32_t MAX_QUARN_SEGMENT_BYTES = 3959;
inline constexpr uint32_t MAX_PARENT_LEVEL = 62;
inline constexpr uint32_t MAX_LINE_CHARS = 160;
inline constexpr uint32_t LONG_NAME_CHARS = 66;
inline constexpr uint32_t DEFINE_AREA_START = 45056;  // in BINS2
inline constexpr uint32_t DEFINE_AREA_BYTES = 61440 - DEFINE_AREA_START;
inline constexpr int16_t DYNAMIC_MARK = 99;
inline constexpr int32_t STATUS_MASTER_UNREADABLE = msgno::MASTER_UNREADABLE;

// Positions inside a 48-byte segment entry (16-bit words unless said).
inline constexpr uint32_t SE_LEVEL = 0;
inline constexpr uint32_t SE_PARENT = 2;
inline constexpr uint32_t SE_TYPE = 4;
inline constexpr uint32_t SE_OCCURS = 6;         // OCCURS of other kinds (a field as its negated number)
inline constexpr uint32_t SE_DATA_LENGTH = 8;
inline constexpr uint32_t SE_FIRST_FIELD = 10;
inline constexpr uint32_t SE_LAST_FIELD = 12;
inline constexpr uint32_t SE_POINTERS = 14;      // one per child
inline constexpr uint32_t SE_FIRST_CHILD = 16;
inline constexpr uint32_t SE_NEXT_SIBLING = 18;
inline constexpr uint32_t SE_KEY_FIELDS = 20;
inline constexpr uint32_t SE_MATCH_FIELD = 22;   // cross-referenced key, or the AUTHCODE field
inline constexpr uint32_t SE_NAME = 24;          // 8 characters
inline constexpr uint32_t SE_RENUMBER = 34;
inline constexpr uint32_t SE_FIRST_INDEX = 40;   // or DYNAMIC_MARK
inline constexpr uint32_t SE_KEY_FIELD = 42;     // CRKEY or RESERVED field
inline constexpr uint32_t SE_FILE = 44;          // 8 bits: file number
inline constexpr uint32_t SE_ENCIPHERED = 45;    // 8 bits: 'E'
inline constexpr uint32_t SE_BYTES = 48;

// A file the master names: its own (the first) and each one that a
// CRFILENAME or LOCATION names.
struct MasterFile {
  std::array<uint8_t, 8> name;
  std::array<uint8_t, 8> suffix;  // blanks when no FILE record gave one
};

// One DEFINE record of the DEFINE area (offsets relative to the area).
inline constexpr uint32_t DEF_NEXT = 0;
inline constexpr uint32_t DEF_VALUE = 4;
inline constexpr uint32_t DEF_LENGTH = 8;   // text length + 2
inline constexpr uint32_t DEF_PREVIOUS = 12;
inline constexpr uint32_t DEF_TEXT = 21;    // after a blank at 20

struct Master {
  std::array<uint8_t, 8> name{};                 // the master's (and its file's) name
  std::vector<MasterFile> files;                 // file numbers are 1-based positions here
  std::vector<std::array<uint8_t, SE_BYTES>> segments;
  std::vector<std::array<uint8_t, FD_BYTES>> fields;
  std::vector<std::string> long_names;           // per field: the whole name when longer than 12
  std::vector<std::string> long_aliases;
  std::vector<std::string> actuals;              // per field: its ACTUAL format as given ("" none)
  std::vector<int16_t> actual_types;             // per field: the ACTUAL format's type code (0 none)
  std::vector<int16_t> actual_lengths;           // per field: the ACTUAL format's length (0 none)
  std::vector<int32_t> group_of;                 // per field: the group field it lies in (0 none)
  std::vector<bool> is_group;                    // per field: a GROUPNAME record
  std::vector<std::string> accept_lists;         // list k at k - 1 (descriptor word 32)
  std::vector<std::string> help_texts;           // per field: its HELPMESSAGE, quotes taken off ("" none)
  std::vector<uint8_t> defines;                  // the DEFINE area as far as it is used
  int32_t define_count = 0;
  int32_t indexed_count = 0;
  int32_t dynamic_count = 0;
  uint32_t record_bytes = 0;
  uint32_t dba_line = 0;                         // line of END (the DBA section follows); 0: none
  uint32_t last_line = 0;                        // number of the master's last line
  bool enciphered = false;                       // its lines from line 2 on are scrambled
};

// Why a master was refused: the status, its message argument (the
// offending name or text), the line it was found on (0 when it concerns
// the whole master) and, for a record that could not be parsed (212), the
// parser's own reason (209 value too long, 210 not a number, 230 record
// ended inside an item, 416, 533 ACCEPT list too long).
struct Failure {
  // The parser's reasons that are no message of their own.
  static constexpr int32_t kUnknownKeyword = 213;
  static constexpr int32_t kAcceptListTooLong = 533;
  int32_t status = 0;
  std::string argument;
  uint32_t line = 0;
  int32_t reason = 0;
};

// The message insert of a refusal: its argument, followed by " LINE n"
// when it names a line and the two fit in `room` characters.
std::string message_insert(const Failure& failure, size_t room);

// What a side places the results in.
class MasterSink {
 public:
  virtual ~MasterSink() = default;
  // The master as read; a status when the side cannot take it (0: placed).
  virtual int32_t place(const Master& master) = 0;
  virtual void fail(const Failure& failure) = 0;
};

struct ReaderRules {
  FormatRoutine format = local_fsize;  // FORMAT values
  FormatRoutine actual = local_fsize;  // ACTUAL values
  uint32_t name_chars = 12;            // longest field name or alias (LONG_NAME_CHARS with long names)
  uint32_t max_fields = 900;
  bool defines_allowed = true;
  uint32_t master_key = BUILT_IN_MASTER_KEY;  // key of scrambled masters (master_key_setting())
};

// Reads the master of `name8` from `lines` and hands it to the sink.
// Returns the status (0: read and placed); `failure` (when given) gets the
// details of a refusal.
int32_t read_master(const uint8_t* name8, LineSource& lines, MasterOpener& others, const ReaderRules& rules,
                    MasterSink& sink, Failure* failure = nullptr);

// The same without a sink: fills `master` (untouched on failure).
int32_t read_master(const uint8_t* name8, LineSource& lines, MasterOpener& others, const ReaderRules& rules,
                    Master& master, Failure& failure);

// Every status the reader gives.
extern const int32_t kReaderStatuses[];
extern const uint32_t kReaderStatusCount;

// True for a SUFFIX of the engine's own database files: QUARN, a word
// beginning with QRN, or none.
bool quarn_suffix(const uint8_t* suffix8);

// Finds a field by name or alias among the first `count` descriptors
// (a name of at most 12 characters, blank-padded): its number, 0 when
// none bears it.
int32_t find_field(const std::vector<std::array<uint8_t, FD_BYTES>>& fields, uint32_t count,
                   const std::string& name);

}  // namespace qn::dbfile
