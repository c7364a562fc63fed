// MODIFY over the repeating group of a keyed external file (SUFFIX=VSAM,
// a counted group inside each record): the occurrences are included,
// updated and deleted inside their record, the counter kept in step, and
// the record is read back from the keyed store with sqlite3.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <string>
#include <vector>

#include "quarn_run.h"

namespace {

using namespace qn::e2e;

// Each record: EMP_ID (6), NPH (4-byte integer), then NPH phones of
// PHONE_NO (7) and PTYPE (1).
const char* const kMaster =
    "FILENAME=EMPO, SUFFIX=VSAM,$\n"
    "SEGNAME=EMPO, SEGTYPE=S1,$\n"
    "GROUPNAME=EMPKEY, ALIAS=KEY, FORMAT=A6,$\n"
    "FIELDNAME=EMP_ID, FORMAT=A6, ACTUAL=A6,$\n"
    "FIELDNAME=NPH, FORMAT=I4, ACTUAL=I4,$\n"
    "SEGNAME=PHONE, PARENT=EMPO, OCCURS=NPH,$\n"
    "FIELDNAME=PHONE_NO, FORMAT=A7, ACTUAL=A7,$\n"
    "FIELDNAME=PTYPE, FORMAT=A1, ACTUAL=A1,$\n";
const char* const kAccess = "FILE=EMPO,$\nFIELDNAME=EMP_ID, TYPE=STRING, LENGTH=6,$\n";

// The action on a known phone is spliced in as on_match; an unknown phone is included whatever
// on_match says. The second MATCH is reached through ON MATCH CONTINUE, so a transaction whose
// EMPKEY is not in the store is rejected before its phone is looked at. The END here closes the
// procedure; callers add the transactions and a second END.
std::string procedure(const std::string& on_match) {
  return "MODIFY FILE EMPO\n"
         "FREEFORM EMPKEY PHONE_NO PTYPE\n"
         "MATCH EMPKEY\n"
         "ON NOMATCH REJECT\n"
         "ON MATCH CONTINUE\n"
         "MATCH PHONE_NO\n"
         "ON NOMATCH INCLUDE\n"
         "ON MATCH " + on_match + "\n"
         "END\n";
}

bool has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }

// The hex of a little-endian 4-byte counter.
std::string counter_hex(int n) {
  // Upper-case digits, because the result is compared with what sqlite's hex() gives as well as
  // used in an X'' literal. The lowest byte comes first: 3 gives 03000000 and 99 (0x63) gives
  // 63000000.
  static const char* const digits = "0123456789ABCDEF";
  std::string h;
  for (int i = 0; i < 4; ++i) {
    const int b = (n >> (8 * i)) & 0xFF;
    h += digits[b >> 4];
    h += digits[b & 15];
  }
  return h;
}

