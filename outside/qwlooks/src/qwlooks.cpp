// QWLOOKS: the style font table (qwlooks.h).
#include "qwlooks.h"

const char* TFONTTABLE::GETFONTNAME(int index) const {
  switch (index) {
    case 0: return "Courier New";
    case 1: return "Arial";
    case 2: return "Times";
    default: return "Times New Roman";
  }
}

TFONTTABLE* GETFONTTABLE() {
  static TFONTTABLE table;
  return &table;
}

const char* TFONTTABLE__GETFONTNAME(const TFONTTABLE* table, int index) {
  // The names do not depend on the object's state, so a null table is answered from a temporary:
  // index 1 still gives "Arial".
  return table ? table->GETFONTNAME(index) : TFONTTABLE().GETFONTNAME(index);
}
