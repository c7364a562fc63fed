// The master-file object model: building it from the parse tree, linking
// the segments, the members of the five classes, the iterators and the
// writer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "qn/dbfile/fsize.h"
#include "qn/dosfile.h"
#include "qn/dosname.h"
#include "qn/finder.h"
#include "qn/log.h"
#include "qn/meta.h"
#include "qn/quarn_facade.h"
#include "qn/resstrings.h"
#include "meta_parse.h"
#include "meta_tail.h"
#include "meta_write.h"

namespace {

bool same_no_case(const CString& a, const char* b) { return a.CompareNoCase(b) == 0; }

// Removes one comma at the very end and no more: "Name,," becomes "Name," and a comma followed by
// a blank stays. Text without a final comma comes back unchanged.
CString drop_trailing_comma(const char* s) {
  CString t(s);
  if (t.GetLength() > 0 && t[t.GetLength() - 1] == ',') t = t.Left(t.GetLength() - 1);
  return t;
}

CString trimmed(const CString& s) {
  CString t = s;
  t.TrimLeft();
  t.TrimRight();
  return t;
}

// Compares the whole text, ignoring case, so a type with a key count is not found in the table.
// "sh" gives 1 and "S0" gives 4, but "S1", "SH2" and an empty text all fall through to 3.
int seg_type_code(const CString& type) {
  static const struct {
    const char* text;
    int code;
  } codes[] = {{"S", 0}, {"SH", 1}, {"U", 2}, {"S0", 4}, {"KU", 5}, {"KM", 6},
               {"DKU", 7}, {"DKM", 8}, {"KLU", 9}, {"KL", 10}};
  for (const auto& c : codes)
    if (same_no_case(type, c.text)) return c.code;
  return 3;
}

}  // namespace

// ---------------------------------------------------------------- CACCEPTS

CACCEPTS::CACCEPTS(CMASTERFIELD* field) : field_(field) {}
CACCEPTS::CACCEPTS(CMASTERFIELD* field, const char* from, const char* to) : field_(field) { MAKERANGE(from, to); }
CACCEPTS::CACCEPTS(CMASTERFIELD* field, const char* source, const char* file, const char* as_field)
    : field_(field) {
  MAKEFIND(source, file, as_field);
}
CACCEPTS::~CACCEPTS() = default;

// Answers only for a list of single values (kind_ 0). In a range or a FIND the entries of values_
// have fixed meanings by position, so they are not handed out by index.
const char* CACCEPTS::GETAT(int i) const {
  if (kind_ != 0 || i < 0 || i >= values_.GetSize()) return nullptr;
  return values_[i].c_str();
}
const char* CACCEPTS::GETFROM() const { return kind_ == 1 ? values_[0].c_str() : nullptr; }
const char* CACCEPTS::GETTO() const { return kind_ == 1 ? values_[1].c_str() : nullptr; }
const char* CACCEPTS::GETFIELD() const { return kind_ == 2 ? values_[0].c_str() : nullptr; }
const char* CACCEPTS::GETFILE() const { return kind_ == 2 ? values_[1].c_str() : nullptr; }
const char* CACCEPTS::GETASFIELD() const { return kind_ == 2 ? values_[2].c_str() : nullptr; }

// Adding a value to a range or a FIND turns it into a list: the old entries are dropped first,
// since they would otherwise be taken for accepted values.
void CACCEPTS::ADD(const char* value) {
  if (kind_ != 0) {
    values_.RemoveAll();
    kind_ = 0;
  }
  values_.Add(value ? value : "");
}
// A range keeps its lower end at index 0 and its upper end at index 1. A null end is stored as an
// empty string so that both entries exist whenever kind_ is 1, which GETFROM and GETTO rely on.
void CACCEPTS::MAKERANGE(const char* from, const char* to) {
  values_.RemoveAll();
  kind_ = 1;
  values_.Add(from ? from : "");
  values_.Add(to ? to : "");
}
// Stores the three parts in the order GETFIELD, GETFILE and GETASFIELD read them. A missing
// as_field becomes an empty string, not a missing entry, because CMASTERFIELD::WRITE looks at its
// first character without a null check.
void CACCEPTS::MAKEFIND(const char* source, const char* file, const char* as_field) {
  values_.RemoveAll();
  kind_ = 2;
  values_.Add(source ? source : "");
  values_.Add(file ? file : "");
  values_.Add(as_field ? as_field : "");
}

