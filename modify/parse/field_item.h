// One field item of a MODIFY form's field list, read from the
// scanner's current word: a field, optionally followed by "/" and an
// input format (a format letter and a length) or a date form (DATE, CDATE,
// a full date order such as YYMD, or a partial form such as YM); or one of
// the list's special items; or the ")" that closes a repeated group.
#pragma once
#include <cstdint>
#include <string_view>

#include "keywords.h"

namespace qn::modify {

// The digits, the full date orders (4 characters, codes 1-17), the
// partial date forms (compared on 2 characters, codes 1-13, then the
// trailing entries Y, D and W), the format letters and the date letters.
inline constexpr std::string_view kDigits = "0123456789";
inline constexpr KeywordTable kFullDateOrders{
    "YYMDMDYYDMYYYMD MDY DMY YYM MYY             YYQ QYY             JUL ", 4, 4};
inline constexpr KeywordTable kPartialDateForms{"YM  MY  M               YQ  QY  Q               YY  ", 4, 2};
inline constexpr std::string_view kPartialDateTail = "Y   D   W   ";
inline constexpr std::string_view kFormatLetters = "IFDPZAXC";
inline constexpr std::string_view kDateLetters = "YMDQJWC";

enum class ItemKind {
  Error,         // INVALID_FIELD_FORMAT was raised
  Field,         // a field without a format
  Format,        // a field with an input format
  Date,          // a field with a date form
  Text,          // ".TX."
  Skip,          // "X" with a column count
  Column,        // "C"
  Count,         // a count in parentheses, "(n"
  GroupEnd,      // ")" closes a repeated group
  NextRecord,    // "/": the next record of the same transaction
};

struct FieldItem {
  ItemKind kind = ItemKind::Error;
  int32_t field = 0;           // field number (Field, Format, Date)
  bool current_date = false;   // CDATE
  bool date = false;           // a date form was given
  char format = ' ';           // format letter (Format)
  int32_t length = 0;          // length of the format, count of Skip and Count
  int date_code = 0;           // date order code (1 for DATE)
  bool partial_date = false;   // the code is one of the partial forms
};

// Descriptor positions this parser writes for a field with a date form:
// the two input-date words, and the flag word's bits 9 (a full order or
// DATE) and 10 (a partial form), counted from 1 at the high bit.
inline constexpr uint32_t kInputDateWord1 = 54;
inline constexpr uint32_t kInputDateWord2 = 56;
inline constexpr uint16_t kFullDateFlag = 0x0080;
inline constexpr uint16_t kPartialDateFlag = 0x0040;

// Reads the current word (CURRNT 0 and 8).  Unknown fields and formats
// raise message 419 through REPAIR and set the error flag.
FieldItem read_field_item();

// The same over a given word (the parser's form compilers hand over the
// words they hold).
FieldItem parse_field_item(std::string_view word);

}  // namespace qn::modify
