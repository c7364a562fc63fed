// The directories of an application file, as the facade hands them to
// the engine.
#include "qn/qrnapp.h"
#include "quarn_facade_internal.h"

namespace qn::desk {

ApplicationPaths application_paths(const char* applicationFile) {
  CQRNAPP app(applicationFile, 1);
  ApplicationPaths p;
  p.task = app.GETRESOLVEDTASKORIGIN().str();
  p.data = app.GETRESOLVEDDATAORIGIN().str();
  p.quarn = app.GETRESOLVEDQUARNORIGIN().str();
  return p;
}

}  // namespace qn::desk
