// File descriptions as a user meets them: "?F name" reads a master file
// through the file-description module and lists its fields; masters that
// cannot be used are refused with their message.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "quarn_run.h"

using namespace qn::e2e;

namespace {

const char* const kEmp =
    "FILENAME=EMP, SUFFIX=QRN,$\n"
    "SEGNAME=EMPINFO, SEGTYPE=S1,$\n"
    "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A9, $\n"
    "FIELDNAME=LAST_NAME, ALIAS=LN, FORMAT=A15, $\n"
    "FIELDNAME=SALARY, ALIAS=SAL, FORMAT=D12.2M, $\n"
    "SEGNAME=PAYINFO, PARENT=EMPINFO, SEGTYPE=S1,$\n"
    "FIELDNAME=PAY_DATE, ALIAS=PD, FORMAT=YYMD, $\n"
    "FIELDNAME=GROSS, ALIAS=GR, FORMAT=P9.2, $\n";

bool has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }

// Runs quarn in a directory holding the masters; gives what it wrote.  A
// file that could not be described makes the run end with status 1.
std::string session(const std::string& typed, const std::vector<std::pair<std::string, std::string>>& files,
                    int status = 0, std::string* dir = nullptr) {
  Invocation r;
  r.cwd = temp_dir();
  r.args = {"NOMENU"};
  for (const auto& f : files) write_file(r.cwd + "/" + f.first, f.second);
  r.input = typed;
  Result res = run(r);
  EXPECT_EQ(res.status, status) << res.out << res.err;
  if (dir) *dir = r.cwd;
  return res.out;
}

TEST(FileDescription, TheFieldQueryListsTheFieldsOfTheMaster) {
  std::string out = session("?F EMP\n?F EMP /INFO\nFIN\n", {{"EMP.MAS", kEmp}});
  EXPECT_TRUE(has(out, "FILENAME=  EMP")) << out;
  for (const char* field : {"EMP_ID", "LAST_NAME", "SALARY", "PAY_DATE", "GROSS"})
    EXPECT_TRUE(has(out, field)) << field << "\n" << out;
  // The detailed form names each segment with its number and gives each
  // field its segment.
  EXPECT_TRUE(has(out, "SEGMENT=EMPINFO  1")) << out;
  EXPECT_TRUE(has(out, "SEGMENT=PAYINFO  2")) << out;
  EXPECT_TRUE(has(out, "GROSS         P9.2     2 3")) << out;
  EXPECT_FALSE(has(out, "(QRN10044)")) << out;
}

// A fixed-column file that the external file adapter serves: its master
// is described like any other and the query lists its three fields.
TEST(FileDescription, TheFieldQueryListsAnExternalFilesFields) {
  const char* master =
      "FILENAME=EMPF, SUFFIX=FIX,$\n"
      "SEGNAME=EMPF, SEGTYPE=S0,$\n"
      "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6, ACTUAL=A6,$\n"
      "FIELDNAME=LAST_NAME, ALIAS=LN, FORMAT=A15, ACTUAL=A15,$\n"
      "FIELDNAME=SALARY, ALIAS=SAL, FORMAT=I6, ACTUAL=A6,$\n";
  const char* data =
      "A00001SMITH          001200\r\n"
      "A00002JONES          000900\r\n"
      "A00003LEE            001500\r\n";
  std::string out = session("?F EMPF\n?F EMPF /INFO\nFIN\n",
                            {{"EMPF.MAS", master}, {"EMPF.ACX", "FILE=EMPF,$\n"}, {"EMPF.DAT", data}});
  EXPECT_TRUE(has(out, "FILENAME=  EMPF")) << out;
  EXPECT_TRUE(has(out, "\nEMP_ID        LAST_NAME     SALARY\n")) << out;
  EXPECT_TRUE(has(out, "SEGMENT=EMPF     1")) << out;
  EXPECT_TRUE(has(out, "SALARY        I6       1 1")) << out;
  EXPECT_FALSE(has(out, "(QRN")) << out;
  // The report reader reads such a file through the external file
  // adapter, never as an SQL table.
  out = session("TABLE FILE EMPF\nPRINT EMP_ID\nEND\nFIN\n",
                {{"EMPF.MAS", master}, {"EMPF.ACX", "FILE=EMPF,$\n"}, {"EMPF.DAT", data}});
  EXPECT_TRUE(has(out, "EMP_ID\nA00001\nA00002\nA00003\nRECORDS READ: 3")) << out;
  EXPECT_FALSE(has(out, "(QRN428)")) << out;
  EXPECT_FALSE(has(out, "(QRN1132)")) << out;
  EXPECT_FALSE(has(out, "ACCESS DESCRIPTION")) << out;
}