// One run directory with its master and access file, and a store EMPO.QVX that stays between
// calls. Each test makes its own Session, so no record is carried from one test to another, while
// several typed() calls on one Session work on the same store.
struct Session {
  std::string dir = temp_dir();
  std::string windir = temp_dir();
  explicit Session(const std::string& master = kMaster) {
    write_file(dir + "/EMPO.MAS", master);
    write_file(dir + "/EMPO.ACX", kAccess);
  }
  // FIN is added here to end the session, so text must end with a newline or FIN would join its
  // last line. Carriage returns are dropped from the output so that expected texts spanning
  // several lines can be written with a plain newline.
  Result typed(const std::string& text, const std::vector<std::string>& env = {}) {
    Invocation in;
    in.env = env;
    in.cwd = dir;
    in.windir = windir;
    in.args = {"NOMENU"};
    in.input = text + "FIN\n";
    Result r = run(in);
    std::string out;
    for (char c : r.out)
      if (c != '\r') out += c;
    r.out = out;
    return r;
  }
  // Only standard output is returned, so a statement that sqlite3 refuses shows as missing text in
  // the caller's comparison. Each row ends with a newline, which the expected values must include.
  std::string query(const std::string& sql) {
    Invocation in;
    in.program = "/usr/bin/sqlite3";
    in.args = {dir + "/EMPO.QVX", sql};
    return run(in).out;
  }
  // A00001's record as the store holds it: EMP_ID, the counter's hex and
  // the phones.
  std::string record() {
    // SQL's substr counts from 1: bytes 1 to 6 are EMP_ID, 7 to 10 the counter, and the phones
    // start at 11. This fits just the masters with NPH after EMP_ID; for the other layouts raw()
    // is used. There is no WHERE, so a store of several records would give several lines.
    return query("SELECT substr(r, 1, 6) || '|' || hex(substr(r, 7, 4)) || '|' || substr(r, 11) FROM qvx_rec");
  }
  // An empty store, then A00001's record as given.
  void put(const std::string& record) {
    // CREATE FILE must come first, as it makes the qvx_rec table the INSERT needs. The key column
    // is fixed at A00001, so the record given has to begin with the same six characters, and it
    // must hold no single quote because it is pasted into the SQL text.
    typed("CREATE FILE EMPO\n");
    query("INSERT INTO qvx_rec VALUES(CAST('A00001' AS BLOB), CAST('" + record + "' AS BLOB))");
  }
  // The whole record, bracketed so that trailing blanks show.
  std::string raw() { return query("SELECT '[' || CAST(r AS TEXT) || ']' FROM qvx_rec"); }
  // An empty store, then A00001 with counter n and the phones given.
  void seed(int n, const std::string& phones) {
    // The counter goes in as a hex literal because its bytes, such as 02 00 00 00, are not
    // printable text. Nothing compares n with the phones given, which lets a test store a counter
    // that disagrees with its record.
    typed("CREATE FILE EMPO\n");
    query("INSERT INTO qvx_rec VALUES(CAST('A00001' AS BLOB), CAST('A00001' AS BLOB) || X'" + counter_hex(n) +
          "' || CAST('" + phones + "' AS BLOB))");
  }
};

// One run over a freshly seeded record: count and phones are the state before it, count_after and
// phones_after the state expected in the store. on_match completes procedure(), and counts is the
// part of the statistics line that must appear in the output.
struct Case {
  const char* what;
  int count;
  const char* phones;
  const char* on_match;
  const char* transactions;
  int count_after;
  const char* phones_after;
  const char* counts;
};

TEST(ModifyOccurs, OccurrencesAreIncludedUpdatedAndDeletedInTheirRecordWithTheCounterKept) {
  // A phone is 8 bytes, PHONE_NO and then PTYPE. In the last case 5551234H is taken out, which
  // moves 5555678W to the front, and 5550000X then goes behind it; the counter passes from 2 to 1
  // and back to 2. Both actions fit in one run because procedure() includes what does not match.
  const Case cases[] = {
      {"an include into an empty group", 0, "", "REJECT", "A00001,5559999,C\n", 1, "5559999C",
       "INPUT=     1  UPDATED =     0  DELETED =     0"},
      {"an include after the last phone", 2, "5551234H5555678W", "REJECT", "A00001,5559999,C\n", 3,
       "5551234H5555678W5559999C", "INPUT=     1  UPDATED =     0  DELETED =     0"},
      {"an update of the second phone", 2, "5551234H5555678W", "UPDATE PTYPE", "A00001,5555678,M\n", 2,
       "5551234H5555678M", "INPUT=     0  UPDATED =     1  DELETED =     0"},
      {"a delete in the middle", 3, "5551234H5555678W5559999C", "DELETE", "A00001,5555678,W\n", 2,
       "5551234H5559999C", "INPUT=     0  UPDATED =     0  DELETED =     1"},
      {"a delete of the first, then an include", 2, "5551234H5555678W", "DELETE",
       "A00001,5551234,H\nA00001,5550000,X\n", 2, "5555678W5550000X", "INPUT=     1  UPDATED =     0  DELETED =     1"},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    Session s;
    s.seed(t.count, t.phones);
    const Result r = s.typed(procedure(t.on_match) + t.transactions + "END\n");
    EXPECT_TRUE(has(r.out, t.counts)) << r.out;
    // The counts checked above are those of the segments; a refused transaction is reported in the
    // statistics of the transactions, so it is looked for separately.
    EXPECT_FALSE(has(r.out, "REJECTED=     1")) << r.out;
    EXPECT_EQ(s.record(), "A00001|" + counter_hex(t.count_after) + "|" + t.phones_after + "\n") << r.out;
  }
}

