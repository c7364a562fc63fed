// QWMETA, the master-file object model: one CMASTERFILE per master text,
// its segments linked into a tree by PARENT, their fields and group fields,
// their DEFINEs and the value checks of fields, and two segment iterators.
// A model is built from a file or from an array of lines; in update mode it
// writes itself back (SAVE) in the canonical layout.
//
// Only one model is built at a time: the tail lines (the END line and what
// follows it) pass through one array of the library.
#pragma once
#include <cstdint>
#include <string>

#include "qn/afx.h"
#include "qn/api.h"

// Holds a master text as linked objects and gives the calls that walk, edit and write them. A
// segment can stand in two places at once, the file's flat list and its parent's child list;
// fields and DEFINEs likewise can be in the file's list and in their segment's. The inline ADD
// methods append to one list each and set no back pointer, so code that builds or edits a model
// has to keep the lists and pointers in step. Walks go by POSITION or through an iterator, and the
// WRITE methods put lines into a CStringArray the caller passes along. The exported functions at
// the end repeat the reading side for C callers.
class CMASTERFILE;
class CMASTERSEGMENT;
class CMASTERFIELD;
class CMASTERDEFINE;
class CACCEPTS;

namespace qn::meta {
struct Node;
// Has to be declared before the classes below, because a friend declaration with a qualified name
// can only refer to a type already declared in that namespace.
struct Builder;
}  // namespace qn::meta

class QN_API CACCEPTS : public CObject {
 public:
  // Leaves kind_ at its initial 0, a value list, which ADD then extends one value at a time.
  explicit CACCEPTS(CMASTERFIELD* field);
  CACCEPTS(CMASTERFIELD* field, const char* from, const char* to);
  CACCEPTS(CMASTERFIELD* field, const char* source, const char* file, const char* as_field);
  ~CACCEPTS() override;

  // 0 value list, 1 range, 2 lookup.
  int GETFORMAT() const { return kind_; }
  // Counts the stored strings whatever the kind is, so it is a number of permitted values only
  // when GETFORMAT gives 0.
  int GETCOUNT() const { return values_.GetSize(); }
  const char* GETAT(int i) const;
  const char* GETFROM() const;
  const char* GETTO() const;
  const char* GETFIELD() const;
  const char* GETFILE() const;
  const char* GETASFIELD() const;
  void ADD(const char* value);
  void MAKERANGE(const char* from, const char* to);
  void MAKEFIND(const char* source, const char* file, const char* as_field);

 private:
  // The only text storage of the object: value list, range and lookup have no members of their
  // own, so the meaning of an entry depends on kind_ and the two must change together.
  CStringArray values_;
  int16_t kind_ = 0;
  // A plain back pointer given at construction; no method takes another field, so a check cannot
  // be handed to a different field by SETACCEPTS alone.
  CMASTERFIELD* field_;
};

class QN_API CMASTERFIELD : public CObject {
 public:
  CMASTERFIELD(CMASTERSEGMENT* seg, int group);
  ~CMASTERFIELD() override;

  CMASTERSEGMENT* GETSEGMENT() const { return seg_; }
  // The text getters return a CString by value, so changing the result leaves the field as it was;
  // changes go through the setters.
  CString GETNAME() const { return name_; }
  CString GETALIAS() const { return alias_; }
  CString GETFORMAT() const { return format_; }
  CString GETACTUAL() const { return actual_; }
  CString GETTITLE() const { return title_; }
  CString GETHELP() const { return help_; }
  CString GETDESC() const { return desc_; }
  int GETKEYED() const { return keyed_; }
  int GETINDEXED() const { return indexed_; }
  int GETGROUP() const { return group_; }
  int GETMISSING() const { return missing_; }
  // Null until SETACCEPTS gives the field a check, so callers test it before use.
  CACCEPTS* GETACCEPTS() const { return accepts_; }

