// The EX verb: a stored procedure's lines stacked for the command loop.
#include "qn/message_numbers.h"
#include "qn/qnexec.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "qn/blocks/currnt.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/oscom.h"
#include "qn/chain.h"
#include "qn/dftable.h"
#include "qn/library.h"
#include "qn/messages.h"
#include "qn/profile.h"
#include "qn/recio.h"
#include "qn/ntm_name.h"

QN_ENGINE_LIBRARY(QNEXEC)

namespace {

constexpr uint32_t kColumns = 80;        // command text of a stacked record
constexpr uint32_t kStateBytes = 22;     // procedure line number and name
constexpr uint32_t kRecord = kColumns + kStateBytes;
constexpr char kStack[] = "QRNSTACK";
constexpr int kDefaultNesting = 64;

// How deep each record of the stacked file lies in the chain of
// procedures, front first, as this library stacked them: a procedure
// called from a line of depth d has its lines at depth d + 1.  A line
// typed at the terminal has depth 0.
std::deque<int>& depths() {
  static std::deque<int> d;
  return d;
}

// The depth of the line that is running (the record read last), given
// the records still waiting; the records read since are forgotten.
int running_depth(int32_t waiting) {
  std::deque<int>& d = depths();
  if (qn::envir::PROCEDURE_INPUT.get() == 0) {
    d.clear();
    return 0;
  }
  const size_t left = waiting > 0 ? static_cast<size_t>(waiting) : 0;
  // Records stacked by others than this library count as lines of the
  // outermost procedure.
  while (d.size() < left) d.push_front(1);
  const size_t read = d.size() - left;
  const int depth = read > 0 ? d[read - 1] : 1;
  d.erase(d.begin(), d.begin() + static_cast<long>(read));
  return depth;
}

int nesting_limit() {
  int n = qn::profile::get_int("MISC", "EXNESTING", kDefaultNesting, "WQUARN.INI");
  return n > 0 ? n : kDefaultNesting;
}

// Ends the chain of procedures: nothing stacked is read any more.
void end_chain() {
  CLOSE(reinterpret_cast<const uint8_t*>(kStack), nullptr);
  qn::envir::STACKED_PENDING.put(0);
  qn::envir::STACKED_QUEUED.put(0);
  depths().clear();
}

using NextFn = void();

// A routine of the command engine that is bound by name; when it is
// missing the user is told in the engine's "not implemented" form.
template <typename F>
F* engine(const char* name) {
  F* f = qn::host::bind<F>(name, "QNCORE");
  if (f == nullptr) {
    char text[80];
    std::snprintf(text, sizeof text, "Function %-8.8s not implemented.\nPress ENTER to continue.", name);
    POPWIN(text);
    qn::currnt::ERROR_FLAG.put(1);
  }
  return f;
}

const uint8_t* bytes(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

void fail(int32_t number, const std::string& word) {
  uint8_t* w = qn::currnt::CURRENT_WORD.ptr();
  std::memset(w, ' ', qn::currnt::CURRENT_WORD.len);
  size_t n = word.size() < qn::currnt::CURRENT_WORD.len ? word.size() : qn::currnt::CURRENT_WORD.len;
  std::memcpy(w, word.data(), n);
  qn::currnt::WORD_LENGTH.put(static_cast<int32_t>(n));
  qn::currnt::MESSAGE_NUMBER.put(number);
  ERRMSG(&number);
  qn::currnt::ERROR_FLAG.put(1);
}

// The 18-character name-type-mode name of the procedure: a bare name gets
// the type QEX and the search path; a DOS path is converted.
bool procedure_name(const std::string& word, uint8_t name[18]) {
  std::memset(name, ' ', 18);
  if (word.find_first_of("\\:") != std::string::npos) {
    int16_t n = static_cast<int16_t>(word.size());
    DO2CMS(&n, word.c_str(), name);
  } else {
    size_t dot = word.find('.');
    std::string file = word.substr(0, dot);
    std::string type = dot == std::string::npos ? "QEX" : word.substr(dot + 1);
    if (file.empty() || file.size() > 8 || type.size() > 8) return false;
    std::memcpy(name, file.data(), file.size());
    std::memcpy(name + 8, type.data(), type.size());
  }
  if (name[qn::ntmrec::TYPE] == ' ') std::memcpy(name + qn::ntmrec::TYPE, "QEX", 3);
  qn::ntmrec::default_mode(name);
  return name[0] != ' ';
}

bool name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// NAME=value parameters from the rest of the command line.
std::map<std::string, std::string> parameters(const std::string& rest) {
  std::map<std::string, std::string> values;
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == ',')) ++i;
    size_t start = i;
    while (i < rest.size() && name_char(rest[i])) ++i;
    std::string key = upper(rest.substr(start, i - start));
    if (i < rest.size() && rest[i] == '=' && !key.empty()) {
      ++i;
      std::string value;
      if (i < rest.size() && rest[i] == '\'') {
        size_t close = rest.find('\'', i + 1);
        if (close == std::string::npos) close = rest.size();
        value = rest.substr(i + 1, close - i - 1);
        i = close + 1;
      } else {
        size_t end = rest.find_first_of(" ,", i);
        if (end == std::string::npos) end = rest.size();
        value = rest.substr(i, end - i);
        i = end;
      }
      values[key] = value;
    } else {
      while (i < rest.size() && rest[i] != ' ' && rest[i] != ',') ++i;
      if (i == start) ++i;
    }
  }
  return values;
}

