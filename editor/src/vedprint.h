// Printing of the editor's text on the engine's printer: QNHOST is loaded
// by name for each use and its printer procedures bound by name; the
// pages go to the platform's printer (the PDF writer by default).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "qn/api.h"
#include "qn/win.h"

namespace qn::edit {

// CSTRINGARRAYTOPRINTER: lines of text printed under a heading.
class CStringArrayToPrinter : public std::vector<std::string> {
 public:
  void Print(std::string heading);
};

// The printer's context and its names from QNHOST; 0 (after the
// no-printer message) when there is none.
uint16_t GetPrinterDefaults(std::string* device, std::string* port);
// The frame's Print Setup command: QNHOST's print-setup dialog.
void PrintSetup();
// The cancel dialog while a PRINT runs, 0 else.
win::hwnd PrintCancelDialog();

}  // namespace qn::edit

QN_EXPORT int16_t ABORTPROC(uint16_t dc, int16_t code);
QN_EXPORT void CSTRINGARRAYTOPRINTER__PRINT(qn::edit::CStringArrayToPrinter* self, const char* heading);
