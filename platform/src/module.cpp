#include "qn/module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cctype>
#include <vector>

namespace qn::mod {
namespace {

struct Module {
  std::string name;  // upper case
  std::string path;
  void* dl = nullptr;
  int count = 0;
};

struct Loader {
  std::vector<Module> mods;  // index i has handle kFirst + 2 i
  std::string error;
};

constexpr hmodule kFirst = 0x1000;

Loader& loader() {
  static Loader l;
  return l;
}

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

}  // namespace

std::string normalize(const char* name) {
  if (name == nullptr) return {};
  std::string s(name);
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
    ++by_handle(h)->count;
    return h;
  }
  std::string lower = n;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string path = dir() + "/lib" + lower + ".so";
  if (access(path.c_str(), R_OK) != 0) {
    l.error = path + ": not found";
    return 0;
  }
  void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (dl == nullptr) {
    const char* e = dlerror();
    l.error = e ? e : path;
    return 0;
  }
  Module m;
  m.name = n;
  m.path = path;
  m.dl = dl;
  m.count = 1;
  return add(std::move(m));
}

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

std::string name_of(hmodule h) {
  Module* m = by_handle(h);
  return m ? m->name : std::string();
}

hmodule register_program(const char* name, const char* path) {
  std::string n = normalize(name);
  if (n.empty()) return 0;
  if (hmodule h = find(n)) return h;
  Module m;
  m.name = n;
  char real[4096];
  m.path = (path && realpath(path, real)) ? real : (path ? path : "");
  m.dl = dlopen(nullptr, RTLD_NOW);
  m.count = 1;
  return add(std::move(m));
}

const std::string& last_error() { return loader().error; }

}  // namespace qn::mod
