// MODIFY over a file of two levels: a parent matched by its key and its
// children stepped through with NEXT, transaction by transaction; the
// positions below a segment kept while the transactions give it the same
// key (for a segment the procedure includes or deletes, by the kind of
// input) and started afresh after a reject; what the runs stored read back
// through the database engine's user program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn_run.h"

using namespace qn::e2e;

namespace {

const char* const kPay =
    "FILENAME=PAY, SUFFIX=QUARN,$\n"
    "SEGNAME=EMPINFO, SEGTYPE=S1,$\n"
    "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6,$\n"
    "FIELDNAME=LAST_NAME, ALIAS=LN, FORMAT=A12,$\n"
    "SEGNAME=PAYINFO, PARENT=EMPINFO, SEGTYPE=S1,$\n"
    "FIELDNAME=PAY_DATE, ALIAS=PD, FORMAT=I6,$\n"
    "FIELDNAME=GROSS, ALIAS=GR, FORMAT=D8.2,$\n";

// Two employees, three pay records under the first and one under the second.
const char* const kLoad =
    "CREATE FILE PAY\n"
    "MODIFY FILE PAY\n"
    "FREEFORM EMP_ID LAST_NAME PAY_DATE GROSS\n"
    "MATCH EMP_ID\n"
    "ON NOMATCH INCLUDE\n"
    "ON MATCH CONTINUE TO PAYINFO\n"
    "MATCH PAY_DATE\n"
    "ON NOMATCH INCLUDE\n"
    "ON MATCH REJECT\n"
    "END\n"
    "A00001,SMITH,1,100\n"
    "A00001,SMITH,2,200\n"
    "A00001,SMITH,3,300\n"
    "A00002,JONES,1,400\n"
    "END\n";

::testing::AssertionResult in_order(const std::string& out, const std::vector<std::string>& texts) {
  size_t at = 0;
  for (const std::string& t : texts) {
    const size_t found = out.find(t, at);
    if (found == std::string::npos) return ::testing::AssertionFailure() << "missing in order: \"" << t << "\"\n" << out;
    at = found + t.size();
  }
  return ::testing::AssertionSuccess();
}

size_t count_of(const std::string& out, const std::string& text) {
  size_t n = 0;
  for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + text.size())) ++n;
  return n;
}

struct Session {
  std::string dir = temp_dir();
  Session() { write_file(dir + "/PAY.MAS", kPay); }
  std::string typed(const std::string& text) {
    Invocation r;
    r.cwd = dir;
    r.args = {"NOMENU"};
    r.input = text;
    Result res = run(r);
    EXPECT_EQ(res.status, 0) << res.out << res.err;
    std::string out;
    for (char c : res.out)
      if (c != '\r') out += c;
    return out;
  }
  std::string walk() {
    Invocation r;
    r.cwd = dir;
    r.program = std::string(QUARN_DIR) + "/hlidemo";
    r.args = {"PAY"};
    Result res = run(r);
    EXPECT_EQ(res.status, 0) << res.out << res.err;
    return res.out;
  }
};

}  // namespace

TEST(ModifySegments, NextBelowAMatchedParentStepsAlongItsChildrenTransactionByTransaction) {
  Session s;
  const std::string load = s.typed(kLoad);
  ASSERT_TRUE(in_order(load, {"TOTAL=     4  ACCEPTED=     4  REJECTED=     0", "INPUT=     6"}));

  // The same key again and again: the parent stays where it is and each
  // transaction gets the next child; past the last one ON NONEXT rejects
  // that transaction only, and the run goes on.  A new key starts the
  // children of the other parent at their first.
  const std::string out = s.typed(
      "MODIFY FILE PAY\nFREEFORM EMP_ID\nMATCH EMP_ID\nON NOMATCH REJECT\nON MATCH TYPE \"EMP <EMP_ID>\"\n"
      "NEXT PAY_DATE\nON NEXT TYPE \"PAY <D.PAY_DATE> <D.GROSS>\"\nON NONEXT REJECT\nEND\n"
      "A00001\nA00001\nA00001\nA00001\nA00002\nA00009\nEND\nFIN\n");
  EXPECT_TRUE(in_order(out, {"EMP A00001", "PAY      1    100.00", "EMP A00001", "PAY      2    200.00", "EMP A00001",
                             "PAY      3    300.00", "EMP A00001", "(QRN415)", "EMP A00002", "PAY      1    400.00",
                             "(QRN415)", "TOTAL=     6  ACCEPTED=     4  REJECTED=     2"}));
  EXPECT_EQ(count_of(out, "\nPAY "), 4u) << out;
}

