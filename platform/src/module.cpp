/*
 * Loads shared libraries by short, case-insensitive module names and hands out small numeric
 * handles for them. One shared table ties a handle to a name, path, dlopen handle and use count:
 * load, load_user and register_program fill it, release gives a use back, and symbol lookups need
 * a handle that is still live. Names go through normalize first, so that table entries, searches
 * and file names agree. A failed load leaves a text behind for last_error. Ordinal tables and
 * export lists are parsed from the ELF file itself, without the dynamic linker.
 */
#include "qn/module.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "qn/dosname.h"
#include "qn/profile.h"

namespace qn::mod {
namespace {

struct Module {
  std::string name;  // upper case
  std::string path;
  void* dl = nullptr;
  // Uses outstanding; 0 marks the slot as free, which hides it from by_handle and find and lets
  // add overwrite it.
  int count = 0;
  // The module's ordinal table, read from its file on first need.
  bool ordinals_read = false;
  std::vector<std::pair<uint16_t, std::string>> ordinals;
};

struct Loader {
  std::vector<Module> mods;  // index i has handle kFirst + 2 i
  std::string error;
  Shortage shortage = Shortage::None;
};

// Above zero, so that 0 can stand for "no module" in every function that returns a handle.
constexpr hmodule kFirst = 0x1000;

Loader& loader() {
  static Loader l;
  return l;
}

// Maps a handle back to its slot: 0x1004 gives index (0x1004 - 0x1000) / 2 = 2. Odd values, values
// out of range and released slots give null. The pointer goes into the vector, so don't keep it
// across add, which may reallocate.
Module* by_handle(hmodule h) {
  if (h < kFirst || (h & 1) != 0) return nullptr;
  size_t i = (h - kFirst) / 2;
  Loader& l = loader();
  if (i >= l.mods.size() || l.mods[i].count == 0) return nullptr;
  return &l.mods[i];
}

hmodule find(const std::string& name) {
  Loader& l = loader();
  for (size_t i = 0; i < l.mods.size(); ++i)
    if (l.mods[i].count > 0 && l.mods[i].name == name) return static_cast<hmodule>(kFirst + 2 * i);
  return 0;
}

// Takes the first free slot before growing the table, so a released handle value can later name a
// different module. The whole Module is replaced, ordinal cache and its flag included, so nothing
// of the former owner shows through.
hmodule add(Module m) {
  Loader& l = loader();
  for (size_t i = 0; i < l.mods.size(); ++i) {
    if (l.mods[i].count == 0) {
      l.mods[i] = std::move(m);
      return static_cast<hmodule>(kFirst + 2 * i);
    }
  }
  l.mods.push_back(std::move(m));
  return static_cast<hmodule>(kFirst + 2 * (l.mods.size() - 1));
}

std::string library_file(const std::string& name) {
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return "lib" + lower + ".so";
}

// Opens lib<name>.so of a directory (name already normalised).
hmodule open_in(const std::string& n, const std::string& directory) {
  Loader& l = loader();
  std::string path = directory + "/" + library_file(n);
  if (access(path.c_str(), R_OK) != 0) {
    l.error = path + ": not found";
    return 0;
  }
  l.shortage = Shortage::None;
  // dlopen isn't bound to set errno, so it is cleared here to keep an older value from being taken
  // for the cause.
  errno = 0;
  void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (dl == nullptr) {
    // Saved before dlerror or the string work below can change errno. The message text is searched
    // as well, for failures where errno says nothing useful.
    const int saved = errno;
    const char* e = dlerror();
    l.error = e ? e : path;
    if (saved == EMFILE || saved == ENFILE || l.error.find("Too many open files") != std::string::npos)
      l.shortage = Shortage::Descriptors;
    else if (saved == ENOMEM || l.error.find("allocate memory") != std::string::npos ||
             l.error.find("failed to map segment") != std::string::npos)
      l.shortage = Shortage::Memory;
    return 0;
  }
  Module m;
  m.name = n;
  m.path = path;
  m.dl = dl;
  m.count = 1;
  return add(std::move(m));
}

std::string real(const std::string& path) {
  char buf[4096];
  if (realpath(path.c_str(), buf) == nullptr) return {};
  return buf;
}

}  // namespace

// Gives the table form of a name, or an empty string if it isn't one: "user.dll" becomes "USER",
// while "a.txt" fails on its dot. The limit of 8 characters applies after the extension is cut. As
// slashes and dots are refused, a file name built from the result can't leave its directory.
std::string normalize(const char* name) {
  if (name == nullptr) return {};
  std::string s(name);
  // More than 4, so that a bare ".DLL" isn't cut down to nothing; it fails on the dot below
  // instead.
  if (s.size() > 4) {
    std::string ext = s.substr(s.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (ext == ".DLL" || ext == ".EXE" || ext == ".DRV") s.resize(s.size() - 4);
  }
  if (s.empty() || s.size() > 8) return {};
  for (char& c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && u != '_') return {};
    c = static_cast<char>(std::toupper(u));
  }
  return s;
}

// Asks the dynamic linker which file contains this very code and takes that file's directory, once
// per process. "/opt/x/liba.so" gives "/opt/x", and a file directly under the root gives "/". If
// the lookup fails, the current directory "." is used.
const std::string& dir() {
  static const std::string d = [] {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&normalize), &info) != 0 && info.dli_fname != nullptr) {
      std::string p = info.dli_fname;
      char real[4096];
      if (realpath(p.c_str(), real) != nullptr) p = real;
      size_t slash = p.rfind('/');
      if (slash != std::string::npos) return p.substr(0, slash == 0 ? 1 : slash);
    }
    return std::string(".");
  }();
  return d;
}

