// CQUARN's module table, its module getter and binder, the busy test and
// the members that hand work to the engine: the WENVIR flags, procedures
// and commands as typed keys, the temporary tool procedure, the paths of
// an application file and the interrupt dialog.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "qn/blocks/envir.h"
#include "qn/blocks/wenvir.h"
#include "qn/dialog.h"
#include "qn/dosname.h"
#include "qn/keyboard.h"
#include "qn/log.h"
#include "qn/module.h"
#include "qn/msgbox.h"
#include "qn/resource.h"
#include "qn/quarn_facade.h"
#include "quarn_facade_internal.h"

namespace {

using namespace qn;

// The module table, shared by every object.  Slot 9 is the editor's link
// module under a name the module loader takes (eight characters at most).
const char* const kModules[CQUARN::SLOTS] = {
    "qnshare.dll",  "qnhost.dll",   "qncore.dll",   "zrawn3.dll",   "qnviewsv.dll", "qntable.dll",
    "qnzrxqrn.dll", "qnadapt.dll",  "qnqmfint.dll", "qnedlink.dll", "winquarn.dll", "qnform.dll",
};

// The codes a failed load keeps in its slot (LoadLibrary's: the file is
// not there, or memory ran out).
constexpr uint16_t kFileNotFound = 2;
constexpr uint16_t kOutOfMemory = 8;
// Set around the loads in bind and ISANLXFERAVAILABLE, so that a module that is not there brings
// up no system box of its own.
constexpr uint16_t kSemNoOpenFileErrorBox = 0x8000;

// The temporary tool procedure's name.
constexpr const char* kToolProcedure = "QRNTOOL1.QEX";

bool host_program_loaded() { return mod::handle("WQUARN.EXE") != 0 || mod::handle("QNPDS.EXE") != 0; }

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

void stop_box(const std::string& text, const std::string& caption) {
  ui::message_box(0, text.c_str(), caption.c_str(), ui::MB_TASKMODAL | ui::MB_ICONSTOP);
}


}  // namespace

namespace qn::desk {

// The null test matters because a std::string may not be built from a null pointer; an id without
// a string gives the fixed text instead.
std::string resource_text(uint16_t id) {
  const char* t = res::string("QWDESK", id);
  return t ? std::string(t) : std::string("String Not In Resource Table");
}

}  // namespace qn::desk

// Zero in a slot means "not tried yet", which is what module() tests before it loads.
CQUARN::CQUARN() { std::memset(handles_, 0, sizeof handles_); }

// Values up to 32 are no handles: a slot may hold 0 (never tried) or the failure codes 2 and 8,
// and those must not be released.
CQUARN::~CQUARN() {
  for (uint16_t h : handles_)
    if (h > 32) mod::release(h);
}

const char* CQUARN::module_name(int16_t slot) { return slot >= 0 && slot < SLOTS ? kModules[slot] : nullptr; }

// Loads nothing, so the answer may be 0 for an untried slot, or 2 or 8 for one that failed, as
// well as a real handle.
uint16_t CQUARN::handle_of(int16_t slot) const { return slot >= 0 && slot < SLOTS ? handles_[slot] : 0; }

// Gives a handle above 32, a kept failure code, or 0 when no host program is loaded or the slot is
// out of range. The host test comes first and its outcome is not kept, so a later call can still
// load the slot.
uint16_t CQUARN::module(int16_t slot) {
  if (!host_program_loaded()) return 0;
  if (slot < 0 || slot >= SLOTS) {
    stop_box("DLL", desk::resource_text(20695));
    return 0;
  }
  if (handles_[slot] == 0) {
    mod::hmodule h = mod::load(kModules[slot]);
    if (h != 0) {
      handles_[slot] = h;
    } else {
      // The code stays: this object never tries the slot again.
      handles_[slot] = mod::last_shortage() == mod::Shortage::Memory ? kOutOfMemory : kFileNotFound;
      log::writef("QWDESK: %s cannot be loaded: %s", kModules[slot], mod::last_error().c_str());
    }
  }
  return handles_[slot];
}

