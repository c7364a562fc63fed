// The master reader: masters read into the engine's RECDES, LEVCM and
// FILCTL and compared byte for byte with the expected blocks checked in
// beside them (worked out by hand), the same master in its other written
// forms, every refusal with its status, argument and line, the format
// reader, the keyword table and the DBA section.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "qn/blocks/currnt.h"
#include "qn/bytes.h"
#include "qn/blocks/filctl.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/recdes.h"
#include "qn/commons.h"
#include "qn/dbfile/dba.h"
#include "qn/dbfile/engine_sink.h"
#include "qn/dbfile/keywords.h"
#include "qn/dbfile/master.h"
#include "qn/dbfile/page.h"
#include "qn/mem.h"

using namespace qn;
using namespace qn::dbfile;

namespace {

// Feeds master texts to the reader and compares what arrives in the engine's blocks with images
// assembled from .expect files. EngineBlocks attaches emulated memory to the commons, read_text
// runs the reader with an EngineSink that fills those blocks, expected turns the .expect text into
// bytes, and expect_blocks compares the two. Other tests read into a Master and look at its
// segments and fields directly. As blocks are found through the shared commons, the EngineBlocks
// created or attached last are the ones in use, and they must exist before a sink is read into.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The directory comes from the build as a macro, so the tests do not depend on the directory they
// are started in.
std::string master_path(const std::string& name) { return std::string(DBFILE_MASTERS_DIR) + "/" + name; }

// The engine's blocks the reader fills, in emulated memory.
struct EngineBlocks {
  EngineBlocks() {
    // RECDES comes from the huge allocator and the other three from the ordinary one.
    attach(Blk::RECDES, mem::alloc_huge(4, block_size(Blk::RECDES)));
    for (Blk b : {Blk::LEVCM, Blk::FILCTL, Blk::CURRNT}) attach(b, mem::alloc(block_size(b)));
  }
  // Makes the memory known to the engine by storing its far pointer in the block's slot in the
  // commons. A later attach for the same block replaces the pointer, which is how the growth test
  // puts in a smaller RECDES.
  void attach(Blk b, uint16_t sel) {
    ASSERT_NE(sel, 0);
    set_slot_pointer(commons(), slot_of(b), mkfp(sel, 0));
  }
  std::vector<uint8_t> bytes(Blk b, uint32_t n) {
    std::vector<uint8_t> v(n);
    // Asks for the address of each byte separately, so the copy does not rely on the block lying
    // in one piece of native memory.
    for (uint32_t i = 0; i < n; ++i) v[i] = *block_ptr(b, i, 1);
    return v;
  }
};

// Masters of other files, by name, from the test's folder.
struct FolderMasters : MasterOpener {
  // Keeps the opened sources alive, since open hands out a bare pointer. Opening the same name
  // again destroys the earlier source and with it the pointer given out for it.
  std::map<std::string, std::unique_ptr<TextLines>> open_;
  std::map<std::string, std::string> texts;  // given in the test, before the folder
  // Looks in the texts given by the test first, then for a lower-case .mas file in the folder. A
  // null answer tells the reader that the master does not exist, which the refusal test sees as
  // status 242.
  LineSource* open(const uint8_t* name8) override {
    std::string name(reinterpret_cast<const char*>(name8), 8);
    // A name that fills all 8 characters has no blank; find then gives npos and substr keeps the
    // whole name.
    name = name.substr(0, name.find(' '));
    std::string text;
    if (texts.count(name)) {
      text = texts[name];
    } else {
      std::string lower;
      for (char c : name) lower += char(std::tolower(static_cast<unsigned char>(c)));
      std::ifstream in(master_path(lower + ".mas"));
      if (!in) return nullptr;
      text = slurp(master_path(lower + ".mas"));
    }
    open_[name] = std::make_unique<TextLines>(text);
    return open_[name].get();
  }
};

// Makes the 8-byte name the library expects, blank-padded and without a terminator; longer names
// are cut to 8.
std::array<uint8_t, 8> name8(const std::string& n) {
  std::array<uint8_t, 8> a;
  a.fill(' ');
  std::memcpy(a.data(), n.data(), std::min<size_t>(8, n.size()));
  return a;
}

// The default rules, under which field names are limited to 12 characters, as the refusal of the
// long PEOPLE name shows.
ReaderRules local_rules() { return ReaderRules{}; }
ReaderRules long_name_rules() {
  ReaderRules r;
  r.name_chars = LONG_NAME_CHARS;
  return r;
}

// Reads a master text into the engine's blocks.
int32_t read_text(const std::string& name, const std::string& text, EngineSink& sink, Failure* f = nullptr,
                  const ReaderRules& rules = local_rules(), FolderMasters* others = nullptr) {
  TextLines lines(text);
  // Stands in when the caller gives no opener of its own, so cross-references are still found in
  // the folder. It lives as long as this call, which is enough because the sink keeps the result.
  FolderMasters folder;
  auto n = name8(name);
  return read_master(n.data(), lines, others ? *others : folder, rules, sink, f);
}

// The expected blocks of an .expect file.
struct Expected {
  // Images of the blocks from their first byte. Each is as long as the entries described, and that
  // length decides how much of the real block is compared.
  std::vector<uint8_t> recdes, levcm, filctl, defines;
  // ACCEPT lists by number, counted from 1 like the accept number in a field's descriptor.
  std::map<int, std::string> accept;
  uint32_t dba_line = 0;
};

// Writes a blank-padded text and grows the image if needed. A lone "-" in the .expect file stands
// for a blank text, because the fields there are split at blanks and an empty one could not be
// written.
void text_at(std::vector<uint8_t>& v, uint32_t at, const std::string& word, uint32_t n) {
  if (v.size() < at + n) v.resize(at + n, 0);
  std::memset(v.data() + at, ' ', n);
  if (word != "-") std::memcpy(v.data() + at, word.data(), std::min<size_t>(n, word.size()));
}
// Stores the low 16 bits, low byte first: 1000 becomes E8 03. Negative numbers come out in two's
// complement.
void w16_at(std::vector<uint8_t>& v, uint32_t at, long x) {
  if (v.size() < at + 2) v.resize(at + 2, 0);
  v[at] = uint8_t(x & 0xFF);
  v[at + 1] = uint8_t((x >> 8) & 0xFF);
}
// The same for 32 bits, for counts and positions that take four bytes.
void w32_at(std::vector<uint8_t>& v, uint32_t at, long x) {
  if (v.size() < at + 4) v.resize(at + 4, 0);
  for (int i = 0; i < 4; ++i) v[at + i] = uint8_t((x >> (8 * i)) & 0xFF);
}

// Each line of an .expect file starts with a kind, followed by values in fixed order. Entries of a
// table must come in ascending order and after their head line, because each one resizes the image
// to end right behind itself; a lower number later on would cut off entries already written.
Expected expected(const std::string& file) {
  Expected e;
  std::istringstream in(slurp(master_path(file)));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::string kind;
    // Skips blank lines and comment lines starting with "#".
    if (!(l >> kind) || kind[0] == '#') continue;
    if (kind == "recdes") {
      long count, defines, indexed;
      std::string file_name, suffix, name;
      l >> count >> defines >> indexed >> file_name >> suffix >> name;
      e.recdes.resize(56, 0);
      w32_at(e.recdes, 0, count);
      // The field count stands in the head twice, at 0 and at 4.
      w32_at(e.recdes, 4, count);
      w32_at(e.recdes, 8, defines);
      w32_at(e.recdes, 16, indexed);
      text_at(e.recdes, 28, file_name, 8);
      text_at(e.recdes, 36, suffix, 4);
      text_at(e.recdes, 44, name, 8);
    } else if (kind == "field") {
      long n, seg, type, dec, stored, words, display, offset, length, index, flags, accept;
      std::string name, alias, format;
      l >> n >> name >> alias >> format >> seg >> type >> dec >> stored >> words >> display >> offset >> length >>
          index >> flags >> accept;
      // Descriptors of 72 bytes follow a 56-byte head, so field 1 starts at 56 and field 2 at 128.
      // Bytes not set below stay zero and are compared as zeros.
      const uint32_t d = 56 + 72 * uint32_t(n - 1);
      e.recdes.resize(d + 72, 0);
      text_at(e.recdes, d, name, 12);
      text_at(e.recdes, d + 12, alias, 12);
      text_at(e.recdes, d + 24, format, 8);
      w16_at(e.recdes, d + 32, accept);
      w16_at(e.recdes, d + 40, seg);
      w16_at(e.recdes, d + 42, type);
      w16_at(e.recdes, d + 44, dec);
      w16_at(e.recdes, d + 46, stored);
      w16_at(e.recdes, d + 48, words);
      w16_at(e.recdes, d + 50, display);
      w16_at(e.recdes, d + 58, offset);
      w16_at(e.recdes, d + 62, 6);
      w16_at(e.recdes, d + 64, length);
      w16_at(e.recdes, d + 66, index);
      e.recdes[d + 68] = uint8_t(flags);
    } else if (kind == "levcm") {
      long count;
      l >> count;
      e.levcm.resize(12, 0);
      w16_at(e.levcm, 0, count);
    } else if (kind == "segment") {
      long s, level, parent, type, occurs, length, first, last, pointers, child, sibling, keys, match, renumber,
          index, key, file_no;
      std::string name, enc;
      l >> s >> name >> level >> parent >> type >> occurs >> length >> first >> last >> pointers >> child >>
          sibling >> keys >> match >> renumber >> index >> key >> file_no >> enc;
      // Segment entries of 48 bytes follow a 12-byte head; segment 2 starts at 60.
      const uint32_t at = 12 + 48 * uint32_t(s - 1);
      e.levcm.resize(at + 48, 0);
      text_at(e.levcm, at + 24, name, 8);
      const long words[] = {level, parent, type, occurs, length, first, last, pointers, child, sibling, keys, match};
      // The first twelve values fill the words at 0 to 22, directly before the name at 24, so
      // their order in the array is the layout of the entry.
      for (int i = 0; i < 12; ++i) w16_at(e.levcm, at + 2 * i, words[i]);
      w16_at(e.levcm, at + 34, renumber);
      w16_at(e.levcm, at + 40, index);
      w16_at(e.levcm, at + 42, key);
      e.levcm[at + 44] = uint8_t(file_no);
      // An entry that is not enciphered holds a zero byte here, not a blank.
      e.levcm[at + 45] = enc == "E" ? 'E' : 0;
    } else if (kind == "filctl") {
      long count, first, described;
      l >> count >> first >> described;
      e.filctl.resize(24, 0);
      w16_at(e.filctl, 0, count);
      w32_at(e.filctl, 4, first);
      w32_at(e.filctl, 12, described);
    } else if (kind == "file") {
      long f;
      std::string name, suffix, mode;
      l >> f >> name >> suffix >> mode;
      // File entries of 76 bytes follow a 24-byte head, so file 2 starts at 100.
      const uint32_t at = 24 + 76 * uint32_t(f - 1);
      e.filctl.resize(at + 76, 0);
      text_at(e.filctl, at + 12, name, 8);
      // The second copy of the name opens the 18-character name-type-mode text: name at 20, type
      // at 28 and mode at 36.
      text_at(e.filctl, at + 20, name, 8);
      text_at(e.filctl, at + 28, "QRN", 8);
      text_at(e.filctl, at + 36, mode, 2);
      text_at(e.filctl, at + 46, suffix, 8);
    } else if (kind == "define") {
      long pos, next, value, previous;
      l >> pos >> next >> value >> previous;
      std::string text;
      std::getline(l, text);
      // getline also returns the blank that separates the text from the last number, and substr
      // drops it. A define line without that blank would make substr throw.
      text = text.substr(1);
      w32_at(e.defines, uint32_t(pos), next);
      w32_at(e.defines, uint32_t(pos) + 4, value);
      // The stored length is the text plus 2. For "X/A8 = Y;" with 9 characters it is 11, and
      // define_texts takes the 2 off again.
      w32_at(e.defines, uint32_t(pos) + 8, long(text.size() + 2));
      w32_at(e.defines, uint32_t(pos) + 12, previous);
      // The text is stored behind one blank, so its first character lies at 21 from the start of
      // the record.
      text_at(e.defines, uint32_t(pos) + 20, " " + text, uint32_t(text.size() + 1));
    } else if (kind == "defines") {
      long n;
      l >> n;
      // Sets the full length of the area, so that zero bytes behind the last text are compared as
      // well.
      e.defines.resize(size_t(n), 0);
    } else if (kind == "accept") {
      int k;
      l >> k;
      std::string text;
      std::getline(l, text);
      e.accept[k] = text.substr(1);
    } else if (kind == "dba") {
      l >> e.dba_line;
    }
  }
  return e;
}