  void SETNAME(const char* s) { name_ = s; }
  void SETALIAS(const char* s) { alias_ = s; }
  void SETFORMAT(const char* s) { format_ = s; }
  void SETACTUAL(const char* s) { actual_ = s; }
  // The field has no getter for this text, unlike the segment; only the class's own methods can
  // read it back.
  void SETLOCATION(const char* s) { location_ = s; }
  // These three drop one trailing ",".
  void SETTITLE(const char* s);
  void SETHELP(const char* s);
  void SETDESC(const char* s);
  // The flag setters narrow to 16 bits: 1 stays 1, but 65536 would be stored as 0 and read as not
  // set.
  void SETKEYED(int v) { keyed_ = int16_t(v); }
  void SETINDEXED(int v) { indexed_ = int16_t(v); }
  void SETGROUP(int v) { group_ = int16_t(v); }
  void SETMISSING(int v) { missing_ = int16_t(v); }
  void SETACCEPTS(CACCEPTS* a);
  // Changes the back pointer only. Moving a field to another segment also needs its removal from
  // the old segment's list and an ADDFIELD on the new one.
  void SETSEGMENT(CMASTERSEGMENT* seg) { seg_ = seg; }

  // The type word of the format (1 integer, 2 single, 3 double, ...);
  // internal, display and written lengths and decimals (d is -1 on entry).
  int QUERYQUARNSIZEINFO(int& a, int& b, int& c, int& d) const;
  // Appends the field's lines to out from line next on; returns 1.
  int WRITE(CStringArray& out, int& next, int file_type) const;

 private:
  CMASTERSEGMENT* seg_;
  CString name_, alias_, format_, actual_;
  int16_t keyed_ = 0;
  int16_t indexed_ = 0;
  CString title_, help_, desc_;
  CString location_;
  CACCEPTS* accepts_ = nullptr;
  int16_t missing_ = 0;
  int16_t group_ = 0;
};

class QN_API CMASTERDEFINE : public CObject {
 public:
  explicit CMASTERDEFINE(CMASTERSEGMENT* seg);
  ~CMASTERDEFINE() override;

  CMASTERSEGMENT* GETSEGMENT() const { return seg_; }
  void SETSEGMENT(CMASTERSEGMENT* seg) { seg_ = seg; }
  CString GETTEXT() const { return text_; }
  // Field name, format and expression have no setters: they are the parts SETTEXT splits off, so a
  // new expression means passing the whole text again.
  CString GETFIELDNAME() const { return field_; }
  CString GETFORMAT() const { return format_; }
  CString GETEXPRESSION() const { return expression_; }
  CString GETTITLE() const { return title_; }
  CString GETDESC() const { return desc_; }
  // Stores the text and splits it into field name, format and expression.
  void SETTEXT(const char* s);
  void SETTITLE(const char* s);
  void SETDESC(const char* s);
  void WRITE(CStringArray& out) const;

 private:
  CMASTERSEGMENT* seg_;
  CString text_, title_, desc_, field_, format_, expression_;
};

class QN_API CMASTERSEGMENT : public CObject {
 public:
  CMASTERSEGMENT(CMASTERSEGMENT* parent, CMASTERFILE* file);
  ~CMASTERSEGMENT() override;

  CString GETSEGNAME() const { return name_; }
  CString GETSEGTYPE() const { return type_; }
  CString GETLOCATION() const { return location_; }
  CString GETCRSEG() const { return crseg_; }
  CString GETCRKEY() const { return crkey_; }
  CString GETCRFILE() const { return crfile_; }
  int GETSEGTYPECODE() const { return type_code_; }
  int GETENCRYPTED() const { return encrypted_; }
  CString GETPARENTNAME() const;
  CMASTERSEGMENT* GETPARENTSEG() const { return parent_; }
  CMASTERFILE* GETFILE() const { return file_; }
  // The segment stores no sibling link, so the neighbour is looked up at each call and follows
  // later insertions and removals.
  CMASTERSEGMENT* GETNEXTSIBLING() const;
  CMASTERSEGMENT* GETPREVSIBLING() const;