// On success *proc is set and 1 returned; on failure *proc stays null. The caller's error mode is
// put back straight after the load, before a box is shown.
int16_t CQUARN::bind(int16_t slot, const char* name, void** proc) {
  *proc = nullptr;
  const uint16_t kept = mod::set_error_mode(kSemNoOpenFileErrorBox);
  const uint16_t h = module(slot);
  mod::set_error_mode(kept);
  const char* file = module_name(slot);
  if (h <= 32) {
    // The slot past the table has had its own box.
    if (file != nullptr)
      stop_box("DLL " + upper(file) + " failed to load\nCannot continue.", desk::resource_text(20696));
    return 0;
  }
  void* p = mod::sym(h, name);
  if (p == nullptr) {
    stop_box(std::string("Proc ") + name + " not found in " + file, "Critical Error");
    return 0;
  }
  *proc = p;
  return 1;
}

void CQUARN::refuse_busy() { stop_box(desk::resource_text(20504), desk::resource_text(20501)); }

// Null means only that the function could not be bound; a bad address is reported by MemFault
// instead. The block's address is asked for anew at each call, so the pointer is for immediate
// use.
uint8_t* CQUARN::wenvir(uint32_t offset, uint32_t length) {
  auto* f = bound<farptr()>(HOST, "_WINDOWSCOMMON");
  if (f == nullptr) return nullptr;
  return mem::at(mem::add(f(), offset), length);
}

uint8_t* CQUARN::envir(uint32_t offset, uint32_t length) {
  auto* f = bound<farptr()>(HOST, "_ENVIRCommon");
  if (f == nullptr) return nullptr;
  return mem::at(mem::add(f(), offset), length);
}

// When the block cannot be reached the answer is 1, so EXECUTEQEX and the others that test it
// refuse to work without an engine.
int16_t CQUARN::GETBUSYFLAG() {
  uint8_t* p = wenvir(wenvir::BUSY.off, 2);
  return p == nullptr ? 1 : ld<int16_t>(p);
}

int16_t CQUARN::SETSERVERFLAG(int16_t flag) {
  uint8_t* p = wenvir(wenvir::SHELL.off, 2);
  if (p == nullptr) return 0;
  st<int16_t>(p, flag != 0 ? 1 : 0);
  return 1;
}

int16_t CQUARN::SETSHUTDOWNFLAG(int16_t flag) {
  uint8_t* p = wenvir(wenvir::STOP.off, 2);
  if (p == nullptr) return 0;
  st<int16_t>(p, flag != 0 ? 1 : 0);
  return 1;
}

int16_t CQUARN::GETRUNTOOLFLAG() {
  uint8_t* p = wenvir(wenvir::RUN_TOOL.off, 2);
  return p == nullptr ? 1 : ld<int16_t>(p);
}

// The value is stored as given, not reduced to 0 or 1 as in SETSERVERFLAG, because
// EXECUTEQEXFROMARRAY needs to store 3.
int16_t CQUARN::SETRUNTOOLFLAG(int16_t value) {
  uint8_t* p = wenvir(wenvir::RUN_TOOL.off, 2);
  if (p == nullptr) return 0;
  st<int16_t>(p, value);
  return 1;
}

int16_t CQUARN::SETRUNEXECNAME(const char* name) {
  uint8_t* p = wenvir(wenvir::RUN_NEXT.off, wenvir::RUN_NEXT.len);
  if (p == nullptr) return 0;
  // Blanking the whole field first removes the tail of a longer earlier name. The field has no
  // terminator: a name that is too long is cut to its length, and a null name leaves it blank.
  std::memset(p, ' ', wenvir::RUN_NEXT.len);
  const size_t n = name ? strnlen(name, wenvir::RUN_NEXT.len) : 0;
  std::memcpy(p, name ? name : "", n);
  return 1;
}

int32_t CQUARN::GETSLAVESTATUS() {
  uint8_t* p = envir(envir::RUN_MODE.off, 4);
  return p == nullptr ? 0 : ld<int32_t>(p);
}

// A trial load, released at once. It goes round the module table, so it needs no host program and
// is repeated at each call.
int16_t CQUARN::ISANLXFERAVAILABLE() {
  const uint16_t kept = mod::set_error_mode(kSemNoOpenFileErrorBox);
  mod::hmodule h = mod::load("ANLXFER.DLL");
  mod::set_error_mode(kept);
  if (h <= 32) return 0;
  mod::release(h);
  return 1;
}

