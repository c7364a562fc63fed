// The engine's middleware session.  The engine holds none open yet (no
// command of its own opens one), so _GET_ZRA_ID answers -1 and every
// dialog opens and closes a session of its own.  _zrxinfo, the ZRA
// interface's information entry, checks the server settings' interface
// area and fills no defaults: the servers come from the middleware's own
// list.
#include <cstdint>

#include "qn/api.h"
#include "qn/mem.h"

namespace {

// The session the engine holds, -1 when none.
int32_t g_session = -1;

// The interface area's first three 21-byte texts.
constexpr uint32_t kAreaBytes = 3 * 21;

}  // namespace

QN_EXPORT int32_t _GET_ZRA_ID() { return g_session; }

QN_EXPORT int32_t _zrxinfo(uint32_t area) {
  return area != 0 && qn::mem::ptr(area, kAreaBytes) != nullptr ? 1 : 0;
}
