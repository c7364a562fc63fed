// The window classes of the desktop's class library that QWDESK's own
// code uses: a list box of a dialog, reached through the dialog's
// control messages.
#pragma once
#include <cstdint>

#include "qn/afx.h"
#include "qn/api.h"
#include "qn/win.h"

// The list box `id` of dialog `dlg`.  Every call goes to the control, so
// the object may be made afresh for each use.
class QN_API CListBox {
 public:
  CListBox(qn::win::hwnd dlg, uint16_t id) : dlg_(dlg), id_(id) {}

  qn::win::hwnd dialog() const { return dlg_; }
  uint16_t id() const { return id_; }

  void ResetContent();
  // The new entry's index, LB_ERR when there is no list box.
  int AddString(const char* text);
  int GetCount() const;
  int GetCurSel() const;
  int SetCurSel(int index);
  CString GetText(int index) const;

 private:
  qn::win::hwnd dlg_;
  uint16_t id_;
};
