// The catalog the stand-in client answers from a SQLite file's declared
// column types: the type words it gives, and the length and scale a type
// declared without them takes.
#pragma once
#include <cstdint>

namespace qn::zrawn3 {

struct TypeDefault {
  const char* type;  // the catalog's COLTYPE
  int32_t length;
  int32_t scale;
};

// A declared type's word (upper case) and the catalog type it becomes.
struct TypeWord {
  const char* declared;
  const char* type;
};
inline constexpr TypeWord kTypeWords[] = {
    {"INTEGER", "INTEGER"}, {"INT", "INTEGER"},       {"FLOAT", "FLOAT"},     {"REAL", "FLOAT"},
    {"DECIMAL", "DECIMAL"}, {"NUMERIC", "DECIMAL"},   {"CHAR", "CHAR"},       {"CHARACTER", "CHAR"},
    {"DATE", "DATE"},       {"BLOB", "BINARY"},       {"DOUBLE", "DOUBLE"},   {"GRAPHIC", "GRAPHIC"},
    {"PACKED", "PACKED"},   {"BINARY", "BINARY"},
};

// The length and scale of a type declared without them; any type not
// named here takes kOtherDefault.
inline constexpr TypeDefault kTypeDefaults[] = {
    {"INTEGER", 11, 0}, {"FLOAT", 16, 0},  {"DECIMAL", 15, 0}, {"CHAR", 1, 0},   {"DATE", 8, 0},
    {"BINARY", 255, 0}, {"DOUBLE", 16, 0}, {"GRAPHIC", 1, 0},  {"PACKED", 15, 0},
};
inline constexpr TypeDefault kOtherDefault{"", 255, 0};

// The longest COLTYPE the catalog gives.
inline constexpr size_t kTypeChars = 18;

}  // namespace qn::zrawn3