// ------------------------------------------------------------ CMASTERFIELD

CMASTERFIELD::CMASTERFIELD(CMASTERSEGMENT* seg, int group) : seg_(seg), group_(int16_t(group)) {}
CMASTERFIELD::~CMASTERFIELD() { delete accepts_; }

void CMASTERFIELD::SETTITLE(const char* s) { title_ = drop_trailing_comma(s); }
void CMASTERFIELD::SETHELP(const char* s) { help_ = drop_trailing_comma(s); }
void CMASTERFIELD::SETDESC(const char* s) { desc_ = drop_trailing_comma(s); }
// The field owns the object it is given and deletes it in its destructor. Setting the same pointer
// again must not delete it, and a null removes the present one.
void CMASTERFIELD::SETACCEPTS(CACCEPTS* a) {
  if (a != accepts_) delete accepts_;
  accepts_ = a;
}

// Returns the type code of the field's format, with the stored size, display size, length and
// decimals in a, b, c and d. field_forms uses the returned type to choose an ACTUAL format when
// the field has none.
int CMASTERFIELD::QUERYQUARNSIZEINFO(int& a, int& b, int& c, int& d) const {
  d = -1;
  uint8_t text[8];
  // The format is cut or filled with blanks to exactly eight characters, so "A10" becomes "A10"
  // and five blanks. The block has no terminator, which is why a nine-byte copy is made for FSIZE.
  std::memset(text, ' ', sizeof text);
  std::memcpy(text, format_.c_str(), std::min<size_t>(8, size_t(format_.GetLength())));
  int16_t type = 0, stored = 0, display = 0, length = 0, decimals = -1;
  // The engine's format check through a temporary facade; where the
  // engine cannot be reached, the local engine's reader of the same
  // formats answers.
  CQUARN quarn;
  char padded[9];
  std::memcpy(padded, text, 8);
  padded[8] = '\0';
  if (!quarn.FSIZE(padded, &type, &stored, &display, &length, &decimals)) {
    // The results are reset so that nothing a failed FSIZE call may have left in them survives if
    // the local reader does not fill them all.
    type = stored = display = length = 0;
    decimals = -1;
    qn::dbfile::local_fsize(text, &type, &stored, &display, &length, &decimals);
  }
  a = stored;
  b = display;
  c = length;
  d = decimals;
  return type;
}

namespace {

// How a text attribute is written so that it reads back: open when it
// holds an apostrophe and nothing that would end an open text, quoted
// otherwise (apostrophes then cannot be kept and are left out, logged).
// A title is quoted unless it needs to be open.
// Whether a text reads back the same when written open, up to the next
// comma: it must begin like a word, hold nothing that ends an open text,
// no blank at either end, and not be a lone number.
bool open_ok(const std::string& s) {
  if (s.empty() || s.find_first_of(",$\n\r") != std::string::npos) return false;
  unsigned char first = (unsigned char)s.front(), last = (unsigned char)s.back();
  if (first == '\'' || first == '"' || first == ' ' || first == '\t' || last == ' ' || last == '\t') return false;
  if (first == '-' || first == ';' || first == '=' || first == 0x0e || first == 0x1a) return false;
  // Text made up only of these characters counts as a number, so "12.5" and "1E5" are refused, and
  // so is a word such as "EE". Text that is refused here and holds no apostrophe is simply written
  // in quotes.
  return s.find_first_not_of("0123456789.eE") != std::string::npos;
}

// quote_plain asks for quotes even where the text could stand open; titles pass true, descriptions
// and help messages false. An apostrophe takes precedence, since only the open form can keep it.
std::string text_value(const CString& text, bool quote_plain, const char* what) {
  const std::string& s = text.str();
  bool apostrophe = s.find('\'') != std::string::npos;
  if (apostrophe && open_ok(s)) return s;
  if (!apostrophe && !quote_plain && open_ok(s)) return s;
  std::string out;
  for (char ch : s) {
    // Within quotes a line feed becomes a comma and a carriage return disappears, so "A\r\nB" is
    // written as 'A,B' with one comma and stays on one output line.
    if (ch == '\r' || ch == '\'') continue;
    out += ch == '\n' ? ',' : ch;
  }
  if (apostrophe)
    qn::log::writef("QWMETA: the apostrophes of the %s \"%s\" cannot be written and were left out", what,
                    s.c_str());
  return "'" + out + "'";
}

}  // namespace

