// The look-up of a message in a loaded message file (PAINTERR.BIN and the
// help files PAINTHP.BIN and RPAINTHP.BIN share one layout):
//
//   bytes 0-15   not read
//   16-19        entry count, 32 bits
//   20 on        entries of 6 bytes: number, text offset (from the file's
//                first byte), line count; 16 bits each, in any order
//   elsewhere    the texts, each line ended by CR, LF or both
//
// All numbers are little-endian.  The look-up works on the bytes loaded
// and never reads past them: an entry, a text or a line that lies past
// them counts as missing, whatever its offsets say.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qn::design {

inline constexpr uint32_t kMsgCountAt = 16;
inline constexpr uint32_t kMsgEntriesAt = 20;
inline constexpr uint32_t kMsgEntryBytes = 6;
inline constexpr uint32_t kMsgMaxLines = 75;
inline constexpr uint32_t kMsgMaxLine = 80;

// The lines of message `number` in `bytes` (the first `loaded` bytes of
// the file): the first entry of that number wins; its line count is cut to
// 75; each line loses one leading TAB and takes at most 80 characters up
// to its CR or LF; after a line the character that ended it (or the 81st)
// is passed over and so is any CR and LF after it.  False when the
// message is missing: no entry, a line count of 0, or a text that starts
// or runs past the loaded bytes.
bool find_message_lines(const uint8_t* bytes, size_t loaded, uint16_t number, std::vector<std::string>& lines);

}  // namespace qn::design
