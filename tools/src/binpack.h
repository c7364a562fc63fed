// The MASTERBIN archive packer: builds QNQRNBIN.BIN, the one file that
// ships the engine's binary tables (the break-key menu, the preset table,
// the terminal's text tables) as named members.
//
// QNQRNBIN.BIN (little-endian):
//   0   16 bytes   signature " MASTERBIN 1.0  "
//   16  16-bit     number of members
//   18  2 bytes    zero
//   20  26 bytes per member: the directory
//   then the members' data, in directory order
// Directory entry:
//   0   12 bytes   member name in upper case, NUL-padded (no NUL at 12 characters)
//   12  2 bytes    zero
//   14  16-bit     member size in bytes
//   16  2 bytes    zero
//   18  32-bit     file offset of the member's data
//   22  4 bytes    zero
// The engine's loader looks a member up by its upper-cased name (a blank
// ends the name it is given), reads at most 65535 bytes, and takes a read
// of 0 bytes as a failure.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qn::tools {

namespace masterbin {
inline constexpr char kSignature[] = " MASTERBIN 1.0  ";
inline constexpr uint32_t kSignatureSize = 16;
inline constexpr uint32_t kCountAt = 16;
inline constexpr uint32_t kHeaderSize = 20;
inline constexpr uint32_t kEntrySize = 26;
inline constexpr uint32_t kEntryName = 0;
inline constexpr uint32_t kNameSize = 12;
inline constexpr uint32_t kEntrySizeField = 14;
inline constexpr uint32_t kEntryOffset = 18;
inline constexpr uint32_t kMaxMembers = 65535;
inline constexpr uint32_t kMaxMemberSize = 65535;
}  // namespace masterbin

struct Member {
  std::string name;
  std::vector<uint8_t> data;
};

// The member name a file is packed under: its base name in upper case.
std::string member_name(std::string_view path);

struct PackResult {
  std::vector<uint8_t> bytes;  // empty when there are errors
  std::vector<std::string> errors;
  bool ok() const { return errors.empty(); }
};

PackResult pack_masterbin(const std::vector<Member>& members);

}  // namespace qn::tools