// Lists the differing bytes with their offset, both in decimal, and the sizes if they differ.
// Equal images give an empty string, so the text can be appended to each message.
std::string hex_diff(const std::vector<uint8_t>& want, const std::vector<uint8_t>& got) {
  std::ostringstream o;
  for (size_t i = 0; i < want.size() && i < got.size(); ++i)
    if (want[i] != got[i]) o << " @" << i << ": want " << int(want[i]) << " got " << int(got[i]) << ";";
  if (want.size() != got.size()) o << " sizes " << want.size() << "/" << got.size();
  return o.str();
}

// Compares the three blocks and what the sink keeps beside them: the DEFINE area, the ACCEPT lists
// and the line of the DBA section. Blocks are compared as far as the expected image reaches.
// Checks are EXPECTs, so one run shows differences in several blocks at once.
void expect_blocks(EngineBlocks& blocks, const EngineSink& sink, const Expected& e, const std::string& what) {
  auto recdes = blocks.bytes(Blk::RECDES, uint32_t(e.recdes.size()));
  auto levcm = blocks.bytes(Blk::LEVCM, uint32_t(e.levcm.size()));
  auto filctl = blocks.bytes(Blk::FILCTL, uint32_t(e.filctl.size()));
  EXPECT_EQ(recdes, e.recdes) << what << " RECDES" << hex_diff(e.recdes, recdes);
  EXPECT_EQ(levcm, e.levcm) << what << " LEVCM" << hex_diff(e.levcm, levcm);
  EXPECT_EQ(filctl, e.filctl) << what << " FILCTL" << hex_diff(e.filctl, filctl);
  EXPECT_EQ(sink.kept().defines, e.defines) << what << " DEFINE area" << hex_diff(e.defines, sink.kept().defines);
  std::map<int, std::string> accept;
  // The sink's lists count from 0 and the .expect file's from 1.
  for (size_t k = 0; k < sink.kept().accept_lists.size(); ++k) accept[int(k + 1)] = sink.kept().accept_lists[k];
  EXPECT_EQ(accept, e.accept) << what;
  EXPECT_EQ(sink.kept().dba_line, e.dba_line) << what;
}