TEST(ModifyOccurs, AnIncludedPhoneIsReadBackByTable) {
  Session s;
  s.seed(2, "5551234H5555678W");
  s.typed(procedure("REJECT") + "A00001,5559999,C\nEND\n");
  const Result r = s.typed("TABLE FILE EMPO\nPRINT NPH PHONE_NO\nEND\n");
  // NPH belongs to the parent record and is printed again beside each of its phones, so the three
  // 3s show that the stored counter was raised from 2 along with the include.
  EXPECT_TRUE(has(r.out, " NPH  PHONE_NO\n   3  5551234\n   3  5555678\n   3  5559999\nRECORDS READ: 3")) << r.out;
}

TEST(ModifyOccurs, ADiskThatFailsAsTheRecordIsWrittenBackLosesNothing) {
  Session s;
  s.seed(2, "5551234H5555678W");
  // Taken before the faulty run, since the comparison at the end must be with what the store held
  // when that run began. The fault settings go to that one run alone; seeding and reading back are
  // done without them.
  const std::string before = s.record();
  const std::string log = s.dir + "/fault.log";
  const Result r = s.typed(procedure("REJECT") + "A00001,5559999,C\nEND\n",
                           {std::string("LD_PRELOAD=") + QN_FAULT_LIBRARY, "QN_FAULT_CALLS=fsync",
                            "QN_FAULT_ERRNO=EIO", "QN_FAULT_TIMES=1000", "QN_FAULT_PATH=EMPO.QVX",
                            "QN_FAULT_LOG=" + log});
  // The log shows that an fsync on the store was really made to fail. Without this check, a run
  // that never reached the fault would show up as a set of misleading failures below.
  ASSERT_FALSE(read_file(log).empty()) << "the fault was never met\n" << r.out;
  EXPECT_TRUE(has(r.out, "(QRN10113) PHYSICAL DRIVER ERROR ON FILE : EMPO")) << r.out;
  EXPECT_TRUE(has(r.out, "INPUT=     0")) << r.out;
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(s.record(), before);
  EXPECT_EQ(s.query("PRAGMA quick_check"), "ok\n");
}

TEST(ModifyOccurs, AnItemOfARecordTypeIsIncludedAfterTheItemsOfItsTypeAndTakesItsTypeValue) {
  // Items of 6 bytes typed by their last byte: ADDR ("A") and NOTE ("N").
  // The MATCH field is each item's first (its key).
  Session s(
      "FILENAME=EMPO, SUFFIX=VSAM,$\nSEGNAME=EMPO, SEGTYPE=S1,$\nGROUPNAME=EMPKEY, ALIAS=KEY, FORMAT=A6,$\n"
      "FIELDNAME=EMP_ID, FORMAT=A6, ACTUAL=A6,$\n"
      "SEGNAME=ADDR, PARENT=EMPO, OCCURS=VARIABLE,$\nFIELDNAME=CITY, FORMAT=A5, ACTUAL=A5,$\n"
      "FIELDNAME=RECTYPE, ALIAS=A, FORMAT=A1, ACTUAL=A1,$\n"
      "SEGNAME=NOTE, PARENT=EMPO, OCCURS=VARIABLE,$\nFIELDNAME=TEXT, FORMAT=A5, ACTUAL=A5,$\n"
      "FIELDNAME=RECTYPE, ALIAS=N, FORMAT=A1, ACTUAL=A1,$\n");
  s.typed("CREATE FILE EMPO\n");
  // The record is EMP_ID, then LONDN with type A, then HELLO with type N. It carries no counter,
  // so the last byte of each 6-byte item is what tells the two segments apart.
  s.query("INSERT INTO qvx_rec VALUES(CAST('A00001' AS BLOB), CAST('A00001LONDNAHELLON' AS BLOB))");
  const Result r = s.typed(
      "MODIFY FILE EMPO\nFREEFORM EMPKEY CITY\nMATCH EMPKEY\nON NOMATCH REJECT\nON MATCH CONTINUE\nMATCH CITY\n"
      "ON NOMATCH INCLUDE\nON MATCH REJECT\nEND\nA00001,PARIS\nA00001,LONDN\nEND\n");
  EXPECT_TRUE(has(r.out, "TOTAL=     2  ACCEPTED=     1  REJECTED=     1")) << r.out;
  EXPECT_TRUE(has(r.out, "INPUT=     1  UPDATED =     0  DELETED =     0")) << r.out;
  // PARIS goes in after LONDNA and before HELLON, not at the record's end. The transaction gives
  // CITY alone; the A behind PARIS is the alias of RECTYPE in the ADDR segment. The second
  // transaction names a city already held and is the one rejected.
  EXPECT_EQ(s.query("SELECT r FROM qvx_rec"), "A00001LONDNAPARISAHELLON\n");
}

