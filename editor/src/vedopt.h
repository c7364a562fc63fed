// The editor's settings (section "qnedit" of WQUARN.INI), its file types,
// the status bar and the small option dialogs.
//
// Numbers read from the settings file are range-checked: a value out of
// its range is taken as the key's default (a tab size from 0 to 100, a
// font size from -200 to 200, a weight from 0 to 1000, flags 0 or 1, a
// window of at least 50 by 50 pixels within -4000..4000, a line length
// of a type from 1 to 32000).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "qn/gdi.h"
#include "qn/win.h"

namespace qn::edit {

class TWpPane;

struct TFileTypeDesc {
  std::string name;  // the extension it stands for, or "Others"
  std::string description;
  int max_length = 2000;
  bool upper = false;
};

// The string id of the built-in type of a name's extension.
uint16_t FileTypeOfName(const std::string& name);

class TFileTypeTable {
 public:
  TFileTypeTable();
  // Makes the first type whose name is the extension current (the last
  // type when none is).
  void select(const std::string& extension);
  TFileTypeDesc& current() { return types[current_]; }
  size_t current_index() const { return current_; }
  TFileTypeDesc& by_index(size_t i) { return types[i < types.size() ? i : types.size() - 1]; }
  const TFileTypeDesc& default_by_index(size_t i) const {
    return defaults[i < defaults.size() ? i : defaults.size() - 1];
  }
  std::vector<TFileTypeDesc> types;
  std::vector<TFileTypeDesc> defaults;

 private:
  size_t current_ = 0;
};

// The extension of a name without its dot, in capitals ("" for none).
std::string ExtensionOf(const std::string& name);

class TVedOptions {
 public:
  TVedOptions(TFileTypeTable& types, const std::string& first_title);
  // Writes the settings.
  ~TVedOptions();
  TVedOptions(const TVedOptions&) = delete;
  TVedOptions& operator=(const TVedOptions&) = delete;

  std::string font_face;
  int font_size = 0;
  bool fixed_font = true;
  bool italic = false;
  int weight = 0;
  std::string last_file;
  int tab_size = 8;
  bool show_status = true;
  win::Rect window{25, 25, 500, 500};

 private:
  TFileTypeTable& types_;
};

// The status bar: a message text, or four fields (line, column, total
// lines, insert state).
class TStatusBar {
 public:
  TStatusBar() = default;
  TStatusBar(const TStatusBar&) = delete;
  TStatusBar& operator=(const TStatusBar&) = delete;
  // The bar's window may outlive the object (the frame goes at its own
  // WM_DESTROY, before its children are destroyed): it no longer finds
  // the object then.
  ~TStatusBar();
  void create(win::hwnd frame);
  win::hwnd window() const { return wnd_; }
  int height() const { return height_; }
  void set_texts(const std::string& message, const std::string& line, const std::string& column,
                 const std::string& total, const std::string& insert);
  const std::string& text(int i) const { return texts_[static_cast<size_t>(i)]; }
  void paint();

 private:
  static int32_t proc(win::hwnd wnd, uint16_t message, uint16_t wparam, uint32_t lparam);
  static std::map<win::hwnd, TStatusBar*>& bars();
  win::hwnd wnd_ = 0;
  std::string texts_[5];
  win::Rect fields_[4];
  gdi::hfont font_ = 0;
  int height_ = 20;
};

// The option dialogs.  Each returns whether it closed with OK.
bool TabSizeDialog(win::hwnd owner, TWpPane& pane);
bool FileTypesDialog(win::hwnd owner, TFileTypeTable& types);
bool GoToLineDialog(win::hwnd owner, TWpPane& pane);
bool LineRangeDialog(win::hwnd owner, TWpPane& pane);

}  // namespace qn::edit