hmodule load(const char* name) {
  Loader& l = loader();
  std::string n = normalize(name);
  if (n.empty()) {
    l.error = std::string("not a module name: ") + (name ? name : "(null)");
    return 0;
  }
  if (hmodule h = find(n)) {
    // find returns live slots only, so by_handle can't be null here. Each successful load adds one
    // use, to be matched by one release.
    ++by_handle(h)->count;
    return h;
  }
  return open_in(n, dir());
}

// Looks up without adding a use, so the caller owes no release for the result.
hmodule handle(const char* name) {
  std::string n = normalize(name);
  return n.empty() ? 0 : find(n);
}

bool release(hmodule h) {
  Module* m = by_handle(h);
  if (m == nullptr) return false;
  // The library stays mapped (loaded with RTLD_NODELETE) so that code
  // handles bound from it can never dangle; it is only forgotten here.
  --m->count;
  return true;
}

// Tries the name as written first, then in upper case, so "getItem" also finds an export
// "GETITEM". The reverse doesn't work: an export in mixed case must be spelled exactly.
void* sym(hmodule h, const char* name) {
  Module* m = by_handle(h);
  if (m == nullptr || name == nullptr || *name == 0) return nullptr;
  dlerror();
  void* p = dlsym(m->dl, name);
  if (p == nullptr) {
    std::string up = name;
    for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (up != name) p = dlsym(m->dl, up.c_str());
  }
  return p;
}

code::handle proc(hmodule h, const char* name) {
  return code::reg(reinterpret_cast<code::fnptr>(sym(h, name)));
}

std::string file_name(hmodule h) {
  Module* m = by_handle(h);
  return m ? m->path : std::string();
}

std::string dos_file_name(hmodule h) {
  const std::string path = file_name(h);
  if (path.empty()) return {};
  std::string d = dos::to_dos(path);
  for (char& c : d) c = char(std::toupper(static_cast<unsigned char>(c)));
  return d;
}

// Swaps in the new mode and returns the former one, so a caller can restore it later; the first
// call returns 0.
uint16_t set_error_mode(uint16_t mode) {
  static uint16_t kept = 0;
  const uint16_t old = kept;
  kept = mode;
  return old;
}

std::string name_of(hmodule h) {
  Module* m = by_handle(h);
  return m ? m->name : std::string();
}

hmodule register_program(const char* name, const char* path) {
  std::string n = normalize(name);
  if (n.empty()) return 0;
  // A second registration returns the existing handle without adding a use, unlike load.
  if (hmodule h = find(n)) return h;
  Module m;
  m.name = n;
  char real[4096];
  m.path = (path && realpath(path, real)) ? real : (path ? path : "");
  // A null file name makes dlopen return a handle for the main program, so sym can search the
  // program like a library.
  m.dl = dlopen(nullptr, RTLD_NOW);
  m.count = 1;
  return add(std::move(m));
}