TEST(ModifyOccurs, AnIncludePastTheLargestRecordIsRefusedAndTheRecordStaysAsItWas) {
  // Occurrences of 1000 bytes: a fifth one passes the file's largest
  // record (4096 bytes).
  std::string master =
      "FILENAME=EMPO, SUFFIX=VSAM,$\nSEGNAME=EMPO, SEGTYPE=S1,$\nGROUPNAME=EMPKEY, ALIAS=KEY, FORMAT=A6,$\n"
      "FIELDNAME=EMP_ID, FORMAT=A6, ACTUAL=A6,$\nFIELDNAME=NPH, FORMAT=I4, ACTUAL=I4,$\n"
      "SEGNAME=PHONE, PARENT=EMPO, OCCURS=NPH,$\nFIELDNAME=PHONE_NO, FORMAT=A7, ACTUAL=A7,$\n";
  // Four notes of 248 bytes make 992, and with PHONE_NO (7) and PTYPE (1) an occurrence comes to
  // 1000 bytes. The 992 blanks in each seeded phone below fill these notes.
  for (int i = 1; i <= 4; ++i)
    master += "FIELDNAME=NOTE" + std::to_string(i) + ", FORMAT=A248, ACTUAL=A248,$\n";
  master += "FIELDNAME=PTYPE, FORMAT=A1, ACTUAL=A1,$\n";
  Session s(master);
  std::string phones;
  for (int i = 0; i < 4; ++i) phones += "555000" + std::to_string(i) + std::string(992, ' ') + "H";
  s.seed(4, phones);
  const std::string before = s.record();
  const Result r = s.typed(procedure("REJECT") + "A00001,5559999,C\nEND\n");
  EXPECT_TRUE(has(r.out, "(QRN10235) RECORD TOO BIG FOR THE FILE")) << r.out;
  EXPECT_TRUE(has(r.out, "INPUT=     0")) << r.out;
  EXPECT_EQ(s.record(), before);
  // 6 bytes of EMP_ID, 4 of counter and 4 times 1000 make 4010; a fifth occurrence would make
  // 5010. The cast to BLOB is needed because length() of a text stops at the first zero byte, and
  // the counter 04 00 00 00 has one.
  EXPECT_EQ(s.query("SELECT length(CAST(r AS BLOB)) FROM qvx_rec"), "4010\n");
}

TEST(ModifyOccurs, ACounterThatLiesIsSaidAndTheRecordIsNotChanged) {
  Session s;
  // 99 phones claimed, 2 held.
  s.seed(99, "5551234H5555678W");
  // By its counter the record would hold 99 times 8, or 792, bytes of phones, but only 16 are
  // there. An include placed by such a counter would land far past the record's end, so the run
  // has to refuse it and leave even the wrong counter as it is.
  const std::string before = s.record();
  const Result r = s.typed(procedure("REJECT") + "A00001,5559999,C\nEND\n");
  EXPECT_TRUE(has(r.out, "(QRN10133) OCCURS COUNTER OR OFFSET FIELD NOT USABLE")) << r.out;
  EXPECT_TRUE(has(r.out, "INPUT=     0")) << r.out;
  EXPECT_EQ(s.record(), before);
  EXPECT_EQ(s.query("PRAGMA quick_check"), "ok\n");
}

// A MODIFY of one segment's occurrences: the transaction gives the key
// and the group's first field, a known one takes on_match, a new one
// on_nomatch.
std::string group_procedure(const std::string& field, const std::string& on_nomatch, const std::string& on_match) {
  // Unlike procedure(), both actions of the second MATCH are chosen by the caller. INCLUDE with
  // REJECT gives a run that only adds, and REJECT with DELETE one that only removes, so a value
  // that is not found is refused instead of being added.
  return "MODIFY FILE EMPO\nFREEFORM EMPKEY " + field + "\nMATCH EMPKEY\nON NOMATCH REJECT\nON MATCH CONTINUE\nMATCH " +
         field + "\nON NOMATCH " + on_nomatch + "\nON MATCH " + on_match + "\nEND\n";
}