TEST(ModifySegments, NextBelowAParentUpdatesTheChildItReached) {
  Session s;
  s.typed(kLoad);
  // Each transaction names the parent and the new amount; the NEXT reaches
  // the parent's children one after the other.
  const std::string out = s.typed(
      "MODIFY FILE PAY\nFREEFORM EMP_ID GROSS\nMATCH EMP_ID\nON NOMATCH REJECT\n"
      "NEXT PAY_DATE\nON NEXT UPDATE GROSS\nON NONEXT REJECT\nEND\n"
      "A00001,110\nA00001,220\nA00002,440\nEND\nFIN\n");
  EXPECT_TRUE(in_order(out, {"TOTAL=     3  ACCEPTED=     3  REJECTED=     0", "UPDATED =     3"})) << out;
  const std::string walk = s.walk();
  for (const char* amount : {"110.00", "220.00", "300.00", "440.00"})
    EXPECT_NE(walk.find(amount), std::string::npos) << amount << "\n" << walk;
  EXPECT_EQ(walk.find("100.00"), std::string::npos) << walk;
  EXPECT_EQ(walk.find("200.00"), std::string::npos) << walk;
}

TEST(ModifySegments, ARejectAtTheParentStartsItsChildrenAfresh) {
  Session s;
  s.typed(kLoad);
  // The second transaction fails its test at the parent: the children's
  // chain starts again at its first for the next transaction of the same
  // parent, though the key is the same.
  const std::string out = s.typed(
      "MODIFY FILE PAY\nFREEFORM EMP_ID LAST_NAME\nMATCH EMP_ID\nON NOMATCH REJECT\n"
      "ON MATCH VALIDATE NAMEOK/I1 = LAST_NAME NE 'BAD';\n"
      "NEXT PAY_DATE\nON NEXT TYPE \"PAY <D.PAY_DATE>\"\nON NONEXT REJECT\nEND\n"
      "A00001,X\nA00001,X\nA00001,BAD\nA00001,X\nEND\nFIN\n");
  EXPECT_TRUE(in_order(out, {"PAY      1", "PAY      2", "(QRN421)", "PAY      1",
                             "TOTAL=     4  ACCEPTED=     3  REJECTED=     1"}));
}

namespace {

// An employee with a unique address segment below it.
const char* const kEmpAddr =
    "FILENAME=EMPA, SUFFIX=QUARN,$\n"
    "SEGNAME=EMPINFO, SEGTYPE=S1,$\n"
    "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6,$\n"
    "FIELDNAME=SALARY, ALIAS=SAL, FORMAT=D10.2,$\n"
    "SEGNAME=ADDR, PARENT=EMPINFO, SEGTYPE=U,$\n"
    "FIELDNAME=CITY, ALIAS=CY, FORMAT=A12,$\n";

std::string typed_in(const std::string& dir, const std::string& text) {
  Invocation r;
  r.cwd = dir;
  r.args = {"NOMENU"};
  r.input = text;
  Result res = run(r);
  EXPECT_EQ(res.status, 0) << res.out << res.err;
  std::string out;
  for (char c : res.out)
    if (c != '\r') out += c;
  return out;
}

std::string walk_of(const std::string& dir, const std::string& file) {
  Invocation r;
  r.cwd = dir;
  r.program = std::string(QUARN_DIR) + "/hlidemo";
  r.args = {file};
  Result res = run(r);
  EXPECT_EQ(res.status, 0) << res.out << res.err;
  return res.out;
}

}  // namespace

