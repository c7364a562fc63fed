// The lines of a text file as VIEW HOT hands them to the hot screen: each
// ends at LF (a CR before it dropped) or at the end of the text; a 0x1A
// ends the text; every other byte is kept.  A last line without its end
// is a line; nothing after the last line end makes no line.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace qn::share {

inline std::vector<std::string> hot_lines(std::string_view text) {
  const size_t z = text.find('\x1a');
  if (z != std::string_view::npos) text = text.substr(0, z);
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t lf = text.find('\n', at);
    const size_t end = lf == std::string_view::npos ? text.size() : lf;
    size_t n = end - at;
    if (lf != std::string_view::npos && n > 0 && text[end - 1] == '\r') --n;
    lines.emplace_back(text.substr(at, n));
    at = lf == std::string_view::npos ? text.size() : lf + 1;
  }
  return lines;
}

}  // namespace qn::share
