// CMASTERFILE: reading a master from a file or from lines, building the
// model from the parse tree, linking the segments, and SAVE.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qn/codepage.h"
#include "qn/dosfile.h"
#include "qn/dosname.h"
#include "qn/finder.h"
#include "qn/log.h"
#include "qn/meta.h"
#include "qn/resstrings.h"
#include "meta_parse.h"
#include "meta_tail.h"
#include "meta_write.h"

namespace qn::meta {

// Turns the parse tree into the model of one CMASTERFILE. build() goes through the tree in text
// order and leaves the latest segment in file.current_, so that the field blocks after it know
// where they belong. link() must run after build(), because a segment may name a parent that comes
// later in the text.
struct Builder {
  CMASTERFILE& file;

  // The index in the table is the type number, so the order of the names matters: "sqlora" gives
  // 6, and an unknown suffix gives 10. SAVE passes the number on when it writes the segments.
  static int file_type_of(const CString& suffix) {
    static const char* const names[] = {"QRN", "FIX", "COM", "ZRA", "SQLSYB", "SYBASE", "SQLORA", "SQLDBM",
                                        "TERADATA", "SQLODBC"};
    for (int i = 0; i < 10; ++i)
      if (suffix.CompareNoCase(names[i]) == 0) return i;
    return 10;
  }

  void build(const Node& root) {
    for (const auto& child : root.children) {
      if (child->kind == K_FilSpec) {
        if (const Node* n = child->find(K_FileName)) file.master_name_ = n->text.c_str();
        if (const Node* n = child->find(K_SuffName)) {
          file.suffix_ = n->text.c_str();
          file.file_type_ = int16_t(file_type_of(file.suffix_));
        }
      } else if (child->kind == K_QrnSpec) {
        for (const auto& lvl : child->children)
          if (lvl->kind == K_LvlSpec) level(*lvl);
      }
    }
  }

  void level(const Node& lvl) {
    for (const auto& part : lvl.children) {
      if (part->kind == K_SegSpec) segment(*part);
      else if (part->kind == K_FldBlok) block(*part);
    }
  }

  void segment(const Node& spec) {
    auto* seg = new CMASTERSEGMENT(nullptr, &file);
    file.ADDSEGMENT(seg);
    // Fields and defines in the blocks that follow are added to this segment until the next one
    // begins.
    file.current_ = seg;
    for (const auto& c : spec.children) {
      const char* t = c->text.c_str();
      switch (c->kind) {
        case K_SegName: seg->SETSEGNAME(t); break;
        case K_Parent: seg->parent_name_ = t; break;
        case K_Location: seg->SETLOCATION(t); break;
        case K_Crfile: seg->SETCRFILE(t); break;
        case K_Crkey: seg->SETCRKEY(t); break;
        case K_Crseg: seg->SETCRSEG(t); break;
        case K_Encrypt: seg->SETENCRYPTED(CString(t).CompareNoCase("ON") == 0); break;
        default:
          if (c->kind >= K_stS && c->kind <= K_stWierd) {
            seg->SETSEGTYPE(t);
            const std::string& s = c->text;
            size_t digit = s.find_first_of("0123456789");
            if (digit != std::string::npos) {
              std::string head = s.substr(0, digit);
              // The number after S or SH is how many leading fields are keys: "S2" sets 2 and
              // "SH3" sets 3. A type without a digit, or with other letters before it, leaves the
              // count as it was. block() uses the count up.
              if (head == "S" || head == "SH") seg->key_count_ = int16_t(std::atoi(s.c_str() + digit));
            }
          }
          break;
      }
    }
  }

  CMASTERSEGMENT* current() {
    // A text that begins with a field record has one unnamed segment.
    if (!file.current_) segment(Node{K_SegSpec, {}, {}});
    return file.current_;
  }

