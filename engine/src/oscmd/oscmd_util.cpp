// Text helpers, file identities, directory matches and the wildcard rule
// of the built-in commands.
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "oscmd/oscmd_internal.h"
#include "qn/dosfile.h"
#include "qn/dosname.h"

namespace qn::oscmd {

// Folds only a to z, so code page characters above 127 pass through unchanged.
std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

// Control characters such as tabs count as blanks here. The unsigned cast keeps bytes above 127 as
// text; as signed values they would compare below a blank and be cut off.
std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

// From " A.TXT  B.TXT /V" the word is "A.TXT" and the rest "B.TXT /V". A blank text gives an empty
// word and an empty rest.
std::string first_word(std::string_view s, std::string* rest) {
  size_t b = 0;
  while (b < s.size() && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  size_t e = b;
  while (e < s.size() && static_cast<unsigned char>(s[e]) > ' ') ++e;
  if (rest) *rest = trim(s.substr(e));
  return std::string(s.substr(b, e - b));
}

bool has_wild(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

namespace {
// Index of the character that ends the directory part: 6 for "C:\DIR\FILE", and 1 for "C:FILE",
// where the colon takes that role. npos means a bare name.
size_t last_separator(std::string_view path) {
  size_t p = path.find_last_of("\\/");
  if (p == std::string_view::npos && path.size() >= 2 && path[1] == ':') return 1;
  if (p == std::string_view::npos) return std::string_view::npos;
  return p;
}
}  // namespace

std::string name_part(std::string_view path) {
  size_t p = last_separator(path);
  return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

std::string dir_part(std::string_view path) {
  size_t p = last_separator(path);
  return p == std::string_view::npos ? std::string() : std::string(path.substr(0, p + 1));
}

// Two paths are compared by device and inode, so different spellings of a path, or links to one
// file, are recognised as the same file.
FileId identity(std::string_view dos_path) {
  FileId id;
  if (dos_path.empty()) return id;
  dos::Resolved r = dos::resolve(dos_path, dos::Want::Existing);
  if (r.error != 0 || r.device != dos::Device::None) return id;
  struct stat st;
  if (::stat(r.native.c_str(), &st) != 0) return id;
  id.ok = true;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  return id;
}

bool is_directory(std::string_view dos_path) {
  if (dos_path.empty()) return false;
  dos::Resolved r = dos::resolve(dos_path, dos::Want::Existing);
  return r.error == 0 && r.device == dos::Device::None && r.is_dir;
}

// A search that cannot start gives an empty list, just like a pattern that matches nothing;
// callers cannot tell the two apart.
std::vector<Match> matches(std::string_view dos_pattern, bool dirs) {
  std::vector<Match> out;
  dos::Search s;
  if (s.start(dos_pattern, dirs ? dos::ATTR_DIRECTORY : 0) != 0) return out;
  for (; !s.done(); s.advance()) {
    const dos::Entry* e = s.peek();
    bool dir = (e->attr & dos::ATTR_DIRECTORY) != 0;
    if (dir && (!dirs || e->name == "." || e->name == "..")) continue;
    out.push_back({e->name, dir, e->size, e->mtime});
  }
  return out;
}

namespace {

// A name split at its last "." into the name part and the extension part
// with its "."; a leading "." belongs to the name part.
void split_name(std::string_view name, std::string* base, std::string* ext) {
  // The last dot decides: "A.B.C" becomes "A.B" and ".C", while ".RC" is all name part.
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    *base = std::string(name);
    ext->clear();
  } else {
    *base = std::string(name.substr(0, dot));
    *ext = std::string(name.substr(dot));
  }
}

// A "*" fills the rest of a pattern part with "?": up to the part's DOS
// width, or further when the source part is longer (names are never cut).
std::string expand_star(std::string_view part, size_t width, size_t source_length) {
  size_t star = part.find('*');
  if (star == std::string_view::npos) return std::string(part);
  size_t length = std::max({width, source_length, star});
  std::string r(part.substr(0, star));
  r.append(length - star, '?');
  return r;
}

std::string apply(const std::string& pattern, const std::string& source) {
  std::string r;
  if (pattern.size() < source.size()) {
    for (size_t i = 0; i < pattern.size(); ++i) r.push_back(pattern[i] == '?' ? source[i] : pattern[i]);
    return r;
  }
  for (size_t i = 0; i < source.size(); ++i) r.push_back(pattern[i] == '?' ? source[i] : pattern[i]);
  for (size_t i = source.size(); i < pattern.size(); ++i)
    if (pattern[i] != '?') r.push_back(pattern[i]);
  return r;
}

}  // namespace

// "*.BAK" on "REPORT.TXT" gives "REPORT.BAK". A pattern without a dot has an empty extension part,
// so "*" on "A.TXT" gives only "A".
std::string wildcard_name(std::string_view pattern, std::string_view source) {
  std::string pbase, pext, sbase, sext;
  split_name(pattern, &pbase, &pext);
  split_name(source, &sbase, &sext);
  std::string name = apply(expand_star(pbase, 8, sbase.size()), sbase);
  // The width 4 counts the dot with the extension. "*.*" on "README" yields a lone "." here, which
  // the loop below takes off again.
  std::string ext = apply(expand_star(pext, 4, sext.size()), sext);
  std::string r = name + ext;
  while (!r.empty() && r.back() == '.') r.pop_back();
  return r;
}

}  // namespace qn::oscmd