TEST(FileDescription, ASecondFileClauseKeepsTheDescriptionRead) {
  // The master is deleted between two FILE clauses of the same file: the
  // second keeps the description already read and never reads the master
  // (the DEFINE routine itself is not there, which ends each command).
  // Another file is read afresh.
  std::string out = session("DEFINE FILE EMP\nEND\nDOS DEL EMP.MAS\nDEFINE FILE EMP\nEND\n"
                            "DEFINE FILE OTHER\nEND\n?F OTHER\nDEFINE FILE EMP\nEND\nFIN\n",
                            {{"EMP.MAS", kEmp},
                             {"OTHER.MAS", "FILENAME=OTHER,$\nSEGNAME=ONE,SEGTYPE=S1,$\n"
                                           "FIELDNAME=ONLY_FIELD, ALIAS=O, FORMAT=I4,$\n"}},
                            1);
  size_t other = out.find(">>DEFINE FILE OTHER");
  ASSERT_NE(other, std::string::npos) << out;
  EXPECT_EQ(out.substr(0, other).find("(QRN216)"), std::string::npos) << out;
  EXPECT_TRUE(has(out, "ONLY_FIELD")) << out;
  // EMP is no longer the description in force, and its master is gone.
  EXPECT_NE(out.find("(QRN216) MASTER FILE CANNOT BE READ: EMP", other), std::string::npos) << out;
}

struct Refusal {
  const char* what;
  const char* master;  // EMP.MAS, or nullptr for none
  const char* message;
  std::string data = "";  // EMP.QRN, "" for none
  // What is typed: the field query, or a CREATE, which makes nothing of a
  // master it refuses.
  const char* typed = "?F EMP\nFIN\n";
};

TEST(FileDescription, AMasterThatCannotBeUsedIsRefusedWithItsMessage) {
  const Refusal cases[] = {
      {"no master", nullptr, "(QRN216) MASTER FILE CANNOT BE READ: EMP"},
      {"a field without a format", "FILENAME=EMP,$\nSEGNAME=S,SEGTYPE=S1,$\nFIELDNAME=A,ALIAS=B,FORMAT=QQQ,$\n",
       "(QRN"},
      {"two fields of one name",
       "FILENAME=EMP,$\nSEGNAME=S,SEGTYPE=S1,$\nFIELDNAME=A,FORMAT=A4,$\nFIELDNAME=B,FORMAT=A4,$\n"
       "FIELDNAME=B,ALIAS=C,FORMAT=I4,$\n",
       "(QRN398) FIELD NAME ALREADY USED IN THE SEGMENT: B LINE 5"},
      {"two key fields of one name", "FILENAME=EMP,$\nSEGNAME=S,SEGTYPE=S2,$\nFIELDNAME=K,FORMAT=A4,$\nFIELDNAME=K,FORMAT=A8,$\n",
       "(QRN398) FIELD NAME ALREADY USED IN THE SEGMENT: K LINE 4", "", "CREATE FILE EMP\n?F EMP\nFIN\n"},
      {"an empty master", "", "(QRN216) MASTER FILE CANNOT BE READ: EMP", "", "CREATE FILE EMP\n?F EMP\nFIN\n"},
      {"a master of only $", "$\n", "(QRN216) MASTER FILE CANNOT BE READ: EMP", "", "CREATE FILE EMP\n?F EMP\nFIN\n"},
      {"a segment alone", "SEGNAME=S,SEGTYPE=S1,$\n", "(QRN216) MASTER FILE CANNOT BE READ: EMP", "",
       "CREATE FILE EMP\n?F EMP\nFIN\n"},
  };
  for (const Refusal& c : cases) {
    std::vector<std::pair<std::string, std::string>> files;
    if (c.master) files.push_back({"EMP.MAS", c.master});
    if (!c.data.empty()) files.push_back({"EMP.QRN", c.data});
    std::string dir;
    std::string out = session(c.typed, files, 1, &dir);
    EXPECT_TRUE(has(out, c.message)) << c.what << "\n" << out;
    EXPECT_TRUE(has(out, "(QRN10044) NO FILE DESCRIBED")) << c.what << "\n" << out;
    EXPECT_TRUE(has(out, ">>FIN")) << c.what << "\n" << out;
    if (c.data.empty()) {
      EXPECT_NE(::access((dir + "/EMP.QRN").c_str(), F_OK), 0) << c.what << ": no database file is made";
      EXPECT_NE(::access((dir + "/emp.qrn").c_str(), F_OK), 0) << c.what << ": no database file is made";
    }
  }
}

