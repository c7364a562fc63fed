// What SAVE checks before it writes: the forms in which a field's values
// are written so that they read back, and whether a segment tree can be
// written so that every PARENT names its own parent again.
#pragma once
#include <string>

#include "qn/meta.h"

namespace qn::meta {

// A field record's values as they are written.
struct FieldForms {
  std::string name, alias, format, actual;  // actual: only for a file type other than 0
};

// The forms of f's name, alias (the name when it has none), format (A10
// when it has none) and, for a file type other than 0, actual (derived
// from the format when it has none) that read back as they stand: each
// open where that reads back, a name or alias quoted where only that
// does.  False when one of them has no such form; `why` then names it.
bool field_forms(const CMASTERFIELD& f, int file_type, FieldForms& forms, std::string* why);

}  // namespace qn::meta
