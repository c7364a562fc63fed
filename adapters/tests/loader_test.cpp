// The module loader and the interface link table through their exports:
// VXFMOD's "QN" + name rule over real libraries of the module directory,
// the "_" second try, the missing-procedure pop-up, names the loader must
// refuse, the link table's reading and maintenance sets, and the
// server-information call over QNODBC and ODBC.INI.
#include <fstream>
#include <string>
#include <vector>

#include "adapter_fixture.h"
#include "qn/adapt/loader.h"
#include "qn/adapt/routing.h"
#include "qn/code.h"
#include "reduced_install.h"

using namespace qn;
using namespace qn::adapt;
using adapt_test::word8;

namespace {

struct AdapterLoader : adapt_test::Adapter {
  struct Found {
    int32_t result;
    uint32_t address;
    std::string shown;
  };
  Found vxfmod(const std::string& name) {
    Found f{-1, 0xDEAD, ""};
    const std::string w = word8(name);
    f.shown = output_of([&] { f.result = ADAPT(VXFMOD)(w.data(), &f.address); });
    return f;
  }
  // A text descriptor over a copy of text in emulated memory.
  std::vector<uint8_t> descriptor(const std::string& text) {
    const farptr at = mem::copy_text(text);
    std::vector<uint8_t> d(textdesc::kBytes);
    textdesc::LENGTH.set(d.data(), int16_t(text.size()));
    textdesc::TYPE.set(d.data(), textdesc::kText);
    textdesc::CLASS.set(d.data(), textdesc::kFixed);
    textdesc::TEXT.set(d.data(), at);
    return d;
  }
  static std::string described(const std::vector<uint8_t>& d) {
    const int16_t n = textdesc::LENGTH.get(d.data());
    if (n <= 0) return {};
    return std::string(reinterpret_cast<const char*>(mem::at(textdesc::TEXT.get(d.data()), uint32_t(n))), size_t(n));
  }
};

}  // namespace

TEST_F(AdapterLoader, VxfmodLoadsQnAndTheNameAndFindsTheEntryOfTheWholeName) {
  // QNODBC's entry ODBC: the SQLODBC row's physical driver.
  Found odbc = vxfmod("ODBC");
  EXPECT_EQ(odbc.result, 1);
  EXPECT_EQ(odbc.address, mod::proc(mod::handle("QNODBC"), "ODBC"));
  EXPECT_NE(odbc.address, 0u);
  EXPECT_EQ(odbc.shown, "");
  // An entry exported only as "_UNDTST" is found on the second try, with
  // no pop-up, and is the library's routine.
  Found under = vxfmod("UNDTST");
  EXPECT_EQ(under.result, 1);
  EXPECT_EQ(under.shown, "");
  auto* f = code::as<int32_t()>(under.address);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f(), 4711);
  // Only the first six characters name the library: QNUNDTST for the
  // eight-character UNDTSTXY, whose entry it lacks.
  Found eight = vxfmod("UNDTSTXY");
  EXPECT_EQ(eight.result, 0);
  EXPECT_EQ(eight.address, 0u);
  EXPECT_NE(eight.shown.find(" Missing procedure UNDTSTXY in QNUNDTST.DLL"), std::string::npos) << eight.shown;
  // VXLOADL is VXFMOD.
  uint32_t address = 0;
  const std::string w = word8("UNDTST");
  EXPECT_EQ(ADAPT(VXLOADL)(w.data(), &address, nullptr), 1);
  EXPECT_EQ(address, under.address);
}

TEST_F(AdapterLoader, NamesTheLoaderMustRefuseLoadNothingAndSaySo) {
  struct Case {
    const char* name;
    const char* shown;
  } cases[] = {
      {"../X", " Missing procedure ../X in QN../X.DLL"},
      {"/ETC", " Missing procedure /ETC in QN/ETC.DLL"},
      {"A B", " Missing procedure A B in QNA B.DLL"},
      {"NOSUCH", " Missing procedure NOSUCH in QNNOSUCH.DLL"},
  };
  for (const Case& c : cases) {
    Found f = vxfmod(c.name);
    EXPECT_EQ(f.result, 0) << c.name;
    EXPECT_EQ(f.address, 0u) << c.name;
    EXPECT_NE(f.shown.find(c.shown), std::string::npos) << c.name << ": " << f.shown;
  }
  // A library name of more than eight characters, or with a path, given
  // to the loader directly.
  for (const std::string& library : {std::string("QNABCDEFG"), std::string("../QNSTUB"), std::string("QNSTUB.SO"),
                                     std::string(40, 'Q')}) {
    std::vector<uint8_t> lib = descriptor(library), entry = descriptor("ATERMOT");
    uint32_t at = 0xDEAD;
    int32_t result = -1;
    const std::string shown = output_of([&] { result = ADAPT(_LIBFIND_IMAGE_SYMBOL)(lib.data(), entry.data(), &at); });
    EXPECT_EQ(result, 0) << library;
    EXPECT_EQ(at, 0u) << library;
    EXPECT_NE(shown.find(" Missing procedure ATERMOT in "), std::string::npos) << library << ": " << shown;
  }
  EXPECT_EQ(mod::handle("QNABCDEFG"), 0);
}

