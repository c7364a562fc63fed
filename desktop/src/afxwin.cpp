// The list box of the class library, over the dialog's control messages.
#include "qn/afxwin.h"

#include "qn/dialog.h"

using namespace qn;

void CListBox::ResetContent() { dlg::list_reset(dlg_, id_); }
int CListBox::AddString(const char* text) { return dlg::list_add(dlg_, id_, text ? text : ""); }
int CListBox::GetCount() const { return dlg::list_count(dlg_, id_); }
int CListBox::GetCurSel() const { return dlg::list_selection(dlg_, id_); }
int CListBox::SetCurSel(int index) { return dlg::list_select(dlg_, id_, index); }
CString CListBox::GetText(int index) const { return CString(dlg::list_item(dlg_, id_, index)); }
