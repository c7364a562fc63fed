// The common dialogs on the terminal, as dialogs of the dialog face.
//
// Open and save: a name field, the files of the current directory that
// match the chosen filter, the directories (".." first) and the drives,
// and the filter's drop-down list.  Enter on a directory (or a drive)
// enters it, on a file takes it; OK with a directory's name enters it,
// with a wildcard pattern lists by it, else takes the name; Cancel or Esc
// answers Cancel.  Colour: the basic colours in a list, the initial one
// selected.
#pragma once
#include <string>
#include <vector>

#include "qn/commdlg.h"
#include "qn/dialog.h"

namespace qn::face {

class FileFace {
 public:
  explicit FileFace(const cdlg::FileView& view);
  // The dialog as it stands now.
  dlg::View view() const;
  // Takes a round's steps: true once answered (answer filled).
  bool take(const std::vector<dlg::Step>& steps, cdlg::FileAnswer* answer);
  // The directory listed, a full DOS path.
  const std::string& dir() const { return dir_; }

 private:
  void list();
  void enter(const std::string& dos_dir);

  cdlg::FileView file_view_;
  std::string dir_;
  std::string name_;
  std::string pattern_;  // typed wildcards, else the filter's
  int filter_ = 0;
  uint16_t focus_;
  std::vector<std::string> files_, dirs_;
};

// The basic colours, in the list's order, and the dialog that offers them.
struct BasicColour {
  const char* name;
  uint32_t rgb;
};
const std::vector<BasicColour>& basic_colours();
dlg::View colour_view(uint32_t initial);

}  // namespace qn::face