  // A POSITION is a place in one particular list. One taken here belongs to this segment's
  // children and must not be passed to the calls that walk the file's segment list, even for the
  // same segment.
  POSITION GETFIRSTCHILDSEGMENTPOS() const { return children_.GetHeadPosition(); }
  POSITION GETLASTCHILDSEGMENTPOS() const { return children_.GetTailPosition(); }
  CMASTERSEGMENT* GETFIRSTCHILDSEGMENT();
  CMASTERSEGMENT* GETLASTCHILDSEGMENT();
  CMASTERSEGMENT* GETNEXTCHILDSEGMENT(POSITION& pos);
  CMASTERSEGMENT* GETPREVCHILDSEGMENT(POSITION& pos);

  POSITION GETFIRSTFIELDPOS() const { return fields_.GetHeadPosition(); }
  POSITION GETLASTFIELDPOS() const { return fields_.GetTailPosition(); }
  // pos is a reference because the call moves it on while returning a field, in the manner of
  // CObList; start from GETFIRSTFIELDPOS, which is null for an empty list.
  CMASTERFIELD* GETNEXTFIELD(POSITION& pos);
  CMASTERFIELD* GETPREVFIELD(POSITION& pos);
  CMASTERFIELD* GETFIELDAT(POSITION pos);
  POSITION GETFIRSTDEFINEPOS() const { return defines_.GetHeadPosition(); }
  POSITION GETLASTDEFINEPOS() const { return defines_.GetTailPosition(); }
  CMASTERDEFINE* GETNEXTDEFINE(POSITION& pos);
  CMASTERDEFINE* GETPREVDEFINE(POSITION& pos);
  // The index follows the current order of fields_, so insertions, removals and the reordering
  // done by WRITE can make a remembered index name another field.
  POSITION FINDFIELDINDEX(int i) const;
  CMASTERFIELD* GETFIELDATINDEX(int i);

  void SETSEGNAME(const char* s) { name_ = s; }
  void SETSEGTYPE(const char* s);
  void SETLOCATION(const char* s) { location_ = s; }
  void SETCRSEG(const char* s) { crseg_ = s; }
  void SETCRKEY(const char* s) { crkey_ = s; }
  void SETCRFILE(const char* s) { crfile_ = s; }
  void SETENCRYPTED(int v) { encrypted_ = int16_t(v); }
  // Sets the link alone: the child lists of the old and new parent and the text in parent_name_
  // stay as they are, so a move needs those updated too.
  void SETPARENTSEG(CMASTERSEGMENT* seg) { parent_ = seg; }
  void SETPARENTNAME(const char* s) { parent_name_ = s; }

  void INSERTAFTERSEGMENT(POSITION pos, CMASTERSEGMENT* seg);
  void INSERTBEFORESEGMENT(POSITION pos, CMASTERSEGMENT* seg);
  CMASTERSEGMENT* REMOVESEGMENT(POSITION pos);
  void INSERTAFTERFIELD(POSITION pos, CMASTERFIELD* f);
  void INSERTBEFOREFIELD(POSITION pos, CMASTERFIELD* f);
  // Appends to this segment's list only. The field's own segment pointer and the file's field list
  // are separate, and CMASTERFILE::GETNUMFIELDS does not count the field until it is added there
  // as well.
  void ADDFIELD(CMASTERFIELD* f) { fields_.AddTail(f); }
  CMASTERFIELD* REMOVEFIELD(POSITION pos);
  void DELETEFIELD(POSITION pos);
  void INSERTAFTERDEFINE(POSITION pos, CMASTERDEFINE* d);
  void INSERTBEFOREDEFINE(POSITION pos, CMASTERDEFINE* d);
  void ADDDEFINE(CMASTERDEFINE* d) { defines_.AddTail(d); }
  CMASTERDEFINE* REMOVEDEFINE(POSITION pos);
  void DELETEDEFINE(POSITION pos);
  int GETNUMFIELDS() const { return fields_.GetCount(); }
  int GETNUMDEFINES() const { return defines_.GetCount(); }

  // The segment's lines in the canonical layout (keyed fields moved first).
  void WRITE(CStringArray& out, int file_type);