namespace qn::meta {

namespace {

// The head of a field record: its name, alias, format and actual.
std::string field_head(bool group, const FieldForms& v, bool with_actual) {
  // Both the trial records of field_forms and the final output of CMASTERFIELD::WRITE are built
  // here. A change to the layout therefore reaches the check and the written text together.
  std::string line = group ? " GROUPNAME=" : " FIELDNAME=";
  line += v.name + ", ALIAS=" + v.alias + ", FORMAT=" + v.format;
  if (with_actual) line += ", ACTUAL=" + v.actual;
  return line;
}

// The values a field record reads back with, when it reads as one field
// record of its kind.
bool read_back(const std::string& record, bool group, FieldForms& got) {
  // The record is put under a minimal segment line and closed with ",$", so the parser sees it in
  // the setting it has in a real master file.
  std::unique_ptr<Node> root = parse_text("SEGNAME=S\n" + record + ",$\n", true);
  if (!root) return false;
  const Node* found = nullptr;
  int records = 0;
  for (const auto& part : root->children)
    if (part->kind == K_QrnSpec)
      for (const auto& lvl : part->children)
        for (const auto& blok : lvl->children)
          if (blok->kind == K_FldBlok)
            for (const auto& rec : blok->children) {
              ++records;
              found = rec.get();
            }
  // Exactly one record must come out. A value that breaks the record in two gives a count of 2,
  // and one that makes it vanish gives 0, in which case found is still null and must not be used.
  if (records != 1 || found->kind != (group ? K_GrpSpec : K_FldSpec)) return false;
  auto text = [&](int kind) {
    const Node* n = found->find(kind);
    return n ? n->text : std::string();
  };
  got = FieldForms{text(K_Field), text(K_Alias), text(K_Format), text(K_Actual)};
  return true;
}

// A name or alias in quotes: a quoted string reads back whole, but holds
// no apostrophe, and no line holds a control character.
bool quotable(const std::string& s) {
  // The characters are taken as unsigned, so letters above 127 pass; as signed values they would
  // be negative and be refused as control characters.
  for (unsigned char c : s)
    if (c == '\'' || c < 32 || c == 127) return false;
  return true;
}

}  // namespace

// Finds a spelling for each value of a field that the parser reads back unchanged, trying it bare
// first and in quotes second. On success forms holds text ready for field_head. On failure the
// result is false and why, if given, names the value that could not be written; forms is then only
// partly worked out.
bool field_forms(const CMASTERFIELD& f, int file_type, FieldForms& forms, std::string* why) {
  const bool group = f.GETGROUP() != 0, with_actual = file_type != 0;
  FieldForms want;
  want.name = f.GETNAME().str();
  // Empty attributes get defaults before anything is tested: the alias repeats the name and the
  // format becomes A10. The check thus covers the text that will be written, not the empty
  // attribute.
  want.alias = f.GETALIAS().IsEmpty() ? want.name : f.GETALIAS().str();
  want.format = f.GETFORMAT().IsEmpty() ? "A10" : f.GETFORMAT().str();
  if (with_actual) {
    if (!f.GETACTUAL().IsEmpty()) {
      want.actual = f.GETACTUAL().str();
    } else {
      int a = 0, b = 0, c = 0, d = 0;
      int type = f.QUERYQUARNSIZEINFO(a, b, c, d);
      // Without an ACTUAL of its own the field gets I4 for type 1, F4 for type 2 and D8 for types
      // 3 and 4. Any other type repeats the format, so A10 gives ACTUAL=A10.
      want.actual = type == 1 ? "I4" : type == 2 ? "F4" : (type == 3 || type == 4) ? "D8" : want.format;
    }
  }
  // Set before the first test, so that even after a failure the caller finds the defaulted format
  // and actual in forms. CMASTERFIELD::WRITE depends on this.
  forms = want;
  // Each value in turn among plain others, then all of them together.
  const FieldForms plain{"N", "N", "A1", "A1"};
  struct Part {
    std::string FieldForms::*value;
    bool may_quote;
    const char* what;
  } parts[] = {{&FieldForms::name, true, "field name"},
               {&FieldForms::alias, true, "alias"},
               {&FieldForms::format, false, "format"},
               {&FieldForms::actual, false, "actual format"}};
  for (const Part& p : parts) {
    if (p.value == &FieldForms::actual && !with_actual) continue;
    const std::string& value = want.*p.value;
    auto reads = [&](const std::string& written) {
      // Only the value under test differs from the plain record, so a failure can be blamed on
      // that value and reported through why.
      FieldForms trial = plain, got;
      trial.*p.value = written;
      // The comparison is with the bare value even when the written form has quotes. A quoted form
      // passes only if the parser takes the quotes off again.
      return read_back(field_head(group, trial, with_actual), group, got) && got.*p.value == value;
    };
    if (reads(value)) continue;
    if (p.may_quote && quotable(value) && reads("'" + value + "'")) {
      forms.*p.value = "'" + value + "'";
      continue;
    }
    if (why) *why = std::string(p.what) + " \"" + value + "\"";
    return false;
  }
  FieldForms got;
  // Values that pass one by one may still disturb each other in one record, hence this last test
  // of the whole. Without ACTUAL both sides of the final comparison are empty and agree.
  if (read_back(field_head(group, forms, with_actual), group, got) && got.name == want.name &&
      got.alias == want.alias && got.format == want.format && got.actual == want.actual)
    return true;
  if (why) *why = "field \"" + want.name + "\"";
  return false;
}

}  // namespace qn::meta

