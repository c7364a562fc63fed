// TRANCT through the module exports after the set-up and the parser, over
// the engine's own blocks: what only the blocks show (the route a run
// cannot change through, the adapter password at the close).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files_support.h"
#include "qn/blocks/colcm.h"
#include "qn/blocks/crtstr.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/penvir.h"
#include "qn/blocks/filctl.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/linrec.h"
#include "qn/blocks/longcm.h"
#include "qn/blocks/oscom.h"
#include "qn/blocks/recdes.h"
#include "qn/blocks/statcm.h"
#include "qn/blocks/tlcom.h"
#include "qn/keyboard.h"
#include "qn/module.h"
#include "tranct.h"

using namespace qn;
using namespace qn::test;

namespace {

using Routine = void();

// Takes a MODIFY run as far as the set-up of its controller, so each test supplies only a
// procedure, its transactions and a change to the blocks in between.
struct Controller : FilesTest {
  std::string out;

  // Virtual so that a derived fixture can bring another description. SetUp() writes it to EMP.MAS
  // after the object is fully built, so the override is the one used.
  virtual std::string master() const {
    return "FILENAME=EMP, SUFFIX=QUARN,$\nSEGNAME=EMPINFO, SEGTYPE=S1,$\n"
           "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6,$\nFIELDNAME=SALARY, ALIAS=SAL, FORMAT=D10.2,$\n";
  }

  template <typename F>
  F* bind(const char* module, const char* entry) {
    mod::hmodule h = mod::load(module);
    auto* r = reinterpret_cast<F*>(mod::sym(h, entry));
    if (!r) ADD_FAILURE() << module << " has no " << entry;
    return r;
  }

  void SetUp() override {
    FilesTest::SetUp();
    // The three modules get the common blocks before any entry that works on them is called.
    // FILRET must then have read the description before MODCTL starts the run's set-up, and each
    // of the two is checked by the error flag.
    bind<void(const uint8_t*)>("QNCORE", "QNCORE")(commons());
    bind<void(const uint8_t*)>("QNSHARE", "QNSHARE")(commons());
    bind<void(const uint8_t*)>("QNUPDATE", "QNUPDATE")(commons());
    longcm::LONGEST_NAME.put(12);
    // The limits the engine's start-up sets.
    envir::FIELD_CAPACITY.put(3072);
    penvir::LONGEST_RECORD.put(0x6800);
    write_bytes(at("EMP.MAS"), master());
    std::string line = "FILE EMP";
    line.resize(140, ' ');
    std::memcpy(currnt::COMMAND_LINE.ptr(), line.data(), 140);
    currnt::SCAN_POSITION.put(0);
    // The length of "FILE EMP"; the rest of the 140 bytes is padding.
    currnt::CHARS_LEFT.put(8);
    currnt::ERROR_FLAG.put(0);
    bind<Routine>("QNFILE", "FILRET")();
    ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << currnt::STATUS.get();
    funcm::VERB.put(8);
    bind<Routine>("QNUPDATE", "MODCTL")();
    ASSERT_EQ(currnt::ERROR_FLAG.get(), 0) << currnt::STATUS.get();
  }

  void type(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) {
      std::string t = l + "\r";
      host.fn<int16_t(int16_t, void*)>("KEYBOARD")(key::TYPE, t.data());
    }
  }

  // The procedure is parsed, then `before` runs, then TRANCT over the
  // typed transactions.
  template <typename Before>
  void run(const std::vector<std::string>& procedure, const std::vector<std::string>& data, Before before) {
    testing::internal::CaptureStdout();
    // The parser reads the procedure from the keyboard, so it is typed first, and the transactions
    // only after parsing. Typed together, they would all be waiting while the parser still reads.
    type(procedure);
    bind<Routine>("QNUPDATE", "MODPAR")();
    const bool parsed = currnt::ERROR_FLAG.get() == 0;
    if (parsed) {
      bind<Routine>("QNSHARE", "MODSET")();
      // Runs after MODSET, so what it puts into the blocks is not overwritten by that set-up, and
      // before TRANCT, which is to find it there.
      before();
      type(data);
      bind<Routine>("QNUPDATE", "TRANCT")();
    }
    // The capture is closed before the assertion. An assertion made earlier would return with the
    // output still captured, and the next capture would fail.
    out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(parsed) << out;
  }
};

