/*
 * Checks a list of named members and lays them out as one archive image in memory: header,
 * directory, then data. Validation covers all members first and collects every problem, so the
 * writing half can copy names and sizes into their fixed fields without testing them again. A
 * caller gets either the bytes or the errors, not both.
 */
#include "binpack.h"

#include <cstring>

#include "qn/bytes.h"

namespace qn::tools {

namespace {

using namespace masterbin;

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Why the loader could never find a member of this name, or "" when it can.
std::string name_problem(const std::string& name) {
  if (name.empty()) return "the name is empty";
  if (name.size() > kNameSize)
    return "the name has " + std::to_string(name.size()) + " characters, at most " + std::to_string(kNameSize);
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F) return "the name may hold only printable characters, no blanks";
    if (upper(c) != c) return "the name must be in upper case";
  }
  return "";
}

}  // namespace

std::string member_name(std::string_view path) {
  // Both kinds of slash divide a path, so "data/brkbin.bin" gives "BRKBIN.BIN". A path that ends
  // in a slash gives an empty name, which pack_masterbin() refuses.
  size_t slash = path.find_last_of("/\\");
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::string name;
  for (char c : base) name += upper(c);
  return name;
}

PackResult pack_masterbin(const std::vector<Member>& members) {
  PackResult r;
  if (members.size() > kMaxMembers) {
    r.errors.push_back(std::to_string(members.size()) + " members, at most " + std::to_string(kMaxMembers));
    return r;
  }
  // Summed in 64 bits because the limits on count and size alone do not keep the total within 32:
  // 65535 members of 65535 bytes just pass it with their directory.
  uint64_t end = kHeaderSize + uint64_t(kEntrySize) * members.size();
  for (size_t i = 0; i < members.size(); ++i) {
    const Member& m = members[i];
    const std::string who = "member " + (m.name.empty() ? "#" + std::to_string(i + 1) : m.name) + ": ";
    if (std::string why = name_problem(m.name); !why.empty()) r.errors.push_back(who + why);
    for (size_t j = 0; j < i; ++j)
      if (members[j].name == m.name) r.errors.push_back(who + "the name is given twice");
    if (m.data.empty()) r.errors.push_back(who + "the member is empty (the loader takes 0 bytes read as a failure)");
    if (m.data.size() > kMaxMemberSize)
      r.errors.push_back(who + std::to_string(m.data.size()) + " bytes, at most " + std::to_string(kMaxMemberSize));
    end += m.data.size();
  }
  if (end > UINT32_MAX) r.errors.push_back("the archive would pass 4 GB");
  if (!r.ok()) return r;

  // The zero fill supplies the padding of short names and the reserved fields, which are not
  // written below.
  r.bytes.assign(static_cast<size_t>(end), 0);
  uint8_t* out = r.bytes.data();
  std::memcpy(out, kSignature, kSignatureSize);
  st<uint16_t>(out, kCountAt, static_cast<uint16_t>(members.size()));
  // Data begins behind the whole directory: two members of 5 and 7 bytes lie at 20 + 2 * 26 = 72
  // and at 77, and the archive ends at 84.
  uint32_t at = kHeaderSize + kEntrySize * static_cast<uint32_t>(members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    const Member& m = members[i];
    const uint32_t entry = kHeaderSize + kEntrySize * static_cast<uint32_t>(i);
    std::memcpy(out + entry + kEntryName, m.name.data(), m.name.size());
    st<uint16_t>(out, entry + kEntrySizeField, static_cast<uint16_t>(m.data.size()));
    st<uint32_t>(out, entry + kEntryOffset, at);
    std::memcpy(out + at, m.data.data(), m.data.size());
    at += static_cast<uint32_t>(m.data.size());
  }
  return r;
}

}  // namespace qn::tools
