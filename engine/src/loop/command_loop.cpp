// The command loop: reads one command word at a time, looks it up in the
// verb table of FUNCM and runs what the verb number selects; decides when
// the engine hands control back to its caller.
//
// The loop is written as a walk over named steps: each step does its work
// and names the step that follows.
#include <cstdio>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "loop/fatal_end.h"
#include "loop/loop_imports.h"
#include "loop/outside_entries.h"
#include "loop/loop_internal.h"
#include "qn/blocks/bins.h"
#include "qn/blocks/colcm.h"
#include "qn/blocks/concor.h"
#include "qn/blocks/core.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/headcm.h"
#include "qn/blocks/holdcm.h"
#include "qn/blocks/oscom.h"
#include "qn/blocks/outcm.h"
#include "qn/blocks/penvir.h"
#include "qn/blocks/recdes.h"
#include "qn/blocks/schdcm.h"
#include "qn/blocks/statcm.h"
#include "qn/blocks/stylcm.h"
#include "qn/blocks/trace.h"
#include "qn/blocks/verbcm.h"
#include "qn/blocks/wenvir.h"
#include "qn/chain.h"
#include "qn/command_loop.h"
#include "qn/dosname.h"
#include "qn/core_memory.h"
#include "qn/engine_control.h"
#include "qn/engine_exit.h"
#include "qn/external_programs.h"
#include "qn/message_numbers.h"
#include "qn/messages.h"
#include "qn/log.h"
#include "qn/primitives.h"
#include "qn/verb_numbers.h"
#include "terminal/terminal_line.h"

namespace qn::loop {

namespace {

// Names each point at which the loop can go on. A step does its work and returns the next of
// these, and Loop::run keeps calling steps until one returns Return. The usual round is Top,
// TopPending, TopShow, TopRestOfLine, Status, PreDispatch, Verb and one of the After steps;
// resolver, report, hold and desktop steps branch off and come back to it. Much of what one step
// hands to the next, such as the verb number, the line and the error flag, lives in shared blocks,
// so the order of steps matters.
enum class Go {
  Top,            // loop top: a new command line begins
  TopPending,     // loop top: stacked lines, or the desktop's and the follow-up's turn
  TopShow,        // loop top: the console window comes up
  TopRestOfLine,  // loop top: the rest of the line
  Status,         // loop top: the word just read
  PreDispatch,
  Verb,
  After,          // after-command step
  AfterRelease,   // its releasing form
  AfterQueued,    // after the command: queued stacked lines move up
  Resolver1,
  Resolver2,
  Resolver3,
  Resolver4,
  OsVerbs,        // the operating-system verbs' handling
  ExHandler,
  GuidedTool,
  HoldFinish,
  HoldFinishSecond,
  ReportFinish,
  GraphStep,
  GraphStepUntested,
  Desktop1,
  Desktop2,
  Desktop3,
  DesktopTool,
  Shutdown,
  Return,
};

// What the loop remembers from one command to the next. Cleaning up after a command zeroes the
// verb and the segment count in the shared blocks, and verbs that work on the last report fetch
// their values from here.
struct State {
  int32_t last_verb = 0;
  int32_t last_segments = 0;   // the last positive RECDES 0
  int32_t saved_stat8 = 0;     // STATCM 8 and 4 of the last report
  int32_t saved_stat4 = 0;
  int32_t report_status = 0;   // scanner status at the end of the last report
  bool from_graph = false;     // verb 46 reached from GRAPH
  // The fifth byte is a blank, so the comparison covers the end of the word too. first_entry
  // zeroes all five bytes in the run-only modes, which takes the word away there.
  uint8_t guided_word[5] = {'M', 'U', 'R', 'L', ' '};
  uint8_t profile_record[40];
};

State& st() {
  static State s = [] {
    State made;
    // The text fills the 40 bytes exactly; its terminating zero is not copied.
    std::memcpy(made.profile_record, "STATE   PROFILE QEX             ????????", 40);
    return made;
  }();
  return s;
}

// Verb numbers that pre_dispatch turns away in the run-only modes. A match ends the engine after
// the message, not just the command. The numbers are positions in the verb table, so they must
// follow any change of its order.
constexpr int32_t kRunOnlyRefused[] = {33, 34, 35, 40, 43, 46, 49, 52, 53, 56, 57,
                                       58, 59, 61, 62, 63, 64, 67, 69, 89, 90};
// Looked at in unknown_word alone, after a word has failed to resolve, to explain why it is
// missing when development verbs are switched off. The comparison is with the whole word.
constexpr const char* kDevelopmentWords[] = {"MODIFY",  "SCAN",    "BROWSE",  "PROMPT",   "CREATE",
                                             "MAINTAIN", "ANALYSE", "ANALYZE", "REBUILD",  "PLOTMURL",
                                             "FILEMURL", "GRAPHMUR", "COMPILE", "JOINMURL"};
constexpr char kAllWorkFiles[] = "*       *       * ";

// Modes 2 and 4 read no commands from the terminal: with no stacked line, desktop work or
// follow-up waiting, top_pending shuts the engine down.
bool run_only() {
  int32_t mode = envir::RUN_MODE.get();
  return mode == 2 || mode == 4;
}
bool stacked_pending() { return envir::STACKED_PENDING.get() != 0; }
bool in_procedure() { return envir::PROCEDURE_INPUT.get() != 0; }
// Tells whether the last report can still be worked on. The releasing form of after() clears the
// verb number, so RETYPE, HOLD, SAVE and REPLOT find a report as long as no other command has
// ended that way in between.
bool last_report() {
  int32_t r = funcm::LAST_REPORT_VERB.get();
  return r == 1 || r == 25;
}
// after() zeroes the segment count at the end of a command; a verb that builds on the described
// file puts the last positive count back first.
void restore_segments() { recdes::DESCRIBED_SEGMENTS.put(st().last_segments); }
bool one_of(int32_t v, std::initializer_list<int32_t> list) {
  for (int32_t x : list)
    if (v == x) return true;
  return false;
}

void busy(int16_t b) { SETBUSYFLAG(&b); }

void at_term() {
  int32_t three = 3;
  QN_STUB(ATERMOT, &three, reinterpret_cast<const char*>(&three), &three);
}

void inrupc(int16_t op) { QN_STUB(INRUPC, &op); }

void release_per_command() { QN_STUB(FRECOM); }

// The guided-tool word follows: true (consumed); otherwise the word read is
// put back.
bool guided_word_follows() {
  // With no further word there is nothing to put back. A word that does not match is returned to
  // the line, because the verb's own reader expects to find it.
  if (next_word_b() <= 0) return false;
  if (word_starts(reinterpret_cast<const char*>(st().guided_word), sizeof st().guided_word)) return true;
  put_back();
  return false;
}

// The pipe of verbs that continue with the rest of their line.
Go rest_of_line_or_end() {
  // What follows on the line runs as a new command if the verb succeeded; after a failure it is
  // left for the after-command step to drop.
  if (!failed() && chars_left() > 0) return Go::TopRestOfLine;
  return Go::AfterRelease;
}

// ---- the desktop command ------------------------------------------------------

Go desktop_command(int kind) {
  // Waits for a command from the desktop. An answer of 0 means none came: the state goes to idle
  // and control returns to the place that asked, which is what kind tells. Otherwise the command
  // runs and the state stays 10, so that after() comes back here for the next one.
  if (ext::desktop_command_wait() == 0) {
    wenvir::DESKTOP_COMMAND_STATE.put(0);
    if (envir::SPREADSHEET.get() == 0) {
      int16_t n = 15;
      SHELLCOMMAND("SHELL STATBAR  ", &n);
    }
    if (kind == 1) return Go::TopPending;
    if (kind == 2) return Go::AfterQueued;
    return Go::DesktopTool;
  }
  wenvir::DESKTOP_COMMAND_STATE.put(10);
  set_line(std::string_view(reinterpret_cast<const char*>(wenvir::DESKTOP_COMMAND.ptr()), 128), 0, 128);
  next_word();
  // The desktop's word is SAVE, SAVB or else taken as HOLD, without a look in the verb table. For
  // that reason the next step is PreDispatch and not Status.
  std::string w = verb_word(verbs::SAVE), v31 = verb_word(verbs::SAVB);
  if (word_starts(w.data(), 8)) set_verb(verbs::SAVE);
  else if (word_starts(v31.data(), 8)) set_verb(verbs::SAVB);
  else set_verb(verbs::HOLD);
  return Go::PreDispatch;
}

Go desktop_tool() {
  std::string rest = rest_of_line();
  // The result is not needed here: top_pending looks at DESKTOP_TOOL_STATE again and returns to
  // this step while it is still 3 and no stacked lines have come in.
  ext::desktop_tool_step(static_cast<int32_t>(rest.size()), rest.c_str(), 0);
  return Go::TopPending;
}

// ---- shut-down -------------------------------------------------------------------

Go shut_down() {
  int16_t one = 1;
  QN_STUB(FRM_CLEANUP, &one);
  inrupc(1);
  QN_STUB(EN8087);
  // Cleared before WINBYE, so code that runs while the window closes already sees the engine as
  // stopped.
  running() = false;
  if (penvir::MAINTAIN_ACTIVE.get() == 1) QN_STUB(VXDINT);
  WINBYE();
  return Go::Return;
}

// ---- the first entry -------------------------------------------------------------

void style_defaults() {
  stylcm::STYLE.put(0);
  stylcm::WORD_4.put(0);
  stylcm::PAGE_SIZE_CODE.put(0);
  stylcm::ORIENTATION.put(0);
  stylcm::WORDS_360.at(1).put(0);
  stylcm::WORDS_360.at(4).put(0);
  stylcm::WORDS_360.at(2).put(4);
  stylcm::WORDS_360.at(3).put(4);
  uint8_t* on = stylcm::BYTES_414.ptr();
  // An 8-byte field padded with blanks, not with zeros.
  std::memset(on, ' ', 8);
  std::memcpy(on, "ON", 2);
  stylcm::WORD_230.put(100);
  stylcm::WORD_40.put(1);
  stylcm::WORD_64.put(1);
  // MARGINS and MARGIN_POINTS hold the same margins in two units: 0.25 times 72 points to the inch
  // is 18. Changing one default means changing the other.
  for (uint32_t i = 1; i <= 4; ++i) stylcm::MARGINS.at(i).put(0.25f);
  for (uint32_t i = 1; i <= 4; ++i) stylcm::MARGIN_POINTS.at(i).put(18);
  stylcm::PAGE_WIDTH.put(792);
  stylcm::PAGE_HEIGHT.put(612);
  stylcm::WORD_314.put(0);
}

// ---- the loop ------------------------------------------------------------------

class Loop {
 public:
  explicit Loop(Go start) : go_(start) {}

