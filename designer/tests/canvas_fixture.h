// A painter run as the PAINT main routine starts it, for the canvas, the
// field tables, the text entry and the view: the engine started, the
// run's chain with the message file and the fixed texts, a blank screen
// on QNSCREEN, the PAINT right margin, an empty canvas.  Keys go into the
// host's keyboard ring and are read back through IBGETCH.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "canvas.h"
#include "fields.h"
#include "frame.h"
#include "host_loader.h"
#include "memory.h"
#include "messages.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/recdes.h"
#include "qn/keyboard.h"
#include "qn/module.h"
#include "qn/virtual_screen.h"
#include "screen.h"

namespace qn::design::test_support {

struct Key {
  uint8_t ch;
  uint8_t scan;
};
inline Key ch(char c) { return {static_cast<uint8_t>(c), 0}; }
inline constexpr Key kEnter{13, 0x1C}, kEsc{27, 0x01}, kTab{9, 0x0F}, kBackspace{8, 0x0E};
inline constexpr Key kHome{0, 71}, kEnd{0, 79}, kLeft{0, 75}, kRight{0, 77}, kIns{0, 82}, kDel{0, 83},
    kF1{0, 59}, kF3{0, 61}, kDown{0, 80};

struct Painted : ::testing::Test {
  test::Host host;
  mod::hmodule screen = 0;
  using QrnscrFn = int16_t(int, ...);
  QrnscrFn* qrnscr = nullptr;

  void SetUp() override {
    ASSERT_EQ(host.docomminit(1), 0);
    auto* refresh = reinterpret_cast<void (*)(const uint8_t*)>(mod::sym(mod::load("QNCORE"), "QNCORE"));
    ASSERT_NE(refresh, nullptr);
    refresh(commons());
    screen = mod::load("QNSCREEN");
    ASSERT_NE(screen, 0);
    qrnscr = reinterpret_cast<QrnscrFn*>(mod::sym(screen, "_QRNSCR"));
    envir::COLOUR_SCREEN_16.put(1);
    run() = RunState{};
    allocate(10);
    ASSERT_TRUE(load_message_file());
    ASSERT_TRUE(load_fixed_texts());
    painter() = Painter{};
    painter().right_margin = 78;
    painter().left_margin = 1;
    colours() = PainterColours{};
    qrnscr(0x0300, 0, 2000, 0x0720);
    canvas_start();
  }
  void TearDown() override { release_chain(); }

  void type(const std::vector<Key>& keys) {
    auto* keyboard = host.fn<int16_t(int16_t, void*)>("KEYBOARD");
    for (Key k : keys) {
      uint8_t rec[key::RECORD_BYTES] = {};
      rec[0] = k.ch;
      rec[1] = k.scan;
      keyboard(key::PUT, rec);
    }
  }
  void type_text(const std::string& text) {
    for (char c : text) type({ch(c)});
  }

  std::vector<std::string> rows() {
    return screen::dump_rows(reinterpret_cast<uint32_t (*)()>(mod::sym(screen, "_SCREEN_BUFFER"))());
  }
  std::pair<uint8_t, uint8_t> cell(int row, int column) {
    uint8_t out[2] = {};
    qrnscr(0x0500, row * 80 + column, 1, 0, out);
    return {out[0], out[1]};
  }
  void put_text(int row, int column, const std::string& text, uint8_t attribute = 0x07) {
    for (size_t k = 0; k < text.size(); ++k)
      qrnscr(0x0300, row * 80 + column + int(k), 1, attribute * 256 + uint8_t(text[k]));
  }

  // Stores a line of plain text cells in the canvas attribute.
  static void store_text(int line, const std::string& text, uint8_t attribute = 0x07) {
    std::vector<uint8_t> cells;
    for (char c : text) {
      cells.push_back(uint8_t(c));
      cells.push_back(attribute);
    }
    line_store(line, cells.data(), int(text.size()));
  }
  static std::string line_text(int line) {
    std::string s;
    const uint8_t* c = line_cells(line);
    for (int k = 0; k < line_length(line); ++k) s.push_back(char(c[2 * k]));
    return s;
  }

  // Master fields 1.. of one segment: name and alias, 12 characters each.
  static void masters(const std::vector<std::pair<std::string, std::string>>& fields) {
    recdes::OWN_FIELDS.put(int32_t(fields.size()));
    for (size_t k = 0; k < fields.size(); ++k) {
      std::string name = fields[k].first, alias = fields[k].second;
      name.resize(12, ' ');
      alias.resize(12, ' ');
      std::memcpy(recdes::field_name(uint32_t(k + 1)).ptr(), name.data(), 12);
      std::memcpy(recdes::field_alias(uint32_t(k + 1)).ptr(), alias.data(), 12);
      std::memcpy(recdes::field_format(uint32_t(k + 1)).ptr(), "A10     ", 8);
      recdes::FIELD_SEGMENT.at(uint32_t(k + 1)).put(1);
    }
  }

  static FieldEntry field(int16_t id, int line, int column, int width, int rows = 0, uint16_t number = 0) {
    FieldEntry f;
    f.id = id;
    f.line = uint8_t(line);
    f.column = uint8_t(column);
    f.width = uint16_t(width);
    f.rows = uint8_t(rows);
    f.number = number;
    return f;
  }
};

}  // namespace qn::design::test_support
