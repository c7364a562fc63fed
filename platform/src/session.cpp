#include "qn/session.h"

namespace qn::session {
namespace {
Face current = Face::None;  // a library user that chose none (a test) gets no console face
TerminalLender lender;
bool lent = false;
}  // namespace
void set_face(Face f) { current = f; }
Face face() { return current; }

void set_terminal_lender(const TerminalLender& l) { lender = l; }

bool lend_terminal() {
  if (lent || lender.lend == nullptr || !lender.lend()) return false;
  lent = true;
  return true;
}

void take_terminal_back() {
  if (!lent) return;
  lent = false;
  if (lender.take_back) lender.take_back();
}
}  // namespace qn::session
