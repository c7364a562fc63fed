// Export markers shared by every library of the system.
//
// QN_EXPORT marks a flat entry other code binds by name at run time
// (extern "C", the exact name the routine bears).  QN_API marks a C++
// declaration that another library links against directly.  Everything
// else stays hidden inside its library.
#pragma once

#define QN_API __attribute__((visibility("default")))
#define QN_EXPORT extern "C" __attribute__((visibility("default")))

// QN_ORDINAL(n, NAME) gives the export NAME of the module it is written in
// the ordinal n, so that a caller may bind the entry by its number
// (qn::mod::sym_ordinal) as well as by its name.  Write it beside the
// QN_EXPORT mark of the entry.  The entries of a module make its ordinal
// table, the section "qn_ordinals" of its file: each a 16-bit ordinal and
// the entry's name, no address, so the loader reads the table from the
// module's file.  An entry is 64 bytes and aligned to 64, so no compiler
// pads between them.
struct alignas(64) QnOrdinalEntry {
  unsigned short ordinal;
  char name[62];
};
static_assert(sizeof(QnOrdinalEntry) == 64);

#define QN_ORDINAL(n, NAME)                                                   \
  __attribute__((used, section("qn_ordinals"))) static const QnOrdinalEntry \
      qn_ordinal_entry_##n = {n, #NAME}
