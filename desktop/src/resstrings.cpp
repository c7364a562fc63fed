// The resource strings and FINDFILE.
#include "qn/resstrings.h"

#include <cstring>

#include "qn/finder.h"
#include "qn/resource.h"

using namespace qn;

namespace {

constexpr const char* kMissing = "String Not In Resource Table";
// The size of each buffer, as LoadString fills it.
constexpr uint32_t kBuffer = 256;

// GETRESSTRING's buffer, in emulated memory since its callers get a far
// pointer; GETRESSTRING2's, native.  Both live as long as the library,
// which stays loaded to the end of the process: the far buffer is not
// given back at the end, when the platform's selector table may already
// be gone.
uint16_t g_far_buffer = 0;
char g_copy_buffer[kBuffer];

__attribute__((constructor)) void make_buffers() { g_far_buffer = mem::alloc(kBuffer); }

// Copies string id (or the missing text) into buf, cut to size - 1.
void load(uint16_t id, char* buf, size_t size) {
  const char* s = res::string("QWDESK", id);
  if (!s) s = kMissing;
  size_t n = std::min(std::strlen(s), size - 1);
  std::memcpy(buf, s, n);
  buf[n] = 0;
}

}  // namespace

QN_EXPORT farptr GETRESSTRING(uint16_t id) {
  if (!g_far_buffer) g_far_buffer = mem::alloc(kBuffer);
  if (!g_far_buffer) return 0;
  farptr fp = mkfp(g_far_buffer, 0);
  load(id, reinterpret_cast<char*>(mem::at(fp, kBuffer)), kBuffer);
  return fp;
}

CString qn::desk::GETRESSTRING2(uint16_t id) {
  load(id, g_copy_buffer, sizeof g_copy_buffer);
  return CString(g_copy_buffer);
}

CString qn::desk::FINDFILE(const char* name, CString& found, const char* path_list) {
  CDOSFINDFILE f{CString(name), CString(path_list)};
  f.NEXT(found);
  return found;
}

QN_EXPORT CString* GETRESSTRING2(CString* result, uint16_t id) {
  CString value = qn::desk::GETRESSTRING2(id);
  if (result) *result = value;
  return result;
}

QN_EXPORT CString* FINDFILE(CString* result, const char* name, CString* found, const char* path_list) {
  CString scratch;
  CString value = qn::desk::FINDFILE(name, found ? *found : scratch, path_list);
  if (result) *result = value;
  return result;
}