struct MasterCase {
  const char* master;    // the .mas file (its name before the dot is the master's)
  const char* expect;    // the .expect file
  bool long_names;
};

// Several spellings of one master share an .expect file: the four car files must give the same
// bytes, and so must the two regions files.
TEST(MasterReader, MastersReadIntoTheBlocksAsExpected) {
  const MasterCase cases[] = {
      {"employee.mas", "employee.expect", false},
      {"car.mas", "car.expect", false},
      {"car_synonyms.mas", "car.expect", false},
      {"car_positional.mas", "car.expect", false},
      {"car_lines.mas", "car.expect", false},
      {"orders.mas", "orders.expect", false},
      {"people.mas", "people.expect", true},
      {"sales.mas", "sales.expect", false},
      {"regions.mas", "regions.expect", false},
      {"regions_split.mas", "regions.expect", false},
      {"pay.mas", "pay.expect", false},
  };
  for (const MasterCase& c : cases) {
    EngineBlocks blocks;
    EngineSink sink;
    std::string file = c.master;
    // Cuts at the first dot or underscore, so car_synonyms.mas is read under the name CAR. The
    // name is stored in the blocks, and the variants could not match a common image under names of
    // their own.
    std::string name = file.substr(0, file.find_first_of("._"));
    for (char& ch : name) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    Failure f;
    // An ASSERT, since after a refused read comparing the blocks would just add noise.
    ASSERT_EQ(read_text(name, slurp(master_path(file)), sink, &f, c.long_names ? long_name_rules() : local_rules()), 0)
        << file << ": status " << f.status << " (" << f.reason << ") " << f.argument << " line " << f.line;
    expect_blocks(blocks, sink, expected(c.expect), file);
    EXPECT_EQ(currnt::STATUS.get(), 0);
  }
}

TEST(MasterReader, LongNamesAreKeptWholeBesideTheBlocks) {
  EngineBlocks blocks;
  EngineSink sink;
  ASSERT_EQ(read_text("PEOPLE", slurp(master_path("people.mas")), sink, nullptr, long_name_rules()), 0);
  EXPECT_EQ(sink.kept().long_names[0], "EMPLOYEE_IDENTIFIER_NUMBER");
  EXPECT_EQ(sink.kept().long_aliases[0], "EMPLOYEE_ALIAS_LONG_ONE");
  // The second field has no long name kept beside its descriptor; its entry is there but empty.
  EXPECT_EQ(sink.kept().long_names[1], "");
  // The local engine holds 12 characters: the name is refused, not cut.
  EngineSink local;
  Failure f;
  // Status 212 is the general refusal, and the reason, 209, says why. The argument carries the
  // uncut name.
  EXPECT_EQ(read_text("PEOPLE", slurp(master_path("people.mas")), local, &f), 212);
  EXPECT_EQ(f.reason, 209);
  EXPECT_EQ(f.argument, "EMPLOYEE_IDENTIFIER_NUMBER");
  EXPECT_EQ(f.line, 2u);
  // The first read had filled these same blocks, so the 0 shows that the refused read emptied
  // them.
  EXPECT_EQ(recdes::FIELD_COUNT.get(), 0);
}

// A master of n segments, each with one field.
std::string segments(int n, const std::string& tail = "") {
  std::string t = "FILENAME=MANY, SUFFIX=QRN,$\n";
  for (int s = 1; s <= n; ++s) {
    t += "SEGNAME=S" + std::to_string(s) + ", SEGTYPE=S1" + (s > 1 ? ", PARENT=S1" : "") + ",$\n";
    t += "FIELDNAME=F" + std::to_string(s) + ", FORMAT=A4,$\n";
  }
  return t + tail;
}

// A QUARN master whose second segment brings the record to `end` bytes.
std::string record_of(int end) {
  std::string t = "FILENAME=WIDE, SUFFIX=QRN,$\nSEGNAME=ONE,$\n";
  // Puts 15 * 256 = 3840 bytes into the first segment, below the 3959 a QUARN segment may have, so
  // that the limit of the whole record is met and not that of a segment.
  for (int i = 0; i < 15; ++i) t += "FIELDNAME=A" + std::to_string(i) + ", FORMAT=A256,$\n";
  t += "SEGNAME=TWO, PARENT=ONE,$\n";
  int at = 15 * 256;
  // For 6145 this adds 9 fields and brings the record to 6144; the next line adds LAST with
  // FORMAT=A1. For 6144 there is no LAST.
  for (int i = 0; at + 256 <= end; ++i, at += 256) t += "FIELDNAME=B" + std::to_string(i) + ", FORMAT=A256,$\n";
  if (end > at) t += "FIELDNAME=LAST, FORMAT=A" + std::to_string(end - at) + ",$\n";
  return t;
}

// A master of n segments, each the parent of the next.
std::string chain(int n) {
  std::string t;
  for (int s = 1; s <= n; ++s) {
    t += "SEGNAME=S" + std::to_string(s) + (s > 1 ? ", PARENT=S" + std::to_string(s - 1) : "") + ",$\n";
    t += "FIELDNAME=F" + std::to_string(s) + ", FORMAT=A4,$\n";
  }
  return t;
}

