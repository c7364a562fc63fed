// The desktop tool step: commands that the engine passes to the desktop
// shell, the main window's show requests, the statistics shell; and the
// waits for the desktop's tools and commands, which pump the message queue
// while the desktop changes WENVIR 18 and 20 from inside it.
#include <unistd.h>

#include <string>
#include <vector>

#include "qn/blocks/oscom.h"
#include "qn/blocks/wenvir.h"
#include "qn/dossys.h"
#include "qn/engine_control.h"
#include "qn/environment.h"
#include "qn/external_programs.h"
#include "qn/module.h"
#include "qn/msgbox.h"
#include "qn/win.h"

namespace {

using namespace qn;

// WENVIR 18: what the engine knows of a desktop tool.
enum : int16_t { TOOL_IDLE = 0, TOOL_WAITING = 1, TOOL_FINISHED = 2, TOOL_COMMAND = 3 };
// WENVIR 20: the engine waits for a desktop command; one is there.
enum : int16_t { COMMAND_WAITING = 10, COMMAND_READY = 11 };

constexpr uint16_t kActivateStatistics = 2022;
constexpr uint16_t kCloseStatistics = 2023;

bool break_pending() { return oscom::BREAK.get() != 0; }

// One round of the message pump, resting briefly when nothing changed so a
// long wait does not spin.
void pump() {
  _GOODWINDOWAPP();
  ::usleep(2000);
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  std::string cur;
  for (char c : text) {
    if (c == ' ' || c == ',' || c == '\t' || c == '\r' || c == '\n') {
      if (!cur.empty()) words.push_back(upper(cur));
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) words.push_back(upper(cur));
  return words;
}

void to_shell(const char* text, int32_t length) {
  const int16_t n = static_cast<int16_t>(length);
  LOADSHELLCOMMAND(text, &n);
}

// The statistics shell's window, as QWDESK knows it (0: none); *bound is
// false when QWDESK is loaded but cannot tell.
uint16_t statistics_window(bool* loaded, bool* bound) {
  *loaded = *bound = false;
  mod::hmodule desk = mod::handle("QWDESK");
  if (desk == 0) return 0;
  *loaded = true;
  using HwndFn = uint16_t();
  auto* analyse = reinterpret_cast<HwndFn*>(mod::sym(desk, "_GetAnalysehWnd"));
  if (analyse == nullptr) return 0;
  *bound = true;
  return analyse();
}

int32_t statistics_shell() {
  if (wenvir::DESKTOP_TOOL_STATE.get() == TOOL_COMMAND) return 1;
  bool loaded = false, bound = false;
  const uint16_t wnd = statistics_window(&loaded, &bound);
  if (loaded && !bound) return 1;
  if (wnd != 0) {
    win::post(wnd, kActivateStatistics, 0, 0);
    return 1;
  }
  if (OSCMDNO() != 0) return 1;
  wenvir::DESKTOP_TOOL_STATE.put(TOOL_WAITING);
  char failure[20] = {};
  uint8_t results[4] = {};
  static const char kProgram[] = "anlshell.exe";
  static const char kArguments[] = "anlshell.exe\0";
  if (DOSEXECPGM(failure, sizeof failure, 0, kArguments, nullptr, results, kProgram) == 0)
    return ext::tool_wait();
  ui::message_box(0, "Could not load anlshell.exe", "error", ui::MB_OK);
  wenvir::DESKTOP_TOOL_STATE.put(TOOL_IDLE);
  return 1;
}

}  // namespace

namespace qn::ext {

int32_t tool_wait() {
  while (wenvir::DESKTOP_TOOL_STATE.get() == TOOL_WAITING && !break_pending()) pump();
  if (wenvir::DESKTOP_TOOL_STATE.get() == TOOL_FINISHED || break_pending()) {
    wenvir::DESKTOP_TOOL_STATE.put(TOOL_IDLE);
    return 1;
  }
  return 0;
}

int32_t desktop_command_wait() {
  while (wenvir::DESKTOP_COMMAND_STATE.get() == COMMAND_WAITING && !break_pending()) pump();
  return wenvir::DESKTOP_COMMAND_STATE.get() == COMMAND_READY ? 1 : 0;
}

int32_t close_statistics_shell() {
  bool loaded = false, bound = false;
  const uint16_t wnd = statistics_window(&loaded, &bound);
  if (wnd == 0) return 0;
  return win::send(wnd, kCloseStatistics, 0, 0);
}

int32_t desktop_tool_step(int32_t length, const char* text, int32_t wait) {
  if (wait != 0) {
    wenvir::DESKTOP_TOOL_STATE.put(TOOL_WAITING);
    return tool_wait();
  }
  int32_t n = text ? length : 0;
  if (n < 0) n = 0;
  std::string t(text ? text : "", static_cast<size_t>(n));
  std::vector<std::string> words = words_of(t.substr(0, 79));
  if (words.empty()) return 1;
  const std::string& first = words[0];
  if (first == "MORVELANE") {
    if (words.size() > 1 && words[1] == "REPARSE") {
      to_shell(t.c_str(), n);
      return 1;
    }
    if (wenvir::DESKTOP_TOOL_STATE.get() == TOOL_COMMAND) return 1;
    wenvir::DESKTOP_TOOL_STATE.put(TOOL_WAITING);
    to_shell(t.c_str(), n);
    return tool_wait();
  }
  if (first == "QUARN") {
    if (words.size() > 2 && words[1] == "SHOW") {
      int16_t show = words[2] == "NORMAL" ? 1 : words[2] == "MIN" ? 2 : words[2] == "MAX" ? 3 : 0;
      if (show != 0) SHOWQUARNWINDOWEXT(&show);
    }
    return 1;
  }
  if (first == "ANLSHELL") return statistics_shell();
  to_shell(t.c_str(), n);
  return 1;
}

}  // namespace qn::ext
