#include "qn/win.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <vector>

namespace qn::win {
namespace {

struct Window {
  std::string cls;
  WndProc proc = nullptr;
  hwnd parent = 0;
};

struct State {
  std::map<hwnd, Window> windows;
  std::deque<Msg> queue;
  std::vector<Source> sources;
  hwnd next = 0x0100;
};

State& state() {
  static State s;
  return s;
}

}  // namespace

uint32_t tick_count() {
  static const auto start = std::chrono::steady_clock::now();
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
          .count());
}

hwnd create(const char* class_name, WndProc proc, hwnd parent_wnd) {
  State& s = state();
  hwnd h = s.next;
  s.next = static_cast<hwnd>(s.next + 2);
  s.windows[h] = Window{class_name ? class_name : "", proc, parent_wnd};
  if (proc) proc(h, WM_CREATE, 0, 0);
  return h;
}

bool destroy(hwnd wnd) {
  State& s = state();
  auto it = s.windows.find(wnd);
  if (it == s.windows.end()) return false;
  if (it->second.proc) it->second.proc(wnd, WM_DESTROY, 0, 0);
  s.windows.erase(wnd);
  s.queue.erase(std::remove_if(s.queue.begin(), s.queue.end(), [&](const Msg& m) { return m.wnd == wnd; }),
                s.queue.end());
  return true;
}

bool is_window(hwnd wnd) { return state().windows.count(wnd) != 0; }

hwnd parent(hwnd wnd) {
  auto it = state().windows.find(wnd);
  return it == state().windows.end() ? 0 : it->second.parent;
}

std::string class_of(hwnd wnd) {
  auto it = state().windows.find(wnd);
  return it == state().windows.end() ? std::string() : it->second.cls;
}

bool post(hwnd wnd, uint16_t message, uint16_t wparam, uint32_t lparam) {
  if (wnd != 0 && !is_window(wnd)) return false;
  state().queue.push_back(Msg{wnd, message, wparam, lparam, tick_count()});
  return true;
}

int32_t send(hwnd wnd, uint16_t message, uint16_t wparam, uint32_t lparam) {
  auto it = state().windows.find(wnd);
  if (it == state().windows.end() || it->second.proc == nullptr) return 0;
  return it->second.proc(wnd, message, wparam, lparam);
}

bool peek(Msg* out, bool remove) {
  State& s = state();
  if (s.queue.empty()) {
    std::vector<Source> sources = s.sources;
    for (Source src : sources) src();
  }
  if (s.queue.empty()) return false;
  if (out) *out = s.queue.front();
  if (remove) s.queue.pop_front();
  return true;
}

int32_t dispatch(const Msg& m) {
  if (m.wnd == 0) return 0;
  return send(m.wnd, m.message, m.wparam, m.lparam);
}

void add_source(Source src) {
  State& s = state();
  if (std::find(s.sources.begin(), s.sources.end(), src) == s.sources.end()) s.sources.push_back(src);
}

void remove_source(Source src) {
  State& s = state();
  s.sources.erase(std::remove(s.sources.begin(), s.sources.end(), src), s.sources.end());
}

}  // namespace qn::win