// A QUARN master of one segment of `end` bytes.
std::string one_segment(int end) {
  std::string t = "FILENAME=LONG, SUFFIX=QRN,$\nSEGNAME=ONE,$\n";
  int at = 0;
  // 3960 bytes are 15 fields of 256 and one of 120. With the two lines before them that makes 18
  // lines, the line the refusal names.
  for (int i = 0; at + 256 <= end; ++i, at += 256) t += "FIELDNAME=A" + std::to_string(i) + ", FORMAT=A256,$\n";
  if (end > at) t += "FIELDNAME=LAST, FORMAT=A" + std::to_string(end - at) + ",$\n";
  return t;
}

std::string indexed(int n) {
  std::string t = "SEGNAME=IX,$\n";
  for (int i = 1; i <= n; ++i) t += "FIELDNAME=X" + std::to_string(i) + ", FORMAT=A4, FIELDTYPE=I,$\n";
  return t;
}

// The generators end each line with a line feed, so this count is also the number of the last
// line.
int line_count(const std::string& t) { return int(std::count(t.begin(), t.end(), '\n')); }

// One refused text with what the reader must report. The reason is 0 where the status says enough
// by itself, and a line of 0 would leave the line unchecked.
struct RefusalCase {
  const char* what;
  std::string text;
  int32_t status;
  int32_t reason;
  std::string argument;
  uint32_t line;
};

TEST(MasterReader, EveryRefusalGivesItsStatusArgumentAndLineAndLeavesNothingBehind) {
  const std::string seg = "FILENAME=T, SUFFIX=QRN,$\nSEGNAME=ROOT,$\nFIELDNAME=F, FORMAT=A4,$\n";
  // 33 characters and 47 blanks make exactly 80. FIELD and FIELDNAME are the same keyword, so the
  // record names it twice, and the argument reported is the whole line.
  const std::string line80 = std::string("FIELDNAME=F, FIELD=G, FORMAT=A4,$") + std::string(47, ' ');
  const RefusalCase cases[] = {
      {"a 65th segment", segments(65), 214, 0, "S65", 130},
      {"a repeated segment name", seg + "SEGNAME=ROOT, PARENT=ROOT,$\n", 217, 0, "ROOT", 4},
      {"two fields of one name", seg + "FIELDNAME=G, FORMAT=A4,$\nFIELDNAME=F, ALIAS=X, FORMAT=I4,$\n", 398, 0, "F", 5},
      {"two key fields of one name", "SEGNAME=ROOT, SEGTYPE=S2,$\nFIELDNAME=K, FORMAT=A4,$\nFIELDNAME=K, FORMAT=A8,$\n",
       398, 0, "K", 3},
      {"a group of a field's name", seg + "GROUPNAME=F, FORMAT=A4,$\nFIELDNAME=G1, FORMAT=A4,$\n", 398, 0, "F", 4},
      {"a record of 6145 bytes", record_of(6145), 336, 0, "6144", uint32_t(line_count(record_of(6145)))},
      {"OCCURS in a QUARN file", seg + "SEGNAME=KIDS, OCCURS=5,$\n", 363, 0, "KIDS", 4},
      {"a keyword twice in a record", seg + line80 + "\n", 396, 0, line80, 4},
      {"SEGTYPE U1", "SEGNAME=ROOT, SEGTYPE=U1,$\n", 231, 0, "ROOT", 1},
      {"an unknown keyword", seg + "FIELDNAME=G, FORMAT=A4, COLOUR=RED,$\n", 306, 213, "COLOUR", 4},
      {"a lower-case keyword", seg + "fieldname=G, FORMAT=A4,$\n", 306, 213, "fieldname", 4},
      {"a value too long", seg + "FIELDNAME=G, ALIAS=ABCDEFGHIJKLM, FORMAT=A4,$\n", 212, 209, "ABCDEFGHIJKLM", 4},
      {"a continued record at the end", seg + "FIELDNAME=G,\n", 212, 230, "FIELDNAME=G,", 4},
      {"an unknown format", seg + "FIELDNAME=G, FORMAT=X9,$\n", 207, 0, "X9", 4},
      {"an integer too long", seg + "FIELDNAME=G, FORMAT=I11,$\n", 207, 0, "I11", 4},
      {"an unknown actual", seg + "FIELDNAME=G, FORMAT=A4, ACTUAL=X,$\n", 207, 0, "X", 4},
      {"a root with a parent", "SEGNAME=ROOT, PARENT=UP,$\n", 215, 0, "UP", 1},
      {"an unknown parent", seg + "SEGNAME=KID, PARENT=NONE,$\n", 211, 0, "NONE", 4},
      {"a segment without fields", seg + "SEGNAME=EMPTY,$\nSEGNAME=NEXT,$\n", 387, 0, "EMPTY", 5},
      {"a cross-reference without its file", seg + "SEGNAME=XR, SEGTYPE=KU, CRKEY=F,$\n", 241, 0, "XR", 4},
      {"a cross-referenced master that is missing", seg + "SEGNAME=XR, SEGTYPE=KU, CRKEY=F, CRFILENAME=NOSUCH,$\n",
       242, 0, "NOSUCH", 4},
      {"a cross-reference key not defined", seg + "SEGNAME=XR, SEGTYPE=KU, CRKEY=NONE, CRFILENAME=PARTS,$\n", 234, 0,
       "NONE", 4},
      {"a cross-referenced segment without fields",
       seg + "SEGNAME=XR, SEGTYPE=KM, CRKEY=F, CRFILENAME=PARTS, CRSEGNAME=NOSEG,$\n", 235, 0, "XR", 4},
      {"no field matches the cross-reference key",
       seg + "SEGNAME=XR, SEGTYPE=KU, CRKEY=F, CRFILENAME=PARTS, CRSEGNAME=PART,$\n", 236, 0, "F", 4},
      {"a cross-reference key of another format",
       "SEGNAME=ROOT,$\nFIELDNAME=K, ALIAS=PNO, FORMAT=A6,$\n"
       "SEGNAME=XR, SEGTYPE=KU, CRKEY=K, CRFILENAME=PARTS, CRSEGNAME=PART,$\n",
       237, 0, "A6 A8", 3},
      {"a cross-referenced key without an index",
       "SEGNAME=ROOT,$\nFIELDNAME=K, ALIAS=DS, FORMAT=A20,$\n"
       "SEGNAME=XR, SEGTYPE=KU, CRKEY=K, CRFILENAME=PARTS, CRSEGNAME=PART,$\n",
       238, 0, "DESCR", 3},
      {"MISSING neither ON nor OFF", seg + "FIELDNAME=G, FORMAT=A4, MISSING=YES,$\n", 169, 0, "YES", 4},
      {"a 64th indexed field", indexed(64), 233, 0, "X64", 65},
      {"a group longer than its fields",
       seg + "GROUPNAME=G, FORMAT=A10,$\nFIELDNAME=G1, FORMAT=A4,$\nSEGNAME=NEXT,$\n", 346, 0, "G", 4},
      {"a field past its group", seg + "GROUPNAME=G, FORMAT=A6,$\nFIELDNAME=G1, FORMAT=A4,$\nFIELDNAME=G2, FORMAT=A4,$\n",
       347, 0, "G2", 6},
      {"a quoted DEFINE without its closing quote", seg + "DEFINE='X/A8 = Y;\n", 362, 0, "T", 4},
      {"a DEFINE inside an open DEFINE", seg + "DEFINE X/A8 = Y\nDEFINE Z/A8 = W;\n", 362, 0, "T", 5},
      {"a QUARN segment longer than a page", one_segment(3960), 397, 0, "ONE", 18},
      {"a line too long", seg + std::string(161, 'X') + "\n", 212, 209, std::string(80, 'X'), 4},
      {"a parent at level 63", chain(64), 218, 0, "S64", 127},
      {"a quoted value with more after it", seg + "FIELDNAME=G, FORMAT=A4, TITLE='A'B,$\n", 212, 230, "'A'B", 4},
      {"a value after FIELDNAME's actual", seg + "FIELDNAME=G, GA, A4, A4, EXTRA,$\n", 306, 213, "EXTRA", 4},
      {"values without a list before them", seg + "NORTH SOUTH,$\n", 306, 213, "NORTH SOUTH", 4},
      {"a keyword in a list's continuation", seg + "FIELDNAME=G, FORMAT=A4, ACCEPTS=A,$\nB, TITLE=X,$\n", 306, 213,
       "TITLE", 5},
      {"an ACCEPT list too long", seg + "FIELDNAME=G, FORMAT=A4, ACCEPTS=" + std::string(120, 'A') + ",$\n" +
       std::string(120, 'B') + ",$\n" + std::string(14, 'C') + ",$\n", 212, 533, std::string(14, 'C'), 6},
  };
  for (const RefusalCase& c : cases) {
    EngineBlocks blocks;
    EngineSink sink;
    // A master read before: a refused one must not leave it half replaced.
    ASSERT_EQ(read_text("CAR", slurp(master_path("car.mas")), sink), 0);
    FolderMasters others;
    Failure f;
    // The master is read under the name T, which is why the DEFINE refusals give "T" as their
    // argument.
    const int32_t status = read_text("T", c.text, sink, &f, local_rules(), &others);
    EXPECT_EQ(status, c.status) << c.what << ": " << f.argument << " line " << f.line;
    EXPECT_EQ(f.reason, c.reason) << c.what;
    EXPECT_EQ(f.argument, c.argument) << c.what;
    if (c.line) { EXPECT_EQ(f.line, c.line) << c.what; }
    EXPECT_EQ(currnt::STATUS.get(), c.status) << c.what;
    EXPECT_EQ(currnt::ERROR_FLAG.get(), 1) << c.what;
    // The message insert: the argument, and the line where it fits.
    std::string where = f.line ? " LINE " + std::to_string(f.line) : "";
    std::string insert = c.argument.size() + where.size() <= 80 ? c.argument + where : c.argument.substr(0, 80);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(currnt::MESSAGE_INSERT.ptr()), insert.size()), insert)
        << c.what;
    EXPECT_EQ(currnt::INSERT_LENGTH.get(), int32_t(insert.size())) << c.what;
    // The CAR master had filled these counts, so zeros show that the refusal cleared it and did
    // not merely stop short.
    EXPECT_EQ(recdes::FIELD_COUNT.get(), 0) << c.what;
    EXPECT_EQ(levcm::SEGMENT_COUNT.get(), 0) << c.what;
    EXPECT_EQ(filctl::FILE_COUNT.get(), 0) << c.what;
    EXPECT_EQ(*filctl::file_name(1).ptr(), 0) << c.what << ": the earlier file entry is cleared";
  }
}