  void block(const Node& blok) {
    for (const auto& rec : blok.children) {
      CMASTERSEGMENT* seg = current();
      if (rec->kind == K_DefSpec) {
        auto* def = new CMASTERDEFINE(seg);
        // A define or field goes into two lists, the file's and its segment's. The file's
        // destructor deletes through its own list; the segment's list gives the order within the
        // segment.
        file.ADDDEFINE(def);
        seg->ADDDEFINE(def);
        for (const auto& c : rec->children) {
          if (c->kind == K_DefTxt) def->SETTEXT(c->text.c_str());
          else if (c->kind == K_Title) def->SETTITLE(c->text.c_str());
          else if (c->kind == K_Desc) def->SETDESC(c->text.c_str());
        }
        continue;
      }
      bool group = rec->kind == K_GrpSpec;
      auto* f = new CMASTERFIELD(seg, group ? 1 : 0);
      // Hands out the keys in text order: under "S2" the first two fields become keyed while the
      // count falls from 2 to 0. A group record is not keyed and does not use one up.
      if (!group && seg->key_count_ > 0) {
        f->SETKEYED(1);
        --seg->key_count_;
      }
      file.ADDFIELD(f);
      seg->ADDFIELD(f);
      for (const auto& c : rec->children) {
        const char* t = c->text.c_str();
        switch (c->kind) {
          case K_Field: f->SETNAME(t); break;
          case K_Alias: f->SETALIAS(t); break;
          case K_Format: f->SETFORMAT(t); break;
          case K_Actual: f->SETACTUAL(t); break;
          case K_Desc: f->SETDESC(t); break;
          case K_Help: f->SETHELP(t); break;
          case K_Title: f->SETTITLE(t); break;
          case K_Location: f->SETLOCATION(t); break;
          case K_Index: f->SETINDEXED(CString(t).CompareNoCase("I") == 0); break;
          case K_Missing: f->SETMISSING(CString(t).CompareNoCase("ON") == 0); break;
          case K_Accept: accept(*f, *c); break;
          default: break;
        }
      }
    }
  }

  // The first child decides the form: a lookup in another file, a list of values, or a range of
  // two. A lookup part that is missing is passed as an empty text, and an empty ACCEPT or a range
  // with fewer than two values sets nothing.
  static void accept(CMASTERFIELD& f, const Node& a) {
    if (a.children.empty()) return;
    const Node& body = *a.children.front();
    if (body.kind == K_AcceptFind) {
      auto text = [&](int k) {
        const Node* n = body.find(k);
        return n ? n->text : std::string();
      };
      f.SETACCEPTS(new CACCEPTS(&f, text(K_SrcFld).c_str(), text(K_TrgFile).c_str(), text(K_TrgFld).c_str()));
    } else if (body.kind == K_AcceptList) {
      auto* acc = new CACCEPTS(&f);
      for (const auto& v : body.children) acc->ADD(v->text.c_str());
      f.SETACCEPTS(acc);
    } else if (body.kind == K_AcceptRange && body.children.size() >= 2) {
      f.SETACCEPTS(new CACCEPTS(&f, body.children[0]->text.c_str(), body.children[1]->text.c_str()));
    }
  }

  // Links every segment to its parent; false when a parent is not found
  // or no root results.
  bool link() {
    bool ok = true;
    CMASTERSEGMENT* before = nullptr;
    // A named parent is searched for in the whole list. The first segment without one becomes the
    // root, and a later one hangs under the segment just before it in the text. So with A, then B
    // naming no parent, then C naming A, both B and C end up under A.
    for (POSITION pos = file.GETFIRSTSEGMENTPOS(); pos;) {
      CMASTERSEGMENT* seg = file.GETNEXTSEGMENT(pos);
      if (!seg->parent_name_.IsEmpty()) {
        CMASTERSEGMENT* parent = nullptr;
        for (POSITION p = file.GETFIRSTSEGMENTPOS(); p && !parent;) {
          CMASTERSEGMENT* s = file.GETNEXTSEGMENT(p);
          // Case is ignored and the first segment of that name wins, so a later one with the same
          // name cannot be reached. SAVE relies on this rule when it checks parents.
          if (s->GETSEGNAME().CompareNoCase(seg->parent_name_) == 0) parent = s;
        }
        // A segment is never its own ancestor.
        for (CMASTERSEGMENT* up = parent; up && parent; up = up->parent_)
          if (up == seg) parent = nullptr;
        if (parent) {
          parent->children_.AddTail(seg);
          seg->parent_ = parent;
        } else {
          log::writef("QWMETA: the parent %s of segment %s is not in the master", seg->parent_name_.c_str(),
                      seg->name_.c_str());
          // The loop goes on after a failure, so each parent that is missing gets its own log
          // line.
          ok = false;
        }
      } else if (!file.root_) {
        file.root_ = seg;
      } else if (before) {
        before->children_.AddTail(seg);
        seg->parent_ = before;
        // Stores the implied parent by name too, so the segment looks the same as one that named
        // its parent.
        seg->parent_name_ = before->GETSEGNAME();
      }
      before = seg;
    }
    return ok && file.root_;
  }
};

}  // namespace qn::meta

