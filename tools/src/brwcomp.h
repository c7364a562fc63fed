// The BROWSE menu text compiler: turns data/qnrecbrw.txt (its top
// describes the form) into QNRECBRW.BIN: the 27-character signature, five
// bytes not read, thirteen 16-bit offsets of the lists, the lists (one
// 16-bit text offset per entry) and the counted texts.  It checks that
// every list has its fixed number of entries, that no text is longer than
// 255 characters and that the file fits the 2700 bytes BROWSE loads.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "diag.h"

namespace qn::tools {

inline constexpr char kBrowseSignature[] = "brw text signature 12-30-91";
inline constexpr uint32_t kBrowseSignatureBytes = 27;
inline constexpr uint32_t kBrowseLists = 13;
inline constexpr uint32_t kBrowseListTable = 32;
inline constexpr uint32_t kBrowseMaxBytes = 2700;
inline constexpr uint32_t kBrowseListEntries[kBrowseLists] = {5, 11, 10, 6, 3, 14, 2, 3, 3, 5, 9, 45, 4};

struct BrowseTextResult {
  std::vector<uint8_t> bytes;  // empty when there are errors
  Diagnostics errors;
  bool ok() const { return errors.empty(); }
};

BrowseTextResult compile_browse_texts(std::string_view source);

// The texts of the source by list and entry, as they go into the file;
// the same checks of the source as the compiler's (lists is empty of
// meaning when there are errors).
struct BrowseLists {
  std::vector<std::vector<std::string>> lists;
  Diagnostics errors;
  bool ok() const { return errors.empty(); }
};
BrowseLists read_browse_lists(std::string_view source);

}  // namespace qn::tools
