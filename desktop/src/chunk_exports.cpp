// The chunk parser's classes exported flat (qn/desk_export.h says the
// conventions): the parser, the look-up, the chunk list and the chunk.
#include <new>

#include "qn/chunk.h"
#include "qn/desk_export.h"

// Offers the parser, the look-up, the chunk list and the chunk as flat functions that take the
// object as self and pass the call on to its method. Construction takes place in memory the caller
// supplies and is paired with a destructor call that does not release that memory. Overloaded
// methods get separate names, and an array pointer is tested for null where the method wants a
// reference.
QN_MEMBER(CWORDPAIRSTABLE, LOOKUP, const KEYWORD*, const char* line, const KEYWORD* table) {
  return self->LOOKUP(line, table);
}

QN_MEMBER(CWORDPAIRSPARSER, CWORDPAIRSPARSER, CWORDPAIRSPARSER*, const char* file, const KEYWORD* initial_keys,
          const KEYWORD* terminal_keys) {
  // The caller's memory must be large enough and aligned for the class, and must not already hold
  // a live parser.
  return new (self) CWORDPAIRSPARSER(CString(file), initial_keys, terminal_keys);
}
// The destructor deletes the chunk list, so a list returned by PARSE must not be used afterwards.
QN_MEMBER(CWORDPAIRSPARSER, _CWORDPAIRSPARSER, void) { self->~CWORDPAIRSPARSER(); }
QN_MEMBER(CWORDPAIRSPARSER, GETCHUNKLIST, CPARSERFILECHUNKLIST*) { return self->GETCHUNKLIST(); }
// PARSE of a file; PARSE of line arrays is PARSELINES.
QN_MEMBER(CWORDPAIRSPARSER, PARSE, CPARSERFILECHUNKLIST*, const char* file) { return self->PARSE(CString(file)); }
QN_MEMBER(CWORDPAIRSPARSER, PARSELINES, CPARSERFILECHUNKLIST*, const CStringArray* lines,
          const CStringArray* more_lines) {
  return self->PARSE(lines, more_lines);
}
QN_MEMBER(CWORDPAIRSPARSER, DUMP, int, const char* file) { return self->DUMP(CString(file)); }

QN_MEMBER(CPARSERFILECHUNKLIST, GETCOUNT, int) { return self->GETCOUNT(); }
QN_MEMBER(CPARSERFILECHUNKLIST, GETDIRTYSTATE, int16_t) { return self->GETDIRTYSTATE(); }
QN_MEMBER(CPARSERFILECHUNKLIST, SETDIRTYSTATE, void, int flag) { self->SETDIRTYSTATE(flag); }
// RESETITERATOR (i); RESETITERATOR () is i = 0.
QN_MEMBER(CPARSERFILECHUNKLIST, RESETITERATOR, void, int i) { self->RESETITERATOR(i); }
QN_MEMBER(CPARSERFILECHUNKLIST, GETNEXTCHUNK, CFILECHUNK*) { return self->GETNEXTCHUNK(); }
QN_MEMBER(CPARSERFILECHUNKLIST, GETCHUNKAT, CFILECHUNK*, int i) { return self->GETCHUNKAT(i); }
QN_MEMBER(CPARSERFILECHUNKLIST, DELETEAT, int, int i) { return self->DELETEAT(i); }
QN_MEMBER(CPARSERFILECHUNKLIST, INSERTNEWBEFORE, int, int i) { return self->INSERTNEWBEFORE(i); }
QN_MEMBER(CPARSERFILECHUNKLIST, INSERTNEWAFTER, int, int i) { return self->INSERTNEWAFTER(i); }
QN_MEMBER(CPARSERFILECHUNKLIST, MERGETAIL, int, int first, int last, int target) {
  return self->MERGETAIL(first, last, target);
}

QN_MEMBER(CFILECHUNK, ADDLINE, void, const char* line) { self->ADDLINE(line); }
QN_MEMBER(CFILECHUNK, GETCSTRINGARRAYPOINTER, CStringArray*) { return self->GETCSTRINGARRAYPOINTER(); }
QN_MEMBER(CFILECHUNK, GETCSTRINGCOMMENTARRAYPOINTER, CStringArray*) {
  return self->GETCSTRINGCOMMENTARRAYPOINTER();
}
// The chunk takes the array over and deletes it later; the caller must give it up.
QN_MEMBER(CFILECHUNK, SETARRAY, void, CStringArray* lines) { self->SETARRAY(lines); }
QN_MEMBER(CFILECHUNK, SETCOMMENTARRAY, void, CStringArray* comments) { self->SETCOMMENTARRAY(comments); }
QN_MEMBER(CFILECHUNK, SETTYPE, void, int16_t type) { self->SETTYPE(type); }
QN_MEMBER(CFILECHUNK, GETTYPE, int16_t) { return self->GETTYPE(); }
QN_MEMBER(CFILECHUNK, SETBUSYFLAG, void, int16_t busy) { self->SETBUSYFLAG(busy); }
QN_MEMBER(CFILECHUNK, GETBUSYFLAG, int16_t) { return self->GETBUSYFLAG(); }
QN_MEMBER(CFILECHUNK, RESETITERATOR, void) { self->RESETITERATOR(); }
QN_MEMBER(CFILECHUNK, GETNEXTLINE, const char*) {
  const CString* s = self->GETNEXTLINE();
  // The text lies inside the chunk's line array and lasts until that line is changed or removed;
  // null means that no line is left.
  return s ? s->c_str() : nullptr;
}
QN_MEMBER(CFILECHUNK, SAVECOMMENTCHANGES, int, const CStringArray* lines) {
  // A null array answers 0 and leaves the comments as they are.
  return lines ? self->SAVECOMMENTCHANGES(*lines) : 0;
}
QN_MEMBER(CFILECHUNK, ISCOMMENTCHANGED, int, const CStringArray* lines) {
  return lines ? self->ISCOMMENTCHANGED(*lines) : 0;
}