namespace {

bool is_native_path(const char* name) { return name && (name[0] == '/' || std::strchr(name, '/')); }

// The native path of the master: found by the file finder in its
// directory; a native path is taken as it stands.  Empty when none.
std::string find_master(const CString& name) {
  if (is_native_path(name.c_str())) {
    struct stat st{};
    return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? name.str() : std::string();
  }
  // Splits at the last backslash or colon. The backslash is dropped and a colon stays with the
  // directory: "C:\M\CAR.MAS" gives "C:\M" and "CAR.MAS", and "C:CAR.MAS" gives "C:" and
  // "CAR.MAS".
  int cut = std::max(name.ReverseFind('\\'), name.ReverseFind(':'));
  CString dir = cut >= 0 ? name.Left(cut + (name[cut] == ':' ? 1 : 0)) : CString();
  CString base = cut >= 0 ? name.Mid(cut + 1) : name;
  // A wildcard would make the finder return whichever file matched first, so such a name counts as
  // not found.
  if (base.IsEmpty() || base.FindOneOf("*?") >= 0) return {};
  CDOSFINDFILE finder(base, dir);
  CString found;
  finder.GETFIRSTFILE(found);
  if (found.IsEmpty()) return {};
  qn::dos::Resolved r = qn::dos::resolve(found.str(), qn::dos::Want::Existing);
  return r.error == 0 && !r.is_dir ? r.native : std::string();
}

// The lines of a file: split at line feeds, a carriage return before one
// dropped, converted to ANSI.
bool read_lines(const std::string& native, CStringArray& lines) {
  void* stream = _OPENFILETOPARSE(native.c_str());
  if (!stream) return false;
  std::string bytes;
  FILE* f = static_cast<FILE*>(stream);
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  bool ok = !std::ferror(f);
  _CLOSEPARSEDFILE(stream);
  if (!ok) return false;
  // Byte 0x1A is the DOS end-of-text mark; it and whatever follows are dropped before the text is
  // converted.
  size_t eof = bytes.find('\x1a');
  if (eof != std::string::npos) bytes.resize(eof);
  qn::cp::oem_to_ansi(bytes.data(), bytes.data(), bytes.size());
  size_t start = 0;
  // A last line without a line feed is kept, and a final line feed adds no empty line: "A\r\nB"
  // gives A and B, while "A\r\n\r\n" gives A and one empty line.
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    size_t e = end;
    if (e > start && bytes[e - 1] == '\r') --e;
    lines.Add(bytes.substr(start, e - start).c_str());
    start = end + 1;
  }
  return true;
}

}  // namespace

CMASTERFILE::CMASTERFILE(const char* file, MODE mode) : mode_(int16_t(mode)) {
  CString given(file ? file : "");
  file_name_ = given;
  file_name_.AnsiToOem();
  // The extension is added when there is no dot, or when the last dot belongs to a directory:
  // "CAR" becomes "CAR.mas" and "v1.0/car" becomes "v1.0/car.mas".
  if (file_name_.Find('.') < 0 || file_name_.ReverseFind('.') < std::max(file_name_.ReverseFind('\\'), file_name_.ReverseFind('/')))
    file_name_ += ".mas";
  int cut = std::max(std::max(given.ReverseFind('\\'), given.ReverseFind('/')), given.ReverseFind(':'));
  CString base = given.Mid(cut + 1);
  int dot = base.Find('.');
  // A provisional name, cut at the first dot, so "car.v1.mas" gives "car". A file name given in
  // the master's text replaces it in Builder::build.
  master_name_ = dot >= 0 ? base.Left(dot) : base;

  std::string native = find_master(file_name_);
  CStringArray lines;
  // Error 1 means the master was not found, and 6 that it cannot be read or, for UPDATE, cannot be
  // written. Testing write access here reports it on opening and not only at SAVE. parse() may
  // still set 2 or 7.
  if (native.empty()) {
    error_ = 1;
  } else if (mode == UPDATE && ::access(native.c_str(), W_OK) != 0) {
    error_ = 6;
  } else if (!read_lines(native, lines)) {
    error_ = 6;
  } else {
    native_ = native;
    parse(lines);
  }
  set_message();
}