// A record whose KIND (its map field) tells which group follows its
// fields: PHONE (3 places of 7, map value P) or ADDR (2 places of 5, map
// value A); a blank KIND, neither.
const char* const kMapped =
    "FILENAME=EMPO, SUFFIX=VSAM,$\nSEGNAME=EMPO, SEGTYPE=S1,$\nGROUPNAME=EMPKEY, ALIAS=KEY, FORMAT=A6,$\n"
    "FIELDNAME=EMP_ID, FORMAT=A6, ACTUAL=A6,$\nFIELDNAME=KIND, ALIAS=MAPFIELD, FORMAT=A1, ACTUAL=A1,$\n"
    "SEGNAME=PHONE, PARENT=EMPO, OCCURS=3,$\nFIELDNAME=PHONE_NO, FORMAT=A7, ACTUAL=A7,$\n"
    "FIELDNAME=PMAPVALUE, ALIAS=P, FORMAT=A1, ACTUAL=A1,$\n"
    "SEGNAME=ADDR, PARENT=EMPO, OCCURS=2,$\nFIELDNAME=CITY, FORMAT=A5, ACTUAL=A5,$\n"
    "FIELDNAME=AMAPVALUE, ALIAS=A, FORMAT=A1, ACTUAL=A1,$\n";

// One run after another over one store: what each leaves in the record.
struct Step {
  const char* what;
  std::string procedure;
  const char* transactions;
  const char* said;  // a line of the run's output
  const char* record;
};

// The steps share one store and each starts from the record the step before it left, so their
// order matters. A failed check does not stop the loop, and one wrong step can therefore make the
// later ones fail too; the first failure is the one to read.
void run_steps(Session& s, const std::vector<Step>& steps) {
  for (const Step& t : steps) {
    SCOPED_TRACE(t.what);
    const Result r = s.typed(t.procedure + t.transactions + "END\n");
    EXPECT_TRUE(has(r.out, t.said)) << r.out;
    EXPECT_EQ(s.raw(), std::string("[") + t.record + "]\n") << r.out;
    EXPECT_EQ(s.query("PRAGMA quick_check"), "ok\n");
  }
}

TEST(ModifyOccurs, AGroupOfAMapValueIsLaidWholeOnItsFirstIncludeAndLeavesWithItsLastOccurrence) {
  Session s(kMapped);
  // Seven bytes: the key and a blank KIND, with no group behind it.
  s.put("A00001 ");
  const std::string phones_in = group_procedure("PHONE_NO", "INCLUDE", "REJECT");
  const std::string phones_out = group_procedure("PHONE_NO", "REJECT", "DELETE");
  // The map value fields take no bytes in the record. The first phone therefore makes it 7 + 3
  // times 7 = 28 bytes, with blanks in the two unused places, and the last delete brings it back
  // to 7 with KIND blank again. An address group gives 7 + 2 times 5 = 17 bytes, and while KIND is
  // A a phone is rejected.
  run_steps(s, {
      {"the first phone lays the group out and names it", phones_in, "A00001,5551234\n",
       "INPUT=     1  UPDATED =     0  DELETED =     0", "A00001P5551234              "},
      {"the second takes the first empty place", phones_in, "A00001,5555678\n",
       "INPUT=     1  UPDATED =     0  DELETED =     0", "A00001P55512345555678       "},
      {"a delete of the first moves the second down", phones_out, "A00001,5551234\n",
       "INPUT=     0  UPDATED =     0  DELETED =     1", "A00001P5555678              "},
      {"the last delete takes the group out", phones_out, "A00001,5555678\n",
       "INPUT=     0  UPDATED =     0  DELETED =     1", "A00001 "},
      {"then an address group", group_procedure("CITY", "INCLUDE", "REJECT"), "A00001,PARIS\n",
       "INPUT=     1  UPDATED =     0  DELETED =     0", "A00001APARIS     "},
      {"a phone where the record holds addresses", phones_in, "A00001,5550000\n",
       "TOTAL=     1  ACCEPTED=     0  REJECTED=     1", "A00001APARIS     "},
  });
  // Each group is read only where the map field names it.
  const Result r = s.typed("TABLE FILE EMPO\nPRINT KIND CITY\nEND\nTABLE FILE EMPO\nPRINT PHONE_NO\nEND\n");
  // Two lines come from one city because both places of the fixed group are read, the blank one
  // too.
  EXPECT_TRUE(has(r.out, "KIND  CITY\nA     PARIS\nA\nRECORDS READ: 2")) << r.out;
  EXPECT_TRUE(has(r.out, "PHONE_NO\nRECORDS READ: 0")) << r.out;
}