// Every &NAME of the line that names a parameter is replaced by its value.
std::string substitute(const std::string& line, const std::map<std::string, std::string>& values) {
  if (values.empty()) return line;
  std::string out;
  for (size_t i = 0; i < line.size();) {
    if (line[i] == '&') {
      size_t j = i + 1;
      while (j < line.size() && name_char(line[j])) ++j;
      auto it = values.find(upper(line.substr(i + 1, j - i - 1)));
      if (j > i + 1 && it != values.end()) {
        out += it->second;
        i = j;
        continue;
      }
    }
    out += line[i++];
  }
  return out;
}

std::string rest_of_line() {
  int32_t pos = qn::currnt::SCAN_POSITION.get();
  int32_t left = qn::currnt::CHARS_LEFT.get();
  const int32_t size = static_cast<int32_t>(qn::currnt::COMMAND_LINE.len);
  if (pos < 0) pos = 0;
  if (pos > size) pos = size;
  if (left < 0) left = 0;
  if (pos + left > size) left = size - pos;
  std::string rest(reinterpret_cast<const char*>(qn::currnt::COMMAND_LINE.ptr()) + pos, static_cast<size_t>(left));
  qn::currnt::SCAN_POSITION.put(static_cast<int16_t>(pos + left));
  qn::currnt::CHARS_LEFT.put(0);
  return rest;
}

}  // namespace