CMASTERFILE::CMASTERFILE(CStringArray& lines, MODE mode) : mode_(int16_t(mode)) {
  // In UPDATE mode SAVE writes back into this same array, so the caller must keep it alive until
  // then. In other modes it is only read here.
  if (mode == UPDATE) source_ = &lines;
  parse(lines);
  set_message();
}

void CMASTERFILE::parse(CStringArray& lines) {
  // This array is shared by all masters, so it is emptied before the parse, copied into tail_
  // afterwards and emptied again; lines left in it would turn up in the next master.
  CStringArray& tail = qn::meta::tail_array();
  tail.RemoveAll();
  char name[32];
  // The array is handed to the stream functions by its address written as a decimal number. The
  // largest 64-bit value has 20 digits, so 32 bytes are enough.
  std::snprintf(name, sizeof name, "%llu", (unsigned long long)reinterpret_cast<uintptr_t>(&lines));
  void* array = _STRINGARRAYOPEN(name);
  if (!array) {
    error_ = 7;
    return;
  }
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = _STRINGARRAYREAD(buf, 1, sizeof buf, array)) > 0) text.append(buf, n);
  _STRINGARRAYCLOSE(array);
  std::unique_ptr<qn::meta::Node> root = qn::meta::parse_text(text);
  if (!root) {
    error_ = 2;
    tail.RemoveAll();
    return;
  }
  qn::meta::Builder builder{*this};
  builder.build(*root);
  // A failed link keeps the model that was built, so it can still be walked, but the error stops
  // SAVE from writing it.
  if (!builder.link()) error_ = 2;
  for (int i = 0; i < tail.GetSize(); ++i) tail_.Add(tail[i]);
  tail.RemoveAll();
}

// Must run after the last change to error_, so each constructor calls it at its end. A code
// without a case of its own gets text 20798.
void CMASTERFILE::set_message() {
  uint16_t id = 20798;
  switch (error_) {
    case 0: id = 20797; break;
    case 1: id = 20799; break;
    case 2: id = 20800; break;
    case 6: id = 20801; break;
    case 7: id = 20802; break;
    default: break;
  }
  message_ = qn::desk::GETRESSTRING2(id);
}

CMASTERFILE::~CMASTERFILE() {
  for (POSITION pos = segments_.GetHeadPosition(); pos;) delete segments_.GetNext(pos);
  for (POSITION pos = fields_.GetHeadPosition(); pos;) delete fields_.GetNext(pos);
  for (POSITION pos = defines_.GetHeadPosition(); pos;) delete defines_.GetNext(pos);
}

CMASTERSEGMENT* CMASTERFILE::FINDSEGMENT(const char* name) {
  for (POSITION pos = segments_.GetHeadPosition(); pos;) {
    CMASTERSEGMENT* s = GETNEXTSEGMENT(pos);
    // A null name is compared as an empty one and so finds the first unnamed segment.
    if (s->GETSEGNAME().CompareNoCase(name ? name : "") == 0) return s;
  }
  return nullptr;
}