  void run() {
    while (go_ != Go::Return) {
      // A fault inside a command ends that command, never the engine:
      // it is reported as a failed command and the loop reads on.  The
      // engine's own ends (qn::EngineExit) are no std::exception and
      // pass through.
      const Go at = go_;
      try {
        go_ = step(go_);
        // Counted from the step that was run, not from the one that follows, and reached just when
        // it did not throw. A fault while a word is being looked up therefore does not reset the
        // count.
        if (at == Go::Status) faults_ = 0;  // a new command line was read
      } catch (const std::exception& e) {
        // The step that threw has not named a successor, so command_fault chooses one.
        go_ = command_fault(e.what());
      }
    }
  }

 private:
  Go go_;
  int faults_ = 0;  // faults since the last command line was read

  Go step(Go g) {
    switch (g) {
      case Go::Top: return top();
      case Go::TopPending: return top_pending();
      case Go::TopShow: return top_show();
      case Go::TopRestOfLine: return top_rest_of_line();
      case Go::Status: return status();
      case Go::PreDispatch: return pre_dispatch();
      case Go::Verb: return dispatch();
      case Go::After: return after(false);
      case Go::AfterRelease: return after(true);
      case Go::AfterQueued: return after_queued();
      case Go::Resolver1: return resolver(1);
      case Go::Resolver2: return resolver(2);
      case Go::Resolver3: return resolver(3);
      case Go::Resolver4: return resolver(4);
      case Go::OsVerbs: return os_verbs();
      case Go::ExHandler: return ex_handler();
      case Go::GuidedTool: return guided_tool();
      case Go::HoldFinish: return hold_finish();
      case Go::HoldFinishSecond: return hold_finish_second();
      case Go::ReportFinish: return report_finish();
      case Go::GraphStep: return graph_step(true);
      case Go::GraphStepUntested: return graph_step(false);
      case Go::Desktop1: return desktop_command(1);
      case Go::Desktop2: return desktop_command(2);
      case Go::Desktop3: return desktop_command(3);
      case Go::DesktopTool: return desktop_tool();
      case Go::Shutdown: return shut_down();
      case Go::Return: return Go::Return;
    }
    return Go::Return;
  }

  // -- loop top --

  Go command_fault(const char* what) {
    log::writef("QNCORE: command ended by a fault: %s", what);
    // A second fault before the next command line means the loop itself
    // cannot go on: the engine's fatal end, never a loop without end.
    if (++faults_ > 1) core::fatal_end();
    std::string text = " (QRNERROR) COMMAND FAILED: ";
    text += what;
    // The text of the exception can have any length; the line is cut to 80 characters.
    if (text.size() > 80) text.resize(80);
    term::write_line(text);
    // The flag makes after() treat the command as failed, so the rest of its line is not run.
    currnt::ERROR_FLAG.put(1);
    return Go::AfterRelease;
  }

  Go top() {
    // Whatever is left of the old line is dropped, which makes the next read fetch a new one.
    currnt::CHARS_LEFT_32.put(0);
    return Go::TopPending;
  }

  Go top_pending() {
    // Stacked lines go before all else, so a running procedure is not interrupted by desktop work,
    // by the menu or by the end of a run-only session.
    if (envir::STACKED_PENDING.get() != 0 || envir::STACKED_QUEUED.get() != 0) return Go::TopShow;
    const int16_t tool = wenvir::DESKTOP_TOOL_STATE.get();
    const int16_t desk = wenvir::DESKTOP_COMMAND_STATE.get();
    // State 10 means a desktop command is in progress and 3 that the desktop tool has work. With
    // both set, the command is waited for first and the tool follows, through Desktop3.
    if (desk == 10 && tool != 3) return Go::Desktop1;
    if (tool == 3) return desk == 10 ? Go::Desktop3 : Go::DesktopTool;
    const bool no_follow_up = penvir::FOLLOW_UP_STATE.get() == 0;
    // Nothing is stacked any more: a run-only or batch session is finished unless a follow-up
    // still has to take its turn.
    if (no_follow_up && (run_only() || penvir::BATCH_RUN.get() == 1)) return Go::Shutdown;
    if (envir::MENU_REQUESTED.get() != 0 && no_follow_up) {
      schdcm::WAITING_FOR_INPUT_32.put(1);
      // Counts the engine as started, so that a call of first_entry from here on does not set
      // everything up again.
      wenvir::COMMANDS_RUN.put(1);
      if (schdcm::EVENT_PENDING.get() != 0) chain("SCHED");
      chain("MENUS");
      // A request cleared by the menu itself means that the user left it. If it is still set, the
      // menu comes up again on a later pass with nothing stacked.
      if (envir::MENU_REQUESTED.get() == 0) message(msgno::MENU_ENDED);
    }
    return Go::TopShow;
  }

  Go top_show() {
    if (wenvir::DDE_CONVERSATION.get() == 0) QRNLOGO();
    return Go::TopRestOfLine;
  }