TEST_F(Controller, AChangeThroughARouteThatCannotMakeItIsRejectedWithItsMessage) {
  run({"FREEFORM EMP_ID SALARY", "MATCH EMP_ID", "ON NOMATCH INCLUDE", "END"}, {"A00001,1500", "END"}, [] {
    // The file is served by a data adapter this installation has not got.
    std::memcpy(filctl::suffix(1).ptr(), "SQLDATA ", 8);
  });
  // The suffix was changed only after the parse, so the procedure itself is accepted and the
  // missing route shows when the include is tried. The transaction is counted and rejected, and no
  // segment is counted as input.
  EXPECT_NE(out.find("(QRN428) NO ROUTE SERVES THE FILE SUFFIX: SQLDATA"), std::string::npos) << out;
  EXPECT_NE(out.find("TOTAL=     1  ACCEPTED=     0  REJECTED=     1"), std::string::npos) << out;
  EXPECT_EQ(statcm::SEGMENTS_INPUT.get(), 0);
}

TEST_F(Controller, TheAdapterPasswordIsWipedWhenTheRunCloses) {
  run({"FREEFORM EMP_ID SALARY", "MATCH EMP_ID", "ON NOMATCH INCLUDE", "END"}, {"A00001,1500", "END"},
      [] { std::memcpy(tlcom::PASSWORD.ptr(), "SECRET12", 8); });
  // The wipe leaves zero bytes, not blanks, so the comparison is over all 8 bytes. The accepted
  // transaction checked below shows that this holds for a run that ended normally.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(tlcom::PASSWORD.ptr()), 8), std::string(8, '\0'));
  EXPECT_NE(out.find("TOTAL=     1  ACCEPTED=     1"), std::string::npos) << out;
}

// The break key pressed during a run (the break menu leaves OSCOM 12 = 2):
// the controller takes it before the next element.  Without DEBUG the
// break word is cleared and the run goes on; with DEBUG the debugger takes
// the keyboard, titled "DEBUG: FROM KEYBOARD", and its QUIT ends the run.
TEST_F(Controller, TheBreakKeyIsTakenBeforeTheNextElementAndWithDebugHandsTheRunToTheDebugger) {
  // With DEBUG the first GO starts the run, and the second word answers the debugger at the break.
  // QUIT there leaves the transaction unread, hence the total of 0. The last case uses A00003
  // because the first has already put A00001 into the file, and only a NOMATCH includes.
  const struct {
    const char* what;
    bool debug;
    std::vector<std::string> typed;
    const char* totals;
    bool titled;
  } cases[] = {
      {"no DEBUG: the run goes on", false, {"A00001,1500", "END"}, "TOTAL=     1  ACCEPTED=     1", false},
      {"DEBUG: QUIT at the break ends the run", true, {"GO", "QUIT", "A00001,1500", "END"},
       "TOTAL=     0  ACCEPTED=     0", true},
      {"DEBUG: GO at the break goes on", true, {"GO", "GO", "A00003,1500", "END"}, "TOTAL=     1  ACCEPTED=     1",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> procedure = {"FREEFORM EMP_ID SALARY", "MATCH EMP_ID", "ON NOMATCH INCLUDE", "END"};
    if (c.debug) procedure.insert(procedure.begin(), "DEBUG");
    run(procedure, c.typed, [] { oscom::BREAK.put(2); });
    EXPECT_EQ(oscom::BREAK.get(), 0) << "the break is taken once";
    EXPECT_NE(out.find(c.totals), std::string::npos) << out;
    EXPECT_EQ(out.find("DEBUG: FROM KEYBOARD") != std::string::npos, c.titled) << out;
    // What the keyboard still holds is read by nothing else.
    host.fn<int16_t(int16_t, void*)>("KEYBOARD")(key::FLUSH, nullptr);
  }
}

TEST_F(Controller, APerformFrameIsElevenWordsAndTheStackGrowsByFour) {
  // Eleven words of 4 bytes are 44.
  static_assert(sizeof(modify::PerformFrame) == 44);
  std::vector<std::string> procedure = {"FREEFORM EMP_ID SALARY", "PERFORM C1", "MATCH EMP_ID", "ON NOMATCH INCLUDE"};
  // C1 to C5 each perform the next case. With the PERFORM C1 of the main list that makes six
  // performs open at once when C6 types its word, two more than the first four frames hold.
  for (int i = 1; i <= 5; ++i) {
    procedure.push_back("CASE C" + std::to_string(i));
    procedure.push_back("PERFORM C" + std::to_string(i + 1));
    procedure.push_back("ENDCASE");
  }
  procedure.insert(procedure.end(), {"CASE C6", "TYPE \"DEEP\"", "ENDCASE", "END"});
  run(procedure, {"A00001,1500", "END"}, [] {});
  EXPECT_NE(out.find("DEEP"), std::string::npos) << out;
  EXPECT_EQ(modify::perform_capacity(), 8) << "six frames: the first four and four more";
}

}  // namespace