TEST_F(AdapterLoader, DescriptorsAreConsumedByTheFindAndKeptByGetsym) {
  std::vector<uint8_t> lib = descriptor("QNSTUB REST"), entry = descriptor("ATERMOT MORE");
  uint32_t at = 0;
  EXPECT_EQ(ADAPT(_GETSYM)(lib.data(), entry.data(), &at), 1);
  EXPECT_EQ(at, mod::proc(mod::load("QNSTUB"), "ATERMOT"));
  EXPECT_EQ(described(lib), "QNSTUB REST") << "_GETSYM works on copies";
  EXPECT_EQ(ADAPT(_LIBFIND_IMAGE_SYMBOL)(lib.data(), entry.data(), &at), 1);
  EXPECT_EQ(described(lib), "REST");
  EXPECT_EQ(described(entry), "MORE");
  // _UPD_SUBSTR: the item before the delimiter, trailing blanks dropped
  // unless the delimiter is the blank.
  struct Case {
    const char* text;
    char delimiter;
    const char* item;
    const char* rest;
  } cases[] = {
      {"ABC,DEF", ',', "ABC", "DEF"}, {"AB  ,X", ',', "AB", "X"}, {"AB  X", ' ', "AB", " X"},
      {"NONE", ',', "NONE", ""},      {",X", ',', "", "X"},        {"A,", ',', "A", ""},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> source = descriptor(c.text), item(textdesc::kBytes);
    ADAPT(_UPD_SUBSTR)(source.data(), item.data(), c.delimiter);
    EXPECT_EQ(described(item), c.item) << c.text;
    EXPECT_EQ(described(source), c.rest) << c.text;
    EXPECT_EQ(textdesc::TYPE.get(item.data()), textdesc::kText);
  }
}

TEST_F(AdapterLoader, TheLinkTableGivesPlaceholdersLoadsRoutinesAndRetriesWhatItCouldNotFind) {
  uint32_t routine = 0xDEAD;
  // JOININT's maintenance row is the placeholder, which answers 0.
  std::string shown = output_of([&] { ADAPT(MODLNK)(word8("JOININT").data(), &routine); });
  ASSERT_NE(routine, 0u);
  EXPECT_EQ(code::as<int32_t(void*)>(routine)(nullptr), 0);
  EXPECT_EQ(shown, "");
  // RDB's row names QRNWRDB without an entry: DUMMY, then _DUMMY, then the
  // pop-up; the next call tries again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    routine = 0xDEAD;
    shown = output_of([&] { EXPECT_EQ(ADAPT(MODLNK)(word8("RDB").data(), &routine), 0u); });
    EXPECT_EQ(routine, 0u);
    EXPECT_NE(shown.find(" Missing procedure DUMMY in QRNWRDB.DLL"), std::string::npos) << attempt << ": " << shown;
    EXPECT_NE(mod::handle("QRNWRDB"), 0) << "the library itself was loaded";
  }
  // A type that is in neither set.
  shown = output_of([&] { EXPECT_EQ(ADAPT(MODLNK)(word8("NOSUCH").data(), &routine), 0u); });
  EXPECT_EQ(shown, "");
  // _LLOAD: not found gives status 0; a built-in row leaves the status
  // untouched.
  int32_t status = 7;
  ADAPT(_LLOAD)(word8("NOSUCH").data(), &routine, nullptr, nullptr, &status, 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(routine, 0u);
  status = 7;
  ADAPT(_LLOAD)(word8("QRN").data(), &routine, nullptr, nullptr, &status, 0);
  EXPECT_EQ(status, 7);
  EXPECT_NE(routine, 0u);
  // JOININT has no reading row.
  ADAPT(_LLOAD)(word8("JOININT").data(), &routine, nullptr, nullptr, &status, 0);
  EXPECT_EQ(status, 0);
}

TEST_F(AdapterLoader, RefchSendsKnownReadingTypesThroughRequarn) {
  struct Case {
    const char* type;
    std::string after;
    int32_t status;
    bool line;
  } cases[] = {
      {"QRN", std::string("REQUARN\0", 8), 0, false},
      {"QRNSAM", std::string("REQUARN\0", 8), 0, false},
      {"QQRN1", std::string("REQUARN\0", 8), 0, false},
      {"KIVEN", "KIVEN   ", 0, false},
      {"KI3270", "KI3270  ", 0, false},
      {"ABC", "ABC     ", 1, true},
      {"JOININT", "JOININT ", 1, true},
  };
  for (const Case& c : cases) {
    std::string type = word8(c.type);
    int32_t status = -5;
    const std::string shown = output_of([&] { ADAPT(REFCH)(type.data(), &status); });
    EXPECT_EQ(type, c.after) << c.type;
    EXPECT_EQ(status, c.status) << c.type;
    EXPECT_EQ(shown.find("DATA VIA NOT IMPLEMENTED") != std::string::npos, c.line) << c.type << ": " << shown;
  }
  // The reading set holds no REQUARN row: REFLNK returns at once.
  int32_t status = 99;
  uint8_t request[256] = {};
  ADAPT(REFLNK)(request, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                nullptr, &status);
  EXPECT_EQ(status, 99);
}

