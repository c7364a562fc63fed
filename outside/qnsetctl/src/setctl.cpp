// The SET command of the engine (and its parameter file): settings of the
// session written as NAME = VALUE, several in one command separated by
// commas.
//
//   SET SCREEN = ON     SCAN takes the full screen (the full-screen setting)
//   SET SCREEN = OFF    SCAN works line by line (the default)
//   SET USING = file    the parameters are read from a file, one list a
//                       line (the start-up's parameter file arrives so)
//   SET ?               shows the settings
//
// The "=" may be left out ("SET SCREEN ON").  Parameters are applied from
// left to right; the first one refused is named in a message and the rest
// of the command is not applied, so nothing is set that the user did not
// ask for.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "qn/blocks/currnt.h"
#include "qn/blocks/envir.h"
#include "qn/dosname.h"
#include "qn/library.h"
#include "qn/message_numbers.h"
#include "qn/messages.h"
#include "qn/terminal.h"

QN_ENGINE_LIBRARY(QNSETCTL)

namespace {

using namespace qn;

constexpr int kLineCapacity = 256;
// A parameter file may name another; deeper than this is a loop.
constexpr int kMostNestedFiles = 4;

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// The rest of the command line after SET; the line is used up.
std::string take_rest_of_line() {
  const int pos = std::clamp<int>(currnt::SCAN_POSITION.get(), 0, kLineCapacity);
  const int left = std::clamp<int>(currnt::CHARS_LEFT.get(), 0, kLineCapacity - pos);
  const uint8_t* line = currnt::LINE_AREA.ptr();
  std::string rest(reinterpret_cast<const char*>(line + pos), static_cast<size_t>(left));
  currnt::SCAN_POSITION_32.put(pos + left);
  currnt::CHARS_LEFT_32.put(0);
  return rest;
}

// Shows message `number` with `word` as the word in error.
void refuse(int32_t number, const std::string& word) {
  const std::string shown = word.substr(0, 80);
  currnt::WORD_LENGTH.put(static_cast<int32_t>(shown.size()));
  uint8_t* area = currnt::WORD_AREA.ptr();
  std::memset(area, ' ', 88);
  std::memcpy(area, shown.data(), shown.size());
  currnt::ERROR_FLAG.put(1);
  ERRMSG(&number);
}

void line_out(const std::string& text) {
  const int16_t n = static_cast<int16_t>(text.size());
  int16_t status = 0;
  TERMOT(&n, reinterpret_cast<const uint8_t*>(text.data()), &status);
}

bool apply_list(const std::string& list, int depth);

// The parameters of a file, one list a line; blank lines and lines that
// begin with "-*" are passed over.
bool apply_file(const std::string& name, int depth) {
  if (depth >= kMostNestedFiles) {
    refuse(msgno::SET_FILES_NESTED, name);
    return false;
  }
  const dos::Resolved r = dos::resolve(name, dos::Want::Existing);
  std::ifstream in;
  if (r.error == 0 && !r.is_dir) in.open(r.native, std::ios::binary);
  if (!in.is_open()) {
    refuse(msgno::SET_FILE_NOT_FOUND, name);
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    const std::string text = trim(line);
    if (text.empty() || text.rfind("-*", 0) == 0) continue;
    if (!apply_list(text, depth + 1)) return false;
  }
  return true;
}

// One parameter: its name and its value as typed.
bool apply_one(const std::string& item, int depth) {
  std::string name, value;
  const size_t eq = item.find('=');
  if (eq != std::string::npos) {
    name = trim(item.substr(0, eq));
    value = trim(item.substr(eq + 1));
  } else {
    const size_t blank = item.find_first_of(" \t");
    name = trim(item.substr(0, blank));
    value = blank == std::string::npos ? std::string() : trim(item.substr(blank));
  }
  const std::string key = upper(name);
  if (key == "?") {
    line_out(std::string("   SCREEN   = ") + (envir::FULL_SCREEN_SETTING.get() != 0 ? "ON" : "OFF"));
    return true;
  }
  if (key == "SCREEN") {
    const std::string v = upper(value);
    if (v == "ON" || v == "OFF") {
      envir::FULL_SCREEN_SETTING.put(v == "ON" ? 1 : 0);
      return true;
    }
    refuse(msgno::SET_SCREEN_VALUE, value.empty() ? name : value);
    return false;
  }
  if (key == "USING") {
    if (value.empty()) {
      refuse(msgno::SET_FILE_NOT_FOUND, name);
      return false;
    }
    return apply_file(value, depth);
  }
  refuse(msgno::SET_UNKNOWN_PARAMETER, name.empty() ? item : name);
  return false;
}

bool apply_list(const std::string& list, int depth) {
  size_t from = 0;
  for (;;) {
    const size_t comma = list.find(',', from);
    const std::string item = trim(list.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (item.empty()) {
      refuse(msgno::SET_PARAMETER_MISSING, "SET");
      return false;
    }
    if (!apply_one(item, depth)) return false;
    if (comma == std::string::npos) return true;
    from = comma + 1;
  }
}

}  // namespace

QN_EXPORT void SETCTL() {
  currnt::ERROR_FLAG.put(0);
  apply_list(take_rest_of_line(), 0);
}