TEST_F(Controller, ChangesGoBackToTheFileAtTheCheckpointsAndTheCloseNotAtEveryChange) {
  // Twelve includes into one page, a checkpoint every six: the page goes
  // back twice and once at the close, not twelve times.
  std::vector<std::string> data;
  // The keys run from A00010 to A00021, all different, so each of the twelve transactions is an
  // include.
  for (int i = 10; i < 22; ++i) data.push_back("A000" + std::to_string(i) + ",1500");
  data.push_back("END");
  int32_t io_before = 0;
  run({"CHECK 6", "FREEFORM EMP_ID SALARY", "MATCH EMP_ID", "ON NOMATCH INCLUDE", "END"}, data, [&] {
    // Taken just before TRANCT, so the reads and writes of the parse and the set-up are not
    // counted.
    io_before = statcm::FILE1_IO.get() + statcm::OTHER_FILES_IO.get();
  });
  EXPECT_NE(out.find("TOTAL=    12  ACCEPTED=    12"), std::string::npos) << out;
  const int32_t io = statcm::FILE1_IO.get() + statcm::OTHER_FILES_IO.get() - io_before;
  EXPECT_GE(io, 1);
  // Three writes are expected, and 6 leaves room for other traffic on the file. A write at every
  // include would give at least 12 and fail.
  EXPECT_LE(io, 6);
}

TEST_F(Controller, PagedHoldsKeepOnePageResidentAndGiveEveryRecordBack) {
  using Pokono = void(const int32_t*, const int32_t*, uint8_t*, const uint8_t*, int32_t*);
  using Pkaexp = void(const int32_t*, int32_t*);
  auto* pokono = bind<Pokono>("QNSHARE", "POKONO");
  auto* pkaexp = bind<Pkaexp>("QNSHARE", "PKAEXP");
  ASSERT_TRUE(pokono && pkaexp);
  // The results are gathered inside the run and checked after it. `with_spill` and `after_last`
  // start at -1, which neither check accepts, so a part that was never reached shows as a failure.
  struct Seen {
    int32_t without_spill = -1, with_spill = -1, highest_page = 0, held = 0, wrong = 0, after_last = -1;
  } seen;
  run({"FREEFORM EMP_ID SALARY", "HOLD EMP_ID SALARY", "END"}, {"END"}, [&] {
    const int32_t area = 0;
    // No directory for the spill file: the holds are not paged.
    const char* kept = std::getenv("TMPDIR");
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    const std::string keep = kept ? kept : "";
    setenv("TMPDIR", at("no such directory").c_str(), 1);
    pkaexp(&area, &seen.without_spill);
    if (kept) setenv("TMPDIR", keep.c_str(), 1);
    else unsetenv("TMPDIR");
    pkaexp(&area, &seen.with_spill);
    // Leaves only the hook; the run still closes, and the assertion after it reports the failure.
    if (seen.with_spill != 0) return;
    colcm::HOLD_PAGED.put(1);
    colcm::HOLD_PAGED_SLOT.put(1);
    const int32_t add = 1, get = 2, reset = 3, hold = 1;
    const uint32_t id = uint32_t(recdes::FIELD_POSITION.at(1).get()), salary = uint32_t(recdes::FIELD_POSITION.at(2).get());
    uint8_t present[384] = {}, segments[8] = {};
    // The field that holds the record number within hold 1. It is set to 1 once before the reading
    // back, so each get has to move on to the next record by itself.
    const uint32_t index = uint32_t(recdes::FIELD_POSITION.at(uint32_t(crtstr::HOLD_HOLDINDEX.at(1).get())).get());
    // Twice: the hold started afresh takes the places of its old pages.
    for (const int round : {1, 2}) {
      int32_t rc = 0;
      pokono(&reset, &hold, present, segments, &rc);
      for (int i = 1; i <= 700 && rc == 0; ++i) {
        char text[16];
        // The round is part of the value: record 3 is E00003 with 30.0 in the first round and
        // E00006 with 60.0 in the second. A page left over from the first round would therefore be
        // counted as wrong.
        std::snprintf(text, sizeof text, "E%05d", i * round);
        std::memcpy(linrec::LOAD_AREA.ptr() + id, text, 6);
        st<double>(linrec::LOAD_AREA.ptr(), salary, 10.0 * i * round);
        pokono(&add, &hold, present, segments, &rc);
        // The resident page changes as pages fill, so the highest one seen shows how many the hold
        // took.
        seen.highest_page = std::max<int32_t>(seen.highest_page, colcm::RESIDENT_PAGE.get());
      }
      // Back from the first, each from its page.
      st<int32_t>(linrec::LOAD_AREA.ptr(), index, 1);
      for (int i = 1; i <= 700; ++i) {
        pokono(&get, &hold, present, segments, &rc);
        if (rc != 0) break;
        char text[16];
        std::snprintf(text, sizeof text, "E%05d", i * round);
        // The get writes the record over the load area, so both the text and the number are
        // compared with what was added.
        if (std::memcmp(linrec::LOAD_AREA.ptr() + id, text, 6) != 0 ||
            ld<double>(linrec::LOAD_AREA.ptr(), salary) != 10.0 * i * round)
          ++seen.wrong;
        ++seen.held;
      }
    }
    // One get more than the 700 records of the second round; the code it must give is 100, not
    // another record.
    pokono(&get, &hold, present, segments, &seen.after_last);
  });
  EXPECT_NE(seen.without_spill, 0);
  ASSERT_EQ(seen.with_spill, 0);
  EXPECT_GE(seen.highest_page, 3) << "700 records take more than two pages";
  // Two rounds of 700, so every record came back in both.
  EXPECT_EQ(seen.held, 1400);
  EXPECT_EQ(seen.wrong, 0);
  EXPECT_EQ(seen.after_last, 100);
  EXPECT_EQ(colcm::HOLD_PAGED.get(), 0) << "the paged area ends with the run";
}