TEST_F(AdapterLoader, AddressRoutines) {
  auto* IADDR = core<uint32_t(uint32_t)>("IADDR");
  const uint8_t bytes[3] = {1, 2, 3};
  EXPECT_EQ(ADAPT(_ALITRL)(bytes), 0x00030201u);
  const farptr place = block_far(Blk::CURRNT) + 24;
  EXPECT_EQ(ADAPT(QN)(place), IADDR(place));
  uint8_t three[4] = {0, 0, 0, 0xEE};
  ADAPT(_PUT_ALITRL)(three, place);
  EXPECT_EQ(ld<uint32_t>(three) & 0xFFFFFF, IADDR(place) & 0xFFFFFF);
  EXPECT_EQ(three[3], 0xEE) << "three bytes only";
  // CF turns an integer address back into the far pointer.
  EXPECT_EQ(ADAPT(CF)(IADDR(place)), place);
  EXPECT_EQ(ADAPT(CF)(0x1234u), 0x1234u) << "a high word of 0 comes back as it is";
}

TEST_F(AdapterLoader, ServerInformationFillsTheAreaFromOdbcIni) {
  if (!qn::test::in_reduced_install()) {
    std::ofstream(dir + "/windir/ODBC.INI") << "[ODBC Data Sources]\r\nDEMO=sqlite\r\nPGDEMO=postgresql\r\n\r\n"
                                               "[DEMO]\r\nDriver=sqlite\r\nDatabase=demo.db\r\n";
    const uint16_t sel = mem::alloc(64);
    const farptr area = mkfp(sel, 0);
    EXPECT_EQ(ADAPT(_SERVERINFO)(24984, area), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mem::at(area, 5))), "DEMO") << "text 1: the first source";
    EXPECT_NE(mod::handle("QNSQL"), 0);
    EXPECT_NE(mod::handle("QNDQSQLF"), 0);
    // An id that is in no row answers 0 and loads no interface library.
    EXPECT_EQ(ADAPT(_SERVERINFO)(1, area), 0);
    // An interface library without its information entry (QNVVSET, the
    // external files' driver, has no btrvinfo).
    EXPECT_EQ(ADAPT(_SERVERINFO)(24985, area), 0);
    EXPECT_EQ(qn::test::rerun_without({"libqndqsqlf.so"}), "");
    return;
  }
  // An installation without QNDQSQLF calls nothing.
  const uint16_t sel = mem::alloc(64);
  EXPECT_EQ(ADAPT(_SERVERINFO)(24984, mkfp(sel, 0)), 0);
  EXPECT_EQ(ld<uint8_t>(mem::at(mkfp(sel, 0), 1)), 0) << "the area is untouched";
  EXPECT_EQ(mod::handle("QNODBC"), 0);
}

TEST_F(AdapterLoader, PlaceholderEntriesAnswerAsAbsentFacilities) {
  EXPECT_EQ(ADAPT(_TSSQLSRC)(), 0);
  int32_t v = 0;
  EXPECT_EQ(ADAPT(_SRVRTY)(&v), 1);
  EXPECT_EQ(v, 1);
  uint8_t record[40];
  std::memset(record, 0xFF, sizeof record);
  EXPECT_EQ(ADAPT(_SETITL)(record), record);
  EXPECT_EQ(ld<int32_t>(record + sizeof record - 4), 0);
  char user[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
  ADAPT(GETUSR)(user);
  EXPECT_EQ(std::string(user, 8), "        ");
  int32_t last = 5;
  ADAPT(LATRAN)(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &last);
  EXPECT_EQ(last, 1);
  ADAPT(DOPNOD)(nullptr, nullptr, nullptr, nullptr, &last);
  EXPECT_EQ(last, 0);
  ADAPT(_MSODDX)(nullptr, nullptr, nullptr, nullptr, &last);
  EXPECT_EQ(last, 4);
  const farptr rc = ADAPT(_PCRN_RC)();
  ASSERT_NE(mem::ptr(rc, 4), nullptr);
  EXPECT_EQ(ld<int32_t>(mem::at(rc, 4)), 0);
  EXPECT_EQ(ADAPT(_PCRN_RC)(), rc);
  EXPECT_EQ(ADAPT(_DOPOPUP)(), 0);
  ADAPT(_SETPOPUP)(3);
  EXPECT_EQ(ADAPT(_DOPOPUP)(), 3);
  // Without the QMF interface module the log-off does nothing.
  ADAPT(_SQLLOGOF)();
}
