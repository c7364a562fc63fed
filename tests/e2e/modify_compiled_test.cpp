// Compiled MODIFY procedures as a user meets them: COMPILE writes
// NAME.QNM, RUN reads it back and runs the same transactions as the
// parsed procedure, LOAD keeps it in memory, and a damaged or foreign
// file is refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "quarn_run.h"

using namespace qn::e2e;

namespace {

const char* const kEmp =
    "FILENAME=EMP, SUFFIX=QUARN,$\n"
    "SEGNAME=EMPINFO, SEGTYPE=S1,$\n"
    "FIELDNAME=EMP_ID, ALIAS=EID, FORMAT=A6,$\n"
    "FIELDNAME=LAST_NAME, ALIAS=LN, FORMAT=A12,$\n"
    "FIELDNAME=SALARY, ALIAS=SAL, FORMAT=D10.2,$\n";

const char* const kProcedure =
    "MODIFY FILE EMP\n"
    "FREEFORM EMP_ID LAST_NAME SALARY\n"
    "MATCH EMP_ID\n"
    "ON MATCH VALIDATE RAISEOK/I1 = SALARY GE D.SALARY;\n"
    "ON MATCH UPDATE SALARY\n"
    "ON NOMATCH VALIDATE SALOK/I1 = SALARY FROM 1000 TO 99999;\n"
    "ON NOMATCH COMPUTE LAST_NAME = IF LAST_NAME EQ ' ' THEN 'UNKNOWN'\n"
    "  ELSE LAST_NAME;\n"
    "ON NOMATCH INCLUDE\n"
    "ON NOMATCH TYPE \"ADDED <EMP_ID>\"\n"
    "END\n";

const char* const kData =
    "A00001,SMITH,1500\nA00002,,2500\nA00003,DOE,500\nA00001,SMITH,1800\n"
    "A00002,JONES,2000\nA00006,BROWN,ABC\nEND\n";

bool has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }

size_t count(const std::string& out, const std::string& text) {
  size_t n = 0;
  for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
  return n;
}

const char kRecompile[] = "ERROR: This Modify Was Compiled With An Earlier Version. Recompile";

bool exists(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}

struct Session {
  std::string dir = temp_dir();
  Session() {
    write_file(dir + "/EMP.MAS", kEmp);
    write_file(dir + "/EMPUPD.QEX", kProcedure);
  }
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
};

// A run of quarn, its output without carriage returns.
Result run_quarn(const Invocation& r) {
  Result res = run(r);
  std::string out;
  for (char c : res.out)
    if (c != '\r') out += c;
  res.out = out;
  return res;
}

// The lines of the run from " STARTING:" to the statistics.
std::string run_lines(const std::string& out) {
  const size_t from = out.find(" STARTING:");
  const size_t to = out.find(" SEGMENTS:", from == std::string::npos ? 0 : from);
  if (from == std::string::npos || to == std::string::npos) return "(no run)\n" + out;
  return out.substr(from, out.find('\n', to) - from);
}

// The database with the write-back stamps of every page masked.
std::string masked(std::string db) {
  for (size_t page = 0; page + 4096 <= db.size(); page += 4096)
    for (size_t b = 3989; b <= 3999; ++b) db[page + b] = 0;
  return db;
}

}  // namespace

TEST(ModifyCompiled, CompiledRunEqualsTheParsedRunLineForLineAndByteForByte) {
  Session parsed, compiled;
  const std::string a = parsed.typed(std::string("CREATE FILE EMP\n") + kProcedure + kData + "FIN\n");
  const std::string b = compiled.typed(std::string("CREATE FILE EMP\nCOMPILE EMPUPD\nRUN EMPUPD\n") + kData + "FIN\n");
  EXPECT_TRUE(has(b, " COMPILED...")) << b;
  EXPECT_EQ(run_lines(a), run_lines(b));
  EXPECT_TRUE(has(b, "TOTAL=     6  ACCEPTED=     3  REJECTED=     3")) << b;
  EXPECT_EQ(masked(read_file(parsed.dir + "/EMP.QRN")), masked(read_file(compiled.dir + "/EMP.QRN")));

  const std::string qnm = read_file(compiled.dir + "/EMPUPD.QNM");
  ASSERT_GT(qnm.size(), 100u);
  EXPECT_EQ(qnm.substr(0, 11), std::string("EMP     \r\n\0", 11));
  EXPECT_EQ(qnm.substr(23, 27), std::string("Compile modify - ver. 6.02\0", 27));
  EXPECT_EQ(uint8_t(qnm[75]) | uint8_t(qnm[76]) << 8, 602);
  EXPECT_EQ(uint8_t(qnm[79]), 1);  // packed
  const size_t forms = qnm.rfind("OS/2 WINFORM STUFF");
  ASSERT_NE(forms, std::string::npos);
  EXPECT_EQ(qnm.size(), forms + 20);
  EXPECT_EQ(qnm.substr(forms + 18), std::string("\0\0", 2));
}