// Splits the setting at semicolons and keeps absolute paths only: "/a/ ; b;/c" yields "/a" and
// "/c". The profile is asked on each call, so the result isn't cached here.
std::vector<std::string> user_dirs() {
  std::vector<std::string> out;
  std::string list = profile::get("FUSE", "Directories", "", "WQUARN.INI");
  size_t from = 0;
  // The test is <= so that the piece after a last semicolon, or an empty list, still gets its
  // turn; it comes out empty and is dropped. The final piece sets from to size + 1, which ends the
  // loop.
  while (from <= list.size()) {
    size_t to = list.find(';', from);
    if (to == std::string::npos) to = list.size();
    std::string d = list.substr(from, to - from);
    while (!d.empty() && (d.back() == ' ' || d.back() == '\t')) d.pop_back();
    size_t lead = d.find_first_not_of(" \t");
    d = lead == std::string::npos ? std::string() : d.substr(lead);
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    if (!d.empty() && d[0] == '/') out.push_back(d);
    from = to + 1;
  }
  return out;
}

// Loads from the module directory or a configured user directory and nowhere else. A given
// directory must be one of these and narrows the search to itself; an empty one searches them all,
// module directory first.
hmodule load_user(const char* name, const std::string& directory) {
  Loader& l = loader();
  std::string n = normalize(name);
  if (n.empty()) {
    l.error = std::string("not a module name: ") + (name ? name : "(null)");
    return 0;
  }
  std::vector<std::string> allowed{dir()};
  for (const std::string& d : user_dirs()) allowed.push_back(d);
  if (!directory.empty()) {
    // Both sides are resolved by realpath, so links and ".." can't make one directory look like
    // another. A directory that doesn't exist resolves to an empty string and is refused.
    std::string wanted = real(directory);
    bool ok = false;
    for (const std::string& d : allowed)
      if (!wanted.empty() && real(d) == wanted) ok = true;
    if (!ok) {
      l.error = directory + ": not a directory user libraries may be loaded from";
      return 0;
    }
    allowed = {wanted};
  }
  // Names are unique in the table, so a module already loaded is shared only if its file lies in
  // an allowed directory; otherwise the call fails rather than return a different library of the
  // same name.
  if (hmodule h = find(n)) {
    Module* m = by_handle(h);
    std::string at = m->path.substr(0, m->path.rfind('/'));
    for (const std::string& d : allowed)
      if (real(d) == real(at)) {
        ++m->count;
        return h;
      }
    l.error = n + ": loaded already from another directory";
    return 0;
  }
  for (const std::string& d : allowed) {
    if (access((d + "/" + library_file(n)).c_str(), R_OK) != 0) continue;
    // The first directory with a readable file decides: if opening that file fails, later
    // directories aren't tried.
    return open_in(n, d);
  }
  l.error = library_file(n) + ": not found in the module directory or the user-library directories";
  return 0;
}

namespace {

// A module's file read in the pieces asked for: the ordinal table needs
// the headers and two sections of a file of megabytes.
class FilePieces {
 public:
  // If open or fstat fails, size_ stays 0, and fits then turns down any read of one byte or more.
  explicit FilePieces(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat st;
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && st.st_size > 0) size_ = uint64_t(st.st_size);
  }
  ~FilePieces() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  FilePieces(const FilePieces&) = delete;
  FilePieces& operator=(const FilePieces&) = delete;