// Writes the field from index next of out onward and leaves next one past the last line written. A
// field without a name writes nothing, leaves next alone and still returns 1.
int CMASTERFIELD::WRITE(CStringArray& out, int& next, int file_type) const {
  if (name_.IsEmpty()) return 1;
  // SAVE writes only fields whose values read back; a field written by
  // itself that holds other values is written as it stands.
  qn::meta::FieldForms forms;
  if (!qn::meta::field_forms(*this, file_type, forms, nullptr)) {
    // field_forms may have put quotes round the name or alias before it failed, so both are set
    // back to their plain text. The format and actual keep the defaults it filled in.
    forms.name = name_.str();
    forms.alias = alias_.IsEmpty() ? name_.str() : alias_.str();
  }
  std::string line = qn::meta::field_head(group_ != 0, forms, file_type != 0);
  if (indexed_) line += ", FIELDTYPE=I";
  if (missing_) line += ", MISSING=ON";
  // SetAtGrow overwrites a line that already stands at that index and extends the array past its
  // end. The caller's starting index decides between replacing and appending.
  auto put = [&](const std::string& s) { out.SetAtGrow(next++, s.c_str()); };
  if (title_.IsEmpty() && desc_.IsEmpty() && help_.IsEmpty() && !accepts_) {
    put(line + ",$");
    return 1;
  }
  put(line + ",");
  if (!title_.IsEmpty()) put("   TITLE=" + text_value(title_, true, "title") + ",");
  if (!desc_.IsEmpty()) put("   DESCRIPTION=" + text_value(desc_, false, "description") + ",");
  if (accepts_) {
    std::string a = "   ACCEPTS=";
    if (accepts_->GETFORMAT() == 1) {
      a += std::string(accepts_->GETFROM()) + " TO " + accepts_->GETTO();
    } else if (accepts_->GETFORMAT() == 2) {
      // Gives FIND(source AS name IN file), or FIND(source IN file) when no AS field was stored.
      a += std::string("FIND(") + accepts_->GETFIELD();
      if (*accepts_->GETASFIELD()) a += std::string(" AS ") + accepts_->GETASFIELD();
      a += std::string(" IN ") + accepts_->GETFILE() + ")";
    } else {
      for (int i = 0; i < accepts_->GETCOUNT(); ++i) a += (i ? " OR " : "") + std::string(accepts_->GETAT(i));
    }
    put(a + ",");
  }
  if (!help_.IsEmpty()) put("   HELPMESSAGE=" + text_value(help_, false, "help message") + ",");
  // Each attribute line ends in a comma, and which one is last depends on the attributes present.
  // The closing "$" is therefore added afterwards to the line just before next.
  out.ElementAt(next - 1) += "$";
  return 1;
}

// ----------------------------------------------------------- CMASTERDEFINE

CMASTERDEFINE::CMASTERDEFINE(CMASTERSEGMENT* seg) : seg_(seg) {}
CMASTERDEFINE::~CMASTERDEFINE() = default;