namespace {

// EMP with an indexed code beside its key.
struct KeyedController : Controller {
  // CODE is field 3 of segment 1 and the only one with an index; the tests put these two numbers
  // into the search words.
  std::string master() const override {
    return "FILENAME=EMP, SUFFIX=QUARN,$\nSEGNAME=EMPINFO, SEGTYPE=S1,$\n"
           "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6,$\nFIELDNAME=SALARY, ALIAS=SAL, FORMAT=D10.2,$\n"
           "FIELDNAME=CODE, ALIAS=CD, FORMAT=A4, FIELDTYPE=I,$\n";
  }
};

}  // namespace

TEST_F(KeyedController, TheSearchFieldOfTheRunFindsTheSegmentThroughItsIndex) {
  run({"FREEFORM EMP_ID SALARY CODE", "MATCH EMP_ID", "ON NOMATCH INCLUDE", "END"},
      {"A00001,100,C1", "A00002,200,C2", "A00003,300,C3", "END"}, [] {});
  ASSERT_NE(out.find("TOTAL=     3  ACCEPTED=     3"), std::string::npos) << out;
  // Without a search field, or with one that has no index or is no field,
  // the code is no key: nothing is found by it.
  for (int16_t field : {0, 2, 99}) {
    // 0 is no search field, 2 is SALARY, which has no index, and 99 lies beyond the three fields.
    // C2 does exist in the file, so a match here would mean that the code was used as a key all
    // the same.
    run({"FREEFORM CODE SALARY", "MATCH CODE", "ON MATCH TYPE \"FOUND <D.EMP_ID> <D.CODE>\"", "ON NOMATCH REJECT",
         "END"},
        {"C2,250", "END"}, [field] {
          envir::SEARCH_SEGMENT.put(field ? 1 : 0);
          envir::SEARCH_FIELD.put(field);
        });
    // The procedure's own text holds FOUND followed by "<", so the search takes in the start of a
    // key value.
    EXPECT_EQ(out.find("FOUND A0"), std::string::npos) << field << out;
    EXPECT_NE(out.find("TOTAL=     1  ACCEPTED=     0  REJECTED=     1"), std::string::npos) << field << out;
  }
  // The transactions give the code only: the search field (CODE, in
  // segment 1) reaches the instance that holds it.
  run({"FREEFORM CODE SALARY", "MATCH CODE", "ON MATCH TYPE \"FOUND <D.EMP_ID> <D.CODE>\"", "ON MATCH UPDATE SALARY",
       "ON NOMATCH REJECT", "END"},
      {"C2,250", "C9,1", "C3,350", "END"}, [] {
        envir::SEARCH_SEGMENT.put(1);
        envir::SEARCH_FIELD.put(3);
      });
  EXPECT_NE(out.find("FOUND A00002 C2"), std::string::npos) << out;
  EXPECT_NE(out.find("FOUND A00003 C3"), std::string::npos) << out;
  EXPECT_NE(out.find("(QRN415)"), std::string::npos) << out;
  EXPECT_NE(out.find("TOTAL=     3  ACCEPTED=     2  REJECTED=     1"), std::string::npos) << out;
  // C2 and C3 were found and updated; C9 is in no record and is the one rejected.
  EXPECT_EQ(statcm::SEGMENTS_UPDATED.get(), 2);
  // The close must leave no search behind in the block, so every byte is checked.
  for (uint32_t b = 0; b < envir::KEYED_SEARCH.len; ++b) EXPECT_EQ(envir::KEYED_SEARCH.ptr()[b], 0) << b;
  // Read back by the key: the salaries of the two codes found changed.
  run({"FREEFORM EMP_ID", "MATCH EMP_ID", "ON MATCH TYPE \"NOW <D.EMP_ID> <D.SALARY>\"", "ON MATCH REJECT", "END"},
      {"A00001", "A00002", "A00003", "END"}, [] {});
  EXPECT_NE(out.find("NOW A00001       100.00"), std::string::npos) << out;
  EXPECT_NE(out.find("NOW A00002       250.00"), std::string::npos) << out;
  EXPECT_NE(out.find("NOW A00003       350.00"), std::string::npos) << out;
}

