// A memory fault of the emulated memory met inside the engine, driven
// through each kind of entry from outside: a command's chained routine
// (here QNUPDATE's, under MODIFY, COMPILE and RUN) and the exported
// routines a user program calls (QNDBENG's HLI calls, through hlidemo).
// The preloaded library tests/support/memfault_inject.cpp raises the
// fault in the chosen library's accessors.  Each fault ends its request
// with the internal-error message (or, for a user program, the internal
// error as the call's status); the process never aborts and goes on.
#include <gtest/gtest.h>

#include <cstdio>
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
    "ON NOMATCH INCLUDE\n"
    "ON NOMATCH TYPE \"ADDED <EMP_ID>\"\n"
    "END\n";

const char kInternal[] = "(QRN10084) INTERNAL ERROR: MEMORY FAULT, REQUEST ENDED";

bool has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }

std::vector<std::string> fault_env(const std::string& dir, const char* library, int after) {
  return {"LD_PRELOAD=" QN_MEMFAULT_LIBRARY, std::string("QN_MEMFAULT_FROM=") + library,
          "QN_MEMFAULT_AFTER=" + std::to_string(after), "QN_MEMFAULT_LOG=" + dir + "/faults.log"};
}

}  // namespace

// A fault in QNUPDATE, early or late in the command: the command ends with
// the internal-error message and the commands after it run.
TEST(MemoryFault, AFaultInAChainedRoutineEndsItsCommandAndTheEngineGoesOn) {
  struct Case {
    const char* what;
    std::string commands;
    int after;
  };
  const std::vector<Case> cases = {
      {"MODIFY, at its first access", std::string(kProcedure) + "A00001,SMITH,1500\nEND\n", 0},
      {"MODIFY, in its parse", std::string(kProcedure) + "A00001,SMITH,1500\nEND\n", 40},
      {"COMPILE", "COMPILE EMPUPD\n", 0},
      {"RUN", "RUN EMPUPD\nA00001,SMITH,1500\nEND\n", 0},
  };
  for (const Case& c : cases) {
    const std::string dir = temp_dir();
    write_file(dir + "/EMP.MAS", kEmp);
    write_file(dir + "/EMPUPD.QEX", kProcedure);
    // The file to RUN, compiled beforehand without faults.
    Invocation prepare;
    prepare.cwd = dir;
    prepare.args = {"NOMENU"};
    prepare.input = "CREATE FILE EMP\nCOMPILE EMPUPD\nFIN\n";
    ASSERT_EQ(run(prepare).status, 0) << c.what;
    Invocation r;
    r.cwd = dir;
    r.args = {"NOMENU"};
    r.env = fault_env(dir, "libqnupdate.so", c.after);
    r.input = c.commands + "DOS COPY EMP.MAS AFTER.TXT\nFIN\n";
    const Result res = run(r);
    EXPECT_EQ(res.status, 0) << c.what << "\n" << res.out << res.err;
    EXPECT_TRUE(has(read_file(dir + "/faults.log"), "memory fault raised")) << c.what;
    EXPECT_TRUE(has(res.out, kInternal)) << c.what << "\n" << res.out;
    EXPECT_EQ(read_file(dir + "/AFTER.TXT"), kEmp) << c.what << "\n" << res.out;
    EXPECT_TRUE(has(res.out, ">>FIN")) << c.what << "\n" << res.out;
  }
}

// A fault inside QNDBENG at an HLI call of a user program, from the open
// to the last call: the call ends with the internal error as its status
// and the program goes on (hlidemo reports the status and ends).
TEST(MemoryFault, AFaultInAnHliCallBecomesItsStatusAndTheProgramGoesOn) {
  const std::string dir = temp_dir();
  write_file(dir + "/EMP.MAS", kEmp);
  for (int after : {0, 3, 20, 100}) {
    std::remove((dir + "/faults.log").c_str());
    Invocation r;
    r.cwd = dir;
    r.program = QN_HLIDEMO;
    r.args = {"EMP"};
    r.env = fault_env(dir, "libqndbeng.so", after);
    r.input = "EMPINFO A00001 SMITH 1500\nEMPINFO A00002 JONES 2500\n";
    const Result res = run(r);
    const bool met = has(read_file(dir + "/faults.log"), "memory fault raised");
    // A normal end, never a signal: 0 or 1.
    EXPECT_TRUE(res.status == 0 || res.status == 1) << after << ": " << res.status << "\n" << res.out << res.err;
    if (met) {
      EXPECT_TRUE(has(res.out, "status 10084")) << after << "\n" << res.out;
    }
    if (after == 0) {
      EXPECT_TRUE(met);
    }
  }
}