  Go top_rest_of_line() {
    if (penvir::FOLLOW_UP_STATE.get() != 0) loopimp::follow_up_step();
    clear_error();
    if (wenvir::STOP.get() != 0) return Go::Return;
    int16_t count = wenvir::COMMANDS_RUN.get();
    const int16_t limit = wenvir::COMMAND_LIMIT.get();
    if (limit != wenvir::NO_LIMIT) {
      // A caller gets one command by setting the count equal to the limit. With both at 5 this
      // pass goes on and stores 6; on the next, 6 differs from 5 and the loop returns, unless
      // stacked lines remain to be worked off.
      if (count != limit && !stacked_pending()) return Go::Return;
      ++count;
    }
    // A count above 0 tells first_entry that the engine has been set up. Without a limit it goes
    // to 1 and stays there.
    if (count == 0) count = 1;
    wenvir::COMMANDS_RUN.put(count);

    // From here to the line that clears it, other parts can see that the engine is waiting for
    // input and not working on a command.
    schdcm::WAITING_FOR_INPUT_32.put(1);
    busy(0);
    at_term();
    if (!stacked_pending()) wenvir::DIRECT_DATA.put(0);
    // The old word must not be taken for a new one should the read bring nothing; status() goes
    // back to Top on length 0.
    currnt::WORD_LENGTH.put(0);
    // A new line from the terminal: the engine waits at its prompt, where
    // no command runs.  A break taken during that wait (the break menu's
    // stop, or the interrupt dialog) has nothing to stop; it has dropped
    // the stacked input already, and its marks must not end the command
    // typed next.
    const bool typed_line = currnt::CHARS_LEFT_32.get() <= 0 && !stacked_pending();
    PCNEXT();
    if (typed_line) {
      oscom::BREAK.put(0);
      trace::TRACE_VALUE.put(0);
    }
    busy(1);
    // An event that came due during the wait is handled before the word just read is looked up.
    if (schdcm::EVENT_PENDING.get() != 0) chain("SCHED");
    schdcm::WAITING_FOR_INPUT_32.put(0);
    return Go::Status;
  }

  Go status() {
    const int32_t s = currnt::LINE_STATUS.get();
    // Status 3 is a quit with no report to leave. The plain after-command step is taken, so the
    // last report stays available.
    if (s == 3) {
      if (wenvir::SHELL.get() == 0) message(msgno::QUIT_IGNORED);
      return Go::After;
    }
    if (s != 0) {
      release_per_command();
      return Go::After;
    }
    if (word_length() <= 0) return Go::Top;
    int16_t stride = 8, key = 8, count = int16_t(funcm::VERB_COUNT);
    // Entries and keys are both 8 bytes, so a word is compared on its first 8 characters. The
    // position found is the verb number, and 0 sends the word to the resolver.
    set_verb(LKP(funcm::VERB_TABLE.ptr(), &stride, &key, &count, reinterpret_cast<const uint8_t*>(word())));
    if (verb() == 0) return Go::Resolver1;
    return Go::PreDispatch;
  }

  // -- pre-dispatch --

  Go pre_dispatch() {
    int32_t v = verb();
    if (run_only())
      for (int32_t r : kRunOnlyRefused)
        if (v == r) {
          message(msgno::NOT_IN_RUN_ONLY);
          return Go::Shutdown;
        }
    // These two end here with a message window and do not go on to dispatch.
    if (v == verbs::XQUERY || v == verbs::SHELL) {
      int32_t kind = 0;
      POPMSG(&kind);
      return Go::After;
    }
    // The listed verbs read or carry on the figures of the command before them, so those survive.
    // For other verbs they are cleared, unless the hold file QRN$HOLD is in use.
    if (!one_of(v, {verbs::QUERY, verbs::EXEC, verbs::RETYPE, verbs::HOLD, verbs::REPLOT, verbs::EXECUTE, verbs::CALC, verbs::REPCALC, verbs::FORMS})) {
      const bool keep = envir::HOLD_FILE_FLAG.get() != 0 &&
                        std::memcmp(envir::HOLD_FILE_NAME.ptr(), "QRN$HOLD", 8) == 0;
      if (!keep) std::memset(statcm::COMMAND_STATISTICS.ptr(), 0, statcm::COMMAND_STATISTICS.len);
    }
    // The older words are turned into their present verbs here; v changes along with the stored
    // number so that the tests below see the new one.
    if (v == verbs::PLOTMURL) set_verb(v = verbs::GRAPHMUR);
    if (v == verbs::PLOT) set_verb(v = verbs::GRAPH);
    // The work areas of the last report are kept, since the verb about to run may be one that uses
    // them.
    if (!last_report()) {
      release_work_areas();
      release_per_command();
    }
    // A procedure that is started keeps the status and last message of the command before it.
    if (!one_of(v, {verbs::EXEC, verbs::EXECUTE, verbs::FORMS})) {
      statcm::COMMAND_STATUS.put(0);
      statcm::LAST_MESSAGE.put(0);
    }
    return Go::Verb;
  }

  // -- the verbs --

