// QWDESK's file finder and DOS environment: CDOSFINDFILE finds the files
// of one or more masks along a list of directories (masks the outer loop,
// directories the inner); CDOSENV reads variables of a DOS environment
// block; two helpers strip white space.  QWMETA, the application object,
// the file-list dialogs and the engine facade use them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "qn/afx.h"
#include "qn/api.h"
#include "qn/dosfile.h"

class CListBox;

// The variables of a DOS environment block: NUL-terminated strings of the
// form NAME=value, ended by an empty one.  The object keeps the pointer;
// the block stays the caller's.
class QN_API CDOSENV {
 public:
  explicit CDOSENV(const char* environment_block) : block_(environment_block) {}
  // The program's own environment (the process's variables, as a block
  // this object keeps).
  CDOSENV();

  // out := the value of the variable in upper case (letters a to z),
  // empty when it is absent; the name is cut at its first blank or "=",
  // compared without regard to case.  Returns a copy of out.
  CString GETVAR(const char* name, CString& out) const;
  // name := the temporary directory (QRNTEMP, else TEMP, with a "\"
  // after it) + name; unchanged when both are empty.  Returns a copy.
  CString PREPENDTEMPDIRPATH(CString& name) const;

 private:
  std::string own_;  // the program's block, when the object made one
  const char* block_ = nullptr;
};

// Finds files matching a mask list ("*.QEX;*.MAS", separated by ",",
// blank or ";") along a path list ("C:\A;C:\B", or "NAME=" for the value
// of an environment variable; an empty list is the current directory).
class QN_API CDOSFINDFILE {
 public:
  CDOSFINDFILE(CString mask, const CString& path_list);

  void SETNAME(CString mask);
  void SETPATH(CString path_list);
  CString GETPATH() const;

  CString GETFIRSTFILE(CString& out);
  CString NEXT(CString& out);
  CString FIRSTFILEINNEXTPATH(CString& out);

  CString NAME() const;
  CString FQNAME() const;
  CString PATH() const;
  CString FQPATH() const;
  CString PATHLIST() const;
  int32_t SIZE() const;
  int16_t COUNT();
  int32_t TOTALSIZE();

  CString FILEDATETIME(CString& out) const;
  CString FILETIME(CString& out) const;
  CString FILEDATE(CString& out) const;
  CString FILESIZE(CString& out) const;

  // A new array (new[]) of the sorted, distinct names (full names) of
  // every match and one empty text after them; the number of names, 0
  // with a null array when nothing matches.  The caller deletes it.
  int16_t GETNEWFILENAMELIST(CString*& list);
  int16_t GETNEWFQNAMELIST(CString*& list);
  // Empties the list box and adds each distinct name without its
  // extension, in order; the number added.
  int16_t LOADCLISTBOXWITHNAMELIST(CListBox* list_box);

 private:
  void reset();
  void expand_paths();
  bool next_mask();
  bool next_directory();
  bool take_match();
  int16_t name_list(CString*& list, bool full);

  // The last match, as DOS's find buffer holds it.
  struct FindBuffer {
    uint8_t attr = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    uint32_t size = 0;
    std::string name;
  };
  FindBuffer found_;
  CString masks_;          // OEM, upper case
  CString masks_left_;
  CString mask_;
  CString paths_;          // OEM, upper case
  CString dir_;
  CString dirs_left_;
  CString full_name_;      // "nada" after a reset, empty when exhausted
  CString full_dir_;       // with a trailing "\"
  CString expanded_;
  int32_t total_size_ = 0;
  int16_t count_ = 0;      // 0: not counted yet
  std::vector<qn::dos::Entry> matches_;  // of the current directory and mask
  size_t next_match_ = 0;
  bool searching_ = false;
};

namespace qn::desk {

// Removes every blank, tab, line feed, vertical tab, form feed and
// carriage return from s; returns a copy.
QN_API CString STRIPWHITESPACE(CString& s);
// out := src without white space, then trail when out is not empty and
// its last character is not trail's first; returns a copy of out.
QN_API CString STRIPWHITEADDSINGLETRAIL(CString src, CString& out, const char* trail);

}  // namespace qn::desk