TEST(ModifySegments, WithUniquesReadsTheUniqueChildWithItsParentAndUpdatesOrAddsIt) {
  const std::string dir = temp_dir();
  write_file(dir + "/EMPA.MAS", kEmpAddr);
  // A1 has an address, A2 has none.
  typed_in(dir,
           "CREATE FILE EMPA\nMODIFY FILE EMPA\nFREEFORM EMP_ID SALARY CITY\nMATCH EMP_ID\nON NOMATCH INCLUDE\nEND\n"
           "A1,100,PARIS\nEND\nMODIFY FILE EMPA\nFREEFORM EMP_ID SALARY\nMATCH EMP_ID\nON NOMATCH INCLUDE\nEND\n"
           "A2,200\nEND\nFIN\n");
  // The child is read with its parent: its database value shows (empty
  // where it has none), the update changes the one there and adds the one
  // missing, and the transactions are accepted.
  const std::string procedure =
      "MODIFY FILE EMPA\nFREEFORM EMP_ID SALARY CITY\nMATCH EMP_ID WITH-UNIQUES\n"
      "ON MATCH TYPE \"WAS <EMP_ID> <D.CITY>.\"\nON MATCH UPDATE SALARY CITY\nON NOMATCH REJECT\nEND\n";
  const std::string out = typed_in(dir, procedure + "A1,150,ROME\nA2,250,OSLO\nA2,260,BERN\nA9,1,X\nEND\nFIN\n");
  EXPECT_TRUE(in_order(out, {"WAS A1     PARIS       .", "WAS A2                 .", "WAS A2     OSLO        .",
                             "(QRN415)", "TOTAL=     4  ACCEPTED=     3  REJECTED=     1",
                             "INPUT=     1  UPDATED =     5"}));
  const std::string walk = walk_of(dir, "EMPA");
  for (const char* text : {"A1     150.00", "A2     260.00", "ROME", "BERN", "ADDR     under EMPINFO : 2 instances"})
    EXPECT_NE(walk.find(text), std::string::npos) << text << "\n" << walk;
  for (const char* gone : {"PARIS", "OSLO"}) EXPECT_EQ(walk.find(gone), std::string::npos) << gone << "\n" << walk;

  // Without WITH-UNIQUES nothing reads the child with the parent: the
  // address is not changed by the parent's UPDATE.
  const std::string plain = typed_in(dir,
                                     "MODIFY FILE EMPA\nFREEFORM EMP_ID SALARY CITY\nMATCH EMP_ID\n"
                                     "ON MATCH UPDATE SALARY CITY\nON NOMATCH REJECT\nEND\nA1,170,LIMA\nEND\nFIN\n");
  EXPECT_EQ(walk_of(dir, "EMPA").find("LIMA"), std::string::npos) << plain;

  // NEXT ... WITH-UNIQUES: each instance the NEXT reaches comes with its
  // unique child.
  const std::string next = typed_in(dir,
                                    "MODIFY FILE EMPA\nFREEFORM CITY\nNEXT EMP_ID WITH-UNIQUES\n"
                                    "ON NEXT TYPE \"NEXT <D.EMP_ID> <D.CITY>.\"\nON NEXT UPDATE CITY\nEND\n"
                                    "OSAKA\nQUITO\nEND\nFIN\n");
  EXPECT_TRUE(in_order(next, {"NEXT A1     ROME        .", "NEXT A2     BERN        .",
                              "TOTAL=     2  ACCEPTED=     2  REJECTED=     0"}));
  const std::string after = walk_of(dir, "EMPA");
  for (const char* text : {"OSAKA", "QUITO", "ADDR     under EMPINFO : 2 instances"})
    EXPECT_NE(after.find(text), std::string::npos) << text << "\n" << after;
}

namespace {

// The ways transactions come in, each with the source mode it gives the
// run: FREEFORM (from the terminal or a file) and PROMPT (below 2) and CRTFORM (the screen) keep the
// places below a segment the procedure includes or deletes when the
// transaction gives it the same keys; the default reader, DATA ON and
// FIXFORM (from the terminal or a file) start them again.
enum class Reader { Freeform, FreeformFrom, Prompt, Crtform, Default, DataOn, Fixform, FixformFrom };

struct Input {
  const char* what;
  Reader reader;
  bool keeps;
};

const Input kInputs[] = {
    {"FREEFORM", Reader::Freeform, true},     {"FREEFORM FROM a file", Reader::FreeformFrom, true},
    {"PROMPT", Reader::Prompt, true},
    {"CRTFORM", Reader::Crtform, true},       {"the default reader", Reader::Default, false},
    {"DATA ON", Reader::DataOn, false},       {"FIXFORM", Reader::Fixform, false},
    {"FIXFORM FROM a file", Reader::FixformFrom, false},
};

struct Given {
  const char* field;
  std::string value;
  int width;  // FIXFORM columns
};

// The form statement that reads the fields.
std::string form_of(Reader reader, const std::vector<Given>& fields) {
  std::string names, columns, screen;
  for (const Given& g : fields) {
    names += std::string(" ") + g.field;
    columns += std::string(" ") + g.field + (std::string(g.field) == "EMP_ID" ? "/A" : "/I") + std::to_string(g.width);
    screen += std::string(g.field) + ": <" + g.field + "> ";
  }
  switch (reader) {
    case Reader::Freeform: return "FREEFORM" + names + "\n";
    case Reader::FreeformFrom: return "FREEFORM FROM TRIN" + names + "\n";
    case Reader::Prompt: return "PROMPT" + names + "\n";
    case Reader::Crtform: return "CRTFORM\n\"" + screen + "\"\n";
    case Reader::Default: return "";
    case Reader::DataOn: return "DATA ON TRIN\n";
    case Reader::Fixform: return "FIXFORM" + columns + "\n";
    case Reader::FixformFrom: return "FIXFORM FROM TRIN" + columns + "\n";
  }
  return "";
}

// One transaction as the reader takes it.
std::string lines_of(Reader reader, const std::vector<Given>& fields) {
  std::string out;
  for (size_t k = 0; k < fields.size(); ++k) {
    const Given& g = fields[k];
    switch (reader) {
      case Reader::Freeform:
      case Reader::FreeformFrom: out += (k ? "," : "") + g.value; break;
      case Reader::Prompt:
      case Reader::Crtform: out += g.value + "\n"; break;
      case Reader::Default:
      case Reader::DataOn: out += std::string(g.field) + "=" + g.value + ","; break;
      case Reader::Fixform:
      case Reader::FixformFrom:
        out += std::string(size_t(g.width) - std::min(g.value.size(), size_t(g.width)), ' ') + g.value;
        break;
    }
  }
  if (reader == Reader::Default || reader == Reader::DataOn) out += "$";
  if (reader != Reader::Prompt && reader != Reader::Crtform) out += "\n";
  return out;
}

bool has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }

bool from_file(Reader reader) {
  return reader == Reader::FreeformFrom || reader == Reader::DataOn || reader == Reader::FixformFrom;
}

// The procedure (its statements after the form) run over the
// transactions by the reader; what it printed.
std::string run_by(Session& s, Reader reader, const std::vector<std::vector<Given>>& transactions,
                   const std::string& statements) {
  std::string data;
  for (const auto& t : transactions) data += lines_of(reader, t);
  std::string text;
  if (from_file(reader)) {
    write_file(s.dir + "/TR.DAT", data);
    text = "FILEDEF TRIN DISK TR.DAT\n";
    data.clear();
  }
  text += "MODIFY FILE PAY\n" + form_of(reader, transactions.front()) + statements + "END\n" + data;
  if (!from_file(reader)) text += "END\n";
  return s.typed(text + "FIN\n");
}

std::vector<Given> emp(const char* id, const char* gross) { return {{"EMP_ID", id, 6}, {"GROSS", gross, 8}}; }

}  // namespace

// A NEXT below a parent that the transactions name again and again: it
// steps along the children unless the parent is one the procedure
// includes and the transactions come from the terminal or a DATA ON file,
// where each read again of the parent starts its children at their first.
TEST(ModifySegments, ANextBelowAParentReadAgainGoesOnOrStartsAgainByTheKindOfInput) {
  struct Parent {
    const char* what;
    const char* nomatch;
    bool included;
  } parents[] = {{"a parent the procedure includes", "ON NOMATCH INCLUDE\n", true},
                 {"a parent it only matches", "ON NOMATCH REJECT\n", false}};
  for (const Parent& p : parents) {
    for (const Input& in : kInputs) {
      SCOPED_TRACE(std::string(p.what) + ", " + in.what);
      Session s;
      s.typed(kLoad);
      const std::string out =
          run_by(s, in.reader, {emp("A00001", "110"), emp("A00001", "220"), emp("A00002", "440")},
                 std::string("MATCH EMP_ID\n") + p.nomatch +
                     "NEXT PAY_DATE\nON NEXT TYPE \"PAY <D.PAY_DATE>\"\nON NEXT UPDATE GROSS\nON NONEXT REJECT\n");
      const bool on = in.keeps || !p.included;
      EXPECT_TRUE(in_order(out, {"PAY      1", on ? "PAY      2" : "PAY      1", "PAY      1",
                                 "TOTAL=     3  ACCEPTED=     3  REJECTED=     0", "UPDATED =     3"}));
      EXPECT_EQ(count_of(out, "\nPAY "), 3u) << out;
      const std::string walk = s.walk();
      const std::vector<std::string> stored =
          on ? std::vector<std::string>{"PAYINFO  1 110.00", "PAYINFO  2 220.00", "PAYINFO  3 300.00", "PAYINFO  1 440.00"}
             : std::vector<std::string>{"PAYINFO  1 220.00", "PAYINFO  2 200.00", "PAYINFO  3 300.00", "PAYINFO  1 440.00"};
      EXPECT_TRUE(in_order(walk, stored)) << walk;
    }
  }
}