  Go dispatch() {
    const int32_t v = verb();
    switch (v) {
      case verbs::TABLE: case verbs::GRAPH: case verbs::CROSSTAB: case verbs::REPORT: case verbs::CHART: case verbs::TABULATE:
        // Recorded before the report runs. TABLEF runs the same way but leaves the number of the
        // earlier report in place.
        funcm::LAST_REPORT_VERB.put(v);
        return report_verb();
      case verbs::TABLEF: return report_verb();
      case verbs::COMBINE: case verbs::DEFINE:
        if (!file_clause()) return Go::AfterRelease;
        chain("COMCTL");
        return Go::AfterRelease;
      case verbs::QUERY: chain("QUERY"); return Go::AfterRelease;
      case verbs::EXEC: case verbs::EX: case verbs::EXECUTE: return Go::ExHandler;
      case verbs::CREATE: case verbs::MODIFY: case verbs::SCAN: case verbs::BROWSE: return sequence(1);
      case verbs::SET: case verbs::PARM: return set_verb_handling();
      case verbs::NOP: case verbs::PASS: case verbs::CONTINUE: case verbs::COMMENT:
        release_per_command();
        return Go::AfterRelease;
      case verbs::FIN: case verbs::EXIT: return Go::Shutdown;
      case verbs::DOS: case verbs::TED: case verbs::PAINT: case verbs::SYSTEM: case verbs::RPAINT:
        // These verbs give up the last report, so a RETYPE after them finds none.
        funcm::LAST_REPORT_VERB.put(0);
        release_per_command();
        if (one_of(v, {verbs::TED, verbs::PAINT, verbs::RPAINT}) && envir::CLEAR_BEFORE_LINE.get() == 1) TRMLIN();
        if (v == verbs::PAINT || v == verbs::RPAINT) penvir::FIRST_FAILING_LINE.put(0);
        return Go::OsVerbs;
      case verbs::RETYPE: return retype();
      case verbs::OFFLINE: return offline();
      case verbs::ONLINE:
        // The counterpart of offline(): the same settings, with 24 lines and width 160 here
        // against 66 and 80 there.
        envir::OUTPUT_MODE.put(0);
        restore_segments();
        envir::PAGE_LENGTH.put(24);
        envir::OUTPUT_SETTING.put(22);
        envir::LINE_WIDTH.put(160);
        envir::SECOND_LINE_WIDTH.put(160);
        return Go::AfterRelease;
      case verbs::HOLD:
        std::memcpy(holdcm::REPORT_OUTPUT_WORD.ptr(), verb_word(verbs::HOLD).data(), 8);
        // The parameter tells HOLPAR and the chained module which form is wanted: 0 for HOLD, 1
        // for SAVE, 2 for SAVB.
        chain_parameter() = 0;
        holdcm::HOLD_KIND.put(1);
        return Go::HoldFinish;
      case verbs::SAVE:
        chain_parameter() = 1;
        std::memcpy(holdcm::HOLD_WORD.ptr(), verb_word(verbs::SAVE).data(), 8);
        std::memcpy(holdcm::REPORT_OUTPUT_WORD.ptr(), holdcm::HOLD_WORD.ptr(), 8);
        // SAVE is not among the verbs whose statistics pre_dispatch spares, so the report's two
        // figures come back from the copies that report_finish made.
        statcm::REPORT_STATISTIC_8.put(st().saved_stat8);
        statcm::REPORT_STATISTIC_4.put(st().saved_stat4);
        holdcm::HOLD_KIND.put(0);
        return Go::HoldFinish;
      case verbs::SAVB:
        chain_parameter() = 2;
        holdcm::HOLD_KIND.put(0);
        return Go::HoldFinish;
      case verbs::USE: chain("USECTL"); return Go::AfterRelease;
      case verbs::CHECK: case verbs::MATCH: case verbs::DESCRIBE: case verbs::TREE: case verbs::JOIN: case verbs::DIAGNOSE: return check_file();
      case verbs::REPLOT: return replot();
      case verbs::ANALYSE: case verbs::STATS:
        if (!file_clause()) return Go::AfterRelease;
        oscom::COMMAND_RUNNING.put(1);
        chain("QRNSTA");
        oscom::COMMAND_RUNNING.put(0);
        return Go::AfterRelease;
      case verbs::REBUILD:
        oscom::COMMAND_RUNNING.put(1);
        chain("REBCTL");
        oscom::COMMAND_RUNNING.put(0);
        return Go::AfterRelease;
      case verbs::LET: chain("LETCTL"); return Go::AfterRelease;
      case verbs::HELP:
        set_verb(verbs::HELP);
        chain("HELPCT");
        return Go::AfterRelease;
      case verbs::FILEDEF: case verbs::FI: chain("FILDEF"); return Go::AfterRelease;
      case verbs::LINK: case verbs::DIAL:
        chain("LINK");
        return rest_of_line_or_end();
      case verbs::QUERYF: QFILE(); return Go::AfterRelease;
      case verbs::CLS: case verbs::CLEAR: CRTCLR(); return Go::AfterRelease;
      case verbs::TABLEMUR:
        // GRAPH with the guided word arrives here as TABLEMUR, since report_verb sends both kinds
        // on under one verb; the flag turns it back and is then cleared for the next command.
        if (st().from_graph) set_verb(verbs::GRAPHMUR);
        st().from_graph = false;
        return Go::GuidedTool;
      case verbs::FILEMURL: case verbs::GRAPHMUR: case verbs::MODIFYMU: return Go::GuidedTool;
      case verbs::FILE:
        if (guided_word_follows()) {
          set_verb(verbs::FILEMURL);
          return Go::GuidedTool;
        }
        // FILE by itself is no command. The word is set again so that the message about an
        // unrecognized command names it.
        set_word("FILE    ");
        return Go::Resolver2;
      case verbs::COMPILE: return sequence(2);
      case verbs::RUN: return run_compiled();
      case verbs::LOAD: return sequence(4);
      case verbs::RUNLOAD: return sequence(5);
      case verbs::CALC: case verbs::REPCALC: return spreadsheet(v == verbs::CALC ? 1 : 2);
      case verbs::SCRIPT:
        chain("SCRIPT");
        return rest_of_line_or_end();
      case verbs::JOINMURL:
        set_line("JOINMURL ", 0, 9);
        chain("MENUS");
        return rest_of_line_or_end();
      case verbs::XQUERY: case verbs::EQL: {
        int32_t result = 0;
        loopimp::external_query_step(v == verbs::XQUERY ? 1 : 2, &result);
        return result == 1 ? Go::ExHandler : Go::AfterRelease;
      }
      case verbs::WINDOW: chain("WINDOW"); return Go::AfterRelease;
      case verbs::IMPORT:
        oscom::COMMAND_RUNNING.put(1);
        chain("IMPORT");
        oscom::COMMAND_RUNNING.put(0);
        return rest_of_line_or_end();
      case verbs::SQL:
        chain("SQL");
        // Text that the SQL module leaves on the line is run as a procedure call.
        if (!failed() && chars_left() > 0) return Go::ExHandler;
        return Go::AfterRelease;
      case verbs::COPY: case verbs::DIR: case verbs::TYPE: case verbs::CD: case verbs::DEL: case verbs::REN: case verbs::MD: case verbs::RD: return Go::Resolver4;
      case verbs::PLAY: case verbs::CAPTURE: case verbs::RECORD: return keystrokes(v);
      case verbs::REMOTE: return remote();
      case verbs::PIPE: PCPIPE(); return Go::AfterRelease;
      case verbs::TSQL:
        if (next_word_b() > 0) {
          if (word_starts("SYB", 3)) chain("SYBTSQL");
          else if (word_starts("DBM", 3)) chain("DBMTSQL");
        }
        return Go::AfterRelease;
      case verbs::INHERIT: return inherited_state();
      case verbs::SHELL: message(msgno::COMMAND_NOT_AVAILABLE); return Go::AfterRelease;
      case verbs::SCHEDULE: {
        std::string rest = rest_of_line();
        // Without arguments the scheduler is given the word MENU.
        if (rest.find_first_not_of(' ') == std::string::npos) set_line("MENU", 0, 4);
        chain("SCHED");
        return Go::AfterRelease;
      }
      case verbs::DYNAM:
        funcm::LAST_REPORT_VERB.put(0);
        if (envir::CLEAR_BEFORE_LINE.get() == 1) TRMLIN();
        return opsys_completion(true);
      case verbs::VIEW: return opsys_completion(true);
      case verbs::PCHOLD: {
        verbcm::REPORT_VERB_CODE.put(29);
        restore_segments();
        int32_t three = 3, zero = 0;
        // HOLPAR reads the rest of the line and its answer picks the way on. 1 finishes the hold
        // while the verb is still PCHOLD; 2 treats the line as unknown; 3 runs the report module;
        // anything else starts over as a plain HOLD.
        int32_t r = QN_STUB(HOLPAR, &three, &zero);
        if (r == 1) return Go::HoldFinishSecond;
        if (r == 2) return Go::Resolver2;
        if (r == 3) {
          chain("TABCTL");
          return Go::After;
        }
        set_verb(verbs::HOLD);
        return Go::Verb;
      }
      case verbs::MAINTAIN: {
        // The compile state is used up here, so it applies to one MAINTAIN and not to the next.
        int32_t flag = bins::COMPILE_STATE.get() == 1 ? 1 : 0;
        if (flag) bins::COMPILE_STATE.put(0);
        int32_t eighty = 80;
        QN_STUB(MNTIPT, &flag, reinterpret_cast<const char*>(envir::HOLD_FILE_NAME.ptr()), &eighty,
               reinterpret_cast<const char*>(currnt::COMMAND_LINE.ptr()),
               reinterpret_cast<const char*>(bins::COMPILED_NAME.ptr()));
        return Go::AfterRelease;
      }
      case verbs::DESKTOP: {
        std::string rest = rest_of_line();
        if (ext::desktop_tool_step(static_cast<int32_t>(rest.size()), rest.c_str(), 0) != 0)
          return Go::AfterRelease;
        // The tool's command is taken: the state goes back to idle, so that
        // the lines of the procedure it names are let through.
        if (wenvir::DESKTOP_TOOL_STATE.get() == 3) wenvir::DESKTOP_TOOL_STATE.put(0);
        // The desktop command's 128 bytes replace the line, and the EX handler runs them as a
        // procedure call.
        set_line(std::string_view(reinterpret_cast<const char*>(wenvir::DESKTOP_COMMAND.ptr()), 128), 0, 128);
        return Go::ExHandler;
      }
      case verbs::PRINTER: {
        int32_t length = 0;
        uint8_t name[88];
        // The name is padded with blanks because WPNT is given a fixed 8 characters, whatever the
        // length of the word.
        std::memset(name, ' ', sizeof name);
        NEXTB(&length, name);
        int16_t eight = 8;
        QN_STUB(WPNT, reinterpret_cast<const char*>(name), &eight);
        return Go::AfterRelease;
      }
      case verbs::FORMS: {
        int16_t zero = 0;
        CALL_MESTRALO(&zero, static_cast<const char*>(nullptr));
        return Go::AfterRelease;
      }
      // A word that is in the verb table but has no case here is treated like an unknown one.
      default: return Go::Resolver1;
    }
  }

