// The commands of the painter's parts that have not joined this library
// (paint_later.h): each answers here, in one place, that it is not there
// yet, so that the key loop stays whole and a part joins by replacing its
// function.
#include "paint_later.h"

#include "area.h"
#include "field_pick.h"
#include "qn/log.h"
#include "screen.h"

namespace qn::design {

namespace {

void not_yet(const char* command) { log::writef("QNDESIGN: %s is not in this painter yet", command); }

}  // namespace

void area_mark() { area_mark(2); }

void field_delete() { not_yet("deleting a field"); }

}  // namespace qn::design