TEST(ModifyCompiled, HoldsAndTheirSystemFieldsRunCompiledAsParsed) {
  const std::string procedure =
      "MODIFY FILE EMP\nFREEFORM EMP_ID LAST_NAME SALARY\nHOLD EMP_ID LAST_NAME SALARY\n"
      "SORTHOLD BY SALARY\nREPEAT 1 TIMES\nGETHOLD\nTYPE \"HELD <HOLDINDEX> <EMP_ID> <SALARY>\"\nENDREPEAT\n"
      "MATCH EMP_ID\nON NOMATCH INCLUDE\nEND\n";
  const std::string data = "A00001,SMITH,1500\nA00002,JONES,700\nA00003,DOE,2500\nA00004,LEE,-1.5\nEND\n";
  Session parsed, compiled;
  write_file(compiled.dir + "/HOLDUPD.QEX", procedure);
  const std::string a = parsed.typed("CREATE FILE EMP\n" + procedure + data + "FIN\n");
  const std::string b = compiled.typed("CREATE FILE EMP\nCOMPILE HOLDUPD\nRUN HOLDUPD\n" + data + "FIN\n");
  EXPECT_TRUE(has(b, " COMPILED...")) << b;
  EXPECT_TRUE(has(b, "HELD     4 A00003     2,500.00")) << b;
  EXPECT_EQ(run_lines(a), run_lines(b));
  EXPECT_EQ(masked(read_file(parsed.dir + "/EMP.QRN")), masked(read_file(compiled.dir + "/EMP.QRN")));
}