// Splits at the first "=", then looks for a slash only to its left, so a division or a comparison
// in the expression does no harm. "RATE/D8=A/B" gives field RATE, format D8 and expression A/B.
// Blanks around the parts are kept here and trimmed in WRITE.
void CMASTERDEFINE::SETTEXT(const char* s) {
  text_ = s;
  int eq = text_.Find('=');
  // Text with no "=", or with nothing before it, replaces text_ only; the field, format and
  // expression keep their earlier values.
  if (eq <= 0) return;
  expression_ = text_.Mid(eq + 1);
  CString head = text_.Left(eq);
  int slash = head.Find('/');
  if (slash > 0) {
    field_ = head.Left(slash);
    format_ = head.Mid(slash + 1);
  } else {
    field_ = head;
    format_.Empty();
  }
}
void CMASTERDEFINE::SETTITLE(const char* s) { title_ = drop_trailing_comma(s); }
void CMASTERDEFINE::SETDESC(const char* s) { desc_ = drop_trailing_comma(s); }

void CMASTERDEFINE::WRITE(CStringArray& out) const {
  // The parts are written without the blanks around them, so that a text
  // read back splits into the same parts again.
  // Like a field without a name, a define without one is not written: it
  // would not read back.
  if (trimmed(field_).IsEmpty()) return;
  std::string line = " DEFINE " + trimmed(field_).str();
  if (!trimmed(format_).IsEmpty()) line += "/" + trimmed(format_).str();
  line += " = " + trimmed(expression_).str() + ";";
  // With no title or description the closing "$" follows the semicolon on the same line. Otherwise
  // the attributes go on a second line, which carries the "$" instead.
  if (title_.IsEmpty() && desc_.IsEmpty()) {
    out.Add((line + "$").c_str());
    return;
  }
  out.Add(line.c_str());
  std::string second;
  if (!title_.IsEmpty()) second += "TITLE=" + text_value(title_, true, "title") + ",";
  if (!desc_.IsEmpty()) second += "DESCRIPTION=" + text_value(desc_, false, "description") + ",";
  out.Add((second + "$").c_str());
}

// ---------------------------------------------------------- CMASTERSEGMENT

CMASTERSEGMENT::CMASTERSEGMENT(CMASTERSEGMENT* parent, CMASTERFILE* file) : parent_(parent), file_(file) {
  // Copies the parent's name but does not enter the segment among the parent's children. Until an
  // insert call does that, the sibling lookups find no position for it and return null.
  if (parent) parent_name_ = parent->GETSEGNAME();
}
CMASTERSEGMENT::~CMASTERSEGMENT() = default;

// A linked parent is asked for its present name, so renaming it shows here at once. The stored
// name counts only while there is no link.
CString CMASTERSEGMENT::GETPARENTNAME() const { return parent_ ? parent_->GETSEGNAME() : parent_name_; }

CMASTERSEGMENT* CMASTERSEGMENT::GETNEXTSIBLING() const {
  if (!parent_) return nullptr;
  // The segment holds no position of its own, so each call searches the parent's list for it from
  // the start. GetNext then moves pos past this segment, leaving null if it was the last.
  POSITION pos = parent_->children_.Find(const_cast<CMASTERSEGMENT*>(this));
  if (!pos) return nullptr;
  parent_->children_.GetNext(pos);
  return pos ? static_cast<CMASTERSEGMENT*>(parent_->children_.GetAt(pos)) : nullptr;
}
CMASTERSEGMENT* CMASTERSEGMENT::GETPREVSIBLING() const {
  if (!parent_) return nullptr;
  POSITION pos = parent_->children_.Find(const_cast<CMASTERSEGMENT*>(this));
  if (!pos) return nullptr;
  parent_->children_.GetPrev(pos);
  return pos ? static_cast<CMASTERSEGMENT*>(parent_->children_.GetAt(pos)) : nullptr;
}

