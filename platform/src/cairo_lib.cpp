// Loads cairo and fontconfig by name (see cairo_lib.h).
#include "cairo_lib.h"

#include <dlfcn.h>
#include <strings.h>

#include <type_traits>

#include "qn/log.h"

namespace qn::gfx {

// The statics make this a one-time attempt: later calls return the first answer, success or
// failure, without trying the loader again. The table is handed out only when every routine was
// found, so callers need not check single slots.
const Cairo* load_cairo() {
  static Cairo t;
  static bool tried = false;
  static bool ok = false;
  if (tried) return ok ? &t : nullptr;
  tried = true;
  // The handle is never closed, since the bound pointers must stay valid for the life of the
  // process.
  void* dl = ::dlopen("libcairo.so.2", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (dl == nullptr) {
    const char* why = ::dlerror();
    log::writef("GDI: the drawing library libcairo.so.2 cannot be loaded: %s", why ? why : "unknown reason");
    return nullptr;
  }
  ok = true;
  // A missing routine does not stop the binding, so the log names each one that is lacking, not
  // just the first.
  auto bind = [&](auto* slot, const char* name) {
    void* f = ::dlsym(dl, name);
    if (f == nullptr) {
      log::writef("GDI: the drawing library lacks %s", name);
      ok = false;
    }
    *slot = reinterpret_cast<std::remove_pointer_t<decltype(slot)>>(f);
  };
// Walks the same list that declares the slots, so save becomes bind(&t.save, "cairo_save").
#define QN_CAIRO_BIND(name) bind(&t.name, "cairo_" #name);
  QN_CAIRO_ROUTINES(QN_CAIRO_BIND)
#undef QN_CAIRO_BIND
  return ok ? &t : nullptr;
}

namespace {

// The few fontconfig routines a face look-up needs, with their C types.
struct Fontconfig {
  void* (*name_parse)(const unsigned char*) = nullptr;
  int (*config_substitute)(void*, void*, int) = nullptr;
  void (*default_substitute)(void*) = nullptr;
  void* (*font_match)(void*, void*, int*) = nullptr;
  int (*pattern_get_string)(const void*, const char*, int, unsigned char**) = nullptr;
  int (*pattern_get_integer)(const void*, const char*, int, int*) = nullptr;
  void (*pattern_destroy)(void*) = nullptr;
};

// Attempted once, as in load_cairo, but a missing routine gives null without a log line.
const Fontconfig* load_fontconfig() {
  static Fontconfig t;
  static bool tried = false;
  static bool ok = false;
  if (tried) return ok ? &t : nullptr;
  tried = true;
  void* dl = ::dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (dl == nullptr) {
    log::writef("GDI: the font library libfontconfig.so.1 cannot be loaded; faces are not looked up");
    return nullptr;
  }
  ok = true;
  auto bind = [&](auto* slot, const char* name) {
    void* f = ::dlsym(dl, name);
    if (f == nullptr) ok = false;
    *slot = reinterpret_cast<std::remove_pointer_t<decltype(slot)>>(f);
  };
  bind(&t.name_parse, "FcNameParse");
  bind(&t.config_substitute, "FcConfigSubstitute");
  bind(&t.default_substitute, "FcDefaultSubstitute");
  bind(&t.font_match, "FcFontMatch");
  bind(&t.pattern_get_string, "FcPatternGetString");
  bind(&t.pattern_get_integer, "FcPatternGetInteger");
  bind(&t.pattern_destroy, "FcPatternDestroy");
  return ok ? &t : nullptr;
}

}  // namespace

// Fontconfig answers an unknown name with a substitute, so the matched family is compared with the
// request, ignoring case. *mono is left alone on the early returns and otherwise describes the
// match, even when the result is false.
bool face_installed(const char* family, bool* mono) {
  const Fontconfig* fc = load_fontconfig();
  if (fc == nullptr || family == nullptr || *family == 0) return false;
  // A family name holding fontconfig's own syntax is not a face name.
  for (const char* p = family; *p; ++p)
    if (*p == ':' || *p == '-' || *p == ',' || *p == '\\') return false;
  void* pat = fc->name_parse(reinterpret_cast<const unsigned char*>(family));
  if (pat == nullptr) return false;
  // Both substitutions must come before the match, which expects a completed pattern.
  fc->config_substitute(nullptr, pat, 0 /* FcMatchPattern */);
  fc->default_substitute(pat);
  int result = 0;
  void* match = fc->font_match(nullptr, pat, &result);
  fc->pattern_destroy(pat);
  if (match == nullptr) return false;
  // The string belongs to match, so it is compared before match is destroyed.
  unsigned char* got = nullptr;
  bool same = fc->pattern_get_string(match, "family", 0, &got) == 0 && got &&
              strcasecmp(reinterpret_cast<const char*>(got), family) == 0;
  int spacing = 0;
  // A match without a spacing value counts as not fixed pitch.
  if (mono) *mono = fc->pattern_get_integer(match, "spacing", 0, &spacing) == 0 && spacing >= 100;
  fc->pattern_destroy(match);
  return same;
}

}  // namespace qn::gfx
