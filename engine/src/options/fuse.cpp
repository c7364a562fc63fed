// LOADFUSE: the user libraries named by FUSE= and the lists of their
// routines kept in USERCM.
//
// A library node and the routine nodes of one library each take a segment
// of emulated memory, so that the list heads in USERCM and the links
// between nodes are far pointers.  A library's exported names come from
// its file: on this system the ELF dynamic symbol table stands where the
// resident-name table of the library's header stood.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "options/options_imports.h"
#include "qn/blocks/usercm.h"
#include "qn/chain.h"
#include "qn/dosname.h"
#include "qn/module.h"
#include "qn/msgbox.h"
#include "qn/options.h"

namespace {

using namespace qn;
namespace fu = qn::fuse;

constexpr char kCaption[] = "LOAD FUSE ERROR";

uint8_t* node(farptr fp, uint32_t bytes) { return fp == 0 ? nullptr : mem::ptr(fp, bytes); }

std::string library_name(const uint8_t* lib) {
  const char* p = reinterpret_cast<const char*>(lib + fu::LIBRARY_NAME);
  return std::string(p, strnlen(p, fu::LIBRARY_NAME_CHARS));
}

// Removes the routine nodes of a library from the routine list and frees
// their segment.
void drop_routines(uint8_t* lib) {
  farptr first = fu::LIBRARY_FIRST_ROUTINE.get(lib);
  if (first == 0) return;
  const uint16_t sel = fpsel(first);
  // The library's routines stand together in the list, all in its segment.
  farptr last = first;
  for (;;) {
    uint8_t* r = node(last, fu::ROUTINE_BYTES);
    if (r == nullptr) break;
    farptr next = fu::ROUTINE_NEXT.get(r);
    if (next == 0 || fpsel(next) != sel) break;
    last = next;
  }
  uint8_t* head = node(first, fu::ROUTINE_BYTES);
  uint8_t* tail = node(last, fu::ROUTINE_BYTES);
  farptr before = head ? fu::ROUTINE_PREVIOUS.get(head) : 0;
  farptr after = tail ? fu::ROUTINE_NEXT.get(tail) : 0;
  if (uint8_t* b = node(before, fu::ROUTINE_BYTES)) fu::ROUTINE_NEXT.set(b, after);
  else usercm::FIRST_ROUTINE.put(after);
  if (uint8_t* a = node(after, fu::ROUTINE_BYTES)) fu::ROUTINE_PREVIOUS.set(a, before);
  fu::LIBRARY_FIRST_ROUTINE.set(lib, 0);
  mem::free(sel);
}

// Unlinks a library node from the library list, frees its module, its
// routines and the node.
void unload(farptr fp) {
  uint8_t* lib = node(fp, fu::LIBRARY_BYTES);
  if (lib == nullptr) return;
  drop_routines(lib);
  if (uint16_t h = fu::LIBRARY_HANDLE.get(lib)) DOSFREEMODULE(h);
  farptr next = fu::LIBRARY_NEXT.get(lib);
  farptr cur = usercm::FIRST_LIBRARY.get();
  if (cur == fp) {
    usercm::FIRST_LIBRARY.put(next);
  } else {
    while (cur != 0) {
      uint8_t* c = node(cur, fu::LIBRARY_BYTES);
      if (c == nullptr) break;
      if (fu::LIBRARY_NEXT.get(c) == fp) {
        fu::LIBRARY_NEXT.set(c, next);
        break;
      }
      cur = fu::LIBRARY_NEXT.get(c);
    }
  }
  mem::free(fpsel(fp));
}

void unload_all() {
  for (int guard = 0; guard < 4096; ++guard) {
    farptr fp = usercm::FIRST_LIBRARY.get();
    if (fp == 0 || node(fp, fu::LIBRARY_BYTES) == nullptr) break;
    unload(fp);
  }
  usercm::FIRST_LIBRARY.put(0);
  usercm::FIRST_ROUTINE.put(0);
}

// The module name and the native directory of a FUSE= value: a bare name
// (NAME or NAME.DLL), or a DOS path whose directory becomes the one the
// library must lie in.
bool split_value(const std::string& value, std::string* name, std::string* directory) {
  size_t slash = value.find_last_of("\\/:");
  *name = slash == std::string::npos ? value : value.substr(slash + 1);
  directory->clear();
  if (slash == std::string::npos) return true;
  std::string dos_dir = value.substr(0, slash + 1);
  dos::Resolved r = dos::resolve(dos_dir, dos::Want::Directory);
  if (r.error != 0) return false;
  *directory = r.native;
  return true;
}

bool runtime_entry(const std::string& n) { return n == "_init" || n == "_fini"; }

// The module a FUSE= value names ("" when it names none).
std::string module_of(const std::string& value) {
  size_t slash = value.find_last_of("\\/:");
  return mod::normalize((slash == std::string::npos ? value : value.substr(slash + 1)).c_str());
}

void load(const std::string& value) {
  // A library of that name loaded already is unloaded first.
  const std::string module = module_of(value);
  for (farptr fp = usercm::FIRST_LIBRARY.get(); fp != 0;) {
    uint8_t* lib = node(fp, fu::LIBRARY_BYTES);
    if (lib == nullptr) break;
    farptr next = fu::LIBRARY_NEXT.get(lib);
    const std::string loaded = library_name(lib);
    if (loaded == value || (!module.empty() && module_of(loaded) == module)) unload(fp);
    fp = next;
  }

  uint16_t sel = mem::alloc(fu::LIBRARY_BYTES);
  if (sel == 0) {
    ui::message_box(0, "Insufficient memory to load FUSE dll", kCaption, ui::MB_OK | ui::MB_ICONSTOP);
    return;
  }
  farptr fp = mkfp(sel, 0);
  uint8_t* lib = node(fp, fu::LIBRARY_BYTES);
  std::memcpy(lib + fu::LIBRARY_NAME, value.data(),
              value.size() < fu::LIBRARY_NAME_CHARS ? value.size() : fu::LIBRARY_NAME_CHARS);
  fu::LIBRARY_NEXT.set(lib, usercm::FIRST_LIBRARY.get());
  usercm::FIRST_LIBRARY.put(fp);

  std::string name, directory;
  mod::hmodule h = 0;
  if (value.size() <= fu::LIBRARY_NAME_CHARS && split_value(value, &name, &directory))
    h = mod::load_user(name.c_str(), directory);
  if (h == 0) {
    std::string text = "WARNING: The user-specified DLL (" + value + ") in FUSE= is invalid or missing.";
    ui::message_box(0, text.c_str(), kCaption, ui::MB_OK | ui::MB_ICONEXCLAMATION);
    unload(fp);
    return;
  }
  fu::LIBRARY_HANDLE.set(lib, h);

  std::vector<std::string> names;
  char file[260] = {};
  if (DOSGETMODNAME(h, sizeof file, file) != 0 || !mod::exported_functions(file, &names)) names.clear();
  std::vector<std::string> kept;
  for (const std::string& n : names)
    if (!runtime_entry(n) && n.size() <= fu::ROUTINE_NAME_CHARS) kept.push_back(n);
  if (kept.empty()) return;
  const uint32_t bytes = fu::ROUTINE_BYTES * static_cast<uint32_t>(kept.size());
  uint16_t rsel = bytes <= mem::kUnit ? mem::alloc(bytes) : 0;
  if (rsel == 0) {
    ui::message_box(0, "Insufficient memory to load FUSE DLL.", kCaption, ui::MB_OK | ui::MB_ICONSTOP);
    return;
  }
  // The library's routines go in front of the routine list.
  farptr old_head = usercm::FIRST_ROUTINE.get();
  farptr previous = 0;
  for (size_t i = 0; i < kept.size(); ++i) {
    farptr r = mkfp(rsel, static_cast<uint16_t>(fu::ROUTINE_BYTES * i));
    uint8_t* rn = node(r, fu::ROUTINE_BYTES);
    std::memset(rn + fu::ROUTINE_NAME, ' ', fu::ROUTINE_NAME_CHARS);
    for (size_t k = 0; k < kept[i].size(); ++k)
      rn[fu::ROUTINE_NAME + k] = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(kept[i][k])));
    uint32_t entry = 0;
    DOSGETPROCADDR(h, kept[i].c_str(), &entry);
    fu::ROUTINE_ENTRY.set(rn, entry);
    fu::ROUTINE_PREVIOUS.set(rn, previous);
    if (uint8_t* p = node(previous, fu::ROUTINE_BYTES)) fu::ROUTINE_NEXT.set(p, r);
    previous = r;
  }
  uint8_t* last = node(previous, fu::ROUTINE_BYTES);
  fu::ROUTINE_NEXT.set(last, old_head);
  if (uint8_t* oh = node(old_head, fu::ROUTINE_BYTES)) fu::ROUTINE_PREVIOUS.set(oh, previous);
  usercm::FIRST_ROUTINE.put(mkfp(rsel, 0));
  fu::LIBRARY_FIRST_ROUTINE.set(lib, mkfp(rsel, 0));
}

}  // namespace

QN_EXPORT void LOADFUSE(const char* text, const int32_t* offset) {
  if (block_far(Blk::USERCM) == 0) return;
  std::string value;
  if (text != nullptr) {
    int32_t at = offset != nullptr && *offset > 0 ? *offset : 0;
    if (strnlen(text, static_cast<size_t>(at)) == static_cast<size_t>(at))
      for (const char* p = text + at; *p != 0 && *p != ' ' && *p != ','; ++p) value += *p;
  }
  if (value.empty()) unload_all();
  else load(value);
}