// Procedures of every kind of statement: the compiled run says what the
// parsed run says and leaves the same database.
TEST(ModifyCompiled, EveryKindOfProcedureRunsCompiledAsParsed) {
  std::string nested;
  for (int i = 1; i <= 5; ++i)
    nested += "CASE C" + std::to_string(i) + "\nPERFORM C" + std::to_string(i + 1) + "\nTYPE \"BACK IN C" +
              std::to_string(i) + "\"\nENDCASE\n";
  nested += "CASE C6\nTYPE \"IN C6\"\nENDCASE\n";
  struct Case {
    const char* what;
    std::string before;  // commands before the procedure
    std::string procedure;
    std::string data;
  };
  const Case cases[] = {
      {"PROMPT", "", "MODIFY FILE EMP\nPROMPT EMP_ID SALARY\nMATCH EMP_ID\nON NOMATCH INCLUDE\nEND\n", "A00009\n3000\nEND\n"},
      {"the default reader", "", "MODIFY FILE EMP\nMATCH EMP_ID\nON NOMATCH INCLUDE\nON MATCH UPDATE SALARY\nEND\n",
       "EMP_ID=A00001,SALARY=10,$\nEMP_ID=A00001,SALARY=20,$\nEND\n"},
      {"REPEAT", "",
       "MODIFY FILE EMP\nFREEFORM EMP_ID SALARY\nREPEAT 0 TIMES\nTYPE \"NEVER SHOWN\"\nENDREPEAT\n"
       "REPEAT 2 TIMES\nTYPE \"PASS <REPEATCOUNT>\"\nENDREPEAT\n"
       "MATCH EMP_ID\nON MATCH TYPE \"SEEN <EMP_ID>\"\nON NOMATCH INCLUDE\nEND\n",
       "A00001,10\nA00001,20\nEND\n"},
      {"FIXFORM", "FILEDEF TRANSIN DISK TRANS.DAT\n",
       "MODIFY FILE EMP\nFIXFORM FROM TRANSIN EMP_ID/A6 LAST_NAME/A12 SALARY/A8\nMATCH EMP_ID\nON NOMATCH INCLUDE\nEND\n", ""},
      {"nested PERFORMs", "",
       "MODIFY FILE EMP\nFREEFORM EMP_ID\nPERFORM C1\nTYPE \"BACK IN TOP\"\nMATCH EMP_ID\nON NOMATCH INCLUDE\n" + nested +
           "END\n",
       "A00001\nA00002\nEND\n"},
      {"IF and cases", "",
       "MODIFY FILE EMP\nFREEFORM EMP_ID SALARY\nIF SALARY GT 1000 THEN GOTO BIG ELSE GOTO SMALL;\n"
       "CASE BIG\nTYPE \"BIG <EMP_ID>\"\nMATCH EMP_ID\nON NOMATCH INCLUDE\nENDCASE\n"
       "CASE SMALL\nTYPE \"SMALL <EMP_ID>\"\nENDCASE\nEND\n",
       "A00001,5000\nA00002,10\nEND\n"},
      {"DEACTIVATE", "",
       "MODIFY FILE EMP\nFREEFORM EMP_ID LAST_NAME SALARY\nMATCH EMP_ID\nON NOMATCH INCLUDE\n"
       "ON MATCH DEACTIVATE SALARY\nON MATCH UPDATE LAST_NAME SALARY\nEND\n",
       "A00001,SMITH,1500\nA00001,SMYTHE,9999\nEND\n"},
      {"LOG", "FILEDEF REJLOG DISK REJ.TXT\n",
       "MODIFY FILE EMP\nLOG FORMAT ON REJLOG\nLOG INVALID ON REJLOG MSG OFF\n"
       "FREEFORM EMP_ID LAST_NAME SALARY\nMATCH EMP_ID\nON NOMATCH VALIDATE SALOK/I1 = SALARY FROM 1000 TO 99999;\n"
       "ON NOMATCH INCLUDE\nEND\n",
       "A00001,SMITH,1500\nA00003,DOE,500\nA00006,BROWN,ABC\nEND\n"},
  };
  for (const Case& c : cases) {
    Session parsed, compiled;
    for (Session* s : {&parsed, &compiled})
      write_file(s->dir + "/TRANS.DAT", "C00001JONES        1234.5\r\nC00002KING           99\r\nC00003LEE          ABC\r\n");
    write_file(compiled.dir + "/PROC.QEX", c.procedure);
    const std::string a = parsed.typed("CREATE FILE EMP\n" + c.before + c.procedure + c.data + "FIN\n");
    const std::string b = compiled.typed("CREATE FILE EMP\n" + c.before + "COMPILE PROC\nRUN PROC\n" + c.data + "FIN\n");
    EXPECT_TRUE(has(b, " COMPILED...")) << c.what << "\n" << b;
    EXPECT_EQ(run_lines(a), run_lines(b)) << c.what;
    EXPECT_EQ(masked(read_file(parsed.dir + "/EMP.QRN")), masked(read_file(compiled.dir + "/EMP.QRN"))) << c.what;
    EXPECT_EQ(read_file(parsed.dir + "/REJ.TXT"), read_file(compiled.dir + "/REJ.TXT")) << c.what;
  }
}