// A data file whose directory page is damaged (a page of zeros, which
// names no page as its own) is reported with the page and the file, and
// the session ends with a failure: nothing is read from it or written.
TEST(FileDescription, ADamagedDatabaseEndsTheSessionNamingItsPage) {
  Invocation r;
  r.cwd = temp_dir();
  r.args = {"NOMENU"};
  write_file(r.cwd + "/EMP.MAS", kEmp);
  write_file(r.cwd + "/EMP.QRN", std::string(4096, '\0'));
  r.input = "?F EMP\nFIN\n";
  Result res = run(r);
  EXPECT_NE(res.status, 0);
  EXPECT_TRUE(has(res.out, "DATABASE DAMAGED AT PAGE     1 FILE ")) << res.out;
  EXPECT_TRUE(has(res.out, "EMP.QRN")) << res.out;
  EXPECT_EQ(read_file(r.cwd + "/EMP.QRN"), std::string(4096, '\0'));
}

// A master of a SUFFIX no route serves is described (its fields list);
// the data-maintenance set-up is what refuses it.
TEST(FileDescription, ASuffixNoRouteServesIsRefusedByTheSetUpNotByTheDescription) {
  const char* master = "FILENAME=EMP, SUFFIX=NOSUCH,$\nSEGNAME=S,SEGTYPE=S1,$\nFIELDNAME=ONLY_FIELD,ALIAS=B,FORMAT=A1,$\n";
  // The refused MODIFY's procedure and its data (up to their ENDs) are
  // read past.
  std::string out = session("?F EMP\nMODIFY FILE EMP\nFREEFORM ONLY_FIELD\nEND\nX\nEND\nSCAN FILE EMP\nFIN\n",
                            {{"EMP.MAS", master}});
  size_t modify = out.find(">>MODIFY FILE EMP");
  ASSERT_NE(modify, std::string::npos) << out;
  EXPECT_NE(out.substr(0, modify).find("ONLY_FIELD"), std::string::npos) << out;
  size_t scan = out.find(">>SCAN FILE EMP");
  ASSERT_NE(scan, std::string::npos) << out;
  EXPECT_NE(out.substr(modify, scan - modify).find("(QRN438) UNKNOWN FILE SUFFIX"), std::string::npos) << out;
  EXPECT_NE(out.find("(QRN438) UNKNOWN FILE SUFFIX", scan), std::string::npos) << out;
  EXPECT_EQ(out.find("STARTING"), std::string::npos) << out;
  EXPECT_EQ(out.find("(QRN428)"), std::string::npos) << out;
}

TEST(FileDescription, ClearDropsTheDescription) {
  // Once dropped, the description is read again at the next FILE clause,
  // and the master is gone by then.
  std::string out = session("DEFINE FILE EMP\nEND\nDOS DEL EMP.MAS\nJOIN CLEAR *\nDEFINE FILE EMP\nEND\nFIN\n",
                            {{"EMP.MAS", kEmp}}, 1);
  size_t cleared = out.find(">>JOIN CLEAR *");
  ASSERT_NE(cleared, std::string::npos) << out;
  EXPECT_EQ(out.substr(0, cleared).find("(QRN216)"), std::string::npos) << out;
  EXPECT_NE(out.find("(QRN216) MASTER FILE CANNOT BE READ: EMP", cleared), std::string::npos) << out;
}

}  // namespace
