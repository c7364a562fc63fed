// DIR, DEL (DELETE, ERASE) and REN (RENAME).
#include <cinttypes>
#include <cstdio>
#include <string>

#include "oscmd/oscmd_internal.h"
#include "qn/dosfile.h"
#include "qn/dosname.h"
#include "qn/dossys.h"
#include "qn/filesearch.h"
#include "qn/console.h"
#include "qn/keyboard.h"

namespace qn::oscmd {
namespace {

bool ends_with(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Removes a two-character option (the text is upper-cased) standing as a
// word of its own or behind a name; true when it was there.  A "/" that
// begins a path component ("SUB/PROJ") is left alone.
bool take_option(std::string& text, char letter) {
  bool found = false;
  for (size_t i = 0; i + 1 < text.size();) {
    const char after = i + 2 < text.size() ? text[i + 2] : ' ';
    const bool ends = static_cast<unsigned char>(after) <= ' ' || after == '/' || after == '|';
    if (text[i] == '/' && text[i + 1] == letter && ends) {
      text.replace(i, 2, " ");
      found = true;
      continue;
    }
    ++i;
  }
  return found;
}

// "month-day-year hour:minute" of a listing entry, on a 12-hour clock with
// "a" or "p"; the year in two digits.
std::string date_text(time_t t) {
  const uint16_t date = dos::date_word(t), time = dos::time_word(t);
  const int day = date & 0x1F, month = (date >> 5) & 0x0F, year = (date >> 9) + 80;
  const int minutes = (time >> 5) & 0x3F, hours = time >> 11;
  char text[40];
  std::snprintf(text, sizeof text, "%.2i-%.2i-%.2i %2i:%02i%s", month, day, year % 100,
                hours > 12 ? hours - 12 : hours, minutes, hours >= 12 ? "p" : "a");
  return text;
}

// The name and extension columns of a listing line: 8 and 3 characters
// wide, a longer part widening its column rather than being cut.
std::string name_columns(const std::string& name) {
  std::string base = name, ext;
  size_t dot = name.rfind('.');
  if (name != "." && name != ".." && dot != std::string::npos && dot != 0) {
    base = name.substr(0, dot);
    ext = name.substr(dot + 1);
  }
  base.resize(std::max<size_t>(base.size(), 8), ' ');
  base += ' ';
  ext.resize(std::max<size_t>(ext.size(), 3), ' ');
  return base + ext;
}

}  // namespace

bool cmd_dir(std::string text) {
  text = upper(text);
  if (!take_redirection(text)) return false;
  size_t bar = text.find('|');
  if (bar != std::string::npos) {
    if (trim(std::string_view(text).substr(bar + 1)).rfind("MORE", 0) == 0) set_paging(PAGING_MORE);
    text.erase(bar);
  }
  if (take_option(text, 'P')) set_paging(PAGING_PAUSE);
  const bool wide = take_option(text, 'W');
  const std::string typed = first_word(text);
  char drive[2] = {' ', 0};
  if (typed.size() >= 2 && typed[1] == ':') drive[0] = typed[0];

  // The pattern of the listing.
  std::string pattern = typed == "." ? std::string() : typed;
  if (pattern.empty()) {
    pattern = ".\\*.*";
  } else if (ends_with(pattern, "\\") || ends_with(pattern, "/")) {
    pattern += "*.*";
  } else if (pattern[0] == '/' || ends_with(pattern, "..")) {
    pattern += "\\*.*";
  } else if (pattern.find('*') == std::string::npos) {
    if (is_directory(pattern)) pattern += (ends_with(pattern, ":") ? "*.*" : "\\*.*");
    else if (name_part(pattern).find('.') == std::string::npos) pattern += ".*";
  }

  dos::Search search;
  uint16_t rc = search.start(pattern, 0x31);
  if (rc == 0 && pattern.find('*') == std::string::npos &&
      (search.peek()->attr & (dos::ATTR_DIRECTORY | dos::ATTR_VOLUME)) != 0) {
    pattern += "\\*.*";
    rc = search.start(pattern, 0x31);
  }
  if (rc != 0 || search.done()) {
    if (typed.find('*') == std::string::npos) print("Could not find directory or file %s", typed.c_str());
    else print("No file matching %s found", typed.c_str());
    print("\n");
    return false;
  }

  print("Listing of %s files\n\n", pattern.c_str());
  unsigned count = 0;
  uint64_t total = 0;
  std::string row;
  int in_row = 0;
  for (; !search.done() && !break_pending(); search.advance()) {
    const dos::Entry* e = search.peek();
    const bool dir = (e->attr & dos::ATTR_DIRECTORY) != 0;
    ++count;
    if (!dir) total += e->size;
    if (wide) {
      std::string cell = dir ? "[" + e->name + "]" : e->name;
      cell.resize(std::max<size_t>(cell.size() + 1, 16), ' ');
      row += cell;
      if (++in_row == 5) {
        print_line(row);
        row.clear();
        in_row = 0;
      }
    } else if (dir) {
      print("%s%s %s\n", name_columns(e->name).c_str(), " <DIR>    ", date_text(e->mtime).c_str());
    } else {
      // A size wider than its column keeps a blank before it.
      print(e->size > 999999999 ? "%s %" PRIu64 " %s\n" : "%s%10" PRIu64 " %s\n", name_columns(e->name).c_str(), e->size,
            date_text(e->mtime).c_str());
    }
  }
  if (in_row > 0) print_line(row);
  print(total > 99999999999ULL ? "%9u file(s) %" PRIu64 " bytes\n" : "%9u file(s)%12" PRIu64 " bytes\n", count, total);
  int16_t clusters = 0, bytes = 0, sectors = 0;
  if (DSKFRE(drive, &clusters, &bytes, &sectors) == 0) {
    uint64_t free_bytes = uint64_t{static_cast<uint16_t>(clusters)} * static_cast<uint16_t>(sectors) *
                          static_cast<uint16_t>(bytes);
    print("%29" PRIu64 " bytes free\n", free_bytes);
  }
  return true;
}

bool cmd_delete(std::string text) {
  std::string pattern = first_word(text);
  if (pattern.empty()) {
    print("Required parameter is missing\n");
    return false;
  }
  if (pattern == ".") pattern = "*.*";
  if (name_part(pattern) == "*.*") {
    print("All files in directory will be deleted\n");
    for (;;) {
      std::string answer;
      if (!ask("Are you sure (Y/N)? ", &answer)) return false;
      // Only Y or YES deletes.  In piped input a line that is no answer
      // (a command that came next) ends the question, the files kept, and
      // is read again as what it is; at the terminal the question is asked
      // again.
      const std::string a = upper(trim(answer));
      if (a == "Y" || a == "YES") break;
      if (a == "N" || a == "NO") return true;
      if (console::line_mode()) {
        if (!a.empty()) {
          std::string again = trim(answer) + "\r";
          KEYBOARD(key::TYPE, again.data());
        }
        return true;
      }
    }
  }
  std::vector<Match> found = matches(pattern, false);
  if (found.empty()) {
    print("No file matching %s found\n", pattern.c_str());
    return false;
  }
  bool ok = true;
  const std::string dir = dir_part(pattern);
  for (const Match& m : found) {
    std::string path = dir + m.name;
    if (DOSDELETE(path.c_str(), 0) != 0) ok = false;
  }
  return ok;
}

bool cmd_rename(std::string text) {
  std::string rest;
  const std::string old_name = first_word(text, &rest);
  const std::string new_name = first_word(rest);
  if (old_name.empty() || new_name.empty()) {
    print("Required parameter is missing\n");
    return false;
  }
  std::vector<Match> found = matches(old_name, false);
  if (found.empty()) {
    print("No file matching %s found\n", old_name.c_str());
    return false;
  }
  // The new name is a name in each file's own directory.
  if (new_name.find_first_of("\\/:") != std::string::npos) {
    print("Duplicate name or file not found\n");
    return false;
  }
  bool ok = true;
  const std::string dir = dir_part(old_name);
  for (const Match& m : found) {
    std::string target = wildcard_name(new_name, m.name);
    std::string from = dir + m.name, to = dir + target;
    if (target.empty() || DOSMOVE(from.c_str(), to.c_str(), 0) != 0) {
      print("Duplicate name or file not found\n");
      ok = false;
    }
  }
  return ok;
}

}  // namespace qn::oscmd
