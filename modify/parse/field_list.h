// The field list of a CRTFORM screen: the text the parser builds from the
// screen's field table and hands to the form field-list compiler, so that
// each screen has a compiled list of its fields (numbers, widths, rows and
// columns) like a FIXFORM's.
//
// For each entry of the table (in the order of the screen's rows) a field
// that takes input is written as its name, a blank, its width with the
// FORMAT "(I3L)" and its column (1-based) with "(1H(,I3L,1H))":
//
//     EMP_ID 006(005) X1 LAST_NAME 012(020)
//
// with "X1" between the fields of a row; a row's end (the entry
// LINE_END) ends the text line, and the next row's line begins with a "/"
// for each row it lies below the last (the first row's for each row
// below the top of the screen).  Fields shown only are not in the list:
// they are drawn from the painted rows.  A line is handed on before it
// would pass 80 characters.  A file with record types has "RECTYPE"
// alone (no width, no column) first.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "field_table.h"
#include "rows.h"

namespace qn::modify::forms {

inline constexpr size_t kFieldListLine = 80;
inline constexpr const char* kRecordTypeField = "RECTYPE";

// name: a field's name by its number (trailing blanks dropped).
std::vector<std::string> field_list_text(const Screen& screen, const FieldTable& table,
                                         const std::function<std::string(int32_t)>& name, bool record_types);

// One "width(column)" word of the text: false when it is not one.
bool read_width_column(const std::string& word, int& width, int& column);

}  // namespace qn::modify::forms