TEST(MasterReader, LimitsThatHoldAreRead) {
  // The same Master and Failure serve the whole table, so a read must start afresh and not add to
  // what the case before left.
  Master m;
  Failure f;
  FolderMasters others;
  // Counterparts to the refusals, one step inside the limit: 64 segments against 65, 6144 bytes
  // against 6145, 3959 against 3960, a parent at level 62 against 63, and 63 indexed fields
  // against 64. Others show forms close to a refused one that must be accepted.
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"64 segments", segments(64)},
      {"a record of 6144 bytes", record_of(6144)},
      {"a QUARN segment of 3959 bytes", one_segment(3959)},
      {"a parent at level 62", chain(63)},
      {"an apostrophe inside a word", "SEGNAME=S,$\nFIELDNAME=G, FORMAT=A4, TITLE=Don't,$\n"},
      {"a quoted value with commas and an equals sign",
       "SEGNAME=S,$\nFIELDNAME=G, FORMAT=A4, TITLE='A, B = C', ALIAS=\"X,Y\",$\n"},
      {"63 indexed fields", indexed(63)},
      {"a repeated name of a cross-reference kind",
       "SEGNAME=ROOT,$\nFIELDNAME=K, ALIAS=PNO, FORMAT=A8,$\n"
       "SEGNAME=ROOT, SEGTYPE=KU, CRKEY=K, CRFILENAME=PARTS, CRSEGNAME=PART,$\n"},
      {"a group filled by its fields",
       "SEGNAME=R,$\nGROUPNAME=G, FORMAT=A8,$\nFIELDNAME=G1, FORMAT=A4,$\nFIELDNAME=G2, FORMAT=A4,$\n"},
      {"one field name in two segments",
       "SEGNAME=R, SEGTYPE=S1,$\nFIELDNAME=ID, FORMAT=A4,$\nSEGNAME=K, SEGTYPE=S1, PARENT=R,$\nFIELDNAME=ID, FORMAT=A4,$\n"},
      {"OCCURS in a file of another kind", "FILENAME=X, SUFFIX=FIX,$\nSEGNAME=R,$\nFIELDNAME=F, FORMAT=A4,$\n"
                                           "SEGNAME=K, OCCURS=VARIABLE,$\nFIELDNAME=G, FORMAT=A4,$\n"},
  };
  for (const Case& c : cases) {
    TextLines lines(c.text);
    auto n = name8("T");
    EXPECT_EQ(read_master(n.data(), lines, others, local_rules(), m, f), 0)
        << c.what << ": " << f.status << " (" << f.reason << ") " << f.argument << " line " << f.line;
  }
}

