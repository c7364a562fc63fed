// The commands of the painter's parts that have not joined this library
// (paint_later.h) answer here, in one place, so that the key loop stays
// whole and a part joins by replacing its function.  Every one has joined
// but the area marking of PAINT, which is area.h's with its type 2.
#include "paint_later.h"

#include "area.h"

namespace qn::design {

void area_mark() { area_mark(2); }

}  // namespace qn::design
