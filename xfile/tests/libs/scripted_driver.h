// The scripted physical driver of the driver-interface tests: a shared
// library that stands in a copy of the installation for QNVVSET (entry
// VVSET), so that the adapter loads it by name as it loads a real driver.
// It counts its calls per slot, keeps what it was last given on each, and
// answers each call as the next step of its script for that slot says
// (return code, database code, message number, text, record, handles and
// the answers that lie out of bounds); a slot without script answers as a
// driver that has nothing to say: done, no records.
#pragma once
#include <climits>
#include <cstdint>
#include <string>

namespace qn::test::scripted {

// Where an answer's text or record lies.
enum class Where : int32_t {
  inside,     // in a segment of the driver's own, as long as it is
  null,       // a null far pointer
  short_end,  // in a segment a byte shorter than the length answered
};

// A length taken from the text or record itself.
inline constexpr int32_t kOwnLength = INT32_MIN;

struct Answer {
  int32_t rc = 0;        // status +12
  int32_t code = 0;      // status +16
  int32_t message = 0;   // status +28
  std::string text;      // status +20, +24
  int32_t text_length = kOwnLength;
  Where text_where = Where::inside;
  // Reads: the record answered and its length; open path: the buffer
  // announced (-1: the length the caller offered).
  std::string record;
  int32_t length = kOwnLength;
  Where record_where = Where::inside;
  int32_t announced = -1;
  // Opens: the handle given back (-1: one of the driver's own; 0 none).
  int64_t handle = -1;
  // The entry: its result; connect: the connection handle.
  int32_t entry_rc = 0;
  uint32_t connection = 0x0C0FFEE0;
};

// What a slot was last given.
struct Seen {
  int32_t open_mode = -1, path_update = -1, primary_update = -1, cursors = -1, occurs_children = -1;
  int32_t control_value = 0, begin_value = -1;
  uint32_t connection = 0, file = 0, path = 0;
  int32_t file_id = 0;
  std::string options, path_name, file_name, user, begin_name;
  std::string low_key, high_key, written;
  int32_t offered = 0;  // open path: the length offered
  int32_t key_segments = 0;
};

}  // namespace qn::test::scripted

// The script, bound by name from the loaded driver.  Slots by their byte
// offset in the driver table; the entry is slot -4.
extern "C" {
using ScriptResetFn = void();
using ScriptAddFn = void(int32_t slot, const qn::test::scripted::Answer* answer);
using ScriptCallsFn = int32_t(int32_t slot);
using ScriptSeenFn = const qn::test::scripted::Seen*(int32_t slot);
}
inline constexpr int32_t kScriptEntry = -4;
