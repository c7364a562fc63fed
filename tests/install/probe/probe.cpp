// A module for the export test: one declared entry, one declared C++
// routine, and the things a module defines without declaring them --
// standard-library template code and the type information of an exported
// class that has no key function here.
#include <map>
#include <stdexcept>
#include <string>

#include "qn/api.h"

namespace probe {

struct QN_API Failure {
  int code;
  explicit Failure(int c) : code(c) {}
  virtual ~Failure() {}
};

QN_API int count_words(const std::string& text);

int count_words(const std::string& text) {
  std::map<std::string, int> seen;
  std::string word;
  for (char c : text + " ") {
    if (c != ' ') {
      word += c;
    } else if (!word.empty()) {
      ++seen[word];
      word.clear();
    }
  }
  if (seen.empty()) throw Failure(1);
  return static_cast<int>(seen.size());
}

}  // namespace probe

QN_EXPORT int PROBE(const char* text) {
  try {
    return probe::count_words(text ? text : "");
  } catch (const probe::Failure& f) {
    return -f.code;
  }
}
