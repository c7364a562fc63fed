// A user library as a user builds one for FUSE=: a few routines exported by
// name, one of them with a name too long for the engine's routine list.
#include <cstdint>

#define USER_EXPORT extern "C" __attribute__((visibility("default")))

USER_EXPORT int32_t USERONE() { return 11; }
USER_EXPORT int32_t USERTWO() { return 22; }
USER_EXPORT int32_t LONGERNAME() { return 33; }
extern "C" {
__attribute__((visibility("default"))) int32_t user_data = 44;  // data, not a routine
}

namespace {
__attribute__((used)) int32_t hidden() { return 55; }
}  // namespace