namespace {

// Pay records under employees, each with an indexed reference.
struct KeyedChildController : Controller {
  // The fields are numbered on through both segments: EMP_ID is 1, PAY_DATE 2, GROSS 3 and REF 4.
  // PAYINFO is segment 2.
  std::string master() const override {
    return "FILENAME=EMP, SUFFIX=QUARN,$\nSEGNAME=EMPINFO, SEGTYPE=S1,$\n"
           "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6,$\n"
           "SEGNAME=PAYINFO, PARENT=EMPINFO, SEGTYPE=S1,$\n"
           "FIELDNAME=PAY_DATE, ALIAS=PD, FORMAT=I6,$\nFIELDNAME=GROSS, ALIAS=GR, FORMAT=D8.2,$\n"
           "FIELDNAME=REF, ALIAS=RF, FORMAT=A4, FIELDTYPE=I,$\n";
  }
};

}  // namespace

TEST_F(KeyedChildController, ASearchFieldBelowTheRootReachesItsSegmentWithoutTheParentsKey) {
  // Loads two pay records under A00001 and one under A00002. The second transaction finds its
  // employee there already and goes on to PAYINFO, so it adds a record instead of being refused.
  run({"FREEFORM EMP_ID PAY_DATE GROSS REF", "MATCH EMP_ID", "ON NOMATCH INCLUDE", "ON MATCH CONTINUE TO PAYINFO",
       "MATCH PAY_DATE", "ON NOMATCH INCLUDE", "ON MATCH REJECT", "END"},
      {"A00001,1,100,R11", "A00001,2,200,R12", "A00002,1,300,R21", "END"}, [] {});
  ASSERT_NE(out.find("TOTAL=     3  ACCEPTED=     3"), std::string::npos) << out;
  // The transactions give neither EMP_ID nor PAY_DATE, so only the index on REF can lead to a
  // record: R12 to pay date 2 of A00001, R21 to pay date 1 of A00002, and R99 to nothing.
  run({"FREEFORM REF GROSS", "MATCH PAY_DATE", "ON MATCH TYPE \"PAY <D.PAY_DATE> <D.REF>\"", "ON MATCH UPDATE GROSS",
       "ON NOMATCH REJECT", "END"},
      {"R12,222", "R21,333", "R99,1", "END"}, [] {
        envir::SEARCH_SEGMENT.put(2);
        envir::SEARCH_FIELD.put(4);
      });
  EXPECT_NE(out.find("PAY      2 R12"), std::string::npos) << out;
  EXPECT_NE(out.find("PAY      1 R21"), std::string::npos) << out;
  EXPECT_NE(out.find("TOTAL=     3  ACCEPTED=     2  REJECTED=     1"), std::string::npos) << out;
  run({"FREEFORM EMP_ID PAY_DATE", "MATCH EMP_ID", "ON MATCH CONTINUE TO PAYINFO", "MATCH PAY_DATE",
       "ON MATCH TYPE \"NOW <EMP_ID> <D.PAY_DATE> <D.GROSS>\"", "ON MATCH REJECT", "END"},
      {"A00001,1", "A00001,2", "A00002,1", "END"}, [] {});
  // Pay date 1 exists under both employees. The 100.00 kept here and the 333.00 under A00002 show
  // that R21 changed the record of the right parent.
  EXPECT_NE(out.find("NOW A00001      1    100.00"), std::string::npos) << out;
  EXPECT_NE(out.find("NOW A00001      2    222.00"), std::string::npos) << out;
  EXPECT_NE(out.find("NOW A00002      1    333.00"), std::string::npos) << out;
}
