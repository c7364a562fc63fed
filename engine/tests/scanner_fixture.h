// The scanner tests' fixture: COMMON blocks allocated, lines typed at the
// keyboard, words read through PCNEXT and PCNEXTB, LET commands run as
// the command loop runs them, and what the engine wrote gathered.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host_loader.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/letcm.h"
#include "qn/blocks/schdcm.h"
#include "qn/console.h"
#include "qn/keyboard.h"
#include "qn/core_memory.h"
#include "qn/iaddr.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/recdes.h"
#include "qn/scanner.h"

#define CORE(fn) (*qn::test::core_fn<decltype(fn)>(#fn))

namespace qn::test {


// What the engine wrote: console text and standard output (where the
// message routine writes).
inline std::string console_text;
inline void capture(const char* text, size_t n) { console_text.append(text, n); }

struct Word {
  std::string text;
  int status = 0;
  char delimiter = ' ';
  bool operator==(const Word& o) const { return text == o.text && status == o.status && delimiter == o.delimiter; }
};

inline std::ostream& operator<<(std::ostream& os, const Word& w) {
  return os << "{\"" << w.text << "\", " << w.status << ", '" << w.delimiter << "'}";
}

inline Word W(const std::string& text, int status = 0, char delimiter = ' ') { return {text, status, delimiter}; }

struct Scanner : ::testing::Test {
  Host host;

  void SetUp() override {
    ASSERT_EQ(host.docomminit(1), 0);
    console_text.clear();
    console::set_writer(&capture);
  }
  void TearDown() override { console::set_writer(nullptr); }

  // Everything the engine wrote so far.
  std::string out;
  std::string& output() {
    out += console_text;
    console_text.clear();
    return out;
  }
  // Runs an engine call with its standard output gathered.
  template <typename F>
  void engine(F&& f) {
    testing::internal::CaptureStdout();
    f();
    out += console_text + testing::internal::GetCapturedStdout();
    console_text.clear();
  }

  // Lines typed at the keyboard, each ended by Enter.
  void type(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) {
      std::string t = l + "\r";
      host.fn<int16_t(int16_t, void*)>("KEYBOARD")(key::TYPE, t.data());
    }
  }

  Word current() {
    int32_t n = currnt::WORD_LENGTH.get();
    std::string w(reinterpret_cast<const char*>(currnt::WORD_AREA.ptr()), static_cast<size_t>(n));
    return {w, currnt::LINE_STATUS.get(), static_cast<char>(currnt::DELIMITER.get())};
  }

  Word pcnext() {
    engine([] { CORE(PCNEXT)(); });
    return current();
  }
  Word pcnextb() {
    engine([] { CORE(PCNEXTB)(); });
    return current();
  }

  std::vector<Word> words(int n) {
    std::vector<Word> got;
    for (int i = 0; i < n; ++i) got.push_back(pcnext());
    return got;
  }

  // A LET command as the command loop runs it: the word LET is read,
  // then LETCTL is chained.
  void let(const std::string& rest) {
    type({"LET " + rest});
    ASSERT_EQ(pcnext().text, "LET");
    letctl();
  }
  void letctl() {
    mod::hmodule share = mod::load("QNSHARE");
    ASSERT_NE(share, 0);
    engine([&] { reinterpret_cast<void (*)()>(mod::sym(share, "LETCTL"))(); });
  }

  // The command line itself, trimmed.
  std::string line() {
    std::string l(reinterpret_cast<const char*>(currnt::LINE_AREA.ptr()), 256);
    l.erase(l.find_last_not_of(' ') + 1);
    return l;
  }
};

}  // namespace qn::test