TEST(ModifyCompiled, DamagedEarlierOrForeignFilesAreRefusedAndNothingRuns) {
  Session s;
  s.typed("CREATE FILE EMP\nCOMPILE EMPUPD\nFIN\n");
  const std::string good = read_file(s.dir + "/EMPUPD.QNM");
  ASSERT_GT(good.size(), 100u);
  struct Case {
    const char* what;
    std::string file;
    const char* message;
  };
  std::string earlier = good;
  earlier[75] = char(601 & 0xFF);
  earlier[76] = char(601 >> 8);
  std::string forged_count = good;
  forged_count[81] = char(0xFF);
  forged_count[82] = char(0x7F);
  std::string forged_areas = good;
  for (size_t i = 90; i < 400 && i < good.size(); i += 7) forged_areas[i] = char(forged_areas[i] ^ 0x5A);
  const std::vector<Case> cases = {
      {"an earlier version", earlier, kRecompile},
      {"a cut file", good.substr(0, good.size() / 2), kRecompile},
      {"a header only", good.substr(0, 75), kRecompile},
      {"a forged block count", forged_count, kRecompile},
  };
  for (const Case& c : cases) {
    write_file(s.dir + "/EMPUPD.QNM", c.file);
    const std::string out = s.typed(std::string("RUN EMPUPD\n") + kData + "FIN\n");
    EXPECT_TRUE(has(out, c.message)) << c.what << "\n" << out;
    EXPECT_FALSE(has(out, " STARTING:")) << c.what << "\n" << out;
  }
  // Forged areas give a clean refusal or a clean load, never a crash.
  write_file(s.dir + "/EMPUPD.QNM", forged_areas);
  const std::string out = s.typed("RUN EMPUPD\nEND\nFIN\n");
  EXPECT_TRUE(has(out, ">>FIN")) << out;

  // A procedure compiled for another layout of the master is refused.
  write_file(s.dir + "/EMPUPD.QNM", good);
  std::remove((s.dir + "/EMP.QRN").c_str());
  write_file(s.dir + "/EMP.MAS", std::string(kEmp) + "FIELDNAME=DEPT, ALIAS=DP, FORMAT=A4,$\n");
  const std::string other = s.typed(std::string("CREATE FILE EMP\nRUN EMPUPD\n") + kData + "FIN\n");
  EXPECT_TRUE(has(other, "Compiled For Another Master")) << other;
  EXPECT_FALSE(has(other, " STARTING:")) << other;
  // Its data are not run as commands.
  EXPECT_TRUE(has(other, "(QRN10161) NOT APPLIED: A00001,SMITH,1500")) << other;
  EXPECT_TRUE(has(other, "(QRN10161) NOT APPLIED: A00006,BROWN,ABC")) << other;
  EXPECT_FALSE(has(other, "UNRECOGNIZED COMMAND")) << other;
  EXPECT_TRUE(has(other, ">>FIN")) << other;
}

// A hundred damaged copies of a compiled procedure (bytes appended, bits
// flipped, words overwritten, the file cut short), each given to LOAD and
// to RUN (RUN LOAD for every other copy): each is refused with the
// recompile message, nothing is kept in memory, the data that follows the
// RUN is listed as not applied and none of it runs, and the database is
// left as it was.
TEST(ModifyCompiled, EveryDamagedCopyIsRefusedAndNothingOfItRuns) {
  Session s;
  s.typed(std::string("CREATE FILE EMP\nCOMPILE EMPUPD\nRUN EMPUPD\n") + kData + "FIN\n");
  const std::string good = read_file(s.dir + "/EMPUPD.QNM");
  const std::string db = read_file(s.dir + "/EMP.QRN");
  ASSERT_GT(good.size(), 200u);
  std::mt19937 random(41);
  auto below = [&](size_t n) { return size_t(random() % n); };
  struct Copy {
    std::string what;
    std::string file;
  };
  std::vector<Copy> copies;
  for (int i = 0; i < 25; ++i) {
    std::string f = good;
    const size_t n = 1 + below(i < 5 ? 2 : 64);
    for (size_t k = 0; k < n; ++k) f += char(below(256));
    copies.push_back({std::to_string(n) + " bytes appended", f});
  }
  for (int i = 0; i < 25; ++i) {
    std::string f = good;
    // The first flips fall in the header: its master name, stamps and
    // digest.
    const size_t at = i < 8 ? below(75) : below(f.size());
    f[at] = char(uint8_t(f[at]) ^ (1u << below(8)));
    copies.push_back({"a bit flipped at " + std::to_string(at), f});
  }
  for (int i = 0; i < 25; ++i) {
    std::string f = good;
    // The first makes the header's first line empty.
    const size_t at = i == 0 ? 0 : below(f.size() - 1);
    uint16_t v = i == 0 ? uint16_t('\r' | '\n' << 8) : uint16_t(random());
    if (v == (uint8_t(f[at]) | uint8_t(f[at + 1]) << 8)) v ^= 1;
    f[at] = char(v & 0xFF);
    f[at + 1] = char(v >> 8);
    copies.push_back({"the word at " + std::to_string(at) + " overwritten", f});
  }
  // Cut anywhere from nothing left (an empty file) to the last byte gone.
  for (int i = 0; i < 25; ++i) {
    const size_t at = i == 0 ? good.size() - 1 : (good.size() - 1) * size_t(i - 1) / 23;
    copies.push_back({"cut at " + std::to_string(at), good.substr(0, at)});
  }
  ASSERT_EQ(copies.size(), 100u);
  for (size_t i = 0; i < copies.size(); ++i) {
    const Copy& c = copies[i];
    write_file(s.dir + "/EMPUPD.QNM", c.file);
    const std::string out = s.typed(std::string("LOAD QNM EMPUPD\n") + (i % 2 ? "RUN LOAD EMPUPD\n" : "RUN EMPUPD\n") +
                                    "A00009,NEWMAN,5000\nDOS COPY EMPUPD.QEX X.TXT\nEND\nDEL EMPUPD.QNM\nRUN EMPUPD\nFIN\n");
    EXPECT_EQ(count(out, kRecompile), 2u) << c.what << "\n" << out;
    EXPECT_FALSE(has(out, " STARTING:")) << c.what << "\n" << out;
    EXPECT_TRUE(has(out, "(QRN10161) NOT APPLIED: A00009,NEWMAN,5000")) << c.what << "\n" << out;
    EXPECT_TRUE(has(out, "(QRN10161) NOT APPLIED: DOS COPY EMPUPD.QEX X.TXT")) << c.what << "\n" << out;
    // Nothing was kept: with the file gone the procedure is not found.
    EXPECT_TRUE(has(out, "(QRN227) FILE OR ROUTINE NOT FOUND: EMPUPD")) << c.what << "\n" << out;
    EXPECT_TRUE(has(out, ">>FIN")) << c.what << "\n" << out;
    EXPECT_FALSE(exists(s.dir + "/X.TXT")) << c.what;
    EXPECT_TRUE(read_file(s.dir + "/EMP.QRN") == db) << c.what;
    std::remove((s.dir + "/X.TXT").c_str());
  }
  // The undamaged file still runs.
  write_file(s.dir + "/EMPUPD.QNM", good);
  const std::string out = s.typed("RUN EMPUPD\nA00009,NEWMAN,5000\nEND\nFIN\n");
  EXPECT_TRUE(has(out, "ADDED A00009")) << out;
  EXPECT_FALSE(has(out, kRecompile)) << out;
}

