/*
 * Compiles a text list of numbered command words into a fixed-size table file, and turns the same
 * words into C++ constant names. compile_verbs reads line by line, refusing a faulty line but
 * going on so that one run shows many errors. Only when every number has a word and no error was
 * found does it lay out the bytes and hand over the words. verb_numbers_header then takes those
 * words, relying on their order: the word at index i belongs to verb i + 1.
 */
#include "verbcomp.h"

#include <cstring>
#include <map>

#include "qn/bytes.h"
#include "qn/verb_file.h"

namespace qn::tools {

namespace {

using namespace qn::verbfile;

bool is_space(char c) { return c == ' ' || c == '\t'; }

// Cuts the next field off the front of rest, which is left just behind it. The result is a view
// into the source text, and is empty when only blanks remain.
std::string_view next_field(std::string_view& rest) {
  size_t i = 0;
  while (i < rest.size() && is_space(rest[i])) ++i;
  size_t j = i;
  while (j < rest.size() && !is_space(rest[j])) ++j;
  std::string_view f = rest.substr(i, j - i);
  rest.remove_prefix(j);
  return f;
}

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Why a word cannot stand in the table, or empty when it can.
std::string word_fault(std::string_view w) {
  if (w.size() > kWidth) return "is longer than " + std::to_string(kWidth) + " characters";
  for (char ch : w) {
    // Plain char may be signed; without this a byte such as E9 would be reported with a negative
    // code.
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x21 || c > 0x7E) return "holds a character outside printable ASCII (code " + std::to_string(c) + ")";
    if (c >= 'a' && c <= 'z') return "holds a lower-case letter (commands reach the table in upper case)";
  }
  return {};
}

}  // namespace

VerbResult compile_verbs(std::string_view source) {
  VerbResult r;
  std::vector<std::string> words(kVerbs);
  // The source line that defined each verb; 0 means none yet, which works because lines count from
  // 1.
  std::vector<int> defined_at(kVerbs, 0);
  std::map<std::string, int> seen;  // word -> source line
  int last = 0;
  int line_no = 0;
  size_t pos = 0;
  // pos may equal the size, as after a final newline; that gives one more empty line, which is
  // skipped. The last step sets pos to size + 1 and ends the loop.
  while (pos <= source.size()) {
    size_t end = source.find('\n', pos);
    if (end == std::string_view::npos) end = source.size();
    std::string_view line = source.substr(pos, end - pos);
    pos = end + 1;
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view rest = line;
    std::string_view number = next_field(rest);
    if (number.empty() || number.front() == '#') continue;
    int n = 0;
    bool digits = number.size() <= 3;
    for (char c : number) {
      if (c < '0' || c > '9') digits = false;
      else n = n * 10 + (c - '0');
    }
    // Must come before the number is used, since n - 1 indexes words and defined_at.
    if (!digits || n < 1 || n > kVerbs) {
      r.errors.push_back({line_no, "the verb number " + quoted(number) + " must be 1 to " + std::to_string(kVerbs)});
      continue;
    }
    std::string_view word = next_field(rest);
    if (word.empty()) {
      r.errors.push_back({line_no, "verb " + std::to_string(n) + " has no word"});
      continue;
    }
    // This also catches a repeated number: after verb 7, both 7 and 5 are refused.
    if (n <= last) {
      r.errors.push_back({line_no, "verb " + std::to_string(n) + " is out of order (after verb " + std::to_string(last) + ")"});
      continue;
    }
    // Moves on even if the word is refused below, so the order of later lines is still judged
    // against this number.
    last = n;
    std::string fault = word_fault(word);
    if (!fault.empty()) {
      r.errors.push_back({line_no, "the word " + quoted(word) + " of verb " + std::to_string(n) + " " + fault});
      continue;
    }
    // emplace keeps the existing entry when the word is known, so the message can name the line
    // that used it first.
    auto [it, fresh] = seen.emplace(std::string(word), line_no);
    if (!fresh) {
      r.errors.push_back({line_no, "the word " + quoted(word) + " is already the word of the verb on line " + std::to_string(it->second)});
      continue;
    }
    words[n - 1] = std::string(word);
    defined_at[n - 1] = line_no;
  }
  std::string missing;
  int missing_count = 0;
  // Gaps such as 1, 3 pass the order check above and are found here. At most ten numbers are
  // listed, but all are counted.
  for (int n = 1; n <= kVerbs; ++n) {
    if (defined_at[n - 1] != 0) continue;
    if (++missing_count <= 10) missing += (missing.empty() ? "" : ", ") + std::to_string(n);
  }
  if (missing_count > 0 && r.errors.empty())
    r.errors.push_back({0, std::to_string(missing_count) + " verb number(s) have no line: " + missing +
                               (missing_count > 10 ? ", ..." : "") + " (the table holds exactly " +
                               std::to_string(kVerbs) + " verbs)"});
  if (!r.errors.empty()) return r;

  // Filling with blanks first is what pads the words: each is copied without an end mark into a
  // slot of kWidth bytes. word_fault has made sure none is longer.
  std::vector<uint8_t> f(kFileBytes, ' ');
  std::memcpy(f.data(), kSignature, kSignatureBytes);
  st<uint16_t>(f.data(), kCountAt, kVerbs);
  st<uint16_t>(f.data(), kWidthAt, kWidth);
  for (int n = 0; n < kVerbs; ++n) std::memcpy(f.data() + kWordsAt + kWidth * n, words[n].data(), words[n].size());
  // Must stay the last store, as the sum covers all bytes before its own place.
  st<uint32_t>(f.data(), kSumAt, check_sum(f.data(), kSumAt));
  r.bytes = std::move(f);
  r.words = std::move(words);
  return r;
}

std::string verb_name(std::string_view word) {
  std::string name;
  for (char c : word) {
    if (c == '?') name += "QUERY";
    else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') name += c;
    else name += '_';
  }
  // A C++ name cannot be empty or start with a digit: "2UP?" becomes 2UPQUERY and then V2UPQUERY.
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) name = "V" + name;
  return name;
}

std::string verb_numbers_header(const std::vector<std::string>& words, Diagnostics* errors) {
  std::map<std::string, size_t> seen;
  std::string body;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string name = verb_name(words[i]);
    // Different words can meet in one name, as A-B and A+B both give A_B. The value kept is the
    // verb number, so its word is at one less.
    auto [it, fresh] = seen.emplace(name, i + 1);
    if (!fresh) {
      errors->push_back({0, "the words " + quoted(words[it->second - 1]) + " and " + quoted(words[i]) +
                                " both give the name " + name});
      continue;
    }
    body += "inline constexpr int32_t " + name + " = " + std::to_string(i + 1) + ";\n";
  }
  // Errors already in the list on entry also make the result empty.
  if (!errors->empty()) return {};
  return "// The verb numbers by name, generated from data/verbs.txt by qnverbc.\n"
         "// A name is the verb's word (\"?\" reads QUERY); the command loop and\n"
         "// every switch on a verb number use these names.\n"
         "#pragma once\n#include <cstdint>\n\nnamespace qn::verbs {\n\n" +
         body + "\n}  // namespace qn::verbs\n";
}

}  // namespace qn::tools
