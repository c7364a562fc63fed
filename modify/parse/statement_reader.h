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

#include "case_compile.h"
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
  // The cases compiled, in order (the TOP case first).
  const std::vector<CompiledCase>& compiled() const { return compiled_cases_; }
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
  void release_after_failure();
  bool value_restrictions();
  bool cross_reference_setup();

  // The scanner.
  bool read_word();
  std::string word() const;
  const uint8_t* padded_word() const;
  bool word_is_statement() const;
  // Reports a syntax error; true when the step may be read again.
  bool syntax_error(int32_t message);
  bool unknown_field();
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
  Step continue_to(int16_t segment);
  Step valid_action(bool valid);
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

  // Where an action stands: the main line, a segment's ON MATCH or ON
  // NOMATCH list (or both), or after ON VALID / ON INVALID.
  enum class Side { Main, Match, Nomatch, Both, Valid, Invalid };
  struct Context {
    Side side = Side::Main;
    int16_t segment = 0;
  };
  // The element kind of a statement in the context.
  static int16_t variant(const Context& c, int16_t main, int16_t match, int16_t nomatch);
  Step dispatch(int number, const Context& c);
  Step expression(int kind, const Context& c);
  Step if_statement(const Context& c);
  Step update_statement(const Context& c);
  Step type_statement(const Context& c);
  Step data_statement();
  Step form_statement(int number, const Context& c);
  bool form_list_room(uint32_t end);
  Step gosub_statement(bool perform, const Context& c);
  Step repeat_family(int number, const Context& c);
  Step clear_statement(bool activate, const Context& c);
  Step hold_family(int number, const Context& c);
  bool hold_field(int32_t field);
  Step reposition_statement(const Context& c);
  Step sorthold_statement(const Context& c);
  Step umf_statement(int number, const Context& c);
  Step winform_statement(const Context& c);
  Step crtform_statement(const Context& c);
  // continues: a further screen of the same statement (a generated form
  // of several screens), read into the same transaction.
  Step crtform_screen(const Context& c, const std::vector<std::string>& lines, int16_t options, int16_t line,
                      int16_t width, int16_t height, Step ended, bool continues = false);
  // Compiles a CRTFORM screen's field-list text (forms/field_list.h) into
  // the form control list after the screen's control entry.
  bool crtform_field_list(const std::vector<std::string>& text);
  bool append_words(const std::vector<int16_t>& words);
  bool append_both(const std::vector<int16_t>& words, const Context& c, int16_t nomatch_kind);
  bool keep_target(const std::string& name);
  bool define_field(std::string_view statement);
  bool word_is_statement_or_end();
  int32_t type_text(const std::vector<std::string>& lines, bool as_written = false);

  CaseWork work_;
  std::vector<CompiledCase> compiled_cases_;
  // While DEBUG is on: the work position at which each statement of the
  // open case began and the procedure line it began on.
  std::vector<std::pair<int, int32_t>> statement_lines_;
  void note_statement_line();
  void write_source_map(const CompiledCase& c, int case_number);
  std::vector<std::string> cases_;    // case names, 12 characters
  std::vector<std::string> targets_;  // GOTO targets, 12 characters
  bool failed_ = false;
  // The fields the MATCH statements of the open case name (bit f = field f).
  uint8_t case_fields_[384] = {};
  bool ended_ = false;  // the scanner's input for this command has ended
  bool executable_ = false;
  bool case_open_ = false;
  bool echo_ = false;
  bool echo_only_ = false;
  bool no_slot_ = false;  // TRACE NEW: forms never take the reserved slot  // the ECHO run ended: no transactions
  int repeat_state_ = 0;
  int forms_ = 0;                 // form statements so far
  int32_t last_validate_ = 0;     // handle of the last VALIDATE chain
  bool validated_ = false;
  int32_t type_texts_ = 0;        // TYPE texts so far
  int16_t crtform_options_ = 0;   // the CRTFORM options word, kept between statements
  int crtforms_ = 0;              // CRTFORM screens so far
  int32_t form_words_ = 0;        // words of the form field lists
  int32_t hold_count_ = 0;        // HOLD structures
  bool matched_ = false;
  int current_segment_ = 0;   // segment of the last MATCH or NEXT
  int previous_segment_ = 0;
  int statements_ = 0;
  // The end checks' counters: MATCH and NEXT statements whose fields lie
  // in no segment of the database, and ON MATCH or ON NOMATCH actions
  // given for no segment.
  int unplaced_matches_ = 0;
  int unplaced_actions_ = 0;
  int compiled_ = 0;
  int32_t refused_at_start_ = 0;  // input lines refused before the parse        // cases compiled so far
  int case_capacity_ = 0;   // entries the case table holds
};

}  // namespace qn::modify
