/*
 * Compiles the numbered message source into a binary file and into a header of named constants.
 * The parser takes one message a line, undoes its escapes, checks the text against the positions
 * its readers use, and finally merges the interface messages into the ascending engine list. The
 * file builder then lays out the header, the index rows and the texts in one buffer. It checks
 * nothing itself, so it depends on the order and the size limits the parser has enforced;
 * compile_messages calls it only when there are no errors.
 */
#include "msgcomp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "qn/bytes.h"

namespace qn::tools {

namespace {

using namespace qrnerr;

// Messages whose texts the engine reads at fixed character positions.
struct FixedMessage {
  uint32_t number;
  // A 0 in this field or the next sets no demand. min_lines also says how many lines the
  // format_column check covers.
  size_t min_lines;        // lines the engine reads
  size_t min_first_line;   // characters of line 1 the engine reads
  size_t format_column;    // 1-based column where a FORMAT text starts in each line, or 0
  const char* reason;
};

// The numbers are absolute. The 33 follows from the reason given: 19 characters from character 15
// end at 15 + 19 - 1 = 33.
constexpr FixedMessage kFixed[] = {
    {219, 1, 33, 0, "the page failure report takes 19 characters from character 15"},
    {220, 1, 33, 0, "the page failure report takes 19 characters from character 15"},
    {10047, 1, 44, 0, "the flush notice writes characters 16 to 44"},
    {10048, 2, 0, 17, "the procedure-line prefix reads a FORMAT text from character 17 of lines 1 and 2"},
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The adapter interfaces whose messages the source writes by their
// interface number and their number within it ("16/96"): message n of
// interface k is absolute number first + n - 1, as the adapter message
// services count (qn/adapt/message_ranges.h).  Their absolute numbers
// share the engine's numbering, so none may be one of the engine's own.
struct InterfaceRange {
  uint32_t interface;
  uint32_t first;
};
// Message 96 of interface 16 is thus 10110 + 96 - 1 = 10205.
constexpr InterfaceRange kInterfaces[] = {{16, 10110}};

// Returns null for an interface that is not in the table; the parser turns that into an error. The
// pointer refers to the constant table and stays valid.
const InterfaceRange* interface_range(uint32_t k) {
  for (const InterfaceRange& r : kInterfaces)
    if (r.interface == k) return &r;
  return nullptr;
}
bool is_name_char(char c) { return (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_'; }

// A name is a C++ identifier in the generated header; 40 characters keep
// the source lines readable.
constexpr size_t kMaxName = 40;

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Splits the text part of a source line at its "\n" escapes.
bool unescape(std::string_view raw, int line, std::vector<std::string>& lines, Diagnostics& errors) {
  // Starting with one empty string means there is a line even for an empty text, so lines.back()
  // here and lines.front() in check_message have something to refer to.
  lines.assign(1, std::string());
  bool ok = true;
  for (size_t i = 0; i < raw.size(); ++i) {
    // The unsigned form is needed for the tests below: where char is signed, a byte from 0x80 up
    // would be negative and could not reach the >= 0x80 branch.
    unsigned char c = static_cast<unsigned char>(raw[i]);
    if (c == '\\') {
      // Nothing follows to be escaped, and reading raw[++i] would run past the end. The other
      // errors let the scan go on, so one line can report several of them.
      if (i + 1 == raw.size()) {
        errors.push_back({line, "a backslash ends the line (write \\\\ for a backslash)"});
        ok = false;
        break;
      }
      char e = raw[++i];
      if (e == 'n') {
        lines.emplace_back();
      } else if (e == '\\') {
        lines.back() += '\\';
      } else {
        errors.push_back({line, std::string("unknown escape \\") + e +
                                    " (write \\n for a line break, \\\\ for a backslash)"});
        ok = false;
      }
    } else if (c < 0x20 || c == 0x7F) {
      errors.push_back({line, "control character (code " + std::to_string(c) + ") in the text"});
      ok = false;
    } else if (c >= 0x80) {
      errors.push_back({line, "character outside ASCII (code " + std::to_string(c) + ") in the text"});
      ok = false;
    } else {
      lines.back() += static_cast<char>(c);
    }
  }
  return ok;
}

// The checks up to the text return at the first error, because each one computes its position from
// the part before it. From the line count on the checks are independent, and their errors add up.
void check_message(const Message& m, Diagnostics& errors) {
  const int at = m.source_line;
  const std::string& first = m.lines.front();
  const std::string tag = "message " + std::to_string(m.number) + ": ";

  // The length is tested first, so the loop reads only existing characters; it stops at the first
  // one that is not a digit.
  bool header_ok = first.size() >= kHeaderSize;
  for (size_t i = 0; header_ok && i < kHeaderSize; ++i) header_ok = is_digit(first[i]);
  if (!header_ok) {
    errors.push_back({at, tag + "the text must begin with the four header digits (0-9), found " +
                              quoted(first.substr(0, kHeaderSize))});
    return;
  }
  if (first.size() == kHeaderSize || first[kHeaderSize] != ' ') {
    errors.push_back({at, tag + "a blank must follow the header digits"});
    return;
  }
  const std::string ident = message_identifier(m.number);
  // Message 3 must begin like "0000 (QRN003) Text": the identifier starts at index 5, is 8
  // characters long, and text_at becomes 13. The blank found at index 4 proves that the string has
  // at least 5 characters, so compare gets a valid start.
  const size_t ident_at = kHeaderSize + 1;
  if (first.compare(ident_at, ident.size(), ident) != 0) {
    errors.push_back({at, tag + "the identifier " + ident + " must follow the header"});
    return;
  }
  const size_t text_at = ident_at + ident.size();
  // This must come before first[text_at] is tested: it also catches a text that ends right after
  // the identifier, where no character stands at text_at.
  if (first.find_first_not_of(' ', text_at) == std::string::npos) {
    errors.push_back({at, tag + "the message text after " + ident + " is missing"});
    return;
  }
  if (first[text_at] != ' ') {
    errors.push_back({at, tag + "a blank must follow " + ident});
    return;
  }

  if (m.lines.size() > kMaxLines) {
    errors.push_back({at, tag + "the text has " + std::to_string(m.lines.size()) + " lines, at most " +
                              std::to_string(kMaxLines)});
  }
  size_t stored = 0;
  for (size_t k = 0; k < m.lines.size(); ++k) {
    const std::string& l = m.lines[k];
    const std::string which = "line " + std::to_string(k + 1) + " ";
    if (l.size() > kMaxLine) {
      errors.push_back({at, tag + which + "has " + std::to_string(l.size()) + " characters, at most " +
                                std::to_string(kMaxLine)});
    }
    if (k > 0) {
      // A line shorter than four characters fails this comparison too, so the test for an empty
      // line sees only lines that have their four blanks.
      if (l.compare(0, kLead, std::string(kLead, ' ')) != 0) {
        errors.push_back({at, tag + which + "must begin with four blanks (help display drops them)"});
      } else if (l.find_first_not_of(' ') == std::string::npos) {
        errors.push_back({at, tag + which + "is empty"});
      }
    }
    // The 2 is the carriage return and line feed that build_message_file adds to every line; the
    // two counts must agree.
    stored += l.size() + 2;
  }
  if (stored > kMaxText) {
    errors.push_back({at, tag + "the text takes " + std::to_string(stored) + " bytes with its line ends, at most " +
                              std::to_string(kMaxText)});
  }

  // The search starts after the identifier, because "(QRN00000)" holds the same digits and would
  // otherwise satisfy the check by itself.
  if (m.number == kFallback && first.find(kFallbackDigits, text_at) == std::string::npos) {
    errors.push_back({at, tag + "the text must hold " + std::string(kFallbackDigits) +
                              " where the engine writes the number it has no text for"});
  }
  for (const FixedMessage& f : kFixed) {
    if (f.number != m.number) continue;
    // The continue is needed: the column check below indexes m.lines up to min_lines and would
    // read past the vector.
    if (m.lines.size() < f.min_lines) {
      errors.push_back({at, tag + "needs at least " + std::to_string(f.min_lines) + " lines: " + f.reason});
      continue;
    }
    if (first.size() < f.min_first_line) {
      errors.push_back({at, tag + "line 1 needs at least " + std::to_string(f.min_first_line) +
                                " characters: " + f.reason});
    }
    if (f.format_column > 0) {
      for (size_t k = 0; k < f.min_lines; ++k) {
        const std::string& l = m.lines[k];
        // Columns count from 1, so column 17 is index 16. The length test guards the index.
        if (l.size() < f.format_column || l[f.format_column - 1] != '(') {
          errors.push_back({at, tag + "line " + std::to_string(k + 1) + " needs \"(\" in column " +
                                    std::to_string(f.format_column) + ": " + f.reason});
        }
      }
    }
  }
}

}  // namespace

std::string message_identifier(uint32_t number) {
  // The general format would give "(QRN000)" for number 0, three digits instead of the five the
  // fallback uses.
  if (number == kFallback) return std::string("(QRN") + kFallbackDigits + ")";
  char buf[24];
  // %03u pads to three digits but cuts nothing, so 3 gives (QRN003) and 10103 gives (QRN10103).
  // The longest 32-bit number has ten digits and needs 16 bytes with its terminator, which fits.
  std::snprintf(buf, sizeof buf, "(QRN%03u)", number);
  return buf;
}

MessageSource parse_messages(std::string_view src) {
  MessageSource out;
  std::map<std::string, int> names;  // name -> source line
  // Kept apart until the end of the source, so that interface messages may stand anywhere in it
  // without breaking the ascending order checked for the engine's messages.
  std::vector<Message> interface_messages;
  int lineno = 0;
  size_t pos = 0;
  while (pos < src.size()) {
    size_t nl = src.find('\n', pos);
    std::string_view raw = src.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? src.size() : nl + 1;
    ++lineno;
    // The carriage return goes first; otherwise blanks in front of it would not be at the end of
    // the line and would stay in the text.
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t')) raw.remove_suffix(1);
    if (raw.empty() || raw.front() == '#') continue;

    size_t digits = 0;
    while (digits < raw.size() && is_digit(raw[digits])) ++digits;
    if (digits == 0) {
      out.errors.push_back({lineno, "a message line begins with its number"});
      continue;
    }
    uint32_t number = 0;
    // Five digits reach at most 99999, so the sum below cannot overflow. Leading zeros count as
    // digits: 000003 is refused.
    bool too_big = digits > 5;
    for (size_t i = 0; i < digits && !too_big; ++i) number = number * 10 + (raw[i] - '0');
    // "k/n": message n of adapter interface k.
    const InterfaceRange* range = nullptr;
    // The number as the source writes it, for error texts; number itself changes its meaning for
    // the "k/n" form.
    std::string written = std::string(raw.substr(0, digits));
    if (!too_big && digits < raw.size() && raw[digits] == '/') {
      // So far number holds the interface, 16 in "16/96". A range that is not null marks the
      // message as an interface's for the rest of the loop.
      range = interface_range(number);
      size_t end = digits + 1;
      while (end < raw.size() && is_digit(raw[end])) ++end;
      written = std::string(raw.substr(0, end));
      if (range == nullptr) {
        out.errors.push_back({lineno, "message " + written + ": " + std::to_string(number) +
                                          " is no adapter interface whose messages are written here"});
        continue;
      }
      uint32_t relative = 0;
      const bool relative_too_big = end - digits - 1 > 5;
      for (size_t i = digits + 1; i < end && !relative_too_big; ++i) relative = relative * 10 + (raw[i] - '0');
      // Refuses "16/", "16/0" and more than five digits. A relative number of 0 would land one
      // below the interface's first message.
      if (end == digits + 1 || relative_too_big || relative == 0) {
        out.errors.push_back({lineno, "message " + written + ": a number from 1 must follow the interface's \"/\""});
        continue;
      }
      // From here on number is absolute, and digits covers the whole "16/96", so the checks below
      // serve both forms.
      number = range->first + relative - 1;
      digits = end;
    }
    too_big = too_big || number > kMaxNumber;
    if (too_big) {
      out.errors.push_back({lineno, "message number " + written + " is above " + std::to_string(kMaxNumber)});
      continue;
    }
    if (digits == raw.size() || raw[digits] != ' ') {
      out.errors.push_back({lineno, "the message number must be followed by one blank and the text"});
      continue;
    }

    // The name: letters, digits and "_", beginning with a letter, then one
    // blank and the text (whose header digits can never be taken for it).
    std::string_view rest = raw.substr(digits + 1);
    size_t name_end = 0;
    while (name_end < rest.size() && is_name_char(rest[name_end])) ++name_end;
    // The order of the tests matters: rest[0] is read only after name_end has shown that a
    // character is there, and rest[name_end] only when the name does not fill the rest. A name
    // without a text is refused here too.
    if (name_end == 0 || !(rest[0] >= 'A' && rest[0] <= 'Z') || name_end == rest.size() ||
        rest[name_end] != ' ') {
      out.errors.push_back({lineno, "message " + std::to_string(number) +
                                        ": the number must be followed by the message's name (capital "
                                        "letters, digits and _, beginning with a letter), one blank and the text"});
      continue;
    }
    if (name_end > kMaxName) {
      out.errors.push_back({lineno, "message " + std::to_string(number) + ": the name has " +
                                        std::to_string(name_end) + " characters, at most " +
                                        std::to_string(kMaxName)});
      continue;
    }

    Message m;
    m.number = number;
    m.name = std::string(rest.substr(0, name_end));
    m.source_line = lineno;
    // A text with a bad escape skips check_message, whose positions would mean nothing, but the
    // message still goes through the order and name checks and is kept for comparison with later
    // lines.
    const bool text_ok = unescape(rest.substr(name_end + 1), lineno, m.lines, out.errors);

    if (range != nullptr) {
      // An interface's messages ascend among themselves; where they fall
      // among the engine's is checked when the file is read.
      m.interface_form = written;
      // The <= catches a repeated number as well as a falling one. A refused message is not
      // stored, so the next one is compared with the last accepted.
      if (!interface_messages.empty() && number <= interface_messages.back().number) {
        out.errors.push_back({lineno, "message " + written + " is out of order: it follows message " +
                                          interface_messages.back().interface_form + " (line " +
                                          std::to_string(interface_messages.back().source_line) +
                                          "); numbers must ascend"});
        continue;
      }
      // Engine and interface messages share this map because their names become constants of one
      // namespace. Names are entered only after the order check, so a message refused for its
      // order does not occupy its name.
      auto [named, fresh] = names.emplace(m.name, lineno);
      if (!fresh) {
        out.errors.push_back({lineno, "message " + written + ": the name " + m.name + " is already given on line " +
                                          std::to_string(named->second)});
        continue;
      }
      if (text_ok) check_message(m, out.errors);
      interface_messages.push_back(std::move(m));
      continue;
    }
    if (!out.messages.empty()) {
      const Message& prev = out.messages.back();
      // Only the previous message needs a look: the stored numbers ascend, so a repeat of an older
      // number is lower than the last one and is reported as out of order.
      if (number == prev.number) {
        out.errors.push_back({lineno, "message " + std::to_string(number) + " is already defined on line " +
                                          std::to_string(prev.source_line)});
        continue;
      }
      if (number < prev.number) {
        out.errors.push_back({lineno, "message " + std::to_string(number) + " is out of order: it follows message " +
                                          std::to_string(prev.number) + " (line " +
                                          std::to_string(prev.source_line) + "); numbers must ascend"});
        continue;
      }
    }
    auto [named, fresh] = names.emplace(m.name, lineno);
    if (!fresh) {
      out.errors.push_back({lineno, "message " + std::to_string(number) + ": the name " + m.name +
                                        " is already given on line " + std::to_string(named->second)});
      continue;
    }
    if (text_ok) check_message(m, out.errors);
    out.messages.push_back(std::move(m));
  }

  // The interface messages join the engine's at their absolute numbers;
  // one that falls on an engine message would show the other's text.
  for (Message& m : interface_messages) {
    // The search needs an ascending list, and inserting at the place found keeps it so: 10205 goes
    // between 10200 and 10210. The iterator is looked up anew for each message, since an insertion
    // can invalidate it.
    auto at = std::lower_bound(out.messages.begin(), out.messages.end(), m.number,
                               [](const Message& e, uint32_t n) { return e.number < n; });
    if (at != out.messages.end() && at->number == m.number) {
      out.errors.push_back({m.source_line, "message " + m.interface_form + " is message " + std::to_string(m.number) +
                                               ", which the engine's message " + at->name + " on line " +
                                               std::to_string(at->source_line) + " already is"});
      continue;
    }
    out.messages.insert(at, std::move(m));
  }
  if (out.messages.empty()) {
    out.errors.push_back({0, "no messages"});
  } else if (out.messages.front().number != kFallback) {
    out.errors.push_back({0, "message 0 is missing: the engine shows it for every number without a text"});
  }
  return out;
}

// Works in two passes: the first adds up the sizes so that the buffer is allocated once, the
// second fills rows and texts side by side. The messages must already be in ascending order; the
// rows are written as they come.
std::vector<uint8_t> build_message_file(const std::vector<Message>& messages) {
  const uint32_t count = static_cast<uint32_t>(messages.size());
  const uint32_t texts_at = kIndexAt + kRowCountBytes + kRowBytes * count;
  size_t texts_size = 0;
  for (const Message& m : messages)
    for (const std::string& l : m.lines) texts_size += l.size() + 2;

  // Filled with zeros, so header bytes that nothing below writes stay 0, including what follows
  // the version text, which is copied without its terminator.
  std::vector<uint8_t> out(texts_at + texts_size, 0);
  st<uint32_t>(out.data(), kIndexOffsetAt, kIndexAt);
  std::memcpy(out.data() + kVersionAt, kVersion, std::strlen(kVersion));
  st<uint32_t>(out.data(), kIndexAt, count);

  uint32_t at = texts_at;
  for (uint32_t i = 0; i < count; ++i) {
    const Message& m = messages[i];
    const uint32_t row = kIndexAt + kRowCountBytes + kRowBytes * i;
    uint32_t length = 0;
    for (const std::string& l : m.lines) {
      std::memcpy(out.data() + at + length, l.data(), l.size());
      length += static_cast<uint32_t>(l.size());
      // The lines "AB" and "CD" take 2 + 2 + 2 + 2 = 8 bytes, line ends included.
      out[at + length++] = '\r';
      out[at + length++] = '\n';
    }
    ROW_NUMBER.set(out.data() + row, m.number);
    // The first line's size leaves out its line end, while ROW_LENGTH counts every line end. Both
    // casts keep only 16 bits, so the size limits must hold before this call.
    ROW_FIRST_LINE.set(out.data() + row, static_cast<uint16_t>(m.lines.front().size()));
    ROW_LENGTH.set(out.data() + row, static_cast<uint16_t>(length));
    // The offset counts from the start of the file, not from the start of the texts.
    ROW_OFFSET.set(out.data() + row, at);
    at += length;
  }
  return out;
}

CompileResult compile_messages(std::string_view source) {
  CompileResult r;
  MessageSource parsed = parse_messages(source);
  // The errors must be moved over first, because r.ok() looks at them. On errors both bytes and
  // messages stay empty.
  r.errors = std::move(parsed.errors);
  if (r.ok()) {
    // Must run before the messages are moved out in the next statement.
    r.bytes = build_message_file(parsed.messages);
    r.messages = std::move(parsed.messages);
  }
  return r;
}

// Names are written out unchecked; that they are unique and valid identifiers comes from
// parse_messages. An interface message gets its absolute number, 10205 for "16/96".
std::string message_numbers_header(const std::vector<Message>& messages) {
  std::string body;
  for (const Message& m : messages)
    body += "inline constexpr int32_t " + m.name + " = " + std::to_string(m.number) + ";\n";
  return "// The message numbers by name, generated from data/messages.txt by qnmsgc.\n"
         "// Code that shows, fetches or compares a message uses these names.\n"
         "#pragma once\n#include <cstdint>\n\nnamespace qn::msgno {\n\n" +
         body + "\n}  // namespace qn::msgno\n";
}

}  // namespace qn::tools