TEST(ModifyOccurs, AFixedGroupKeepsItsSizeAndTakesAnIncludeInItsFirstEmptyPlaceOnly) {
  // PHONE: 3 places of PHONE_NO (7) and PTYPE (1) after EMP_ID.
  const std::string fixed =
      "FILENAME=EMPO, SUFFIX=VSAM,$\nSEGNAME=EMPO, SEGTYPE=S1,$\nGROUPNAME=EMPKEY, ALIAS=KEY, FORMAT=A6,$\n"
      "FIELDNAME=EMP_ID, FORMAT=A6, ACTUAL=A6,$\nSEGNAME=PHONE, PARENT=EMPO, OCCURS=3,$\n"
      "FIELDNAME=PHONE_NO, FORMAT=A7, ACTUAL=A7,$\nFIELDNAME=PTYPE, FORMAT=A1, ACTUAL=A1,$\n";
  Session s(fixed);
  // 6 + 3 times 8 = 30 bytes: two phones and a third place of 8 blanks, which is what counts as
  // empty.
  s.put("A000015551234H5555678W        ");
  const std::string in = procedure("REJECT");
  // There is no counter here, so the record stays 30 bytes long throughout. Once the third place
  // is filled, the next include has nowhere to go; the delete then moves 5559999C into the second
  // place and leaves the third blank.
  run_steps(s, {
      {"an include into the empty place", in, "A00001,5559999,C\n", "INPUT=     1  UPDATED =     0  DELETED =     0",
       "A000015551234H5555678W5559999C"},
      {"an include into a group without an empty place", in, "A00001,5550000,X\n",
       "(QRN10236) NO EMPTY PLACE LEFT IN THE GROUP", "A000015551234H5555678W5559999C"},
      {"a delete in the middle keeps the record's length", procedure("DELETE"), "A00001,5555678,W\n",
       "INPUT=     0  UPDATED =     0  DELETED =     1", "A000015551234H5559999C        "},
  });
  // The group numbered by an ORDER field takes no include: its number is
  // its place.
  Session ordered(fixed + "FIELDNAME=SEQ, ALIAS=ORDER, FORMAT=I4, ACTUAL=I4,$\n");
  ordered.put("A000015551234H                ");
  // Two of the three places are blank, so this refusal comes from the ORDER field and not from a
  // lack of room.
  run_steps(ordered, {{"an include into a fixed group with an ORDER field", in, "A00001,5559999,C\n",
                       "(QRN10237) NO INCLUDE INTO A FIXED GROUP WITH AN ORDER FIELD",
                       "A000015551234H                "}});
}