// A MATCH below a parent read again with its keys finds the child with
// the key given whatever the input, also a lower one after a higher; a
// key not there is stored in its place in the chain.  Children loaded in
// key order under one parent are in order: no warning says otherwise.
TEST(ModifySegments, AMatchBelowAParentReadAgainFindsTheChildWithTheKeyWhateverTheInput) {
  for (const Input& in : kInputs) {
    SCOPED_TRACE(in.what);
    Session s;
    s.typed(kLoad);
    auto pay = [](const char* date, const char* gross) {
      return std::vector<Given>{{"EMP_ID", "A00001", 6}, {"PAY_DATE", date, 6}, {"GROSS", gross, 8}};
    };
    std::vector<std::vector<Given>> transactions = {pay("2", "210"), pay("1", "110"), pay("2", "220"), pay("5", "500")};
    static const char* const kMore[] = {"6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16", "17"};
    for (const char* d : kMore) transactions.push_back(pay(d, d));
    const std::string out =
        run_by(s, in.reader, transactions,
               "MATCH EMP_ID\nON NOMATCH INCLUDE\nON MATCH CONTINUE TO PAYINFO\nMATCH PAY_DATE\n"
               "ON MATCH TYPE \"GOT <D.PAY_DATE> <D.GROSS>\"\nON MATCH UPDATE GROSS\nON NOMATCH INCLUDE\n");
    EXPECT_TRUE(in_order(out, {"GOT      2    200.00", "GOT      1    100.00", "GOT      2    210.00",
                               "TOTAL=    16  ACCEPTED=    16  REJECTED=     0", "INPUT=    13  UPDATED =     3"}));
    EXPECT_FALSE(has(out, "(QRN10068)")) << out;
    EXPECT_TRUE(in_order(s.walk(), {"PAYINFO  1 110.00", "PAYINFO  2 220.00", "PAYINFO  3 300.00", "PAYINFO  5 500.00",
                                    "PAYINFO  6 6.00", "PAYINFO  17 17.00", "PAYINFO  1 400.00"}));
  }
}

// A second INCLUDE of the same child in one transaction finds the key the
// first stored: the transaction is refused with 430, said once and listed
// once in the DUPL log, whether it came from a FREEFORM line or a screen;
// the one child stays, and the next transaction is read.
TEST(ModifySegments, ASecondIncludeOfTheSameChildIsRefusedOnceOnEveryInput) {
  const Reader readers[] = {Reader::Freeform, Reader::Crtform};
  for (Reader reader : readers) {
    SCOPED_TRACE(reader == Reader::Freeform ? "FREEFORM" : "CRTFORM");
    Session s;
    s.typed(kLoad);
    auto pay = [](const char* id, const char* date, const char* gross) {
      return std::vector<Given>{{"EMP_ID", id, 6}, {"PAY_DATE", date, 6}, {"GROSS", gross, 8}};
    };
    std::string data;
    for (const auto& t : {pay("A00001", "7", "700"), pay("A00002", "8", "800")}) data += lines_of(reader, t);
    const std::string out = s.typed(
        "FILEDEF DUPLOG DISK DUP.TXT\nMODIFY FILE PAY\nLOG DUPL ON DUPLOG\n" +
        form_of(reader, pay("", "", "")) +
        "MATCH EMP_ID\nON NOMATCH REJECT\nON MATCH CONTINUE TO PAYINFO\nMATCH PAY_DATE\n"
        "ON NOMATCH INCLUDE\nON NOMATCH TYPE \"STORED <PAY_DATE>\"\nON NOMATCH INCLUDE\nON MATCH REJECT\nEND\n" +
        data + "END\nFIN\n");
    const std::string refused = "(QRN430) TRANSACTION REJECTED: SEGMENT ALREADY EXISTS";
    EXPECT_TRUE(in_order(out, {"STORED      7", refused, "STORED      8", refused,
                               "TOTAL=     2  ACCEPTED=     0  REJECTED=     2", "INPUT=     2"}));
    EXPECT_EQ(count_of(out, refused), 2u) << out;
    const std::string log = read_file(s.dir + "/DUP.TXT");
    EXPECT_TRUE(in_order(log, {" TRANS 1 DUPL\r\n", " TRANS 2 DUPL\r\n"})) << log;
    EXPECT_EQ(count_of(log, " DUPL"), 2u) << log;
    EXPECT_TRUE(in_order(s.walk(), {"PAYINFO  7 700.00", "PAYINFO  8 800.00", "PAYINFO  under EMPINFO : 6 instances"}));
  }
}