TEST(ModifyCompiled, LoadedProceduresRunFromMemoryUntilDeleted) {
  Session s;
  const std::string out = s.typed(
      "CREATE FILE EMP\nCOMPILE EMPUPD\nRUN NOSUCH\nLOAD DELETE NOSUCH\nLOAD QNM EMPUPD\n"
      "DEL EMPUPD.QNM\nRUN EMPUPD\n" + std::string(kData) + "LOAD DELETE EMPUPD\nRUN EMPUPD\nFIN\n");
  EXPECT_TRUE(has(out, "(QRN227) FILE OR ROUTINE NOT FOUND: NOSUCH")) << out;
  EXPECT_TRUE(has(out, "NOT LOADED")) << out;
  const size_t run = out.find(">>RUN EMPUPD");
  ASSERT_NE(run, std::string::npos) << out;
  EXPECT_TRUE(has(out.substr(run), "TOTAL=     6  ACCEPTED=     3  REJECTED=     3")) << out;
  const size_t deleted = out.find(">>LOAD DELETE EMPUPD");
  ASSERT_NE(deleted, std::string::npos) << out;
  EXPECT_TRUE(has(out.substr(deleted), "(QRN227) FILE OR ROUTINE NOT FOUND: EMPUPD")) << out;
}

// A RUN that is refused (its file damaged, compiled under another
// password, its master gone), piped or in a procedure: the data lines
// that follow it up to their END are listed as not applied and none of
// them runs; the command after the END does.
TEST(ModifyCompiled, TheDataOfARefusedRunAreNotRunAsCommands) {
  struct Case {
    const char* what;
    const char* damage;  // "flip", "master" or "" (none)
    std::vector<std::string> args;
    bool in_procedure;
    const char* refusal;
  };
  const Case cases[] = {
      {"a damaged file", "flip", {}, false, kRecompile},
      {"a damaged file, RUN LOAD", "flip", {}, false, kRecompile},
      {"a damaged file in a procedure", "flip", {}, true, kRecompile},
      {"another password", "", {"PASS=SECRET"}, false, "Compiled For Another Master Or Password"},
      {"the master gone", "master", {}, false, "(QRN216) MASTER FILE CANNOT BE READ: EMP"},
      {"the master gone, in a procedure", "master", {}, true, "(QRN216) MASTER FILE CANNOT BE READ: EMP"},
  };
  for (const Case& c : cases) {
    Session s;
    s.typed("CREATE FILE EMP\nCOMPILE EMPUPD\nFIN\n");
    const std::string db = read_file(s.dir + "/EMP.QRN");
    if (std::string(c.damage) == "flip") {
      std::string f = read_file(s.dir + "/EMPUPD.QNM");
      f[f.size() / 2] = char(f[f.size() / 2] ^ 4);
      write_file(s.dir + "/EMPUPD.QNM", f);
    }
    if (std::string(c.damage) == "master") std::remove((s.dir + "/EMP.MAS").c_str());
    const std::string run = std::string(has(c.what, "RUN LOAD") ? "RUN LOAD EMPUPD\n" : "RUN EMPUPD\n") +
                            "A00009,NEWMAN,5000\nDOS COPY EMPUPD.QEX X.TXT\nEND\nDOS COPY EMPUPD.QEX Y.TXT\n";
    Invocation r;
    r.cwd = s.dir;
    r.args = {"NOMENU"};
    r.args.insert(r.args.end(), c.args.begin(), c.args.end());
    if (c.in_procedure) {
      write_file(s.dir + "/PROC.QEX", run);
      r.input = "EX PROC\nFIN\n";
    } else {
      r.input = run + "FIN\n";
    }
    const Result res = run_quarn(r);
    const std::string& out = res.out;
    EXPECT_TRUE(has(out, c.refusal)) << c.what << "\n" << out;
    EXPECT_FALSE(has(out, " STARTING:")) << c.what << "\n" << out;
    EXPECT_TRUE(has(out, "(QRN10161) NOT APPLIED: A00009,NEWMAN,5000")) << c.what << "\n" << out;
    EXPECT_TRUE(has(out, "(QRN10161) NOT APPLIED: DOS COPY EMPUPD.QEX X.TXT")) << c.what << "\n" << out;
    EXPECT_FALSE(exists(s.dir + "/X.TXT")) << c.what << "\n" << out;
    EXPECT_TRUE(exists(s.dir + "/Y.TXT")) << c.what << "\n" << out;
    EXPECT_TRUE(has(out, ">>FIN")) << c.what << "\n" << out;
    EXPECT_TRUE(read_file(s.dir + "/EMP.QRN") == db) << c.what;
  }
}