 private:
  // Lets the builder set members directly, so a rule added to a setter does not by itself hold for
  // segments made while reading.
  friend struct qn::meta::Builder;
  CString name_;
  CString type_ = "S";
  int16_t key_count_ = 0;
  int16_t type_code_ = 0;
  CString location_;
  int16_t encrypted_ = 0;
  CString crseg_, crkey_, crfile_;
  CString parent_name_;
  CObList children_, fields_, defines_;
  CMASTERSEGMENT* parent_ = nullptr;
  CMASTERFILE* file_;
};

class QN_API CMASTERFILE : public CObject {
 public:
  enum MODE { READONLY = 0, UPDATE = 1 };
  CMASTERFILE(const char* file, MODE mode);
  CMASTERFILE(CStringArray& lines, MODE mode);
  ~CMASTERFILE() override;

  CString GETFILENAME() const { return file_name_; }
  CString GETMASTERFILENAME() const { return master_name_; }
  CString GETSUFFIX() const { return suffix_; }
  CString GETPARSEERRORMSG() const { return message_; }
  int GETFILETYPE() const { return file_type_; }
  long GETERROR() const { return error_; }
  unsigned GETNUMSEGMENTS() const { return unsigned(segments_.GetCount()); }
  unsigned GETNUMFIELDS() const { return unsigned(fields_.GetCount()); }
  // Starts as null, so a model in which no root was set gives null here; test it before walking
  // the tree.
  CMASTERSEGMENT* GETROOTSEG() const { return root_; }
  CMASTERSEGMENT* FINDSEGMENT(const char* name);
  const CStringArray& GETTAIL() const { return tail_; }

  // The flat list of segments, independent of the parent links; use an iterator when the tree
  // order matters.
  POSITION GETFIRSTSEGMENTPOS() const { return segments_.GetHeadPosition(); }
  POSITION GETLASTSEGMENTPOS() const { return segments_.GetTailPosition(); }
  CMASTERSEGMENT* GETNEXTSEGMENT(POSITION& pos);
  CMASTERSEGMENT* GETPREVSEGMENT(POSITION& pos);
  CMASTERSEGMENT* GETSEGMENTAT(POSITION pos);
  POSITION GETFIRSTFIELDPOS() const { return fields_.GetHeadPosition(); }
  POSITION GETLASTFIELDPOS() const { return fields_.GetTailPosition(); }
  CMASTERFIELD* GETNEXTFIELD(POSITION& pos);
  CMASTERFIELD* GETPREVFIELD(POSITION& pos);
  POSITION GETFIRSTDEFINEPOS() const { return defines_.GetHeadPosition(); }
  POSITION GETLASTDEFINEPOS() const { return defines_.GetTailPosition(); }
  CMASTERDEFINE* GETNEXTDEFINE(POSITION& pos);
  CMASTERDEFINE* GETPREVDEFINE(POSITION& pos);

  // Only appends to the flat list: it neither enters the segment among a parent's children nor
  // makes it the root.
  POSITION ADDSEGMENT(CMASTERSEGMENT* seg) { return segments_.AddTail(seg); }
  POSITION ADDFIELD(CMASTERFIELD* f) { return fields_.AddTail(f); }
  POSITION ADDDEFINE(CMASTERDEFINE* d) { return defines_.AddTail(d); }
  CMASTERSEGMENT* REMOVESEGMENT(POSITION pos);
  CMASTERFIELD* REMOVEFIELD(POSITION pos);
  // Takes the object, where the segment's DELETEFIELD takes a POSITION in its own list.
  void DELETEFIELD(CMASTERFIELD* f);
  void DELETEDEFINE(CMASTERDEFINE* d);

  // Writes the model back (update mode, result code 0 only): 0 when
  // nothing was written for those reasons, else 1.
  int SAVE();
  int SAVEAS(const char*, const char*) { return 1; }

 private:
  friend struct qn::meta::Builder;
  void parse(CStringArray& lines);
  void set_message();