CMASTERSEGMENT* CMASTERFILE::GETNEXTSEGMENT(POSITION& pos) { return static_cast<CMASTERSEGMENT*>(segments_.GetNext(pos)); }
CMASTERSEGMENT* CMASTERFILE::GETPREVSEGMENT(POSITION& pos) { return static_cast<CMASTERSEGMENT*>(segments_.GetPrev(pos)); }
CMASTERSEGMENT* CMASTERFILE::GETSEGMENTAT(POSITION pos) { return static_cast<CMASTERSEGMENT*>(segments_.GetAt(pos)); }
CMASTERFIELD* CMASTERFILE::GETNEXTFIELD(POSITION& pos) { return static_cast<CMASTERFIELD*>(fields_.GetNext(pos)); }
CMASTERFIELD* CMASTERFILE::GETPREVFIELD(POSITION& pos) { return static_cast<CMASTERFIELD*>(fields_.GetPrev(pos)); }
CMASTERDEFINE* CMASTERFILE::GETNEXTDEFINE(POSITION& pos) { return static_cast<CMASTERDEFINE*>(defines_.GetNext(pos)); }
CMASTERDEFINE* CMASTERFILE::GETPREVDEFINE(POSITION& pos) { return static_cast<CMASTERDEFINE*>(defines_.GetPrev(pos)); }

// Takes the segment out of the list without deleting it. The file's destructor no longer reaches
// it, so the caller now owns it.
CMASTERSEGMENT* CMASTERFILE::REMOVESEGMENT(POSITION pos) {
  if (!pos) return nullptr;
  auto* s = GETSEGMENTAT(pos);
  segments_.RemoveAt(pos);
  if (s == root_) root_ = nullptr;
  return s;
}
CMASTERFIELD* CMASTERFILE::REMOVEFIELD(POSITION pos) {
  if (!pos) return nullptr;
  auto* f = static_cast<CMASTERFIELD*>(fields_.GetAt(pos));
  fields_.RemoveAt(pos);
  return f;
}
void CMASTERFILE::DELETEFIELD(CMASTERFIELD* f) {
  // A field that is not in this file's list is left alone without being touched. One that is found
  // leaves both lists before it is deleted, so neither keeps a dangling pointer.
  POSITION pos = fields_.Find(f);
  if (!pos) return;
  fields_.RemoveAt(pos);
  if (CMASTERSEGMENT* seg = f->GETSEGMENT()) {
    for (POSITION p = seg->GETFIRSTFIELDPOS(); p;) {
      // GETNEXTFIELD moves p on to the next entry, so the position of the field just returned has
      // to be saved first.
      POSITION here = p;
      if (seg->GETNEXTFIELD(p) == f) {
        seg->REMOVEFIELD(here);
        break;
      }
    }
  }
  delete f;
}
void CMASTERFILE::DELETEDEFINE(CMASTERDEFINE* d) {
  POSITION pos = defines_.Find(d);
  if (!pos) return;
  defines_.RemoveAt(pos);
  if (CMASTERSEGMENT* seg = d->GETSEGMENT()) {
    for (POSITION p = seg->GETFIRSTDEFINEPOS(); p;) {
      POSITION here = p;
      if (seg->GETNEXTDEFINE(p) == d) {
        seg->REMOVEDEFINE(here);
        break;
      }
    }
  }
  delete d;
}