  // FILE clause and parameter check; false when either failed.
  bool file_clause() {
    FILPRE();
    if (failed()) return false;
    PRMDEF();
    if (failed()) return false;
    return true;
  }

  Go report_verb() {
    const int32_t v = verb();
    // TABLE or GRAPH followed by the guided word becomes TABLEMUR and is dispatched again. No FILE
    // clause has been read at that point; guided_tool reads its own.
    if ((v == verbs::TABLE || v == verbs::GRAPH) && guided_word_follows()) {
      st().from_graph = v == verbs::GRAPH;
      set_verb(verbs::TABLEMUR);
      return Go::Verb;
    }
    if (!file_clause()) return Go::AfterRelease;
    // The word is put back after TABCTL, so a value the report module leaves there does not
    // outlast the report.
    const int16_t kept = penvir::WORD_546.get();
    chain("TABCTL");
    penvir::WORD_546.put(kept);
    if (v == verbs::GRAPH) return Go::GraphStep;
    return Go::ReportFinish;
  }

  Go report_finish() {
    // Copies for a later SAVE or REPLOT, taken now because the next command may clear the
    // originals; the status is kept for RETYPE.
    st().saved_stat8 = statcm::REPORT_STATISTIC_8.get();
    st().saved_stat4 = statcm::REPORT_STATISTIC_4.get();
    st().report_status = currnt::LINE_STATUS.get();
    const int32_t calc = holdcm::SPREADSHEET_STATE.get();
    // State 1 goes straight to the spreadsheet. State -1 does so once no stacked lines are left,
    // so a procedure can finish first.
    if (calc == 1 || (calc == -1 && !stacked_pending())) return spreadsheet(4);
    return Go::After;
  }

  Go graph_step(bool tested) {
    // After a fresh report, a quit (status 3) or a break means that no graph is wanted. REPLOT
    // comes in untested, since its report ended earlier.
    if (!tested || (currnt::LINE_STATUS.get() != 3 && oscom::BREAK.get() == 0)) {
      // Zeroed first, because QRNGRP reports through this field how many plot files it made.
      envir::PLOT_FILES.put(0);
      chain("QRNGRP");
      if (envir::SPREADSHEET.get() == 0) {
        int16_t n = 15;
        SHELLCOMMAND("SHELL STATBAR  ", &n);
      }
      const int32_t files = envir::PLOT_FILES.get();
      for (int32_t i = 1; i <= files; ++i) {
        char name[] = "PLTLST00.OUT";
        // File 12 becomes PLTLST12.OUT. Two digits are written, so numbers repeat from 100 on.
        name[6] = static_cast<char>('0' + (i / 10) % 10);
        name[7] = static_cast<char>('0' + i % 10);
        // The first graph appears at once; before each later one the user is asked and waited for.
        if (i > 1) {
          message(msgno::NEXT_GRAPH);
          const int16_t unused = 0;
          WAITD(&unused);
        }
        std::string line = "QNPLOTTR FILENAME.EXT -C0 -N6  ";
        // The file name has the same 12 characters as the text it replaces, so the option
        // positions further along do not shift.
        line.replace(9, 12, name);
        if (envir::PLOT_COLOUR.get() == 2) line[23] = '1';
        std::memcpy(&line[27], penvir::PLOTTER_OPTION.ptr(), 2);
        int16_t length = static_cast<int16_t>(line.size()), status = 0;
        DCHAIN(&length, line.c_str(), &status);
      }
      report_cleanup();
    }
    return Go::ReportFinish;
  }

  // The areas a report leaves behind.
  void report_cleanup() {
    int32_t rc = 0;
    // Address and size of each pool are zeroed after the release, so a second cleanup finds
    // nothing to give back.
    for (auto [pool, size] : {std::pair{outcm::POOL_1, outcm::POOL_1_SIZE}, std::pair{outcm::POOL_2, outcm::POOL_2_SIZE}}) {
      int32_t address = static_cast<int32_t>(pool.get()), bytes = size.get();
      if (address != 0 && bytes > 0) YFRECR(&bytes, &address, &rc);
      pool.put(0);
      size.put(0);
    }
    if (penvir::SEGMENTS_SAVED.get() == 1 && penvir::SAVED_SEGMENT_TABLE.get() != 0) {
      int32_t table = penvir::SAVED_SEGMENT_TABLE.get();
      const int32_t segments = recdes::DESCRIBED_SEGMENTS.get();
      // The offset is rounded down to an even one, 7 becoming 6, because the words put back are 16
      // bits wide. The range check keeps each of them inside its segment's descriptor.
      const int32_t at = penvir::SEGMENT_TABLE_WORD.get() / 2 * 2;
      if (segments > 0 && at >= 0 && at + 2 <= int32_t(recdes::DESCRIPTOR_BYTES)) {
        // The saved table has one 16-bit word for each segment, in order: with 3 segments it is 6
        // bytes long, and the word at byte 4 belongs to the third.
        const uint8_t* words = mem::at(coremem::far_of(table), uint32_t(2 * segments));
        for (int32_t s = 0; s < segments; ++s)
          st16(block_ptr(Blk::RECDES, recdes::HEADER_BYTES + recdes::DESCRIPTOR_BYTES * uint32_t(s) + uint32_t(at), 2),
               ld16(words + 2 * s));
        int32_t bytes = 2 * segments;
        FRECOR(&bytes, &table, &rc);
      }
      penvir::SAVED_SEGMENT_TABLE.put(0);
    }
    // The blocks return to their saved images, except for the fields listed, which must keep what
    // the command has done to them since.
    if (bins::SAVED_IMAGES.get() != 0) {
      // The procedure's input, the output settings and the stacked lines
      // stay as the command left them.
      restore_image<Blk::ENVIR>(bins::SAVED_ENVIR_IMAGE,
                                {envir::PROCEDURE_INPUT, envir::OUTPUT_SETTING, envir::LINE_WIDTH,
                                 envir::STACKED_PENDING, envir::STACKED_QUEUED, envir::WORD_124,
                                 envir::PAGE_LENGTH, envir::SECOND_LINE_WIDTH},
                                {});
      // And the hot-screen geometry and the archive's handle.
      restore_image<Blk::PENVIR>(bins::SAVED_PENVIR_IMAGE, {},
                                 {penvir::HOT_WIDTH, penvir::HOT_SETTING, penvir::HOT_PAGE_LENGTH,
                                  penvir::HOT_SECOND_WIDTH, penvir::MASTERBIN_HANDLE});
      bins::SAVED_IMAGES.put(0);
    }
  }

  // Copies a block back from its image in CORE, keeping the named 32-bit and
  // 16-bit fields as they are now, and releases the image.
  template <Blk B>
  void restore_image(Field<Blk::BINS, int32_t> image, std::initializer_list<Field<B, int32_t>> keep32,
                     std::initializer_list<Field<B, int16_t>> keep16) {
    // An offset of 0 means that no image was taken, and the block is left alone.
    int32_t offset = image.get();
    if (offset == 0) return;
    const uint32_t size = block_size(B);
    uint8_t* block = block_ptr(B, 0, size);
    std::vector<std::pair<Field<B, int32_t>, int32_t>> k32;
    std::vector<std::pair<Field<B, int16_t>, int16_t>> k16;
    // The fields to keep are read before the copy overwrites them and written back after it.
    for (const auto& f : keep32) k32.emplace_back(f, f.get());
    for (const auto& f : keep16) k16.emplace_back(f, f.get());
    std::memcpy(block, mem::at(coremem::far_of(offset), size), size);
    for (const auto& [f, v] : k32) f.put(v);
    for (const auto& [f, v] : k16) f.put(v);
    int32_t bytes = static_cast<int32_t>(size), rc = 0;
    FRECOR(&bytes, &offset, &rc);
    image.put(0);
  }

