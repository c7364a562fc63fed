// BROWSE's nine settings and the text of QNBRWORK.CFG, without the
// engine: one line per setting, its name, " = " and 1 or 0.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qn::browse::front {

struct Settings {
  int16_t confirm_changes = 1;
  int16_t edit_on_display = 1;
  int16_t allow_key_change = 0;
  int16_t default_relation = 0;
  int16_t show_markers = 1;
  int16_t save_settings = 1;
  int16_t keep_case = 0;
  int16_t keep_values = 1;
  int16_t key_line = 1;
  int16_t value_list_mode = 0;  // not kept in the file

  static constexpr int kCount = 9;
  // The settings in the order of the file.
  int16_t* in_order(int i);
};

// The defaults of every setting but key_line; keep_case and the value-list
// mode from the engine's words.
void set_defaults(Settings& s, int16_t keep_case, int16_t value_list_mode);
// Takes the lines of the file: each turned to upper case and compared
// from its first character with the nine names; the first name that
// matches gets 0 when the character after "=" and blanks is "0", else 1.
// Lines that match no name change nothing.
void apply_lines(Settings& s, const std::vector<std::string>& names, const std::vector<std::string>& lines);
// The lines of the file.
std::vector<std::string> settings_lines(Settings& s, const std::vector<std::string>& names);

}  // namespace qn::browse::front