// RUNLOAD runs the procedure it names or none: a name that is neither
// held nor on disk is not found, and the procedure run last does not run
// in its place.
TEST(ModifyCompiled, RunloadRunsOnlyTheProcedureItNames) {
  Session s;
  const std::string out =
      s.typed(std::string("CREATE FILE EMP\nCOMPILE EMPUPD\nRUN EMPUPD\n") + kData + "RUNLOAD NOSUCH\nTYPE AFTER\nFIN\n");
  const size_t at = out.find(">>RUNLOAD NOSUCH");
  ASSERT_NE(at, std::string::npos) << out;
  const std::string after = out.substr(at);
  EXPECT_TRUE(has(after, "(QRN227) FILE OR ROUTINE NOT FOUND: NOSUCH")) << out;
  EXPECT_FALSE(has(after, " STARTING:")) << out;
  EXPECT_TRUE(has(after, ">>TYPE AFTER")) << out;
}

TEST(ModifyCompiled, ACompileThatCannotWriteLeavesNoFileAndTheEngineGoesOn) {
  Session s;
  Invocation r;
  r.cwd = s.dir;
  r.args = {"NOMENU"};
  r.env = {std::string("LD_PRELOAD=") + QN_FAULT_LIBRARY, "QN_FAULT_CALLS=write", "QN_FAULT_ERRNO=ENOSPC",
           "QN_FAULT_PATH=EMPUPD.QNM"};
  r.input = "CREATE FILE EMP\nCOMPILE EMPUPD\nRUN EMPUPD\nTYPE STILL HERE\nFIN\n";
  Result res = run(r);
  std::string out;
  for (char c : res.out)
    if (c != '\r') out += c;
  EXPECT_TRUE(has(out, "ERROR: Problem With The Disk Trying To Save The Modify")) << out;
  EXPECT_FALSE(has(out, " COMPILED...")) << out;
  EXPECT_TRUE(has(out, "(QRN227) FILE OR ROUTINE NOT FOUND: EMPUPD")) << out;
  EXPECT_TRUE(has(out, ">>FIN")) << out;
  FILE* left = std::fopen((s.dir + "/EMPUPD.QNM").c_str(), "rb");
  EXPECT_EQ(left, nullptr);
  if (left) std::fclose(left);
}

