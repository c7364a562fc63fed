// Fuzzes QWMETA's master reader: the input is a master text, read both as
// lines and as a file.  Both reads give the same result code; a text that
// reads with code 0 into a model of plain segment names and printable
// texts is saved.  SAVE either refuses it (a field value no written form
// reads back, a segment under the second of two of one name: then the
// lines are left as they were) or writes a text that reads with code 0
// again into the same tree with the same field names, aliases, formats
// and actuals, saves to the same bytes, and gives the same model as
// before.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "private_dir.h"
#include "qn/meta.h"

namespace {

std::string g_dir;

void setup() {
  if (!g_dir.empty()) return;
  char win[] = "/tmp/qnmetawin-XXXXXX";
  char dir[] = "/tmp/qnmeta-XXXXXX";
  if (!mkdtemp(win) || !mkdtemp(dir)) std::abort();
  fuzz::remove_at_exit(win);
  fuzz::remove_at_exit(dir);
  setenv("QUARN_WINDIR", win, 1);
  g_dir = dir;
}

CStringArray split(const std::string& text) {
  CStringArray lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.Add(text.substr(start, end - start).c_str());
    start = end + 1;
  }
  return lines;
}

std::string joined(const CStringArray& lines) {
  std::string s;
  for (int i = 0; i < lines.GetSize(); ++i) s += lines[i].str() + "\n";
  return s;
}

std::string model(CMASTERFILE& m) {
  std::string s = m.GETMASTERFILENAME().str() + "|" + m.GETSUFFIX().str() + "\n";
  for (POSITION pos = m.GETFIRSTSEGMENTPOS(); pos;) {
    CMASTERSEGMENT* seg = m.GETNEXTSEGMENT(pos);
    s += seg->GETSEGNAME().str() + "|" + seg->GETSEGTYPE().str() + "|" + seg->GETPARENTNAME().str() + "|" +
         seg->GETCRFILE().str() + "\n";
    for (POSITION f = seg->GETFIRSTFIELDPOS(); f;) {
      CMASTERFIELD* fd = seg->GETNEXTFIELD(f);
      s += " " + fd->GETNAME().str() + "|" + fd->GETALIAS().str() + "|" + fd->GETFORMAT().str() + "|" +
           fd->GETTITLE().str() + "|" + fd->GETDESC().str() + "|" + fd->GETHELP().str() + "|" +
           std::to_string(fd->GETKEYED()) + (fd->GETACCEPTS() ? "a" : "") + "\n";
    }
    for (POSITION d = seg->GETFIRSTDEFINEPOS(); d;) s += " def " + seg->GETNEXTDEFINE(d)->GETTEXT().str() + "\n";
  }
  for (int i = 0; i < m.GETTAIL().GetSize(); ++i) s += "tail " + m.GETTAIL()[i].str() + "\n";
  return s;
}

// The tree and the field values SAVE writes, as written: segments in the
// order written (breadth first) with their parents, each one's fields in
// its order (SAVE has put the keyed ones first) with an empty alias as
// the name and an empty format as A10; a cross-reference segment's fields
// and fields without a name are not written.
// A field's ACTUAL as written: none in a QRN file, else its own or the
// one its format's type gives.
std::string actual(CMASTERFILE& m, CMASTERFIELD& f) {
  if (m.GETFILETYPE() == 0) return "";
  if (!f.GETACTUAL().IsEmpty()) return f.GETACTUAL().str();
  int a, b, c, d;
  int type = f.QUERYQUARNSIZEINFO(a, b, c, d);
  return type == 1 ? "I4" : type == 2 ? "F4" : (type == 3 || type == 4) ? "D8" : (f.GETFORMAT().IsEmpty() ? CString("A10") : f.GETFORMAT()).str();
}

std::string written_values(CMASTERFILE& m) {
  std::string s;
  CMASTERBREADTHFIRSTITERATOR it(m);
  while (CMASTERSEGMENT* seg = it.GETNEXT()) {
    s += seg->GETSEGNAME().str() + "<" + seg->GETPARENTNAME().str() + "\n";
    if (!seg->GETCRFILE().IsEmpty()) continue;
    for (POSITION f = seg->GETFIRSTFIELDPOS(); f;) {
      CMASTERFIELD* fd = seg->GETNEXTFIELD(f);
      if (fd->GETNAME().IsEmpty()) continue;
      s += " " + fd->GETNAME().str() + "|" + (fd->GETALIAS().IsEmpty() ? fd->GETNAME() : fd->GETALIAS()).str() +
           "|" + (fd->GETFORMAT().IsEmpty() ? CString("A10") : fd->GETFORMAT()).str() + "|" +
           actual(m, *fd) + "|" + std::to_string(fd->GETGROUP()) + "\n";
    }
  }
  return s;
}