namespace {

// write may take only part of the bytes, so the loop goes on from where it stopped. An interrupted
// call is repeated; a result of 0 counts as failure, which keeps the loop from running forever.
bool write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// Replaces the master at native by bytes through a temporary beside it;
// the old master stays whole unless the new one was written and closed.
bool replace_master(const std::string& native, const std::string& bytes) {
  size_t slash = native.rfind('/');
  // "/m/car.mas" gives "/m", "/car.mas" gives "/" and a bare name gives ".". The temporary has to
  // be in the master's own directory because rename cannot cross file systems.
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : native.substr(0, slash);
  int fd = -1;
  std::string temp = qn::dos::create_temp(dir, "MAS", "", &fd);
  if (temp.empty()) {
    qn::log::writef("QWMETA: %s not saved: no temporary file in %s: %s", native.c_str(), dir.c_str(),
                    std::strerror(errno));
    return false;
  }
  struct stat st{};
  // The new file takes over the permission bits of the old master, or 0644 when they cannot be
  // read.
  mode_t mode = ::stat(native.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  bool ok = write_all(fd, bytes);
  // errno is saved at the first failure, since the close and unlink that follow may change it
  // before it is logged.
  int why = errno;
  if (ok && ::fchmod(fd, mode) != 0) ok = false, why = errno;
  // EINVAL means that this kind of file does not support syncing, so it does not count as a failed
  // save.
  if (ok && ::fsync(fd) != 0 && errno != EINVAL) ok = false, why = errno;
  // The descriptor is closed even after an earlier failure, but the error of the close is recorded
  // only if it is the first.
  if (::close(fd) != 0 && ok) ok = false, why = errno;
  if (ok && ::rename(temp.c_str(), native.c_str()) != 0) ok = false, why = errno;
  if (!ok) {
    ::unlink(temp.c_str());
    qn::log::writef("QWMETA: %s not saved: %s", native.c_str(), std::strerror(why));
  }
  return ok;
}

}  // namespace

int CMASTERFILE::SAVE() {
  if (mode_ != UPDATE) return 0;
  // A model that did not read or link whole is never written over the
  // user's master.
  if (error_ != 0) return 0;
  // Nor is a model whose text would read back otherwise: a field value no
  // written form reads back as it is, or a segment whose PARENT would name
  // an earlier segment of the same name (a PARENT is linked to the first
  // segment of its name).
  std::string why;
  {
    std::vector<CMASTERSEGMENT*> order;
    // Collects the segments in the same breadth-first order in which they are written below, since
    // that is the order link() will search when the text is read back.
    CMASTERBREADTHFIRSTITERATOR walk(*this);
    while (CMASTERSEGMENT* seg = walk.GETNEXT()) order.push_back(seg);
    for (size_t i = 0; i < order.size() && why.empty(); ++i) {
      CMASTERSEGMENT* seg = order[i];
      if (CMASTERSEGMENT* parent = seg->GETPARENTSEG()) {
        for (CMASTERSEGMENT* s : order)
          if (s->GETSEGNAME().CompareNoCase(parent->GETSEGNAME()) == 0) {
            if (s != parent)
              why = "segment " + seg->GETSEGNAME().str() + " hangs under the second of two segments named " +
                    parent->GETSEGNAME().str();
            // Only the first segment of the parent's name matters. If X occurs twice and the child
            // hangs under the second, reading back would put it under the first, so the save is
            // refused.
            break;
          }
      }
      if (!seg->GETCRFILE().IsEmpty()) continue;
      for (POSITION pos = seg->GETFIRSTFIELDPOS(); pos && why.empty();) {
        CMASTERFIELD* f = seg->GETNEXTFIELD(pos);
        qn::meta::FieldForms forms;
        std::string what;
        if (!f->GETNAME().IsEmpty() && !qn::meta::field_forms(*f, file_type_, forms, &what))
          why = "the " + what + " cannot be written so that it reads back";
      }
    }
  }
  if (!why.empty()) {
    qn::log::writef("QWMETA: %s not saved: %s", native_.empty() ? master_name_.c_str() : native_.c_str(),
                    why.c_str());
    return 0;
  }
  CStringArray own;
  CStringArray& out = source_ ? *source_ : own;
  // Every refusal comes before this line, so a caller's array keeps its old lines when SAVE
  // returns 0.
  out.RemoveAll();
  out.Add((std::string("FILENAME=") + master_name_.str() + ", SUFFIX=" + suffix_.str()).c_str());
  CMASTERBREADTHFIRSTITERATOR it(*this);
  while (CMASTERSEGMENT* seg = it.GETNEXT()) seg->WRITE(out, file_type_);
  // The lines kept from the shared tail array go back unchanged after the last segment.
  for (int i = 0; i < tail_.GetSize(); ++i) out.Add(tail_[i]);
  if (source_) return 1;
  std::string bytes;
  for (int i = 0; i < out.GetSize(); ++i) {
    CString line = out[i];
    // Undoes what read_lines did: each line is converted from ANSI to OEM and ended with a
    // carriage return and line feed. A caller's array skips this step and stays in ANSI.
    line.AnsiToOem();
    bytes += line.str() + "\r\n";
  }
  replace_master(native_, bytes);
  return 1;
}
