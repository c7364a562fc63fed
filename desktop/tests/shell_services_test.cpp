// The shell-service exports, bound by name from the built library as the
// engine host binds them: the host object in emulated memory reached
// through its vtable's operations, the answers without an object, and the
// two registered window handles.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qn/code.h"
#include "qn/mem.h"
#include "qn/module.h"
#include "qn/shell_services.h"
#include "qn/win.h"

using namespace qn;

namespace {

// What the stand-in object's operations were called with.
struct Calls {
  // Entries stand in call order, each a tag followed by its arguments as text, so one comparison
  // of the vector checks the operations, their arguments and their sequence together.
  std::vector<std::string> seen;
  // Overwritten by each operation, so after a series of calls it holds the object the last one
  // received.
  farptr object = 0;
};
// The operations are plain functions reached through code pointers and have no fixture to write
// into, hence a global that SetUp resets.
Calls calls;

void help(farptr o, int32_t context) {
  calls.object = o;
  calls.seen.push_back("help " + std::to_string(context));
}
void dialog_help(farptr o, int16_t word, int32_t context) {
  calls.object = o;
  calls.seen.push_back("dialog " + std::to_string(word) + " " + std::to_string(context));
}
void reset_help(farptr o) {
  calls.object = o;
  calls.seen.push_back("reset");
}
// The two 16-bit halves of the answer differ, so a result cut to one word or returned with its
// words swapped fails the comparison.
int32_t command(farptr o, const char* text) {
  calls.object = o;
  calls.seen.push_back(std::string("command ") + text);
  return 0x12345678;
}
void busy(farptr o, int16_t b) {
  calls.object = o;
  calls.seen.push_back("busy " + std::to_string(b));
}

struct Shell : ::testing::Test {
  mod::hmodule desk = 0;
  // Points into the library's own exported variable: writing through it gives the exports a host
  // object or takes it away.
  farptr* object_slot = nullptr;
  void SetUp() override {
    desk = mod::load("QWDESK");
    ASSERT_NE(desk, 0) << mod::last_error();
    object_slot = static_cast<farptr*>(mod::sym(desk, "P_QWDESK_KOBBSAPP"));
    ASSERT_NE(object_slot, nullptr);
    calls = Calls{};
  }
  // F is the function type the caller states. The cast can't check it against the export, so the
  // argument widths written at each call must be right.
  template <typename F>
  F* entry(const char* name) {
    auto* f = reinterpret_cast<F*>(mod::sym(desk, name));
    EXPECT_NE(f, nullptr) << name;
    return f;
  }
  // An object at offset 0 of a segment of its own (its far pointer's low
  // word 0), its vtable after it.
  farptr make_object() {
    const uint16_t sel = mem::alloc(4 + shell::VTABLE_BYTES);
    uint8_t* p = mem::at(mkfp(sel, 0), 4 + shell::VTABLE_BYTES);
    // Slots not filled below stay zero; only the five operations here can be called.
    std::memset(p, 0, 4 + shell::VTABLE_BYTES);
    // The object is nothing but its vtable pointer, which leads to offset 4 of the same segment.
    st<uint32_t>(p, mkfp(sel, 4));
    uint8_t* v = p + 4;
    st<uint32_t>(v + shell::vtable_slot(shell::SET_HELP_CONTEXT), code::of(&help));
    st<uint32_t>(v + shell::vtable_slot(shell::SET_DIALOG_HELP), code::of(&dialog_help));
    st<uint32_t>(v + shell::vtable_slot(shell::RESET_DIALOG_HELP), code::of(&reset_help));
    st<uint32_t>(v + shell::vtable_slot(shell::EXTERNAL_SHELL_COMMAND), code::of(&command));
    st<uint32_t>(v + shell::vtable_slot(shell::UPDATE_BUSY_STATUS), code::of(&busy));
    return mkfp(sel, 0);
  }
};

TEST_F(Shell, WithoutAHostObjectNothingIsCalledAndTheCommandAnswersZero) {
  // The library must start without an object, or the calls below would reach one.
  ASSERT_EQ(*object_slot, 0u);
  EXPECT_EQ(entry<int32_t(const char*)>("_ExternalShellCommand")("STATBAR X"), 0);
  entry<void(int16_t)>("_UpdateQuarnBusyStatus")(1);
  entry<void(int32_t)>("_SetHelpContext")(7);
  EXPECT_TRUE(calls.seen.empty());
}

TEST_F(Shell, EveryExportReachesItsOperationWithTheObjectFirst) {
  const farptr object = make_object();
  // An export that tested only the offset word would take this object for a missing one.
  ASSERT_EQ(fpoff(object), 0) << "only the selector word is non-zero";
  *object_slot = object;
  EXPECT_EQ(entry<int32_t(const char*)>("_EXTERNALSHELLCOMMAND")("STATBAR ABC"), 0x12345678);
  entry<void(int16_t)>("_UPDATEQUARNBUSYSTATUS")(1);
  entry<void(int32_t)>("_SETHELPCONTEXT")(41);
  entry<void(int32_t)>("_SETHELPCONTEXT_C")(42);
  entry<void(int16_t, int32_t)>("_SETDIALOGBOXHELP")(3, 43);
  entry<void(int16_t, int32_t)>("_SETDIALOGBOXHELP_C")(4, 44);
  entry<void()>("_RESETDIALOGBOXHELP")();
  entry<void()>("_RESETDIALOGBOXHELP_C")();
  EXPECT_EQ(calls.object, object);
  EXPECT_EQ(calls.seen, (std::vector<std::string>{"command STATBAR ABC", "busy 1", "help 41", "help 42", "dialog 3 43",
                                                  "dialog 4 44", "reset", "reset"}));
  // Comparing addresses shows that each pair shares one function, which equal results alone would
  // not.
  for (auto [a, b] : {std::pair{"_SETHELPCONTEXT", "_SETHELPCONTEXT_C"},
                      {"_SETDIALOGBOXHELP", "_SETDIALOGBOXHELP_C"},
                      {"_RESETDIALOGBOXHELP", "_RESETDIALOGBOXHELP_C"}})
    EXPECT_EQ(mod::sym(desk, a), mod::sym(desk, b)) << a << " is one body with " << b;
  *object_slot = 0;
}

TEST_F(Shell, TheShellWindowIsKeptOnlyWhileItIsAWindow) {
  auto* reg = entry<void(uint16_t)>("_RegisterShellWindow");
  auto* get = entry<uint16_t()>("_GetShellWindowHandle");
  reg(0x7777);
  EXPECT_EQ(get(), 0) << "not a window";
  win::WndClass c;
  c.name = "shelltest";
  c.proc = &win::def_window_proc;
  ASSERT_TRUE(win::register_class(c));
  win::hwnd w = win::create_window("shelltest", "shell", 0, 0, 0, 10, 10, 0, 0);
  ASSERT_NE(w, 0);
  reg(w);
  EXPECT_EQ(get(), w);
  // Nothing is registered between this and the next read, so the answer changes through the
  // window's end alone.
  win::destroy(w);
  EXPECT_EQ(get(), 0) << "destroyed";

  auto* reg_analyse = entry<uint16_t(uint16_t)>("_RegisterAnalyse");
  auto* get_analyse = entry<uint16_t()>("_GetAnalysehWnd");
  EXPECT_EQ(get_analyse(), 0);
  // Unlike the shell window, this handle comes back from the registering call itself, and a value
  // that was refused above is accepted here.
  EXPECT_EQ(reg_analyse(0x7777), 0x7777);
  EXPECT_EQ(get_analyse(), 0x7777) << "kept without a test";
}

}  // namespace
