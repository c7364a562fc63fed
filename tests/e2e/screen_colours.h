// The colours a screen is drawn in at the terminal, read back from tmux's
// styled capture, and the rule they are held to: the text of every cell
// reads against its background.
//
// The rule: the two terminal colours of a cell that shows a character
// (neither a blank nor hidden in its own background colour) differ in
// relative luminance by a ratio of at least 3 to 1, each luminance
// lightened by 0.05, with the 16 colours as a PC text screen shows them
// (normal ones at 0x80, light grey 0xC0, bright ones at 0xFF).
#pragma once
#include <cmath>
#include <string>
#include <vector>

namespace qn::e2e {

inline double colour_luminance(int ansi) {
  static const int kRgb[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                  {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                                  {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                  {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
  auto linear = [](int v) {
    const double c = v / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  const int* c = kRgb[ansi & 15];
  return 0.2126 * linear(c[0]) + 0.7152 * linear(c[1]) + 0.0722 * linear(c[2]);
}

inline double colour_contrast(int a, int b) {
  const double la = colour_luminance(a) + 0.05, lb = colour_luminance(b) + 0.05;
  return la > lb ? la / lb : lb / la;
}

// The colours of each cell of a styled capture, row by row: the glyph and
// its foreground and background as ANSI numbers 0-15.  The capture's rows
// go on with the colours the row before ended in.
struct StyledCell {
  std::string glyph;
  int fg, bg;
};

inline std::vector<std::vector<StyledCell>> styled_cells(const std::vector<std::string>& styled) {
  std::vector<std::vector<StyledCell>> out;
  int fg = 7, bg = 0;
  for (const std::string& l : styled) {
    std::vector<StyledCell> row;
    for (size_t i = 0; i < l.size();) {
      if (l[i] == '\x1b' && i + 1 < l.size() && l[i + 1] == '[') {
        size_t end = l.find_first_of("ABCDEFGHJKSTfmhlsu", i + 2);
        if (end == std::string::npos) break;
        if (l[end] == 'm') {
          std::vector<int> params;
          std::string p = l.substr(i + 2, end - i - 2);
          size_t a = 0;
          do {
            size_t b = p.find(';', a);
            if (b == std::string::npos) b = p.size();
            params.push_back(b > a ? std::stoi(p.substr(a, b - a)) : 0);
            a = b + 1;
          } while (a <= p.size());
          for (size_t k = 0; k < params.size(); ++k) {
            const int v = params[k];
            if (v == 0) fg = 7, bg = 0;
            else if (v >= 30 && v <= 37) fg = v - 30;
            else if (v >= 90 && v <= 97) fg = v - 90 + 8;
            else if (v == 39) fg = 7;
            else if (v >= 40 && v <= 47) bg = v - 40;
            else if (v >= 100 && v <= 107) bg = v - 100 + 8;
            else if (v == 49) bg = 0;
            else if ((v == 38 || v == 48) && k + 2 < params.size() && params[k + 1] == 5) {
              const int n = params[k + 2];
              if (n < 16) (v == 38 ? fg : bg) = n;
              k += 2;
            }
          }
        }
        i = end + 1;
        continue;
      }
      // One character: its UTF-8 bytes.
      size_t n = 1;
      const unsigned char c = static_cast<unsigned char>(l[i]);
      if (c >= 0xF0) n = 4;
      else if (c >= 0xE0) n = 3;
      else if (c >= 0xC0) n = 2;
      row.push_back({l.substr(i, n), fg, bg});
      i += n;
    }
    out.push_back(row);
  }
  return out;
}

// The colours of the text `text` where it first stands on row `row`, as
// "fg/bg" when all its cells have the same colours, else each cell's.
inline std::string colours_of(const std::vector<std::string>& styled, size_t row, const std::string& text) {
  const std::vector<std::vector<StyledCell>> cells = styled_cells(styled);
  if (row >= cells.size()) return "no row";
  std::string plain;
  for (const StyledCell& c : cells[row]) plain += c.glyph.size() == 1 ? c.glyph : "?";
  const size_t at = plain.find(text);
  if (at == std::string::npos) return "not on the row";
  std::string first = std::to_string(cells[row][at].fg) + "/" + std::to_string(cells[row][at].bg), all;
  bool same = true;
  for (size_t k = at; k < at + text.size(); ++k) {
    const std::string one = std::to_string(cells[row][k].fg) + "/" + std::to_string(cells[row][k].bg);
    same = same && one == first;
    all += (all.empty() ? "" : " ") + one;
  }
  return same ? first : all;
}

// The cells of a styled capture that break the rule, as "row:column fg/bg
// 'glyph'" (the colours as ANSI numbers 0-15); empty when every cell reads.
// The capture's rows go on with the colours the row before ended in.
inline std::vector<std::string> unreadable_cells(const std::vector<std::string>& styled) {
  std::vector<std::string> out;
  int fg = 7, bg = 0;
  for (size_t row = 0; row < styled.size(); ++row) {
    const std::string& l = styled[row];
    int column = 0;
    for (size_t i = 0; i < l.size();) {
      if (l[i] == '\x1b' && i + 1 < l.size() && l[i + 1] == '[') {
        size_t end = l.find_first_of("ABCDEFGHJKSTfmhlsu", i + 2);
        if (end == std::string::npos) break;
        if (l[end] == 'm') {
          std::vector<int> params;
          std::string p = l.substr(i + 2, end - i - 2);
          size_t a = 0;
          do {
            size_t b = p.find(';', a);
            if (b == std::string::npos) b = p.size();
            params.push_back(b > a ? std::stoi(p.substr(a, b - a)) : 0);
            a = b + 1;
          } while (a <= p.size());
          for (size_t k = 0; k < params.size(); ++k) {
            const int v = params[k];
            if (v == 0) fg = 7, bg = 0;
            else if (v >= 30 && v <= 37) fg = v - 30;
            else if (v >= 90 && v <= 97) fg = v - 90 + 8;
            else if (v == 39) fg = 7;
            else if (v >= 40 && v <= 47) bg = v - 40;
            else if (v >= 100 && v <= 107) bg = v - 100 + 8;
            else if (v == 49) bg = 0;
            else if ((v == 38 || v == 48) && k + 2 < params.size() && params[k + 1] == 5) {
              const int n = params[k + 2];
              if (n < 16) (v == 38 ? fg : bg) = n;
              k += 2;
            }
          }
        }
        i = end + 1;
        continue;
      }
      // One character: its UTF-8 bytes.
      size_t n = 1;
      const unsigned char c = static_cast<unsigned char>(l[i]);
      if (c >= 0xF0) n = 4;
      else if (c >= 0xE0) n = 3;
      else if (c >= 0xC0) n = 2;
      const std::string glyph = l.substr(i, n);
      if (glyph != " " && fg != bg && colour_contrast(fg, bg) < 3.0)
        out.push_back(std::to_string(row) + ":" + std::to_string(column) + " " + std::to_string(fg) + "/" +
                      std::to_string(bg) + " '" + glyph + "'");
      i += n;
      ++column;
    }
  }
  return out;
}

// The first few of them, for a failure's message.
inline std::string first_unreadable(const std::vector<std::string>& cells) {
  std::string s;
  for (size_t k = 0; k < cells.size() && k < 8; ++k) s += cells[k] + "\n";
  return s;
}

}  // namespace qn::e2e
