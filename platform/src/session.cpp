#include "qn/session.h"

namespace qn::session {
namespace {
Face current = Face::Line;
}
void set_face(Face f) { current = f; }
Face face() { return current; }
}  // namespace qn::session