TEST(ModifyOccurs, APositionedGroupNumberedByAnOrderFieldTakesAnIncludeInItsFirstEmptySlot) {
  // PHONES (21 bytes) holds the slots of 7; SEQ numbers them and has no
  // bytes of its own in the record.
  Session s(
      "FILENAME=EMPO, SUFFIX=VSAM,$\nSEGNAME=EMPO, SEGTYPE=S1,$\nGROUPNAME=EMPKEY, ALIAS=KEY, FORMAT=A6,$\n"
      "FIELDNAME=EMP_ID, FORMAT=A6, ACTUAL=A6,$\nFIELDNAME=PHONES, FORMAT=A21, ACTUAL=A21,$\n"
      "SEGNAME=PHONE, PARENT=EMPO, OCCURS=4096, POSITION=PHONES,$\nFIELDNAME=PHONE_NO, FORMAT=A7, ACTUAL=A7,$\n"
      "FIELDNAME=SEQ, ALIAS=ORDER, FORMAT=I4, ACTUAL=I4,$\n");
  s.put("A000015551234              ");
  const std::string in = group_procedure("PHONE_NO", "INCLUDE", "REJECT");
  // The size of PHONES sets the limit, not OCCURS=4096: 21 bytes hold three slots of 7. After two
  // includes the slots are full and the third is refused, the record having stayed 27 bytes long.
  run_steps(s, {
      {"an include into the first empty slot", in, "A00001,5559999\n", "INPUT=     1  UPDATED =     0",
       "A0000155512345559999       "},
      {"and the next", in, "A00001,5550000\n", "INPUT=     1  UPDATED =     0", "A00001555123455599995550000"},
      {"no slot left", in, "A00001,5551111\n", "(QRN10236) NO EMPTY PLACE LEFT IN THE GROUP",
       "A00001555123455599995550000"},
  });
  const Result r = s.typed("TABLE FILE EMPO\nPRINT SEQ PHONE_NO\nEND\n");
  // The numbers 1 to 3 are worked out from each slot's place as the record is read, since SEQ is
  // not stored.
  EXPECT_TRUE(has(r.out, " SEQ  PHONE_NO\n   1  5551234\n   2  5559999\n   3  5550000\nRECORDS READ: 3")) << r.out;
}

TEST(ModifyOccurs, APositionedGroupWithEveryOneOfItsSlotsUsedTakesNoIncludeAndTheFieldsAfterItStay) {
  // PHONES holds 3 slots of 7; NOTE follows it in the record.
  Session s(
      "FILENAME=EMPO, SUFFIX=VSAM,$\nSEGNAME=EMPO, SEGTYPE=S1,$\nGROUPNAME=EMPKEY, ALIAS=KEY, FORMAT=A6,$\n"
      "FIELDNAME=EMP_ID, FORMAT=A6, ACTUAL=A6,$\nFIELDNAME=PHONES, FORMAT=A21, ACTUAL=A21,$\n"
      "FIELDNAME=NOTE, FORMAT=A10, ACTUAL=A10,$\n"
      "SEGNAME=PHONE, PARENT=EMPO, OCCURS=3, POSITION=PHONES,$\nFIELDNAME=PHONE_NO, FORMAT=A7, ACTUAL=A7,$\n");
  s.put("A00001555123455522227777777HELLOWORLD");
  const std::string in = group_procedure("PHONE_NO", "INCLUDE", "REJECT");
  // The record is 6 + 21 + 10 = 37 bytes, and NOTE must stay at its place behind the slots.
  // Deleting 5552222 moves 7777777 from the third slot to the second and blanks the third, so the
  // shift ends where PHONES ends; HELLOWORLD would be moved or overwritten if it went further.
  run_steps(s, {
      {"every slot used", in, "A00001,5559999\n", "(QRN10236) NO EMPTY PLACE LEFT IN THE GROUP",
       "A00001555123455522227777777HELLOWORLD"},
      {"a delete moves the later slots down and empties the last", group_procedure("PHONE_NO", "REJECT", "DELETE"),
       "A00001,5552222\n", "DELETED =     1", "A0000155512347777777       HELLOWORLD"},
      {"an include takes the emptied slot", in, "A00001,5559999\n", "INPUT=     1",
       "A00001555123477777775559999HELLOWORLD"},
  });
}

TEST(ModifyOccurs, AChangeOfTheCounterIsRefusedAndTheRecordKeepsIt) {
  Session s;
  s.seed(2, "5551234H5555678W");
  const std::string before = s.record();
  const Result r = s.typed(
      "MODIFY FILE EMPO\nFREEFORM EMPKEY NPH\nMATCH EMPKEY\nON NOMATCH REJECT\nON MATCH UPDATE NPH\nEND\n"
      "A00001,5\nEND\n");
  // The counter is guarded with the same message as a key field. A counter of 5 over two stored
  // phones would claim occurrences the record does not have; it changes only as phones are
  // included or deleted.
  EXPECT_TRUE(has(r.out, "(QRN10234) A KEY FIELD CANNOT BE CHANGED")) << r.out;
  EXPECT_TRUE(has(r.out, "TOTAL=     1  ACCEPTED=     0  REJECTED=     1")) << r.out;
  EXPECT_TRUE(has(r.out, "UPDATED =     0")) << r.out;
  EXPECT_EQ(s.record(), before);
}

