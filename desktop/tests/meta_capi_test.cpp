// QWMETA's C interface: a master opened by name, its segments and fields
// walked with the end mark, names copied into fixed buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "meta_fixture.h"

namespace {

using qn::test::MetaTest;

// Writes small master files and reads them through the C functions. _CREATEMASTERPARSER returns an
// object even for a file that is missing or broken, so the caller asks _GETMASTERFILEERROR before
// walking and destroys the object in either case. A walk keeps its place in a pointer the caller
// owns, which must start as null; once the walk has returned null, further calls return null too.
// Destroying a null parser is allowed.
TEST_F(MetaTest, CInterfaceOverAMissingMaster) {
  CMASTERFILE* m = _CREATEMASTERPARSER((root + "/NOPE").c_str());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(_GETMASTERFILEERROR(m), 1);
  void* pos = nullptr;
  EXPECT_EQ(_GETNEXTMASTERSEGMENT(m, &pos), nullptr);
  EXPECT_EQ(_GETNEXTMASTERSEGMENT(m, &pos), nullptr);
  _DESTROYMASTERPARSER(m);
  _DESTROYMASTERPARSER(nullptr);
}

TEST_F(MetaTest, CInterfaceWalksSegmentsAndFieldsToTheEndMark) {
  file("CARS.MAS",
       "FILENAME=CARS, SUFFIX=QRN,$\r\nSEGNAME=CARS, SEGTYPE=S1,$\r\nFIELDNAME=COUNTRY, CNTRY, A10,$\r\n"
       "FIELDNAME=SEATS, ST, I3,$\r\nSEGNAME=MODEL, PARENT=CARS,$\r\nSEGNAME=BODY, PARENT=MODEL,$\r\n"
       "FIELDNAME=TYPE, TP, F12.2,$\r\n");
  CMASTERFILE* m = _CREATEMASTERPARSER((root + "/CARS.MAS").c_str());
  ASSERT_EQ(_GETMASTERFILEERROR(m), 0);
  void* pos = nullptr;
  std::string walked;
  CMASTERSEGMENT* first = nullptr;
  while (CMASTERSEGMENT* seg = _GETNEXTMASTERSEGMENT(m, &pos)) {
    if (!first) first = seg;
    // Nine bytes hold a name of up to eight characters and its NUL; a name that filled the buffer
    // would have no end mark.
    char name[9];
    _GETMASTERSEGNAME(seg, name, sizeof name);
    walked += std::string(name) + " ";
  }
  EXPECT_EQ(walked, "CARS MODEL BODY ");
  // The position is not null after the last segment, which tells a finished walk from a new one.
  // Setting it back to null starts again at the same first segment.
  EXPECT_NE(pos, nullptr);
  EXPECT_EQ(_GETNEXTMASTERSEGMENT(m, &pos), nullptr);
  EXPECT_EQ(_GETNEXTMASTERSEGMENT(m, &pos), nullptr);
  pos = nullptr;
  EXPECT_EQ(_GETNEXTMASTERSEGMENT(m, &pos), first);

  // Four characters of CARS fill the buffer without a NUL; size 0 copies
  // nothing; a shorter name is padded with NULs.
  char four[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
  _GETMASTERSEGNAME(first, four, 4);
  // The length is given because there is no NUL to stop at; the two x left over show that nothing
  // was written past size 4.
  EXPECT_EQ(std::string(four, 6), "CARSxx");
  _GETMASTERSEGNAME(first, four, 0);
  EXPECT_EQ(four[0], 'C');
  char padded[8];
  std::memset(padded, 'x', sizeof padded);
  _GETMASTERSEGNAME(first, padded, 8);
  EXPECT_EQ(std::string(padded, 8), std::string("CARS\0\0\0\0", 8));

  void* fpos = nullptr;
  CMASTERFIELD* country = _GETNEXTMASTERFIELD(first, &fpos);
  CMASTERFIELD* seats = _GETNEXTMASTERFIELD(first, &fpos);
  EXPECT_EQ(_GETNEXTMASTERFIELD(first, &fpos), nullptr);
  EXPECT_EQ(_GETNEXTMASTERFIELD(first, &fpos), nullptr);
  char text[13];
  _GETMASTERFIELDNAME(country, text, 12);
  EXPECT_STREQ(text, "COUNTRY");
  _GETMASTERFIELDALIAS(country, text, 12);
  EXPECT_STREQ(text, "CNTRY");
  _GETMASTERFIELDFORMAT(seats, text, 12);
  EXPECT_STREQ(text, "I3");
  int a = 0, b = 0, c = 0, d = 7;
  EXPECT_EQ(_GETMASTERFIELDSIZEINFO(seats, &a, &b, &c, &d), 1);
  EXPECT_EQ(a, 4);  // an integer is held in four bytes
  EXPECT_EQ(b, 3);
  // A segment without fields walks to null at once.
  void* none = nullptr;
  // pos still stands on the first segment from the restarted walk, so this call gives MODEL.
  CMASTERSEGMENT* model = _GETNEXTMASTERSEGMENT(m, &pos);
  EXPECT_EQ(_GETNEXTMASTERFIELD(model, &none), nullptr);
  EXPECT_EQ(_GETNEXTMASTERFIELD(model, &none), nullptr);
  _DESTROYMASTERPARSER(m);
}

TEST_F(MetaTest, CInterfaceReadsAMasterWithADbaSectionAfterEnd) {
  file("DBA.MAS", "FILENAME=DBA, SUFFIX=QRN,$\nSEGNAME=E, SEGTYPE=S1,$\nFIELDNAME=N,, A4,$\nEND\nDBA=BOSS,$\nUSER=X, ACCESS=R,$\n");
  CMASTERFILE* m = _CREATEMASTERPARSER((root + "/DBA.MAS").c_str());
  EXPECT_EQ(_GETMASTERFILEERROR(m), 0);
  _DESTROYMASTERPARSER(m);
  // The quote before E is never closed, which gives error 2 and leaves no segment to walk.
  file("BAD.MAS", "FILENAME=BAD, SUFFIX=QRN,$\nSEGNAME='E, SEGTYPE=S1,$\n");
  m = _CREATEMASTERPARSER((root + "/BAD.MAS").c_str());
  EXPECT_EQ(_GETMASTERFILEERROR(m), 2);
  void* pos = nullptr;
  EXPECT_EQ(_GETNEXTMASTERSEGMENT(m, &pos), nullptr);
  _DESTROYMASTERPARSER(m);
}

}  // namespace