// A record not ended by "$" runs on over the lines after it until one
// opens the next record, and a line end separates items as a comma does.
TEST(MasterReader, RecordsRunOnOverLinesUntilTheNextRecordBegins) {
  // What to expect of one text: the two counts, then the details of one chosen field and one
  // chosen segment.
  struct Case {
    const char* what;
    std::string text;
    size_t segments, fields;
    std::string suffix;       // of the master's file
    int field;                // a field to look at (from 1)
    std::string alias, format;
    int segment;              // a segment to look at (from 1)
    // S and a digit give type 2, SH0 type 4 and KU type 5. The digit is the number of key fields,
    // so S2 gives 2 and S0 none. For the KU segment key_field is 1, the number of field K named by
    // CRKEY.
    int type, key_fields, key_field;
  } cases[] = {
      {"the designer's records, none ended",
       "FILENAME=D, SUFFIX=QRN\nSEGNAME=ROOT, SEGTYPE=S1\nFIELDNAME=ID, ID, I6\nFIELDNAME=NAME, NM, A20\n"
       "SEGNAME=KID, SEGTYPE=S2, PARENT=ROOT\nFIELDNAME=ITEM, , A8\nFIELDNAME=QTY, Q, I4\n",
       2, 4, "QRN", 2, "NM", "A20", 2, 2, 2, 0},
      {"a segment record going on over the next line",
       "SEGNAME=ROOT, SEGTYPE=S1\nFIELDNAME=K, ALIAS=PNO, FORMAT=A8,$\n"
       "SEGNAME=XR, SEGTYPE=KU, PARENT=ROOT\n CRFILENAME=PARTS, CRKEY=K, CRSEGNAME=PART,$\n",
       2, 3, "", 1, "PNO", "A8", 2, 5, 1, 1},
      {"a field record going on without a comma",
       "SEGNAME=S, SEGTYPE=S1\nFIELDNAME=A, FORMAT=A4\n   TITLE='T', ALIAS=AA\n   MISSING=ON,$\nFIELDNAME=B, FORMAT=A4,$\n",
       1, 2, "", 1, "AA", "A4", 1, 2, 1, 0},
      {"the file record's SUFFIX on its next line",
       "FILENAME=X\n  SUFFIX=FIX\nSEGNAME=S, SEGTYPE=S0\nFIELDNAME=A, A, A4, A4\n", 1, 1, "FIX", 1, "A", "A4", 1, 2,
       0, 0},
      {"S0 in a QUARN file: no key fields", "SEGNAME=S, SEGTYPE=S0,$\nFIELDNAME=A, FORMAT=A4,$\n", 1, 1, "", 1, "",
       "A4", 1, 2, 0, 0},
      {"SH0", "SEGNAME=S, SEGTYPE=SH0,$\nFIELDNAME=A, FORMAT=A4,$\n", 1, 1, "", 1, "", "A4", 1, 4, 0, 0},
  };
  for (const Case& c : cases) {
    TextLines lines(c.text);
    FolderMasters others;
    Master m;
    Failure f;
    auto n = name8("T");
    // Has to be an ASSERT: the lines below index into the master's lists, which a refused text may
    // leave empty.
    ASSERT_EQ(read_master(n.data(), lines, others, local_rules(), m, f), 0)
        << c.what << ": " << f.status << " (" << f.reason << ") " << f.argument << " line " << f.line;
    EXPECT_EQ(m.segments.size(), c.segments) << c.what;
    // In the KU case the text has one FIELDNAME but the count is 3, because the fields of the
    // cross-referenced segment PART are taken in from PARTS.
    EXPECT_EQ(m.fields.size(), c.fields) << c.what;
    // Cuts trailing blanks. For a blank text find_last_not_of gives npos, npos + 1 is 0 and the
    // result is empty, which is what the table writes for a missing alias or suffix.
    auto text = [](const uint8_t* p, size_t k) {
      std::string t(reinterpret_cast<const char*>(p), k);
      return t.substr(0, t.find_last_not_of(' ') + 1);
    };
    // The first file entry is there even if the text has no FILENAME record; its suffix is then
    // blank.
    EXPECT_EQ(text(m.files[0].suffix.data(), 8), c.suffix) << c.what;
    const auto& d = m.fields[size_t(c.field - 1)];
    EXPECT_EQ(text(d.data() + FD_ALIAS, 12), c.alias) << c.what;
    EXPECT_EQ(text(d.data() + FD_FORMAT, 8), c.format) << c.what;
    const auto& e = m.segments[size_t(c.segment - 1)];
    EXPECT_EQ(ld<int16_t>(e.data() + SE_TYPE), c.type) << c.what;
    EXPECT_EQ(ld<int16_t>(e.data() + SE_KEY_FIELDS), c.key_fields) << c.what;
    EXPECT_EQ(ld<int16_t>(e.data() + SE_KEY_FIELD), c.key_field) << c.what;
  }
}

TEST(MasterReader, FieldPositionsFollowTheirTypes) {
  // A double after a 4-byte field starts at the next multiple of 8; the
  // fields of a group share its bytes; a dynamic kind keeps its mark.
  const std::string text =
      "FILENAME=T, SUFFIX=QRN,$\nSEGNAME=R,$\nFIELDNAME=N, FORMAT=I4,$\nFIELDNAME=D, FORMAT=D8,$\n"
      "GROUPNAME=G, FORMAT=A6,$\nFIELDNAME=G1, ALIAS=PNO, FORMAT=A2,$\nFIELDNAME=G2, FORMAT=A4,$\nFIELDNAME=AFTER, FORMAT=A1,$\n"
      "SEGNAME=XR, SEGTYPE=DKU, CRKEY=G1, CRFILENAME=PARTS, CRSEGNAME=PART,$\n";
  FolderMasters others;
  // Given here, so it is used in place of a PARTS master in the folder. PNO is G1's alias, has the
  // same format and is indexed, the three things whose absence the refusal cases 236, 237 and 238
  // report.
  others.texts["PARTS"] = "SEGNAME=PART,$\nFIELDNAME=PNO, FORMAT=A2, FIELDTYPE=I,$\n";
  Master m;
  Failure f;
  TextLines lines(text);
  auto n = name8("T");
  ASSERT_EQ(read_master(n.data(), lines, others, local_rules(), m, f), 0) << f.status << " " << f.argument;
  // Takes the field number from 1 and reads the stored offset from its descriptor.
  auto offset = [&](int i) { return ld<int16_t>(m.fields[i - 1].data() + FD_OFFSET); };
  EXPECT_EQ(offset(1), 0);
  // N ends at 4 and the double moves on to 8; it ends at 16, where the group begins.
  EXPECT_EQ(offset(2), 8);
  EXPECT_EQ(offset(3), 16);  // the group
  EXPECT_EQ(offset(4), 16);  // G1 at the group's start
  EXPECT_EQ(offset(5), 18);  // G2 right after G1
  // The group has 6 bytes but takes up two whole words: 16 + 8 = 24.
  EXPECT_EQ(offset(6), 24);  // after the group's two words
  const auto& xr = m.segments[1];
  EXPECT_EQ(ld<int16_t>(xr.data() + SE_TYPE), 5);
  // The mark lies in the word that otherwise names the segment's first indexed field; the type is
  // 5, the same as for a KU that is not dynamic.
  EXPECT_EQ(ld<int16_t>(xr.data() + SE_FIRST_INDEX), DYNAMIC_MARK);
  EXPECT_EQ(m.dynamic_count, 1);
}