TEST(ModifyCompiled, AProcedureCompiledWithoutAPasswordIsRefusedUnderOne) {
  Session s;
  s.typed("CREATE FILE EMP\nCOMPILE EMPUPD\nFIN\n");
  Invocation r;
  r.cwd = s.dir;
  r.args = {"NOMENU", "PASS=SECRET"};
  r.input = std::string("RUN EMPUPD\n") + kData + "FIN\n";
  Result res = run(r);
  EXPECT_TRUE(has(res.out, "Compiled For Another Master Or Password")) << res.out;
  EXPECT_FALSE(has(res.out, " STARTING:")) << res.out;
  EXPECT_FALSE(has(res.out, "SECRET")) << res.out;
}

TEST(ModifyCompiled, LoadModifyAndLoadAsKeepTheProcedureUnderItsName) {
  struct Case {
    const char* what;
    const char* load;
    const char* run;
  };
  const Case cases[] = {
      {"LOAD MODIFY compiles to the file and keeps it", "LOAD MODIFY EMPUPD\n", "EMPUPD"},
      {"LOAD QNM ... AS keeps it under the target name", "COMPILE EMPUPD\nLOAD QNM EMPUPD AS OTHER\n", "OTHER"},
  };
  for (const Case& c : cases) {
    Session s;
    const std::string run = std::string("RUN ") + c.run + "\n";
    const std::string out = s.typed(std::string("CREATE FILE EMP\n") + c.load + "DEL EMPUPD.QNM\n" + run + kData +
                                    "LOAD DELETE " + c.run + "\n" + run + "FIN\n");
    const size_t first = out.find(">>" + run);
    ASSERT_NE(first, std::string::npos) << c.what << "\n" << out;
    EXPECT_TRUE(has(out.substr(first), "TOTAL=     6  ACCEPTED=     3  REJECTED=     3")) << c.what << "\n" << out;
    const size_t again = out.find(">>" + run, first + 1);
    ASSERT_NE(again, std::string::npos) << c.what << "\n" << out;
    EXPECT_TRUE(has(out.substr(again), std::string("(QRN227) FILE OR ROUTINE NOT FOUND: ") + c.run)) << c.what << "\n" << out;
  }
}