  uint64_t size() const { return size_; }
  // Compares by subtraction because off + len could wrap around with values from a damaged file.
  // With size 100 and off 90, a len of 20 fails as 20 > 10.
  bool fits(uint64_t off, uint64_t len) const { return off <= size_ && len <= size_ - off; }
  // The `len` bytes at `off`, all of them or false.
  bool read(uint64_t off, void* to, uint64_t len) const {
    if (!fits(off, len)) return false;
    auto* p = static_cast<unsigned char*>(to);
    while (len > 0) {
      const ssize_t n = ::pread(fd_, p, len, off_t(off));
      if (n < 0 && errno == EINTR) continue;
      // pread may return less than asked, hence the loop; 0 here means the file ended before the
      // size measured at opening.
      if (n <= 0) return false;
      p += n, off += uint64_t(n), len -= uint64_t(n);
    }
    return true;
  }

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

// The ordinal table of a module's file: the entries of its section
// "qn_ordinals" (QN_ORDINAL).  A module without the section has none.
template <typename Ehdr, typename Shdr>
void read_ordinals(const FilePieces& f, std::vector<std::pair<uint16_t, std::string>>* out) {
  Ehdr eh;
  if (!f.read(0, &eh, sizeof eh)) return;
  if (eh.e_type != ET_DYN || eh.e_shentsize != sizeof(Shdr)) return;
  const uint64_t shoff = eh.e_shoff, shnum = eh.e_shnum;
  // Offsets and sizes come from the file, so each is checked against its length before a buffer of
  // that size is allocated.
  if (shnum == 0 || eh.e_shstrndx >= shnum || !f.fits(shoff, shnum * sizeof(Shdr))) return;
  std::vector<Shdr> sections(shnum);
  if (!f.read(shoff, sections.data(), shnum * sizeof(Shdr))) return;
  const Shdr& names = sections[eh.e_shstrndx];
  if (!f.fits(names.sh_offset, names.sh_size)) return;
  std::vector<char> strings(names.sh_size);
  if (!f.read(names.sh_offset, strings.data(), names.sh_size)) return;
  static const char kSection[] = "qn_ordinals";
  for (const Shdr& sh : sections) {
    // sizeof kSection is 12 and counts the closing zero, so the comparison needs 12 bytes left in
    // the string table and a longer name such as "qn_ordinals2" doesn't match.
    if (sh.sh_name >= names.sh_size || names.sh_size - sh.sh_name < sizeof kSection) continue;
    if (std::memcmp(strings.data() + sh.sh_name, kSection, sizeof kSection) != 0) continue;
    if (sh.sh_type != SHT_PROGBITS || !f.fits(sh.sh_offset, sh.sh_size)) return;
    std::vector<unsigned char> table(sh.sh_size);
    if (!f.read(sh.sh_offset, table.data(), sh.sh_size)) return;
    for (uint64_t at = 0; at + sizeof(QnOrdinalEntry) <= sh.sh_size; at += sizeof(QnOrdinalEntry)) {
      QnOrdinalEntry e;
      std::memcpy(&e, table.data() + at, sizeof e);
      const size_t len = strnlen(e.name, sizeof e.name);
      // Skips entries with ordinal 0, with an empty name, or with a name that has no closing zero
      // inside its array.
      if (e.ordinal == 0 || len == 0 || len == sizeof e.name) continue;
      out->emplace_back(e.ordinal, std::string(e.name, len));
    }
    return;
  }
}

// The whole file in one read (a module is megabytes: a character at a
// time through the stream was most of the engine's start-up).
std::vector<unsigned char> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const std::streamoff size = in.tellg();
  if (size <= 0) return {};
  std::vector<unsigned char> f(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(f.data()), size)) return {};
  return f;
}

const std::vector<std::pair<uint16_t, std::string>>& ordinals_of(Module& m) {
  if (!m.ordinals_read) {
    // Set before reading, so a file that can't be read or parsed counts as having no ordinals and
    // isn't opened again on each lookup.
    m.ordinals_read = true;
    const FilePieces f(m.path);
    unsigned char ident[EI_NIDENT];
    if (f.read(0, ident, sizeof ident) && std::memcmp(ident, ELFMAG, SELFMAG) == 0 && ident[EI_DATA] == ELFDATA2LSB) {
      if (ident[EI_CLASS] == ELFCLASS64) read_ordinals<Elf64_Ehdr, Elf64_Shdr>(f, &m.ordinals);
      else if (ident[EI_CLASS] == ELFCLASS32) read_ordinals<Elf32_Ehdr, Elf32_Shdr>(f, &m.ordinals);
    }
  }
  return m.ordinals;
}

