// The MODIFY procedure's statement reader: reads the procedure word by
// word from the command scanner, recognises each statement by its keyword,
// runs the statement's handler and keeps the parser's working state (the
// case being read, the case names, the targets named by GOTO, the switches
// of ECHO, TRACE and DEBUG).  A syntax error is reported through the
// engine's repair path and the step is read again from the reply; a
// failure ends the parse whole, with the error flag set.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "case_work.h"

namespace qn::modify {

class StatementReader {
 public:
  StatementReader();

  // Reads the whole procedure.  True when it was read without error; on
  // failure CURRNT 144 is 1 and message 10074 has been shown unless the
  // input ended in error.
  bool run();

  const CaseWork& work() const { return work_; }
  const std::vector<std::string>& case_names() const { return cases_; }
  const std::vector<std::string>& targets() const { return targets_; }
  bool echo() const { return echo_; }
  int statements() const { return statements_; }
  int current_segment() const { return current_segment_; }

 private:
  enum class Step { Next, Pending, Fail };

  void start_up();
  void enter_system_field();
  Step statement(int number);
  bool end_of_procedure();
  void fail();

  // The scanner.
  bool read_word();
  std::string word() const;
  const uint8_t* padded_word() const;
  bool word_is_statement() const;
  // Reports a syntax error; true when the step may be read again.
  bool syntax_error(int32_t message);
  // Reports a failure that no reply can mend.
  void direct_failure(int32_t message);

  Step case_statement();
  Step endcase_statement();
  Step goto_statement();
  Step start_stop(bool start);
  Step check_statement();
  Step log_statement();
  Step trace_statement();
  Step skip_statement();
  Step refuse_statement(const char* text);

  Step match_statement(int number);
  Step on_statement();
  Step action(int kind_match, int kind_nomatch, bool both);
  Step goto_action(int16_t kind, int16_t segment, bool both);
  Step delete_include(bool include);
  int find_segment(const std::string& name) const;
  int32_t find_field(const std::string& name) const;
  bool on_path(int segment, int deepest) const;
  bool element(const int16_t* words, int n);
  bool append_name_element(int16_t kind, const std::string& name);
  bool append_name_element(int16_t kind, int16_t segment, const std::string& name);
  bool check_targets();
  bool close_case();
  bool make_case_table();
  bool add_case_entry(const std::string& name);

  CaseWork work_;
  std::vector<std::string> cases_;    // case names, 12 characters
  std::vector<std::string> targets_;  // GOTO targets, 12 characters
  bool failed_ = false;
  bool ended_ = false;  // the scanner's input for this command has ended
  bool executable_ = false;
  bool case_open_ = false;
  bool echo_ = false;
  bool echo_only_ = false;  // the ECHO run ended: no transactions
  int repeat_state_ = 0;
  bool matched_ = false;
  int current_segment_ = 0;   // segment of the last MATCH or NEXT
  int previous_segment_ = 0;
  int statements_ = 0;
  int compiled_ = 0;        // cases compiled so far
  int case_capacity_ = 0;   // entries the case table holds
};

}  // namespace qn::modify