// quarn reading its input from a FIFO that the test writes, so that a
// signal comes while a run waits for its next transaction.
struct OnFifo {
  std::string fifo, out;
  // Above zero while there is a child still to be reaped; end() sets it back to -1 once it has
  // reaped it.
  pid_t pid = -1;
  int writer = -1;
  explicit OnFifo(const Session& s) : fifo(s.dir + "/in.fifo"), out(s.dir + "/out.txt") {
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    pid = fork();
    if (pid == 0) {
      // The child leaves with _exit, so a failure before the program is started does not run the
      // test process's exit handlers or flush its copied output buffers. The codes 126 and 127
      // reach the test through end().
      if (chdir(s.dir.c_str()) != 0) _exit(126);
      setenv("QUARN_WINDIR", s.windir.c_str(), 1);
      int in = open(fifo.c_str(), O_RDONLY);
      int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (in < 0 || o < 0) _exit(126);
      dup2(in, 0);
      dup2(o, 1);
      dup2(o, 2);
      const std::string program = std::string(QUARN_DIR) + "/quarn";
      execl(program.c_str(), program.c_str(), "NOMENU", static_cast<char*>(nullptr));
      _exit(127);
    }
    // Opening a FIFO for writing waits until some process has it open for reading, so this must
    // come after the fork: it returns when the child reaches its own open. The child's open waits
    // for this one in the same way.
    writer = open(fifo.c_str(), O_WRONLY);
  }
  void send(const std::string& text) { ASSERT_EQ(write(writer, text.data(), text.size()), ssize_t(text.size())); }
  // Reads the whole output file again every 10 milliseconds, up to 3000 times, so it gives up
  // after some 30 seconds. Carriage returns are dropped, as in Session::typed, so that text may
  // span lines.
  bool wait_for(const std::string& text) {
    for (int i = 0; i < 3000; ++i) {
      std::string now;
      for (char c : read_file(out))
        if (c != '\r') now += c;
      if (has(now, text)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // The FIFO's writing end is still open here, so the run ends because of the signal and not
  // because its input ran out. A child that exits gives its exit status and one killed by a signal
  // gives 128 plus its number; -1 means it was still running after some 30 seconds.
  int end(int sig) {
    kill(pid, sig);
    int status = 0;
    for (int i = 0; i < 3000; ++i) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        // Marks the child as reaped, so that the destructor does not send a signal to a process
        // number the system may have given to another process.
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
  // Also runs when an assertion leaves the test early, with the child still waiting for input; it
  // is then killed and reaped here so that it does not outlive the test.
  ~OnFifo() {
    if (writer >= 0) close(writer);
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

TEST(ModifyOccurs, AnEndSignalWhileTheRunWaitsKeepsEveryPhoneItAccepted) {
  Session s;
  s.seed(1, "5551234H");
  OnFifo q(s);
  // No END follows the transactions, so the run asks for another one after the third. The prompt
  // at the end of the awaited text shows that it has got there, and only then is the signal sent.
  q.send(procedure("REJECT") + "A00001,5552222,W\nA00001,5553333,C\nA00001,5551234,H\n");
  // The third is a phone the record holds: refused, then the run waits.
  ASSERT_TRUE(q.wait_for(">A00001,5551234,H\n(QRN405) TRANSACTION REJECTED: DUPLICATE OR NO ACTION TAKEN\n>"))
      << read_file(q.out);
  EXPECT_EQ(q.end(SIGTERM), 128 + SIGTERM) << read_file(q.out);
  const std::string out = read_file(q.out);
  EXPECT_TRUE(has(out, "TOTAL=     3  ACCEPTED=     2  REJECTED=     1")) << out;
  EXPECT_TRUE(has(out, "INPUT=     2  UPDATED =     0  DELETED =     0")) << out;
  // The counter goes from 1 to 3 for the two accepted phones, which stand behind the first in the
  // order they were sent. The store is read after the child has ended, so this is what was kept
  // and not just what the run reported.
  EXPECT_EQ(s.record(), "A00001|" + counter_hex(3) + "|5551234H5552222W5553333C\n") << out;
  EXPECT_EQ(s.query("PRAGMA quick_check"), "ok\n");
}

}  // namespace