TEST(MasterReader, EveryStatusHasItsMessage) {
  std::set<int> numbers;
  std::istringstream in(slurp(QUARN_MESSAGES_SOURCE));
  std::string line;
  // A line that starts with a digit defines a message; stoi reads the number and stops at the
  // first other character.
  while (std::getline(in, line))
    if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) numbers.insert(std::stoi(line));
  for (uint32_t i = 0; i < kReaderStatusCount; ++i) EXPECT_TRUE(numbers.count(kReaderStatuses[i])) << kReaderStatuses[i];
  // Numbers from outside the reader's own status list, among them the reasons 209 and 230 and the
  // DBA section's 47.
  for (int s : {47, 48, 49, 50, 51, 53, 54, 55, 58, 59, 97, 156, 209, 210, 230, 338})
    EXPECT_TRUE(numbers.count(s)) << s;
}

}  // namespace

namespace {

TEST(ScrambledMasters, AScrambledMasterReadsAsItsPlainForm) {
  // pay.mas scrambled from line 2 on: the same blocks, and its DBA
  // section still decides.
  std::vector<std::string> plain;
  {
    std::istringstream in(slurp(master_path("pay.mas")));
    std::string l;
    while (std::getline(in, l)) plain.push_back(l);
  }
  // scramble_master takes the lines without their line ends and gives back the same kind of list.
  std::vector<std::string> scrambled;
  ASSERT_TRUE(scramble_master(BUILT_IN_MASTER_KEY, plain, scrambled));
  std::string text;
  // Joined with carriage return and line feed, so the reader must also strip the former before it
  // unscrambles a line.
  for (const auto& l : scrambled) text += l + "\r\n";
  EXPECT_EQ(text.find("BOSS"), std::string::npos) << "the password does not show";
  EXPECT_EQ(text.find("FIELDNAME"), std::string::npos);
  EXPECT_EQ(scrambled[0], plain[0]) << "line 1 stays plain";
  for (const auto& l : scrambled)
    for (char c : l) ASSERT_TRUE(c >= 32 && c <= 126) << "a scrambled master stays text";
  {
    EngineBlocks blocks;
    EngineSink sink;
    Failure f;
    ASSERT_EQ(read_text("PAY", text, sink, &f), 0) << f.status << " " << f.argument << " line " << f.line;
    expect_blocks(blocks, sink, expected("pay.expect"), "scrambled pay.mas");
    EXPECT_TRUE(sink.kept().enciphered);
  }
  // A second read, into a Master this time, because check_dba needs the line source together with
  // the place where the DBA section begins.
  TextLines lines(text);
  FolderMasters none;
  Master m;
  Failure f;
  auto n = name8("PAY");
  ASSERT_EQ(read_master(n.data(), lines, none, local_rules(), m, f), 0);
  DbaRequest req;
  req.password = name8("BOSS");
  DbaResult r;
  EXPECT_EQ(check_dba(lines, m.dba_line, req, m, r), 0);
  // The same request with another password: CLERK is not the administrator and is refused with 47.
  // Both calls start from m.dba_line, so the section can be read again from the same source.
  req.password = name8("CLERK");
  EXPECT_EQ(check_dba(lines, m.dba_line, req, m, r), 47);
  // With another key the marker does not appear: the text is read as it
  // stands and refused.
  ReaderRules other = local_rules();
  other.master_key = 1;
  EXPECT_NE(read_master(n.data(), lines, none, other, m, f), 0);
  // A line too long for line 2 of a scrambled master is not cut.
  plain[1] = std::string(69, 'X');
  EXPECT_FALSE(scramble_master(BUILT_IN_MASTER_KEY, plain, scrambled));
}

TEST(ScrambledMasters, LinesComeBackAsTheyWere) {
  for (uint32_t key : {0u, 1u, BUILT_IN_MASTER_KEY, 0xFFFFFFFFu}) {
    // Holds doubled quotes, runs of punctuation and "~", the highest printable character, where a
    // scrambling that stays within printable text has to wrap around.
    std::string line = "FIELDNAME=EMP_ID, ALIAS='A ''Q''', FORMAT=A9, $ ~ }";
    std::string s = scramble_line(key, line);
    ASSERT_EQ(s.size(), 80u);
    std::string back = unscramble_line(key, s);
    // Scrambled lines are padded to 80 characters, so the original length is lost and the
    // comparison is with the padded line.
    line.resize(80, ' ');
    EXPECT_EQ(back, line) << key;
  }
}

}  // namespace

namespace {

TEST(EngineSink, RecdesGrowsThroughTheCallersRoutineOrTheMasterIsRefused) {
  EngineBlocks blocks;
  // RECDES as the engine starts it: room for 25 descriptors.
  const uint16_t sel = mem::alloc_huge(4, 56 + 72 * 25);
  blocks.attach(Blk::RECDES, sel);
  std::string text = "SEGNAME=S,$\n";
  // 26 fields, one more than the block has room for.
  for (int i = 1; i <= 26; ++i) text += "FIELDNAME=F" + std::to_string(i) + ", FORMAT=A4,$\n";
  {
    // Without a grow routine the sink cannot get more room, so the read is refused and the field
    // count stays 0.
    EngineSink sink;
    Failure f;
    EXPECT_EQ(read_text("T", text, sink, &f), STATUS_TOO_MANY_FIELDS);
    EXPECT_EQ(recdes::FIELD_COUNT.get(), 0);
    EXPECT_EQ(currnt::STATUS.get(), STATUS_TOO_MANY_FIELDS);
  }
  EngineSink sink;
  uint32_t asked = 0;
  // The sink asks for a number of descriptors, not of bytes; the routine works out 56 + 72 * 26 =
  // 1928. The pointer in the commons is not set again, so the resized block must keep its
  // selector.
  sink.grow = [&](uint32_t n) {
    asked = n;
    return mem::resize(sel, 56 + 72 * n);
  };
  EXPECT_EQ(read_text("T", text, sink), 0);
  EXPECT_EQ(asked, 26u);
  EXPECT_EQ(recdes::FIELD_COUNT.get(), 26);
  // Descriptor 26 starts at byte 1856, where the block used to end, so this name lies wholly in
  // the added part.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(recdes::field_name(26).ptr()), 12), "F26         ");
}

}  // namespace