CMASTERSEGMENT* CMASTERSEGMENT::GETFIRSTCHILDSEGMENT() {
  return children_.IsEmpty() ? nullptr : static_cast<CMASTERSEGMENT*>(children_.GetHead());
}
CMASTERSEGMENT* CMASTERSEGMENT::GETLASTCHILDSEGMENT() {
  return children_.IsEmpty() ? nullptr : static_cast<CMASTERSEGMENT*>(children_.GetTail());
}
// Returns the segment at pos and moves pos on, to null after the last one. The caller must test
// pos before each call; the field and define versions work the same way.
CMASTERSEGMENT* CMASTERSEGMENT::GETNEXTCHILDSEGMENT(POSITION& pos) {
  return static_cast<CMASTERSEGMENT*>(children_.GetNext(pos));
}
CMASTERSEGMENT* CMASTERSEGMENT::GETPREVCHILDSEGMENT(POSITION& pos) {
  return static_cast<CMASTERSEGMENT*>(children_.GetPrev(pos));
}
CMASTERFIELD* CMASTERSEGMENT::GETNEXTFIELD(POSITION& pos) { return static_cast<CMASTERFIELD*>(fields_.GetNext(pos)); }
CMASTERFIELD* CMASTERSEGMENT::GETPREVFIELD(POSITION& pos) { return static_cast<CMASTERFIELD*>(fields_.GetPrev(pos)); }
CMASTERFIELD* CMASTERSEGMENT::GETFIELDAT(POSITION pos) { return static_cast<CMASTERFIELD*>(fields_.GetAt(pos)); }
CMASTERDEFINE* CMASTERSEGMENT::GETNEXTDEFINE(POSITION& pos) {
  return static_cast<CMASTERDEFINE*>(defines_.GetNext(pos));
}
CMASTERDEFINE* CMASTERSEGMENT::GETPREVDEFINE(POSITION& pos) {
  return static_cast<CMASTERDEFINE*>(defines_.GetPrev(pos));
}
POSITION CMASTERSEGMENT::FINDFIELDINDEX(int i) const {
  if (i < 0 || i >= fields_.GetCount()) return nullptr;
  return fields_.FindIndex(i);
}
// An index equal to the number of fields creates a new unnamed field at the end and adds it to the
// file. With three fields, 0 to 2 return existing ones, 3 adds a fourth and 4 returns null. Use
// FINDFIELDINDEX for a lookup that must not change the segment.
CMASTERFIELD* CMASTERSEGMENT::GETFIELDATINDEX(int i) {
  if (i < 0 || i > fields_.GetCount()) return nullptr;
  if (i == fields_.GetCount()) {
    auto* f = new CMASTERFIELD(this, 0);
    fields_.AddTail(f);
    if (file_) file_->ADDFIELD(f);
    return f;
  }
  return GETFIELDAT(fields_.FindIndex(i));
}

// Sets the text and its code together; type_code_ is derived from type_ and would go stale if the
// text were changed alone.
void CMASTERSEGMENT::SETSEGTYPE(const char* s) {
  type_ = s;
  type_code_ = int16_t(seg_type_code(type_));
}