  Go set_verb_handling() {
    restore_segments();
    // Old values are taken before SETCTL can change them, since FLDMODE compares old and new to
    // bring the field names into line.
    const int32_t long_names = penvir::LONG_NAMES.get();
    const int32_t qualifier = penvir::QUALIFIER.get();
    chain("SETCTL");
    const int32_t new_long = penvir::LONG_NAMES.get();
    const int32_t new_qualifier = penvir::QUALIFIER.get();
    FLDMODE(&long_names, &new_long, &qualifier, &new_qualifier);
    return Go::AfterRelease;
  }

  Go retype() {
    restore_segments();
    if (!last_report()) {
      message(msgno::NO_PREVIOUS_REPORT);
      return Go::AfterRelease;
    }
    verbcm::REPORT_VERB_CODE.put(0);
    // after() has zeroed the line status since the report ran. In follow-up state 3 a report that
    // ended with status 2 gets that status back before it is shown again.
    if (penvir::FOLLOW_UP_STATE.get() == 3 && st().report_status == 2) currnt::LINE_STATUS.put(2);
    chain("TABCTL");
    // Ends without the release, so the same report can be retyped again or held.
    return Go::After;
  }

  Go offline() {
    restore_segments();
    if (next_word_b() > 0) {
      // CLOSE and PAUSE do not end the command: the offline settings below are made in each case.
      if (word_abbreviates("CLOSE")) loopimp::offline_close();
      else if (word_abbreviates("PAUSE")) envir::OFFLINE_PAUSE.put(1);
    }
    envir::OUTPUT_MODE.put(1);
    envir::PAGE_LENGTH.put(66);
    envir::OUTPUT_SETTING.put(57);
    envir::LINE_WIDTH.put(80);
    envir::SECOND_LINE_WIDTH.put(80);
    return Go::AfterRelease;
  }

  Go check_file() {
    const int32_t v = verb();
    if (v == verbs::JOIN) {
      if (guided_word_follows()) {
        set_verb(verbs::JOINMURL);
        return Go::Verb;
      }
      // JOIN has no STYLE form. The word after it has been put back by guided_word_follows, so
      // CHECKF reads it from the line.
      chain("CHECKF");
      return Go::AfterRelease;
    }
    if (v == verbs::DIAGNOSE && penvir::NO_DEVELOPMENT_VERBS.get() != 0) {
      message(msgno::DEVELOPMENT_NOT_AVAILABLE);
      return Go::AfterRelease;
    }
    if (next_word_b() > 0 && word_abbreviates("STYLE")) {
      int32_t n = next_word_b();
      // Stylesheet names have at most 8 characters. A missing name ends the command without a
      // message.
      if (n > 8) {
        terminal("  UNRECOGNIZED STYLESHEET FILE NAME  ");
      } else if (n > 0) {
        char name[8];
        std::memcpy(name, word(), 8);
        int16_t eight = 8;
        QN_STUB(SSCSTY, name, &eight);
      }
      return Go::AfterRelease;
    }
    // The word was read just to test for STYLE and goes back for CHECKF.
    put_back();
    chain("CHECKF");
    return Go::AfterRelease;
  }

  Go replot() {
    int32_t result = 0;
    loopimp::replot_from_step(&result);
    // Any answer but 0 means that the step has dealt with the command itself, so no earlier report
    // is needed.
    if (result != 0) return Go::AfterRelease;
    if (!last_report()) {
      message(msgno::NO_PREVIOUS_REPORT);
      return Go::AfterRelease;
    }
    restore_segments();
    verbcm::REPORT_VERB_CODE.put(0);
    // A table has to be prepared for graphing first; the report of a GRAPH is in that form
    // already.
    if (funcm::LAST_REPORT_VERB.get() == verbs::TABLE) chain("FORSET");
    set_verb(verbs::GRAPH);
    statcm::REPORT_STATISTIC_8.put(colcm::GRAPH_COUNT_FLAG.get() > 0 ? colcm::WORD_4.get() : st().saved_stat8);
    statcm::REPORT_STATISTIC_4.put(st().saved_stat4);
    return Go::GraphStepUntested;
  }

  Go hold_finish() {
    restore_segments();
    if (!last_report()) {
      message(msgno::NO_PREVIOUS_REPORT);
      return Go::AfterRelease;
    }
    int32_t zero = 0;
    // Answer 2 means that the line is not understood, and 3 that the report module should run;
    // other answers go on to the second half.
    const int32_t r = QN_STUB(HOLPAR, &chain_parameter(), &zero);
    if (r == 2) return Go::Resolver2;
    if (r == 3) {
      chain("TABCTL");
      return Go::After;
    }
    return Go::HoldFinishSecond;
  }

  Go hold_finish_second() {
    if (verb() == verbs::HOLD) {
      // TABCTL is run under the verb RETYPE, and HOLD is set again afterwards so that after()
      // records the verb that was really given.
      set_verb(verbs::RETYPE);
      chain("TABCTL");
      set_verb(verbs::HOLD);
      return Go::After;
    }
    // SAVE, SAVB and PCHOLD come this way: TABACT writes the output, and after a GRAPH the form
    // for graphing is made again.
    chain("TABACT");
    if (funcm::LAST_REPORT_VERB.get() == verbs::GRAPH) chain("FORSET");
    if (holdcm::CALC_FOLLOW_UP.get() == 1) return spreadsheet(3);
    return Go::After;
  }

  Go spreadsheet(int32_t kind) {
    int32_t result = 0;
    // kind tells where the call comes from: 1 CALC, 2 REPCALC, 3 after a hold, 4 after a report.
    // The result picks the next step, and values not tested below end the command.
    loopimp::spreadsheet_follow_up(kind, st().last_segments, &result);
    if (result == 2) return Go::OsVerbs;
    if (result == 3) {
      message(msgno::NO_PREVIOUS_REPORT);
      return Go::AfterRelease;
    }
    if (result == 4) return rest_of_line_or_end();
    return Go::AfterRelease;
  }

  Go guided_tool() {
    const int32_t v = verb();
    if (v == verbs::MODIFYMU && penvir::NO_DEVELOPMENT_VERBS.get() != 0) {
      message(msgno::DEVELOPMENT_NOT_AVAILABLE);
      return Go::AfterRelease;
    }
    bool with_file = false, compile = false;
    if (next_word_b() > 0) {
      if (word_is("FILE")) {
        with_file = true;
        // The word FILE is part of the clause that file_clause reads, so it goes back on the line.
        put_back();
      } else if (word_is("COMPILE")) {
        with_file = compile = true;
        // COMPILE needs no clause from the user; this line gives the clause reader one to work on.
        set_line("FILE CAR  ", 0, 10);
      } else {
        put_back();
      }
    }
    if (with_file) {
      // The clause is read under the ordinary MODIFY verb, and the guided verb is put back whether
      // or not that worked.
      if (v == verbs::MODIFYMU) set_verb(verbs::MODIFY);
      const bool ok = file_clause();
      set_verb(v);
      if (!ok) return Go::AfterRelease;
      uint8_t* line = currnt::COMMAND_LINE.ptr();
      // The first 8 bytes of the line become a request word for the tool: COMPILE or CURRENT,
      // replaced by REVCUR or REVENT when one of these follows the clause.
      std::memcpy(line, compile ? "COMPILE " : "CURRENT ", 8);
      if (next_word_b() > 0 && (word_is("REVCUR") || word_is("REVENT"))) std::memcpy(line, word(), 8);
    }
    // The scan starts over at the front with 8 characters left, so the tool reads the request word
    // and nothing behind it.
    currnt::SCAN_POSITION.put(0);
    currnt::CHARS_LEFT.put(8);
    oscom::TYPING_OFF.put(0);
    release_per_command();
    chain(v == verbs::MODIFYMU ? "AUTCTL" : v == verbs::FILEMURL ? "FMURL" : "TMURL");
    // State -1 means that a spreadsheet is waiting for this report, so a finished or failed line
    // goes through report_finish, which can pass it on.
    if (holdcm::SPREADSHEET_STATE.get() == -1 && (failed() || chars_left() <= 0)) return Go::ReportFinish;
    if (failed()) return Go::AfterRelease;
    if (chars_left() > 0) return Go::TopRestOfLine;
    return Go::AfterRelease;
  }

