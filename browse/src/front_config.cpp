/*
 * Maps the numbered settings to and from text lines, with in_order as the one table that reader
 * and writer both index alongside the caller's names.
 */
#include "front_config.h"

#include <cctype>

namespace qn::browse::front {

int16_t* Settings::in_order(int i) {
  int16_t* order[kCount] = {&confirm_changes, &edit_on_display, &allow_key_change, &default_relation, &show_markers,
                            &save_settings,   &keep_case,       &keep_values,      &key_line};
  // The callers here dereference the result unchecked, so their loops stop at kCount.
  return i >= 0 && i < kCount ? order[i] : nullptr;
}

void set_defaults(Settings& s, int16_t keep_case, int16_t value_list_mode) {
  // Carried over the reset below, which would otherwise put it back to 1.
  const int16_t key_line = s.key_line;
  s = Settings{};
  s.key_line = key_line;
  s.keep_case = keep_case;
  s.value_list_mode = value_list_mode;
}

void apply_lines(Settings& s, const std::vector<std::string>& names, const std::vector<std::string>& lines) {
  for (std::string line : lines) {
    for (char& c : line) c = char(std::toupper(static_cast<unsigned char>(c)));
    for (int i = 0; i < Settings::kCount && size_t(i) < names.size(); ++i) {
      const std::string& name = names[size_t(i)];
      // Names must come in upper case, as only the line is folded; an empty name would match every
      // line.
      if (name.empty() || line.compare(0, name.size(), name) != 0) continue;
      // "= 05" gives 0 and "= 10" gives 1, as does a line without "=" or with nothing after it.
      const size_t eq = line.find('=', name.size());
      size_t v = eq == std::string::npos ? std::string::npos : line.find_first_not_of(' ', eq + 1);
      *s.in_order(i) = int16_t(v != std::string::npos && line[v] == '0' ? 0 : 1);
      break;
    }
  }
}

std::vector<std::string> settings_lines(Settings& s, const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (int i = 0; i < Settings::kCount && size_t(i) < names.size(); ++i)
    out.push_back(names[size_t(i)] + " = " + (*s.in_order(i) != 0 ? "1" : "0"));
  return out;
}

}  // namespace qn::browse::front