// A null pos means the end of the list here and the start of it in INSERTBEFORESEGMENT. The insert
// calls for fields and defines follow the same rule.
void CMASTERSEGMENT::INSERTAFTERSEGMENT(POSITION pos, CMASTERSEGMENT* seg) {
  if (file_) file_->ADDSEGMENT(seg);
  if (pos) children_.InsertAfter(pos, seg);
  else children_.AddTail(seg);
}
void CMASTERSEGMENT::INSERTBEFORESEGMENT(POSITION pos, CMASTERSEGMENT* seg) {
  if (file_) file_->ADDSEGMENT(seg);
  if (pos) children_.InsertBefore(pos, seg);
  else children_.AddHead(seg);
}
// Only takes the segment out of this child list and returns it. Nothing is deleted, and the file
// is not told.
CMASTERSEGMENT* CMASTERSEGMENT::REMOVESEGMENT(POSITION pos) {
  if (!pos) return nullptr;
  auto* seg = static_cast<CMASTERSEGMENT*>(children_.GetAt(pos));
  children_.RemoveAt(pos);
  return seg;
}
void CMASTERSEGMENT::INSERTAFTERFIELD(POSITION pos, CMASTERFIELD* f) {
  if (file_) file_->ADDFIELD(f);
  f->SETSEGMENT(this);
  if (pos) fields_.InsertAfter(pos, f);
  else fields_.AddTail(f);
}
void CMASTERSEGMENT::INSERTBEFOREFIELD(POSITION pos, CMASTERFIELD* f) {
  if (file_) file_->ADDFIELD(f);
  f->SETSEGMENT(this);
  if (pos) fields_.InsertBefore(pos, f);
  else fields_.AddHead(f);
}
// Unlinks the field and clears its segment pointer, so that it no longer refers to a segment that
// does not list it. The field itself lives on and is returned.
CMASTERFIELD* CMASTERSEGMENT::REMOVEFIELD(POSITION pos) {
  if (!pos) return nullptr;
  auto* f = static_cast<CMASTERFIELD*>(fields_.GetAt(pos));
  fields_.RemoveAt(pos);
  f->SETSEGMENT(nullptr);
  return f;
}
// The field leaves the segment's list before the file is asked to delete it, so the list does not
// keep a pointer to a deleted field. A null pos does nothing.
void CMASTERSEGMENT::DELETEFIELD(POSITION pos) {
  CMASTERFIELD* f = REMOVEFIELD(pos);
  if (f && file_) file_->DELETEFIELD(f);
}
void CMASTERSEGMENT::INSERTAFTERDEFINE(POSITION pos, CMASTERDEFINE* d) {
  if (file_) file_->ADDDEFINE(d);
  d->SETSEGMENT(this);
  if (pos) defines_.InsertAfter(pos, d);
  else defines_.AddTail(d);
}
void CMASTERSEGMENT::INSERTBEFOREDEFINE(POSITION pos, CMASTERDEFINE* d) {
  if (file_) file_->ADDDEFINE(d);
  d->SETSEGMENT(this);
  if (pos) defines_.InsertBefore(pos, d);
  else defines_.AddHead(d);
}
CMASTERDEFINE* CMASTERSEGMENT::REMOVEDEFINE(POSITION pos) {
  if (!pos) return nullptr;
  auto* d = static_cast<CMASTERDEFINE*>(defines_.GetAt(pos));
  defines_.RemoveAt(pos);
  d->SETSEGMENT(nullptr);
  return d;
}
void CMASTERSEGMENT::DELETEDEFINE(POSITION pos) {
  CMASTERDEFINE* d = REMOVEDEFINE(pos);
  if (d && file_) file_->DELETEDEFINE(d);
}

// Appends the segment's text to out: the segment line, location, fields or cross-reference, then
// defines. It also reorders the segment's own field list for good, so positions and indexes taken
// earlier may no longer match.
void CMASTERSEGMENT::WRITE(CStringArray& out, int file_type) {
  // Keyed fields first, in their order.
  int keyed = 0;
  {
    CObList moved;
    for (POSITION pos = fields_.GetTailPosition(); pos;) {
      // GetPrev moves pos on before the element is removed, so the walk survives the removal; here
      // still names the element to take out.
      POSITION here = pos;
      auto* f = static_cast<CMASTERFIELD*>(fields_.GetPrev(pos));
      if (f->GETKEYED()) {
        fields_.RemoveAt(here);
        moved.AddHead(f);
        // A field without a name is not written: it is no key of the text.
        if (!f->GETNAME().IsEmpty()) ++keyed;
      }
    }
    // Both passes run from tail to head and add at the head, which keeps the keyed fields in
    // order. A, K1, B, K2 first gives moved = K1, K2 and then the list K1, K2, A, B.
    for (POSITION pos = moved.GetTailPosition(); pos;) fields_.AddHead(moved.GetPrev(pos));
  }
  std::string line = "SEGNAME=" + name_.str() + ", SEGTYPE=";
  // The number of named key fields replaces whatever count the type held: SH1 with two keys is
  // written as SH2, and a type not starting with SH, such as U, becomes S2. Without keys the type
  // is written as it stands.
  if (keyed > 0) line += (type_.Left(2) == "SH" ? "SH" : "S") + std::to_string(keyed);
  else line += type_.str();
  CString parent = GETPARENTNAME();
  if (!parent.IsEmpty()) line += ", PARENT=" + parent.str();
  out.Add(line.c_str());
  if (!location_.IsEmpty())
    out.Add((" LOCATION = " + location_.str() + ", ENCRYPT = " + (encrypted_ ? "ON" : "OFF")).c_str());
  else if (encrypted_)
    out.Add("ENCRYPT = ON");
  // A segment that refers to another master file gets a single cross-reference record in place of
  // its fields, even if its field list is not empty. Its defines are written in both cases.
  if (crfile_.IsEmpty()) {
    for (POSITION pos = fields_.GetHeadPosition(); pos;) {
      // Starting at the present size makes each field append its lines after those already
      // written.
      int next = out.GetSize();
      GETNEXTFIELD(pos)->WRITE(out, next, file_type);
    }
  } else {
    std::string cr = " CRFILENAME=" + crfile_.str();
    if (!crkey_.IsEmpty()) cr += ", CRKEY=" + crkey_.str();
    if (!crseg_.IsEmpty()) cr += ", CRSEGNAME=" + crseg_.str();
    out.Add((cr + ",$").c_str());
  }
  for (POSITION pos = defines_.GetHeadPosition(); pos;) GETNEXTDEFINE(pos)->WRITE(out);
}

