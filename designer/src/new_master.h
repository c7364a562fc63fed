// Describing a new master while painting: the segment (Ctrl-L, or asked
// with the first master field), the master field dialog (Ctrl-V, or the
// field picker's new-field entry) with its format menu and yes/no
// answers, the new-field kind (Ctrl-N) and question, and the list of
// master fields the PAINT painter offers.
//
// A new field record is appended to RECDES (field count at byte 4, 72-byte
// records from byte 56): name 0-11, alias 12-23, format 24-31, segment
// word 40, the key answer at word 54 and the index answer at word 66 (1
// yes, 0 no).  A segment is appended to LEVCM: its name, its type (2 S, 4
// SH, 3 U), its key count (raised by each field answered key yes) and no
// parent.  The master-file writer (master_writer.h) writes both out.
//
// Menus are pick lists of a message: line 1 the title, the other lines the
// items, preselected with the last choice; Esc answers -1.
#pragma once
#include <cstdint>
#include <string>

#include "qn/mem.h"

namespace qn::design {

// The run state of the new-master dialogs.
struct NewMaster {
  int new_segment_number = -1;  // the segment created in this run, -1 none
  int question_answer = 0;      // 0 master field, 1 temporary field
  int last_format = 0, last_date = 0, last_segment_type = 0, last_question = 0, last_option = 0;
  int format_end = 0;           // characters of the format the length prompt wrote
  int32_t master_fields = 0;    // master fields listed
  int first_record = 1;         // the first record the list takes
};
NewMaster& new_master();

// Resets the state for a PAINT run (the new-field kind back to "ask each
// time") and sets up the master field list.
void new_master_run_start();

// The dialogs: 0 a record appended / -1 cancelled; 0 answered / -1 Esc;
// 1 created / -1 Esc; 1 / -1.
int new_master_field();
int new_field_question(int top);
int new_field_kind_menu();
int new_segment();
int field_segment_step();

// The format menu at (left, top) for the record being begun (RECDES field
// count + 1): 1 written, -1 Esc.
int format_menu(int left, int top);
// The yes/no answer at the painter cursor, answer width w, for record word
// `word` (54 or 66) of the record being begun: 1 stored, -1 Esc.
int yes_no_toggle(int width, int word);

// The master field list: nonzero when the master has field records.
int master_field_list_setup();
// The n-th listed master field (from 1): its record, its place in RECDES.
farptr listed_field_record(int n);
int listed_field_number(int n);

// The record the dialog begins: RECDES field count + 1 (0 when RECDES has
// no room for another).
int new_record_number();

}  // namespace qn::design
