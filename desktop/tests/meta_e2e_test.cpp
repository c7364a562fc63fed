// A master written by QWMETA's SAVE serves the engine: quarn, piped in a
// fresh directory, creates its database and lists its fields, and the
// local database engine opens it.
#include <gtest/gtest.h>

#include <string>

#include "meta_fixture.h"
#include "quarn_run.h"

namespace {

using qn::test::MetaTest;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(MetaTest, QuarnCreatesTheFileOfASavedMasterAndListsItsFields) {
  std::string dir = qn::e2e::temp_dir();
  // Synonyms, positional values and texts, written back in first names.
  qn::e2e::write_file(dir + "/SHOP.MAS",
                      "FILE=SHOP, SUFFIX=QRN\n"
                      "SEGMENT=STORE, SEGTYPE=S1\n"
                      "FIELD=STORE_ID, SID, A6, INDEX=I, TITLE=Store, DESC=Where it is,$\n"
                      "FIELD=CITY, , A12, ACCEPT=PARIS OR ROME, HELP=The city,$\n"
                      "SEGMENT=ITEM, PARENT=STORE, SEGTYPE=S1\n"
                      "FIELD=ITEM_NO, INO, I6,$\n"
                      "FIELD=PRICE, PR, D12.2,$\n");
  {
    CMASTERFILE m((dir + "/SHOP.MAS").c_str(), CMASTERFILE::UPDATE);
    ASSERT_EQ(m.GETERROR(), 0);
    ASSERT_EQ(m.SAVE(), 1);
  }
  std::string saved = qn::e2e::read_file(dir + "/SHOP.MAS");
  ASSERT_TRUE(has(saved, " FIELDNAME=STORE_ID, ALIAS=SID, FORMAT=A6, FIELDTYPE=I,\r\n")) << saved;
  {
    CMASTERFILE again((dir + "/SHOP.MAS").c_str(), CMASTERFILE::READONLY);
    EXPECT_EQ(again.GETERROR(), 0) << saved;
  }
  qn::e2e::Invocation r;
  r.cwd = dir;
  r.input = "CREATE FILE SHOP\n?F SHOP\nFIN\n";
  qn::e2e::Result out = qn::e2e::run(r);
  EXPECT_EQ(out.status, 0) << out.out << out.err;
  EXPECT_TRUE(has(out.out, "STORE_ID")) << out.out;
  EXPECT_TRUE(has(out.out, "CITY")) << out.out;
  EXPECT_TRUE(has(out.out, "PRICE")) << out.out;
  EXPECT_FALSE(has(out.out, "ERROR")) << saved << out.out;
  EXPECT_FALSE(has(out.out, "(QRN")) << saved << out.out;

  // The local database engine opens it and takes an instance.
  qn::e2e::Invocation h;
  h.program = QN_HLIDEMO;
  h.args = {"SHOP"};
  h.cwd = dir;
  h.input = "STORE S1 PARIS\n";
  qn::e2e::Result opened = qn::e2e::run(h);
  EXPECT_EQ(opened.status, 0) << opened.out << opened.err;
  EXPECT_FALSE(has(opened.out, "open: status")) << opened.out;
  EXPECT_TRUE(has(opened.out, "STORE    under SYSTEM  : 1 instances")) << opened.out;
}

}  // namespace