// Collects the functions a library offers by walking its dynamic symbol table. Every return of
// false comes before the first name is added, so a failure leaves the list as it was.
template <typename Ehdr, typename Shdr, typename Sym>
bool read_exports(const std::vector<unsigned char>& f, std::vector<std::string>* names) {
  auto fits = [&](uint64_t off, uint64_t len) { return off <= f.size() && len <= f.size() - off; };
  if (!fits(0, sizeof(Ehdr))) return false;
  Ehdr eh;
  std::memcpy(&eh, f.data(), sizeof eh);
  if (eh.e_type != ET_DYN || eh.e_shentsize != sizeof(Shdr)) return false;
  const uint64_t shoff = eh.e_shoff, shnum = eh.e_shnum;
  if (shnum == 0 || !fits(shoff, shnum * sizeof(Shdr))) return false;
  // Copied out by memcpy because the file's offsets needn't suit the alignment of Shdr. The index
  // must be below shnum, whose table was bounds-checked above.
  auto section = [&](uint64_t i) {
    Shdr sh;
    std::memcpy(&sh, f.data() + shoff + i * sizeof(Shdr), sizeof sh);
    return sh;
  };
  for (uint64_t i = 0; i < shnum; ++i) {
    Shdr sym = section(i);
    if (sym.sh_type != SHT_DYNSYM) continue;
    if (sym.sh_entsize != sizeof(Sym) || sym.sh_link >= shnum || !fits(sym.sh_offset, sym.sh_size)) return false;
    // For a symbol table, sh_link is the index of the section that holds its strings.
    Shdr str = section(sym.sh_link);
    if (!fits(str.sh_offset, str.sh_size)) return false;
    const char* strings = reinterpret_cast<const char*>(f.data() + str.sh_offset);
    for (uint64_t k = 0; k < sym.sh_size / sizeof(Sym); ++k) {
      Sym s;
      std::memcpy(&s, f.data() + sym.sh_offset + k * sizeof(Sym), sizeof s);
      // One byte packs two fields: st_info 0x12 splits into bind 1 (STB_GLOBAL) and type 2
      // (STT_FUNC).
      const unsigned bind = s.st_info >> 4, type = s.st_info & 0xF, vis = s.st_other & 3;
      if (s.st_shndx == SHN_UNDEF || type != STT_FUNC || vis != STV_DEFAULT) continue;
      if (bind != STB_GLOBAL && bind != STB_WEAK) continue;
      if (s.st_name >= str.sh_size) continue;
      size_t len = strnlen(strings + s.st_name, str.sh_size - s.st_name);
      // When strnlen runs to the end of the table, the name has no closing zero and is skipped.
      if (len == 0 || s.st_name + len >= str.sh_size) continue;
      names->emplace_back(strings + s.st_name, len);
    }
    return true;
  }
  return true;  // no dynamic symbols: nothing exported
}

}  // namespace

// Reads the file without loading it, so none of the library's code runs. True with an empty list
// means a valid library that exports no functions; false means unreadable or not a little-endian
// ELF shared object.
bool exported_functions(const std::string& path, std::vector<std::string>* names) {
  names->clear();
  const std::vector<unsigned char> f = file_bytes(path);
  if (f.empty()) return false;
  if (f.size() < EI_NIDENT || std::memcmp(f.data(), ELFMAG, SELFMAG) != 0 || f[EI_DATA] != ELFDATA2LSB) return false;
  if (f[EI_CLASS] == ELFCLASS64) return read_exports<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(f, names);
  if (f[EI_CLASS] == ELFCLASS32) return read_exports<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(f, names);
  return false;
}

// Searches in table order, so the first entry wins if an ordinal occurs twice.
std::string ordinal_name(hmodule h, uint16_t ordinal) {
  Module* m = by_handle(h);
  if (m == nullptr || ordinal == 0) return {};
  for (const auto& [n, name] : ordinals_of(*m))
    if (n == ordinal) return name;
  return {};
}

void* sym_ordinal(hmodule h, uint16_t ordinal) {
  const std::string name = ordinal_name(h, ordinal);
  if (name.empty()) return nullptr;
  // A name was found, so the handle is live and this can't be null. The name is looked up exactly
  // as the table spells it, without the upper-case retry of sym.
  Module* m = by_handle(h);
  dlerror();
  return dlsym(m->dl, name.c_str());
}

// Successful calls don't clear the text, so it has meaning only right after a failed load or
// load_user. The reference shows later failures too; copy it to keep it.
const std::string& last_error() { return loader().error; }
Shortage last_shortage() { return loader().shortage; }

}  // namespace qn::mod
