#include "qn/session.h"

namespace qn::session {
namespace {
Face current = Face::None;  // a library user that chose none (a test) gets no console face
}
void set_face(Face f) { current = f; }
Face face() { return current; }
}  // namespace qn::session