  Go sequence(int32_t start) {
    const int32_t r = maintenance_sequence(start);
    switch (r) {
      case 1:
        set_verb(verbs::MODIFYMU);
        return Go::GuidedTool;
      case 3: return Go::ExHandler;
      case 4: return Go::After;
      default: return Go::AfterRelease;
    }
  }

  Go run_compiled() {
    if (next_word_b() <= 0) return Go::AfterRelease;
    const int32_t compiled = compiled_file_check();
    // A name that is not a compiled file is first offered to MNTIPT. If request 3 is answered with
    // 1, request 2 follows for the same name; otherwise the ordinary run sequence takes over.
    if (penvir::MAINTAIN_ACTIVE.get() == 1 && compiled != 1) {
      char name[9];
      std::memset(name, 0, sizeof name);
      // At most 8 of the 9 bytes are filled, so the name stays terminated by a zero.
      int32_t n = word_length() < 8 ? word_length() : 8;
      std::memcpy(name, word(), static_cast<size_t>(n));
      int32_t request = 3, eight = 8;
      if (QN_STUB(MNTIPT, &request, name, &eight, nullptr, nullptr) == 1) {
        request = 2;
        QN_STUB(MNTIPT, &request, name, &eight, nullptr, nullptr);
        return Go::AfterRelease;
      }
    }
    // The sequence reads the file name from the line itself.
    put_back();
    return sequence(3);
  }

  Go keystrokes(int32_t v) {
    using PlayFn = void(const int16_t*, int16_t*);
    using SaveFn = void(int16_t*);
    // Starts as a failure: when QNKEYIN or its entry cannot be had, nothing changes it and
    // Resolver3 reports the word as unrecognized.
    int16_t result = 1;
    if (v == verbs::CAPTURE) {
      if (auto* f = host::bind<SaveFn>("CRTSAV", "QNKEYIN")) f(&result);
    } else {
      int16_t mode = v == verbs::PLAY ? 2 : 1;
      if (auto* f = host::bind<PlayFn>("PLAY", "QNKEYIN")) f(&mode, &result);
    }
    return result != 0 ? Go::Resolver3 : Go::AfterRelease;
  }

  Go remote() {
    if (next_word_b() <= 0) {
      message(msgno::REMOTE_REQUEST_MISSING);
      return Go::AfterRelease;
    }
    if (word_is("EXEC")) {
      // A value above 0 makes ex_handler chain REMOTE after QEXEC. after() clears it again once no
      // procedure is running.
      penvir::REMOTE_EXECUTION.put(2);
      return Go::ExHandler;
    }
    chain("RMTPARSE");
    return Go::AfterRelease;
  }

  Go inherited_state() {
    const bool save = next_word_b() > 0 && word_is("SAVE");
    const bool restore = !save && word_length() > 0 && word_is("RESTORE");
    if (save || restore) loopimp::inherited_state_step(save ? 1 : 0);
    else terminal(" Valid options are SAVE and RESTORE.");
    return Go::AfterRelease;
  }

  // -- the EX handler --

  Go ex_handler() {
    // A call made from the terminal is recorded as EX whatever verb led here; inside a procedure
    // the verb stays as it is.
    if (!in_procedure()) set_verb(verbs::EX);
    oscom::COMMAND_RUNNING.put(1);
    penvir::FIRST_FAILING_LINE.put(0);
    // The procedure's commands start without the work areas of an earlier report.
    release_work_areas();
    chain("QEXEC");
    oscom::COMMAND_RUNNING.put(0);
    if (penvir::REMOTE_EXECUTION.get() > 0) {
      chain("REMOTE");
      return rest_of_line_or_end();
    }
    return Go::AfterRelease;
  }

  // -- the operating-system verbs --

  Go os_verbs() {
    const int32_t v = verb();
    loopimp::os_command_step();
    // OPSYS has not been asked for yet in this form: the system step has already run, so just the
    // follow-up on a negative verb remains.
    if (one_of(v, {verbs::TED, verbs::PAINT, verbs::RPAINT})) return opsys_completion(false);
    if (v == verbs::CALC || v == verbs::REPCALC) return opsys_tail();
    return Go::AfterRelease;
  }

  // OPSYS, chained again while it asks for a FILE clause (a negative verb).
  Go opsys_completion(bool chain_first) {
    if (chain_first) chain("OPSYS");
    // FILPRE must see the real, positive verb, and OPSYS its own negative form. A verb of -12
    // becomes 12 for the clause, then -12 again for OPSYS, and the loop ends when OPSYS leaves a
    // number that is not negative.
    while (verb() < 0) {
      set_verb(-verb());
      FILPRE();
      set_verb(-verb());
      chain("OPSYS");
    }
    return opsys_tail();
  }

  Go opsys_tail() {
    const int32_t v = verb();
    if ((v == verbs::CALC || v == verbs::REPCALC) && chars_left() > 0) return Go::TopRestOfLine;
    // A chain command the painter left (function code 90) is the rest of
    // the line: the command text, its scan position and its length as the
    // painter wrote them.
    if (v == verbs::DYNAM && !failed() && chars_left() > 0) return Go::TopRestOfLine;
    if ((v == verbs::PAINT || v == verbs::RPAINT) && failed()) {
      // A failed paint session is not counted as a failed command, so its error is cleared before
      // the after-command step can see it.
      clear_error();
      return Go::AfterRelease;
    }
    if (one_of(v, {verbs::TED, verbs::PAINT, verbs::RPAINT})) {
      CRTCLR();
      // The word area begins with a length byte here and the text follows it. Lengths 1 to 79 are
      // run as a procedure; 0 or anything longer is passed over.
      const uint8_t length = *currnt::CURRENT_WORD.ptr();
      if (length > 0 && length < 80) {
        std::string text(reinterpret_cast<const char*>(currnt::CURRENT_WORD.ptr()) + 1, length);
        set_line(text, 0, length);
        set_verb(verbs::EXECUTE);
        return Go::ExHandler;
      }
    }
    return Go::AfterRelease;
  }

  // -- the unknown-word resolver --

  Go resolver(int kind) {
    if (kind == 4) {
      std::string rest = rest_of_line();
      // Rebuilds the line as an 8-character verb, a blank and up to 124 characters of arguments,
      // 133 in all. With *.TXT as the rest, 5 plus 9 leaves 14 characters.
      std::string line(133, ' ');
      std::string w = verb_word(verb());
      line.replace(0, 8, w);
      line.replace(9, rest.size() < 124 ? rest.size() : 124, rest.substr(0, 124));
      const int32_t left = static_cast<int32_t>(rest.size()) + 9;
      set_line(line, 1, left < 133 ? left : 133);
      return Go::OsVerbs;
    }
    if (kind == 1) {
      const char* line = reinterpret_cast<const char*>(currnt::COMMAND_LINE.ptr());
      // The path is joined to the verb, so the scan is moved back into the word. For CD\TOOLS with
      // nothing after it, 0 + 8 - 2 leaves 6 characters, \TOOLS, to be read as the argument.
      if (std::memcmp(line, "CD\\", 3) == 0 && word_length() > 3) {
        currnt::SCAN_POSITION.put(2);
        currnt::CHARS_LEFT.put(static_cast<int16_t>(chars_left() + word_length() - 2));
        set_word("CD");
        set_verb(verbs::CD);
        return Go::Resolver4;
      }
      // The same for options: DIR/W leaves 0 + 5 - 3 = 2 characters, /W.
      if (std::memcmp(line, "DIR/", 4) == 0 && word_length() > 4) {
        currnt::SCAN_POSITION.put(3);
        currnt::CHARS_LEFT.put(static_cast<int16_t>(chars_left() + word_length() - 3));
        set_word("DIR");
        set_verb(verbs::DIR);
        return Go::Resolver4;
      }
      // Two characters ending in a colon are a drive change and go to the DOS verb.
      if (word_length() == 2 && word()[1] == ':') {
        set_verb(verbs::DOS);
        std::string rest = rest_of_line();
        // As for the built-in commands: the text runs from one character
        // before the scan position.
        std::string text = std::string(word(), 2) + " " + rest;
        set_line(text, 1, static_cast<int32_t>(text.size()) - 1);
        return Go::OsVerbs;
      }
      if (word_is("!1")) {
        set_verb(verbs::HELP);
        return Go::Verb;
      }
      if (word_is("!2")) {
        set_line("R  ", 0, 3);
        chain("LINK");
        return Go::AfterRelease;
      }
      if (word_is("!10")) {
        set_verb(verbs::CLS);
        return Go::Verb;
      }
      restore_segments();
      // A lone asterisk is a remark line and ends without a message.
      if (word_is("*")) return Go::AfterRelease;
    }
    if (kind <= 2) {
      if (word_is("MENU")) {
        // The menu is not started from here: top_pending does that once no stacked lines are
        // waiting.
        envir::MENU_REQUESTED.put(1);
        return Go::Top;
      }
      if (word_is("ANALYZE")) {
        set_verb(verbs::ANALYSE);
        return Go::Verb;
      }
    }
    unknown_word();
    return Go::AfterRelease;
  }