namespace {

// The digest a compiled file carries at header bytes 66-73: CRC-64 (the
// reflected polynomial of ECMA-182, all ones in and out) of the file with
// those bytes taken as zero.  Computed here afresh, as a forger would.
void reseal(std::string& f) {
  uint64_t table[256];
  for (uint32_t i = 0; i < 256; ++i) {
    uint64_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xC96C5795D7870F42ull ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  for (size_t i = 66; i < 74; ++i) f[i] = 0;
  uint64_t c = ~0ull;
  for (char ch : f) c = table[(c ^ uint8_t(ch)) & 0xFF] ^ (c >> 8);
  c = ~c;
  for (size_t i = 0; i < 8; ++i) f[66 + i] = char(uint8_t(c >> (8 * i)));
}

uint16_t word_at(const std::string& f, size_t at) { return uint16_t(uint8_t(f[at]) | uint8_t(f[at + 1]) << 8); }
void put_word(std::string& f, size_t at, uint16_t v) {
  f[at] = char(v & 0xFF);
  f[at + 1] = char(v >> 8);
}

// The kinds of a compiled file's areas, by index.
std::vector<int> area_kinds(const std::string& f) {
  std::vector<int> kinds;
  for (size_t i = 0; i < word_at(f, 81); ++i) kinds.push_back(int16_t(word_at(f, 83 + 6 * i + 4)));
  return kinds;
}

int area_of_kind(const std::string& f, int kind) {
  const std::vector<int> kinds = area_kinds(f);
  for (size_t i = 0; i < kinds.size(); ++i)
    if (kinds[i] == kind) return int(i);
  return -1;
}

// The file with one more relocation record at the end of its list: the
// integer address of (target area, offset) stored at (holder area, offset),
// or (kind 2) its word index in the core area.
// Records apply in order, so it overrides any earlier one for that place.
std::string with_relocation(const std::string& f, int target, uint16_t target_offset, int holder,
                            uint16_t holder_offset, char kind = 1) {
  const size_t count_at = 83 + 6 * size_t(word_at(f, 81));
  const uint16_t r = word_at(f, count_at);
  std::string rec(9, '\0');
  put_word(rec, 0, uint16_t(target));
  put_word(rec, 2, target_offset);
  put_word(rec, 4, uint16_t(holder));
  put_word(rec, 6, holder_offset);
  rec[8] = kind;
  std::string out = f;
  put_word(out, count_at, uint16_t(r + 1));
  out.insert(count_at + 2 + 9 * size_t(r), rec);
  return out;
}

}  // namespace

// Compiled files whose every count, size and offset is in range and whose
// digest holds, but whose pool chain (CRTSTR byte 36) leads to the start
// of a fixed area: the release of such a chain would read the block head
// 8 bytes before it, past the end of the segment before.  Each is refused
// with the recompile message; nothing runs; the engine goes on to its
// next command.
TEST(ModifyCompiled, AForgedFileWithARightDigestIsRefusedBeforeItsReleaseGoesWrong) {
  Session s;
  s.typed("CREATE FILE EMP\nCOMPILE EMPUPD\n");
  const std::string good = read_file(s.dir + "/EMPUPD.QNM");
  ASSERT_GT(good.size(), 200u);
  constexpr int kCrtstr = 8;
  const int crtstr = area_of_kind(good, kCrtstr);
  ASSERT_GE(crtstr, 0);
  struct Forgery {
    const char* what;
    int kind;
  };
  const Forgery forged[] = {{"the pool chain at the start of LOGMSG", 10},
                            {"the pool chain at the start of GTEST", 11},
                            {"the pool chain at the start of CTLSTR", 7}};
  for (const Forgery& c : forged) {
    const int target = area_of_kind(good, c.kind);
    ASSERT_GE(target, 0) << c.what;
    std::string f = with_relocation(good, target, 0, crtstr, 36);
    reseal(f);
    write_file(s.dir + "/EMPUPD.QNM", f);
    const std::string out = s.typed(std::string("RUN EMPUPD\n") + kData + "RUN EMPUPD\nEND\nDEL EMPUPD.QNM\nRUN EMPUPD\nFIN\n");
    EXPECT_TRUE(has(out, kRecompile)) << c.what << "\n" << out;
    EXPECT_FALSE(has(out, " STARTING:")) << c.what << "\n" << out;
    EXPECT_TRUE(has(out, "(QRN10161) NOT APPLIED: A00001,SMITH,1500")) << c.what << "\n" << out;
    EXPECT_TRUE(has(out, "(QRN227) FILE OR ROUTINE NOT FOUND: EMPUPD")) << c.what << "\n" << out;
    EXPECT_TRUE(has(out, ">>FIN")) << c.what << "\n" << out;
  }
}

// A compiled file of a procedure without cases whose case-record index is
// made (by a relocation record, the digest made again) to name a place
// inside its record block rather than its start: the run would read that
// place as its case record.  Refused with the recompile message; nothing
// runs; the engine goes on.
TEST(ModifyCompiled, ACaseRecordIndexThatIsNotTheRecordBlockIsRefused) {
  Session s;
  s.typed("CREATE FILE EMP\nCOMPILE EMPUPD\n");
  const std::string good = read_file(s.dir + "/EMPUPD.QNM");
  ASSERT_GT(good.size(), 200u);
  constexpr int kCrtstr = 8, kRecordBlock = 1;
  constexpr uint16_t kCaseRecordIndex = 20;
  constexpr char kCoreWordIndex = 2;
  const int crtstr = area_of_kind(good, kCrtstr), record = area_of_kind(good, kRecordBlock);
  ASSERT_GE(crtstr, 0);
  ASSERT_GE(record, 0);
  for (uint16_t into : {2, 80}) {
    std::string f = with_relocation(good, record, into, crtstr, kCaseRecordIndex, kCoreWordIndex);
    reseal(f);
    write_file(s.dir + "/EMPUPD.QNM", f);
    const std::string out = s.typed(std::string("RUN EMPUPD\n") + kData + "FIN\n");
    EXPECT_TRUE(has(out, kRecompile)) << into << "\n" << out;
    EXPECT_FALSE(has(out, " STARTING:")) << into << "\n" << out;
    EXPECT_FALSE(has(out, "INTERNAL ERROR")) << into << "\n" << out;
    EXPECT_TRUE(has(out, ">>FIN")) << into << "\n" << out;
  }
}
