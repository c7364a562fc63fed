// The message routines' calls to the rest of the engine and to QNSTUB
// (see messages_imports.h).
#include <cstring>

#include "messages/messages_imports.h"
#include "qn/chain.h"
#include "qn/dftable.h"
#include "qn/filesearch.h"
#include "qn/scanner.h"
#include "qn/terminal.h"

namespace qn::messages::out {

void error_bracket(int16_t code) { TERMOT_ERROR(&code); }

int read_line(uint8_t* text) {
  std::memset(text, ' ', 80);
  int16_t length = 0, status = 0;
  TERMIN(&length, text, &status);
  if (length < 0) length = 0;
  if (length > 80) length = 80;
  if (status != 0 && length == 0) return -1;
  return length;
}

int end_code(const uint8_t* text, int length) {
  int16_t status = 0;
  const int16_t n = static_cast<int16_t>(length);
  ENDR(&status, &n, text);
  return status;
}

void sysprint_to_terminal() {
  static const uint8_t ddname[] = "SYSPRINT";
  static const uint8_t name[] = "TERMINAL          ";
  static const uint8_t format[] = "V", disposition[] = " ", device[] = "T";
  const int16_t record_length = 0, clear = 0, upper = 1;
  int16_t rc = 0;
  PCFDF(ddname, name, format, &record_length, disposition, &clear, device, &upper, &rc);
}

bool offline_path(std::string* path) {
  static const uint8_t ddname[] = "OFFLINE ";
  int16_t flag = 0;
  farptr fp = _RFDEF(ddname, &flag);
  if (flag == 0 || fp == 0) return false;
  // The DF entry's path field holds 64 characters, NUL-terminated.
  const uint8_t* p = mem::ptr(fp, 64);
  if (p == nullptr) return false;
  path->assign(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), 64));
  return true;
}

bool find_file(const char* name, std::string* path) {
  int16_t request = 0;
  farptr fp = _FIND_QUARN_FILE(&request, name, nullptr);
  if (fp == 0) return false;
  // The path stands NUL-terminated in a segment of the search's result
  // ring; it is read no further than that segment's end.
  std::string_view t;
  if (!mem::text_at(fp, &t)) return false;
  path->assign(t);
  return !path->empty();
}

namespace {

// An entry of QNSTUB, bound by name on first use and kept.
template <typename F>
F* stub_entry(const char* name, F*& slot, bool& tried) {
  if (!tried) {
    tried = true;
    slot = host::bind<F>(name, "QNSTUB");
  }
  return slot;
}

using FormsErrorFn = void(int16_t code, const char* text, int16_t flag);
using VoidFn = void();

FormsErrorFn* forms_error_fn = nullptr;
bool forms_error_tried = false;
VoidFn* restore_orig_fn = nullptr;
bool restore_orig_tried = false;
VoidFn* restore_reloc_fn = nullptr;
bool restore_reloc_tried = false;

}  // namespace

bool forms_error(int16_t code, const char* text, int16_t flag) {
  FormsErrorFn* f = stub_entry("_FRM_ERROR", forms_error_fn, forms_error_tried);
  if (f == nullptr) return false;
  f(code, text, flag);
  return true;
}

void restore_original_holdcm() {
  if (VoidFn* f = stub_entry("RESTORE_ORIG_HOLDCM", restore_orig_fn, restore_orig_tried)) f();
}

void restore_relocated_holdcm() {
  if (VoidFn* f = stub_entry("RESTORE_RELOC_HOLDCM", restore_reloc_fn, restore_reloc_tried)) f();
}

}  // namespace qn::messages::out
