// The run state of TRANCT and the routines its parts share, for the files
// of the MODIFY run time that make up the controller:
//   tranct.cpp           the controller: the set-up, the transaction cycle,
//                        the transfers of control, rejects, the automatic
//                        path and the end of the run;
//   tranct_elements.cpp  the element interpreter: what each element kind
//                        does in a main list and in an action list;
//   tranct_holds.cpp     HOLD, GETHOLD and SORTHOLD, the UMF request and
//                        the two bit-map routines;
//   tranct_output.cpp    TYPE output, the trace and the statistics lines;
//   dbcall.cpp           DBCALL, the database actions.
// Nothing here is exported: the names are hidden in QNUPDATE.
//
// The controller's internal routines resume at numbered continuation
// points (Point) dispatched from one loop; a routine that can be entered
// from several places stores the point its caller goes on at (a PERFORM
// frame keeps it across a performed case).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tranct.h"

namespace qn::modify::tranct {

// The continuation points.
enum Point : int32_t {
  RUN_ACTION_ELEMENT = -2,  // the element at the position, in an action list
  RUN_MAIN_ELEMENT = -1,    // the element at the position, in the main list
  RUN_START, NEXT_MAIN_ELEMENT, NEW_TRANSACTION, START_CASE, NEXT_ACTION_ELEMENT, INTERNAL_ERROR, IF_DONE,
  RETRIEVAL_DONE, NEXT_TRANSACTION, KEYED_SEARCH_DONE, AT_ENDREPEAT, PUSH_FRAME, SEGMENT_SCAN, END_OF_RUN,
  END_OF_MAIN_LIST = 1000,
  END_OF_ACTION_LIST = 1001
};

// Reject categories (the TRANSP kinds).
enum Category { C_NOMATCH = 1, C_INVALID = 2, C_DUPL = 4 };

inline constexpr int32_t kTextRoom = 400;
inline constexpr int32_t kRedisplay = -999;

struct Run {
  // The case logic.
  uint32_t table = 0;      // integer address of the case table (0: one case)
  int32_t cases = 0;
  int32_t case_no = 1;
  int32_t index = 0;       // word index of the current case record in ADREC
  int32_t main_case = 0;
  int32_t at_start = 0;
  bool first = true;
  // Where the interpreter stands.
  int32_t pos = 0, list_end = 0;
  int32_t list_start = 0;  // where the running list began
  bool in_main = true;
  int32_t segment = 0;     // segment of the running action list (0: main list)
  int32_t kind = 0;
  // Transaction state.
  int32_t reject_mode = 0;
  // The counters as the transaction began (see take_back_unfinished).
  struct Begun {
    int32_t total = 0, accepted = 0, changes = 0, rejects = 0;
  } begun;
  bool action_taken = false, form_shown = false;
  // A CRTFORM met after another in the same transaction is put off to the
  // next one: the deferred flag (-1 a main-list form, else the segment of
  // its action list) and where it stands (list start, list end, position).
  int32_t deferred = 0;
  int32_t kept[3] = {};
  int32_t kept_case = 0;  // the case whose record holds the deferred form
  bool screen_again = false;  // F7 runs a CRTFORM element again: it is no further form
  bool screen_counted = false;  // a screen of this transaction counted it
  bool shown_again = false;     // a rejected screen transaction is shown again with its values
  // Where the last screen read ends (its case and the position after its
  // element): a CRTFORM that stands there continues that screen.
  int32_t screen_end_case = 0, screen_end = 0;
  int32_t last_validate = 0;
  int32_t last_input = 0;
  // -999 after a main-list INVALID with input from a file (source modes 0
  // and 1) in the first case: the next form read shows the error again.
  int32_t redisplay = 0;
  uint8_t data_map[8] = {}, case_mask[8] = {};
  std::vector<uint8_t> saved;  // the previous transaction's values
  std::vector<uint8_t> text;   // the transaction text buffer
  int32_t text_length = 0, previous_length = 0;
  // The readers' state.
  int32_t scan[4] = {}, saved_scan[4] = {}, outcome = 0, restart = 0, resume_form = 0;
  // A main-list form element called its reader since the last NEXT
  // TRANSACTION.
  bool reader_called = false;
  // The screens of the form being read, in the order shown (F7 goes back
  // along them); a first screen gone back to is not counted again.
  std::vector<int32_t> form_screens;
  bool back_to_first = false;
  // PERFORM stack.
  std::vector<PerformFrame> stack;
  int32_t capacity = 0;
  // REPEAT.
  int32_t repeat_counter = 0, repeat_limit = 0, repeat_outcome = 0;
  std::vector<uint8_t> repeat_present;
  uint8_t repeat_process[8] = {};
  // Counters.
  int32_t references = 0, changes = 0;
  bool opened = false;
  bool read_since_pass = false;  // a reader was called since the last NEXT TRANSACTION
  int32_t mdif_position = -1;
  int32_t transfer_kind = 0;
  char target[12] = {};
  int32_t next_segment = 0;       // the segment the last NEXT asked for
  // The first segment the automatic path looks at.
  int32_t scan_from = 1;
  // Child positioning (a step with segment -1): the segment whose
  // retrieval reads its direct children with it (-1: the next segment
  // retrieved), the segment whose children were read, and which of them
  // have an instance.
  int32_t child_request = 0;
  int32_t child_active = 0;
  uint8_t child_found[8] = {};
  int32_t searches_from_head = 0;  // key searches that started at the head of a sorted chain
  // The NEXT steps of the main list that name a segment below a matched
  // parent (kinds 43 and 45): run once the parent's retrieval found it and
  // its list ended, the ancestors between them (45) first.
  struct Step {
    int32_t kind, parent, target;
  };
  std::vector<Step> steps;
  bool next_ends_run = false;      // the pending NEXT is a root's: the end of its chain is the end of the data
  // The generic interface: a match the database refused (the transaction
  // is rejected, not unmatched), and the counts at its last commit, which
  // are what a run whose connection went away has stored.
  bool match_refused = false;
  int32_t committed[4] = {0, 0, 0, 0};  // accepted, input, updated, deleted
  bool lost_at_open = false;            // the connection could not be made
  int32_t marker = 0;              // pending reposition: -s after a NOMATCH or INVALID reject at s, s after a DUPL
  // The keyed search of the run (ENVIR 194 names its field at the open):
  // the field's segment, the root page and file of its index, its key
  // type, and its place and length in LINREC.
  struct Keyed {
    int32_t segment = 0, field = 0, root = 0, file = 0, type = 0, position = 0, length = 0;
  } keyed;
  uint8_t found_map[8] = {};       // segments whose last retrieval found an instance
  // The segments read again even when a transaction gives them the keys
  // of the instance they stand on: those the procedure includes or
  // deletes (see build_always_retrieve).
  uint8_t always_retrieve[8] = {};
  // The keep-descendants argument of the automatic path's retrievals: the
  // segment whose descendants keep their positions, 0 for none.  Each
  // retrieval takes it and sets it back to 0.
  int32_t keep_descendants = 0;
  // The segments whose positions a read again of an ancestor with
  // unchanged keys took away: their next search starts at the head of
  // the chain without the transactions being out of key order.
  uint8_t restarted[8] = {};
  uint8_t deleted_map[8] = {};     // segments whose current instance a DELETE has taken away
  // The key fields whose values the run has: given by a transaction that
  // reached the database, or read from an instance found.  A key no
  // transaction of the run gave is no key to look for.
  std::vector<uint8_t> keys_known;
  // The segment a CONTINUE TO sent the path on to: it is looked for with
  // whatever the transaction gives for it.
  int32_t continued_to = 0;
};

// The run under way (TRANCT's own, for the length of the call).
Run& run();
// There is a run under way.
bool running();

// ---- Small helpers (tranct.cpp) -------------------------------------------------

int32_t segment_count();
int32_t bitmap_words();
// Bit n (from 1, the high bit of byte 0 first) of a map.
bool bit(const uint8_t* map, int32_t n);
void set(uint8_t* map, int32_t n);
void clear(uint8_t* map, int32_t n);
uint8_t* present_map();
uint8_t* process_map();
// Word p (from 1) of the current case record, a 32-bit value at p and
// the 12-character label at p.
int16_t word(int32_t p);
void put_word(int32_t p, int16_t v);
int32_t long_at(int32_t p);
std::string label_at(int32_t p);
int32_t element_length(int32_t kind);
int16_t field_word(int32_t f, uint32_t at);
bool segment_has_present(int32_t s);
// The process map recomputed: the case segment mask ANDed with the
// data-segment map.
void recompute_process_map();
void say(const char* text);
bool form_is_up();
void say_on_form(int32_t message);
void show(int32_t message);
void show_refusal(int32_t message);
void insert_text(const std::string& s);
std::string field_name(int32_t f);
// Directory word k of level L of the current case record.
int16_t directory(int32_t level, int32_t k);
void enter_record(int32_t n);

// ---- The controller (tranct.cpp) --------------------------------------------------

// listed: the record layer has listed the transaction already (a duplicate
// INREC refused), so it is not listed again.
void reject(int32_t category, int32_t message, bool listed = false);
void changed();
bool change_went_through(int32_t refused_message);
bool refuse_route();
Point transfer(std::string label, int32_t kind, Point go_on);
Point end_of_chain();
bool break_and_debug_hooks(bool element);
void tell_forms_module();
void note_keys(int32_t i, bool all);
bool keys_missing(int32_t i);
void save_segment(int32_t k);
void position_children(int32_t s);
std::vector<int32_t> children_of(int32_t s);
bool keys_unchanged(int32_t i);

// ---- The element interpreter (tranct_elements.cpp) ---------------------------------

// The element at the current position, in the main list (main) or in
// the running action list; the point to go on at.
Point run_element(bool main);
Point run_step_target(int32_t target, Point after);
Point run_include();
Point repeat_end();
void clear_work_records();

// ---- Holds (tranct_holds.cpp) -------------------------------------------------------

Point run_hold(int32_t kind);
Point run_sorthold();
// SORTHL (sort field list, descending bits, hold number, return code):
// hold k's records ordered by up to eight of its columns.  0 done, 11 a
// field that is no column of the hold, 12 no work area.
void SORTHL(const int16_t* fields, const uint8_t* descending, const int32_t* hold, int32_t* rc);
// UMFCAL (a, flag, b, element data, return code): the UMF request; the
// element data is the far pointer to the statement's 80 characters.  The
// return code is left as the caller set it off the generic interface
// route; on it, the status (a nonzero one ends the run).
void UMFCAL(const int32_t* a, const int32_t* flag, const int32_t* b, const uint32_t* data, int32_t* rc);
// SEGAND (process-segment map, data-segment map): the data map ANDed into
// the process map.
void SEGAND(uint8_t* process, const uint8_t* data);
// BITOFF (count, bit map, first): bits first .. first + count - 1 cleared.
void BITOFF(const int32_t* count, uint8_t* map, const int32_t* first);

// ---- Output (tranct_output.cpp) --------------------------------------------------------

// TYPOUT (element, source mode, TYPE text area address, ADREC base,
// text position): the lines of one TYPE statement.
void TYPOUT(const uint8_t* element, const int32_t* source_mode, const uint32_t* text_area, const uint32_t* adrec_base,
            int32_t* text_position);
// The TYPE statement of the element at p (its destination in words 3-6)
// whose text is number text_number.
void type_element(int32_t p, int32_t text_number);
void trace_record(const std::string& text);
void trace_case(const char* transfer_column);
void internal_error();

// ---- The database actions (dbcall.cpp) --------------------------------------------------

// DBCALL's operations as the controller uses them.
enum DbOperation : int32_t {
  DB_OPEN = 1, DB_MATCH = 2, DB_KEYED_SEARCH = 4, DB_NEXT = 5, DB_UPDATE = 6, DB_DELETE = 7, DB_INCLUDE = 8,
  DB_MARK_NOMATCH = 9, DB_MARK_DUPLICATE = 10, DB_CHECK = 11, DB_CLOSE = 12, DB_REFERENCE = 13, DB_COMMIT = 14,
  DB_REQUEST = 18
};
// The arguments of an operation, as many as it takes.
struct DbArgs {
  int32_t segment = 0;            // the segment (2 and 4-8; 9 and 10 mark it)
  int32_t option = 0;             // 5: 100 + s only resets segment s
  int32_t* keep = nullptr;        // 2 and 4: the descendant-keep flag, taken and set to 0
  uint8_t* map = nullptr;         // 6: the field-change map; 8: the include map
  int32_t length = 0;             // 6: the map's bytes; 8: the value length
  uint8_t* values = nullptr;      // 8: the transaction text
  int32_t request[4] = {};        // 18: a, flag, b and the integer address of the element data
};
// DBCALL (operation, its arguments): the answer is the operation's status
// (0 done) where it has one.
int32_t DBCALL(int32_t operation, DbArgs& args);
inline int32_t DBCALL(int32_t operation) {
  DbArgs none;
  return DBCALL(operation, none);
}
// The route of the run is the engine's own files (the record layer's).
bool native_route();
// The SUFFIX word of the current file, or "QSET".
std::string route_suffix();
// The positions below segment s start again.
void clear_descendants(int32_t s);

}  // namespace qn::modify::tranct