  // Message 10103 with the word behind it; in the run-only modes the end.
  void unknown_word() {
    // A copy, because the word area may be used again while the message is fetched and shown.
    std::string unknown(word_view());
    char text[400];
    std::memset(text, ' ', sizeof text);
    int32_t number = msgno::UNRECOGNIZED_COMMAND;
    int32_t length = 0;
    ERRFSC(&number, text, &length);
    if (length > 0) {
      // The reported length is held to the size of the buffer it describes.
      if (length > int32_t(sizeof text)) length = sizeof text;
      terminal(" " + std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(length)));
    }
    if (penvir::NO_DEVELOPMENT_VERBS.get() != 0)
      for (const char* dev : kDevelopmentWords)
        if (unknown == dev) {
          message(msgno::DEVELOPMENT_NOT_AVAILABLE);
          break;
        }
    if (run_only()) BDEXIT();
    // A procedure with a word that is not understood is given up; its remaining lines are not run.
    if (in_procedure()) FLUSH();
  }

  // -- the after-command step --

  Go after(bool releasing) {
    if (releasing) {
      // The releasing form ends the life of the last report, which is why the report verbs finish
      // with the plain form.
      funcm::LAST_REPORT_VERB.put(0);
      release_per_command();
      release_work_areas();
    }
    // The command asked for its state to be left alone, or set a companion. Both marks are reset,
    // so this holds for one command, and the loop reads on without closing files or clearing the
    // error here.
    if (verbcm::SKIP_CLEANUP.get() == 1 || verbcm::COMPANION.get() != -1) {
      verbcm::SKIP_CLEANUP.put(0);
      currnt::LINE_STATUS.put(0);
      verbcm::COMPANION.put(-1);
      return Go::TopRestOfLine;
    }
    oscom::BREAK.put(0);
    // Inside a procedure these two stay set from one command to the next and are dropped when it
    // has ended.
    if (!in_procedure()) {
      oscom::TYPING_OFF.put(0);
      penvir::REMOTE_EXECUTION.put(0);
    }
    BASCLO(kAllWorkFiles);
    // No change run outlives its command (one that failed on its way
    // lets its files go here, its marker with them).
    pages::end_change_runs();
    // The verb is saved before it is cleared; the test for a continued line below needs it.
    st().last_verb = verb();
    set_verb(0);
    // A count of 0 does not replace the remembered one, so a command without a file leaves it for
    // restore_segments.
    if (recdes::DESCRIBED_SEGMENTS.get() > 0) st().last_segments = recdes::DESCRIBED_SEGMENTS.get();
    recdes::DESCRIBED_SEGMENTS.put(0);
    trace::TRACE_VALUE.put(0);
    bins::PAGE_BUFFERS.put(bins::BUFFER_COUNT.get());
    currnt::LINE_STATUS.put(0);
    // A spreadsheet was waiting on a procedure that has now failed: the state changes to 2, and
    // the user sees the message and is waited for before the loop goes on.
    if (failed() && holdcm::SPREADSHEET_STATE.get() == -1 && stacked_pending()) {
      holdcm::SPREADSHEET_STATE.put(2);
      message(msgno::COMMAND_FAILED_RETURN);
      const int16_t unused = 0;
      WAITD(&unused);
    }
    // Taken before clear_error, since the decision about the rest of the line needs it.
    const bool command_failed = failed();
    clear_error();
    // A command that failed (its routine missing, say) keeps the rest of
    // its line: nothing of it runs as a command of its own.  SCAN leaves
    // what followed its QUIT for the engine too.
    if (!command_failed && one_of(st().last_verb, {9, 10, 88, 90}) && next_word_b() > 0) return Go::Status;
    currnt::CHARS_LEFT_32.put(0);
    // The desktop session has had its command carried out and is asked for the next one.
    if (wenvir::DESKTOP_COMMAND_STATE.get() == 10 && wenvir::DESKTOP_TOOL_STATE.get() != 3) return Go::Desktop2;
    return Go::AfterQueued;
  }

  Go after_queued() {
    // Queued lines move up after the pending ones are used up, so the two groups do not mix. A
    // waiting desktop tool goes first.
    if (!stacked_pending() && envir::STACKED_QUEUED.get() != 0) {
      if (wenvir::DESKTOP_TOOL_STATE.get() == 3) return Go::DesktopTool;
      envir::STACKED_PENDING.put(envir::STACKED_QUEUED.get());
      envir::STACKED_QUEUED.put(0);
    }
    if (!stacked_pending()) {
      // Nothing is left to run, so the hold file's protection of the statistics ends. A caller
      // that asked for control when the engine is idle gets it back here.
      envir::HOLD_FILE_FLAG.put(0);
      if (envir::STACKED_QUEUED.get() == 0 && concor::RETURN_WHEN_IDLE.get() == 1) return Go::Return;
    }
    return Go::Top;
  }
};

}  // namespace

bool& running() {
  static bool r = false;
  return r;
}

void first_entry(const uint8_t* text) {
  // Not the first call after all: the settings are kept and the loop goes on where new input is
  // looked for.
  if (wenvir::COMMANDS_RUN.get() > 0) {
    Loop(Go::TopPending).run();
    return;
  }
  busy(1);
  inrupc(0);
  style_defaults();
  oscom::BREAK.put(0);
  oscom::TYPING_OFF.put(0);
  oscom::COMMAND_RUNNING.put(0);
  st().last_verb = 0;
  set_verb(0);
  chain_parameter() = 0;
  bins::COMPILE_STATE.put(0);
  envir::CLEAR_BEFORE_LINE.put(0);
  if (run_only()) std::memset(st().guided_word, 0, sizeof st().guided_word);
  if (penvir::MAINTAIN_ACTIVE.get() == 1) {
    int16_t one = 1;
    QN_STUB(EMGENV, &one);
  }
  int32_t found = 0;
  {
    // The parameter file and the profile are looked for along the same
    // directories, which are listed once for both.
    dos::ListingPass pass;
    loopimp::parameter_file_step(text);
    loopimp::profile_step(&found, st().profile_record, text);
  }
  clear_error();
  // A profile is run as the first procedure, in the run-only modes too.
  if (found == 1) {
    Loop(Go::ExHandler).run();
    return;
  }
  // Without a profile a run-only engine has nothing to run and shuts down at once.
  if (run_only()) {
    Loop(Go::Shutdown).run();
    return;
  }
  // Starting at the after-command step clears the state left by setting up before the first line
  // is read.
  Loop(Go::After).run();
}

}  // namespace qn::loop

// Enters the loop at its top without the setting up that first_entry does, and returns when a step
// asks for it.
QN_EXPORT void ROOTIN() { qn::loop::Loop(qn::loop::Go::Top).run(); }
