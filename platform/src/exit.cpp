#include "qn/exit.h"

namespace qn {

EngineExit::~EngineExit() = default;

}  // namespace qn