namespace {

// The texts of the DEFINE area, in order.
std::vector<std::string> define_texts(const Master& m) {
  std::vector<std::string> out;
  // Follows the chain of records from position 0. The count ends the loop, not the next value of
  // the last record.
  for (int32_t i = 0, at = 0; i < m.define_count; ++i) {
    const uint8_t* r = m.defines.data() + at;
    // The stored length is 2 more than the text.
    const int32_t length = ld<int32_t>(r + DEF_LENGTH) - 2;
    out.emplace_back(reinterpret_cast<const char*>(r + DEF_TEXT), size_t(length));
    at = ld<int32_t>(r + DEF_NEXT);
  }
  return out;
}

TEST(Defines, TextsAreKeptAsWritten) {
  // The expected texts show what is kept: continuation lines are joined with one blank, a text
  // over several lines loses its closing semicolon while a text on one line keeps it, doubled
  // quotes in the quoted form become single ones, and TITLE and DESCRIPTION do not enter the text.
  struct Case {
    const char* what;
    std::string lines;
    std::vector<std::string> texts;
  } cases[] = {
      {"one line", "DEFINE X/A8 = Y;\n", {"X/A8 = Y;"}},
      {"over three lines", "DEFINE X/D12.2 = A\n    + B\n  + C;\n", {"X/D12.2 = A + B + C"}},
      {"the quoted form", "DEFINE='NAME/A12 = IF A EQ ''US'' THEN ''HOME'' ELSE B;'\n",
       {"NAME/A12 = IF A EQ 'US' THEN 'HOME' ELSE B;"}},
      {"a title over two lines", "DEFINE P/D8 = A - B; TITLE='Profit\n of the year'\nDEFINE Q/D8 = B;\n",
       {"P/D8 = A - B;", "Q/D8 = B;"}},
      {"a title on its line", "DEFINE P/D8 = A; TITLE = \"Net\"\n", {"P/D8 = A;"}},
      {"its title and description on the line after",
       "DEFINE PROFIT/D12.2 = A -\n   B;\nTITLE='Profit', DESCRIPTION=What is left,$\nDEFINE R/D6.2=A / B;$\n",
       {"PROFIT/D12.2 = A - B", "R/D6.2=A / B;"}},
  };
  for (const Case& c : cases) {
    // The DEFINE stands between ordinary fields. If the reader took a line too many or too few for
    // it, AFTER would be missing and the count of 3 below would not hold.
    const std::string text = "SEGNAME=S,$\nFIELDNAME=A, FORMAT=D8,$\nFIELDNAME=B, FORMAT=D8,$\n" + c.lines +
                             "FIELDNAME=AFTER, FORMAT=A1,$\n";
    TextLines lines(text);
    FolderMasters none;
    Master m;
    Failure f;
    auto n = name8("T");
    ASSERT_EQ(read_master(n.data(), lines, none, local_rules(), m, f), 0)
        << c.what << ": " << f.status << " " << f.argument << " line " << f.line;
    EXPECT_EQ(define_texts(m), c.texts) << c.what;
    EXPECT_EQ(m.fields.size(), 3u) << c.what << ": the record after the DEFINE is read";
  }
  // DEFINEs a side does not allow stop the master.
  ReaderRules no_defines = local_rules();
  no_defines.defines_allowed = false;
  TextLines lines("SEGNAME=S,$\nFIELDNAME=A, FORMAT=D8,$\nDEFINE X/A8 = Y;\n");
  FolderMasters none;
  Master m;
  Failure f;
  auto n = name8("T");
  EXPECT_EQ(read_master(n.data(), lines, none, no_defines, m, f), 362);
  EXPECT_EQ(f.line, 3u);
}

TEST(Defines, AnAreaTooSmallForTheTextsStopsTheMaster) {
  std::string text = "SEGNAME=S,$\nFIELDNAME=A, FORMAT=D8,$\n";
  // Each record takes 21 + 79 + 4 = 104 bytes.
  const int fit = int(DEFINE_AREA_BYTES / 104);
  // Starting the names at 1000 keeps them equally long. "X1000/A8 = " has 11 characters, which
  // with 67 letters and the semicolon gives the 79 counted above.
  for (int i = 0; i <= fit; ++i) text += "DEFINE X" + std::to_string(1000 + i) + "/A8 = " + std::string(67, 'Y') + ";\n";
  TextLines lines(text);
  FolderMasters none;
  Master m;
  Failure f;
  auto n = name8("T");
  EXPECT_EQ(read_master(n.data(), lines, none, local_rules(), m, f), 362);
  EXPECT_EQ(f.argument, "T");
  EXPECT_EQ(f.line, uint32_t(3 + fit));
}

}  // namespace

namespace {

TEST(MasterReader, AMasterThatCannotBeReadGives216AndAnEmptyOneNoFields) {
  EngineBlocks blocks;
  FolderMasters none;
  auto n = name8("GONE");
  {
    // Opening a missing file does not fail here; the source remembers that it is unreadable and
    // the reader turns that into the status, with the master's name as argument.
    TextLines missing = TextLines::from_file(master_path("no-such-master.mas"));
    EngineSink sink;
    Failure f;
    EXPECT_EQ(read_master(n.data(), missing, none, local_rules(), sink, &f), STATUS_MASTER_UNREADABLE);
    EXPECT_EQ(f.argument, "GONE");
    EXPECT_EQ(currnt::STATUS.get(), STATUS_MASTER_UNREADABLE);
  }
  {
    // A text with nothing but a comment is readable, so it is no error: the status is 0 and the
    // field count is 0.
    TextLines empty(std::string("-* nothing but a comment\r\n"));
    EngineSink sink;
    EXPECT_EQ(read_master(n.data(), empty, none, local_rules(), sink), 0);
    EXPECT_EQ(recdes::FIELD_COUNT.get(), 0);
  }
  TextLines car = TextLines::from_file(master_path("car.mas"));
  EXPECT_TRUE(car.readable());
  EXPECT_EQ(car.count(), 8u);
}

}  // namespace