int16_t CQUARN::keyboard_type(const std::string& text) {
  using KeyboardFn = int16_t(int16_t, void*);
  auto* keyboard = bound<KeyboardFn>(HOST, "KEYBOARD");
  if (keyboard == nullptr) return 0;
  // The shell flag goes up before the keys are handed over, and is not taken down here. A result
  // of 1 means that KEYBOARD was called; its own result is dropped.
  SETSERVERFLAG(1);
  std::string copy = text;
  keyboard(key::CLEAR_AND_TYPE, copy.data());
  return 1;
}

int16_t CQUARN::EXECUTEQEX(const char* procedureText, const char* applicationFile) {
  if (GETBUSYFLAG() != 0) {
    refuse_busy();
    return 0;
  }
  // A null applicationFile leaves the engine's paths as they are.
  if (applicationFile != nullptr && SETQRNPATHSVIAAPPLICATION(applicationFile) == 0) return 0;
  const std::string text = procedureText ? procedureText : "";
  // A carriage return, line feed or Escape would type a further command
  // of its own after the procedure's.
  if (text.empty() || text.find_first_of("\r\n\x1b") != std::string::npos) {
    stop_box(desk::resource_text(20664), desk::resource_text(20501));
    return 0;
  }
  // The literal is split after \x1b because a hex escape takes every hex digit that follows, and
  // the E of EX is one. For QRNTOOL1.QEX the keys are Escape, "EX QRNTOOL1.QEX", CR, LF.
  return keyboard_type("\x1b" "EX " + text + "\r\n");
}

int16_t CQUARN::KEYBOARDCOMMAND(const char* commandText) {
  if (GETBUSYFLAG() != 0) {
    refuse_busy();
    return 0;
  }
  return keyboard_type(std::string(commandText ? commandText : "") + "\r\n");
}

int16_t CQUARN::SETQRNPATHSVIAAPPLICATION(const char* applicationFile) {
  if (GETBUSYFLAG() != 0) {
    refuse_busy();
    return 0;
  }
  using PathSetFn = int16_t(const char*, const char*);
  auto* set = bound<PathSetFn>(HOST, "QrnPathSet");
  if (set == nullptr) return 0;
  // The three strings live in this local until the last set call, since only their c_str()
  // pointers are passed.
  desk::ApplicationPaths paths = desk::application_paths(applicationFile);
  set("QRNEX", paths.task.c_str());
  set("QRNDATA", paths.data.c_str());
  set("QRNPATH", paths.quarn.c_str());
  return 1;
}

// With the run-tool flag at 1 the procedure is handed over through the block, even while the
// engine is busy; otherwise it is typed as an EX command, which needs an idle engine.
void CQUARN::EXECUTEQEXFROMARRAY(const CStringArray& lines, const char* applicationFile) {
  if (GETBUSYFLAG() != 0 && GETRUNTOOLFLAG() != 1) {
    refuse_busy();
    return;
  }
  const std::string name = desk::temp_dir_path(kToolProcedure);
  if (!desk::write_tool_procedure(name, lines)) return;
  if (GETRUNTOOLFLAG() == 1) {
    // The name goes in before the flag turns to 3, so that a reader who sees 3 finds the name
    // already there.
    SETRUNEXECNAME(name.c_str());
    SETRUNTOOLFLAG(3);
  } else {
    EXECUTEQEX(name.c_str(), applicationFile);
  }
}

// A nonzero NO_INTERRUPT_DIALOG word keeps the dialog away and gives 0, as does a failed bind;
// otherwise the dialog's result comes back cut to 16 bits.
int16_t CQUARN::BREAKKEY(uint16_t ownerWindow) {
  uint8_t* p = envir(envir::NO_INTERRUPT_DIALOG.off, 2);
  if (p == nullptr || ld<int16_t>(p) != 0) return 0;
  auto* proc = bound<int32_t(uint16_t, uint16_t, uint16_t, uint32_t)>(HOST, "INTERUPTQUARNDLG");
  if (proc == nullptr) return 0;
  return static_cast<int16_t>(dlg::dialog_box("QWDESK", "INTERUPT", ownerWindow, proc, 0));
}