// Whether every segment-level name and value of the model is a plain word
// (a letter, then letters, digits, "_" and ".") and every text printable
// ASCII: the models whose saved text is held to read back the same.  A
// field's name, alias, format and actual may hold anything: SAVE writes
// each so that it reads back or refuses the model.
bool word(const CString& s) {
  if (!s.IsEmpty() && !std::isalpha((unsigned char)s[0])) return false;
  for (unsigned char c : s.str())
    if (!(std::isalnum(c) || c == '_' || c == '.')) return false;
  return true;
}
bool printable(const CString& s) {
  for (unsigned char c : s.str())
    if (c < 32 || c > 126 || c == ';') return false;
  return true;
}
bool clean(CMASTERFILE& m) {
  if (!word(m.GETMASTERFILENAME()) || !word(m.GETSUFFIX())) return false;
  for (POSITION pos = m.GETFIRSTSEGMENTPOS(); pos;) {
    CMASTERSEGMENT* seg = m.GETNEXTSEGMENT(pos);
    if (!word(seg->GETSEGNAME()) || !word(seg->GETSEGTYPE()) || !word(seg->GETPARENTNAME()) ||
        !word(seg->GETCRFILE()) || !word(seg->GETCRKEY()) || !word(seg->GETCRSEG()) || !word(seg->GETLOCATION()))
      return false;
    for (POSITION f = seg->GETFIRSTFIELDPOS(); f;) {
      CMASTERFIELD* fd = seg->GETNEXTFIELD(f);
      if (!printable(fd->GETTITLE()) || !printable(fd->GETDESC()) || !printable(fd->GETHELP()))
        return false;
      if (CACCEPTS* a = fd->GETACCEPTS()) {
        for (int i = 0; i < 3; ++i) {
          const char* v = a->GETFORMAT() == 0 ? a->GETAT(i) : a->GETFORMAT() == 1 ? (i == 0 ? a->GETFROM() : i == 1 ? a->GETTO() : nullptr)
                                                                                  : (i == 0 ? a->GETFIELD() : i == 1 ? a->GETFILE() : a->GETASFIELD());
          if (v && !word(CString(v))) return false;
        }
        for (int i = 0; a->GETFORMAT() == 0 && i < a->GETCOUNT(); ++i)
          if (!word(CString(a->GETAT(i)))) return false;
      }
    }
    for (POSITION d = seg->GETFIRSTDEFINEPOS(); d;)
      if (!printable(seg->GETNEXTDEFINE(d)->GETTEXT())) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setup();
  if (size > 20000) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  // Through a file.
  std::string path = g_dir + "/M.MAS";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  CMASTERFILE from_file(path.c_str(), CMASTERFILE::READONLY);
  // Through lines (the file reader drops the carriage returns before line
  // feeds and stops at 0x1A, so the lines are given the same way).
  std::string upto_eof = text.substr(0, text.find('\x1a'));
  CStringArray lines;
  {
    CStringArray raw = split(upto_eof);
    for (int i = 0; i < raw.GetSize(); ++i) {
      CString l = raw[i];
      if (l.GetLength() && l[l.GetLength() - 1] == '\r') l = l.Left(l.GetLength() - 1);
      lines.Add(l);
    }
  }
  // The file's text is OEM and converted; compare codes only for ASCII.
  bool ascii = true;
  for (unsigned char c : upto_eof) ascii = ascii && c < 128;
  CMASTERFILE from_lines(lines, CMASTERFILE::UPDATE);
  if (ascii && from_file.GETERROR() != from_lines.GETERROR()) std::abort();
  if (from_lines.GETERROR() != 0 || !clean(from_lines)) return 0;
  const std::string given = joined(lines);
  if (from_lines.SAVE() != 1) {
    // Refused: nothing is written.
    if (joined(lines) != given) std::abort();
    return 0;
  }
  const std::string first_values = written_values(from_lines);
  std::string once = joined(lines);
  CStringArray again = split(once);
  CMASTERFILE second(again, CMASTERFILE::UPDATE);
  if (second.GETERROR() != 0) {
    std::fprintf(stderr, "saved text does not read back:\n%s", once.c_str());
    std::abort();
  }
  if (written_values(second) != first_values) {
    std::fprintf(stderr, "saved text reads back otherwise:\n%s---\n%s---\n%s", once.c_str(), first_values.c_str(),
                 written_values(second).c_str());
    std::abort();
  }
  std::string second_model = model(second);
  if (second.SAVE() != 1) std::abort();
  std::string twice = joined(again);
  if (twice != once) {
    std::fprintf(stderr, "second save differs:\n%s---\n%s", once.c_str(), twice.c_str());
    std::abort();
  }
  CStringArray third_lines = split(twice);
  CMASTERFILE third(third_lines, CMASTERFILE::READONLY);
  if (third.GETERROR() != 0 || model(third) != second_model) std::abort();
  return 0;
}