// ------------------------------------------------------------- iterators

CMASTERITERATOR::CMASTERITERATOR(CMASTERFILE& file) : current_(file.GETROOTSEG()) {}
CMASTERITERATOR::~CMASTERITERATOR() = default;
CMASTERBREADTHFIRSTITERATOR::CMASTERBREADTHFIRSTITERATOR(CMASTERFILE& file) : CMASTERITERATOR(file) {}
CMASTERDEPTHFIRSTITERATOR::CMASTERDEPTHFIRSTITERATOR(CMASTERFILE& file) : CMASTERITERATOR(file) {}

// Walks a row of siblings while list_ queues the first child of each one passed; when the row
// ends, the oldest entry starts the next row. A root R with children A and B, where A has child C,
// gives R, A, B, C. Childless segments queue a null, which the loop skips.
CMASTERSEGMENT* CMASTERBREADTHFIRSTITERATOR::GETNEXT() {
  CMASTERSEGMENT* result = current_;
  if (!result) return nullptr;
  list_.AddTail(result->GETFIRSTCHILDSEGMENT());
  current_ = result->GETNEXTSIBLING();
  while (!current_ && !list_.IsEmpty()) current_ = static_cast<CMASTERSEGMENT*>(list_.RemoveHead());
  return result;
}

CMASTERSEGMENT* CMASTERBREADTHFIRSTITERATOR::GETPREV() {
  if (!current_ || !current_->GETPARENTSEG()) return nullptr;
  CMASTERSEGMENT* prev = current_->GETPREVSIBLING();
  if (!prev) {
    // Back to the level above: the last sibling of the parent.
    list_.AddHead(current_);
    CMASTERSEGMENT* parent = current_->GETPARENTSEG();
    prev = parent->GETPARENTSEG() ? parent->GETPARENTSEG()->GETLASTCHILDSEGMENT() : parent;
  }
  if (!list_.IsEmpty()) list_.RemoveTail();
  current_ = prev;
  return current_;
}

// Here list_ is a stack: the next sibling waits at its head while the walk goes down to the first
// child. The same tree, R with A and B and C under A, gives R, A, C, B. Nulls pushed for last
// siblings are skipped when taken off.
CMASTERSEGMENT* CMASTERDEPTHFIRSTITERATOR::GETNEXT() {
  CMASTERSEGMENT* result = current_;
  if (!result) return nullptr;
  list_.AddHead(result->GETNEXTSIBLING());
  current_ = result->GETFIRSTCHILDSEGMENT();
  while (!current_ && !list_.IsEmpty()) current_ = static_cast<CMASTERSEGMENT*>(list_.RemoveHead());
  return result;
}

// Moves the walk back one step and returns the segment it lands on, which the next GETNEXT returns
// again. It gives null at the root, and also after GETNEXT has run off the end, as current_ is
// then null.
CMASTERSEGMENT* CMASTERDEPTHFIRSTITERATOR::GETPREV() {
  if (!current_ || !current_->GETPARENTSEG()) return nullptr;
  if (CMASTERSEGMENT* prev = current_->GETPREVSIBLING()) {
    // The segment just before this one is the deepest last descendant of its previous sibling. The
    // present segment goes back on the stack so that a forward walk finds it again after that
    // branch.
    list_.AddHead(current_);
    while (CMASTERSEGMENT* last = prev->GETLASTCHILDSEGMENT()) prev = last;
    current_ = prev;
  } else {
    current_ = current_->GETPARENTSEG();
    // GETNEXT pushed the parent's next sibling when it passed the parent and will push it again on
    // the way forward. Without this removal that sibling's branch would be visited twice.
    if (current_->GETNEXTSIBLING() && !list_.IsEmpty()) list_.RemoveHead();
  }
  return current_;
}