QN_EXPORT void QEXEC() {
  namespace cur = qn::currnt;
  namespace env = qn::envir;
  cur::ERROR_FLAG.put(0);
  auto* next = engine<NextFn>("PCNEXTB");
  if (next == nullptr) return;
  next();
  const int32_t length = cur::WORD_LENGTH.get();
  if (length <= 0) {
    std::string verb = "EX";
    int32_t v = qn::funcm::VERB.get();
    if (v >= 1 && v <= int32_t(qn::funcm::VERB_COUNT)) {
      verb.assign(reinterpret_cast<const char*>(qn::funcm::verb_word(uint32_t(v)).ptr()), 8);
      verb.erase(verb.find_last_not_of(' ') + 1);
    }
    fail(qn::msgno::MISSING_VALUE, verb);
    return;
  }
  const std::string word(reinterpret_cast<const char*>(cur::CURRENT_WORD.ptr()),
                         static_cast<size_t>(length < 80 ? length : 80));
  const auto values = parameters(rest_of_line());

  const int depth = running_depth(env::STACKED_PENDING.get() + env::STACKED_QUEUED.get()) + 1;
  if (depth > nesting_limit()) {
    end_chain();
    fail(qn::msgno::PROCEDURES_TOO_DEEP, word);
    return;
  }

  uint8_t name[18];
  if (!procedure_name(word, name)) {
    fail(qn::msgno::NOT_FOUND, word);
    return;
  }
  // A procedure that another user could have put or changed is not run.
  if (qn::df::refused_to_run(name)) {
    end_chain();
    return;
  }

  // The procedure's lines, each as a stacked record: 80 columns of text,
  // then the line number and the procedure's name for the messages.
  std::vector<std::vector<char>> records;
  for (int32_t n = 1;; ++n) {
    uint8_t line[512];
    int16_t size = 0;
    int32_t position = ERRGET(&n, name, line, &size);
    if (position == -1) {
      if (n == 1) {
        fail(qn::msgno::NOT_FOUND, word);
        return;
      }
      break;
    }
    if (size <= 0) break;
    std::string text(reinterpret_cast<const char*>(line), static_cast<size_t>(size < int16_t(sizeof line) ? size : int16_t(sizeof line)));
    if (text.compare(0, 2, "-*") == 0) continue;
    text = substitute(text, values);
    if (text.size() > kColumns) {
      text.erase(text.find_last_not_of(' ') + 1);
      if (text.size() > kColumns) {
        FINIS(name);
        fail(qn::msgno::PROCEDURE_LINE_TOO_LONG, word);
        return;
      }
    }
    std::vector<char> r(kRecord, ' ');
    std::memcpy(r.data(), text.data(), text.size());
    qn::st<int32_t>(r.data() + kColumns, n);
    std::memcpy(r.data() + kColumns + 4, name, 18);
    records.push_back(std::move(r));
  }

  // A stop asked for while the lines were read ends the whole chain:
  // nothing is stacked.
  if (qn::oscom::BREAK.get() != 0) {
    end_chain();
    return;
  }

  const size_t own_lines = records.size();
  // The stacked input still waiting goes behind the procedure's lines.
  const int32_t waiting = env::STACKED_PENDING.get() + env::STACKED_QUEUED.get();
  for (int32_t i = 0; i < waiting; ++i) {
    std::vector<char> r(kRecord, ' ');
    int16_t size = 0, rc = 0;
    GETREC(&size, bytes(kStack), reinterpret_cast<uint8_t*>(r.data()), &rc);
    if (rc != 0 || size <= 0) break;
    records.push_back(std::move(r));
  }
  CLOSE(bytes(kStack), nullptr);
  const size_t procedure_lines = own_lines;
  int32_t written = 0;
  for (const auto& r : records) {
    int16_t size = kRecord, rc = 0;
    PUTREC(&size, bytes(kStack), reinterpret_cast<const uint8_t*>(r.data()), &rc);
    if (rc != 0) break;
    ++written;
  }
  CLOSE(bytes(kStack), nullptr);
  // The record layer lets the waiting messages through at each record: a
  // stop taken while the stack was read and written ends the chain too,
  // rather than the lines just stacked being run.
  if (qn::oscom::BREAK.get() != 0) {
    end_chain();
    return;
  }
  env::STACKED_PENDING.put(0);
  env::STACKED_QUEUED.put(written);
  // The depths of what was stacked: the procedure's own lines, then what
  // was waiting.
  std::deque<int> kept;
  kept.swap(depths());
  const size_t own = static_cast<size_t>(written) < procedure_lines ? static_cast<size_t>(written) : procedure_lines;
  depths().assign(own, depth);
  for (size_t i = 0; i + own < static_cast<size_t>(written) && i < kept.size(); ++i) depths().push_back(kept[i]);
}