  CString file_name_;
  CString master_name_;
  int16_t mode_;
  CString suffix_ = "FIX";
  int16_t file_type_ = 1;
  CStringArray* source_ = nullptr;
  CMASTERSEGMENT* root_ = nullptr;
  CMASTERSEGMENT* current_ = nullptr;
  CObList segments_, fields_, defines_;
  // The 0 here is also the value before any parsing, when message_ still says that the file is not
  // yet parsed; the code alone does not tell the two states apart.
  int32_t error_ = 0;
  CString message_ = "File Not Yet Parsed";
  CStringArray tail_;
  std::string native_;  // the master's native path, for SAVE
};

// Walks the segment tree; the base alone cannot be used.
class QN_API CMASTERITERATOR {
 public:
  explicit CMASTERITERATOR(CMASTERFILE& file);
  virtual CMASTERSEGMENT* GETNEXT() = 0;
  virtual CMASTERSEGMENT* GETPREV() = 0;
  CMASTERSEGMENT* GETCURRENT() const { return current_; }

 protected:
  // Protected and not virtual, so an iterator cannot be deleted through a base pointer. The two
  // derived classes are final, which keeps their own destruction complete.
  ~CMASTERITERATOR();
  CMASTERSEGMENT* current_;
  // With current_ this is the whole state of a walk, as the derived iterators add no members; each
  // iterator object therefore keeps its own place.
  CObList list_;
};

class QN_API CMASTERBREADTHFIRSTITERATOR final : public CMASTERITERATOR {
 public:
  explicit CMASTERBREADTHFIRSTITERATOR(CMASTERFILE& file);
  CMASTERSEGMENT* GETNEXT() override;
  CMASTERSEGMENT* GETPREV() override;
};

class QN_API CMASTERDEPTHFIRSTITERATOR final : public CMASTERITERATOR {
 public:
  explicit CMASTERDEPTHFIRSTITERATOR(CMASTERFILE& file);
  CMASTERSEGMENT* GETNEXT() override;
  CMASTERSEGMENT* GETPREV() override;
};

// The C interface and the input layer of the reader.
QN_EXPORT CMASTERFILE* _CREATEMASTERPARSER(const char* file);
QN_EXPORT void _DESTROYMASTERPARSER(CMASTERFILE* file);
QN_EXPORT int32_t _GETMASTERFILEERROR(CMASTERFILE* file);
// position is the C form of POSITION&: the caller keeps a void* and passes its address so that the
// place can be carried from call to call.
QN_EXPORT CMASTERSEGMENT* _GETNEXTMASTERSEGMENT(CMASTERFILE* file, void** position);
// The text goes into the caller's buffer of the given size, because a CString cannot be returned
// to C code.
QN_EXPORT void _GETMASTERSEGNAME(CMASTERSEGMENT* seg, char* buffer, int size);
QN_EXPORT CMASTERFIELD* _GETNEXTMASTERFIELD(CMASTERSEGMENT* seg, void** position);
QN_EXPORT void _GETMASTERFIELDNAME(CMASTERFIELD* f, char* buffer, int size);
QN_EXPORT void _GETMASTERFIELDALIAS(CMASTERFIELD* f, char* buffer, int size);
QN_EXPORT void _GETMASTERFIELDFORMAT(CMASTERFIELD* f, char* buffer, int size);
QN_EXPORT int _GETMASTERFIELDSIZEINFO(CMASTERFIELD* f, int* a, int* b, int* c, int* d);

QN_EXPORT void* _OPENFILETOPARSE(const char* name);
// Same parameters as fread, with an opaque stream. The string-array functions below have matching
// signatures, so the reader can take its input from either source through the same kind of call.
QN_EXPORT size_t _OEMTOANSIREAD(char* buffer, size_t size, size_t count, void* stream);
QN_EXPORT size_t _ANSITOOEMWRITE(const char* buffer, size_t size, size_t count, void* stream);
QN_EXPORT int _CLOSEPARSEDFILE(void* stream);
QN_EXPORT void* _STRINGARRAYOPEN(const char* name);
QN_EXPORT size_t _STRINGARRAYREAD(char* buffer, size_t size, size_t count, void* array);
QN_EXPORT size_t _STRINGARRAYWRITE(const char* buffer, size_t size, size_t count, void* array);
QN_EXPORT int _STRINGARRAYCLOSE(void* array);
QN_EXPORT int _PARNANSI(int c);
