// The message file compiler: turns the readable message source
// (data/messages.txt) into QRNERR.BIN, the file the command engine reads
// its numbered message texts from.
//
// QRNERR.BIN (little-endian):
//   0   4 bytes   not read by the engine (zero)
//   4   32-bit    file offset of the index
//   8   24 bytes  "Version 1.1", NUL-padded to 24 bytes
//   index:        32-bit row count, then the rows in ascending number order
//   row (12 bytes): 32-bit number, 16-bit length of the first line,
//                   16-bit length of the whole text, 32-bit text offset
//   texts:        one after another; every line is stored followed by
//                 CR LF (the engine takes a later line's length as the
//                 characters up to its line feed less one)
//
// A text's first line begins with the four-digit header that steers how the
// engine shows it, a blank, the message identifier "(QRN" number ")" with
// the number zero-padded to three digits, a blank, then the message itself.
// See the top of data/messages.txt for the source form and the header
// digits.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "diag.h"

namespace qn::tools {

namespace qrnerr {
inline constexpr uint32_t kIndexOffsetAt = 4;
inline constexpr uint32_t kVersionAt = 8;
inline constexpr uint32_t kVersionSize = 24;
inline constexpr char kVersion[] = "Version 1.1";
inline constexpr uint32_t kIndexAt = 32;  // the index follows the header
inline constexpr uint32_t kRowSize = 12;
inline constexpr uint32_t kRowNumber = 0;
inline constexpr uint32_t kRowFirstLine = 4;
inline constexpr uint32_t kRowLength = 6;
inline constexpr uint32_t kRowOffset = 8;

inline constexpr uint32_t kMaxNumber = 65535;  // the engine reads numbers as 16-bit unsigned
inline constexpr size_t kMaxText = 400;        // the engine's text buffer
inline constexpr size_t kMaxLine = 80;         // lines are fetched into 80-character areas
inline constexpr size_t kMaxLines = 5;         // help display shows lines 1 to 5
inline constexpr size_t kHeaderSize = 4;       // header digits before the separator
inline constexpr size_t kLead = 4;             // characters help display drops from every line
// Message 0 is the first row: the engine shows it for a number without a
// text, writing the number before the identifier's ")" and over "00000".
inline constexpr uint32_t kFallback = 0;
inline constexpr char kFallbackDigits[] = "00000";
}  // namespace qrnerr

// One message as it will be stored: its lines without line ends.
struct Message {
  uint32_t number = 0;
  std::vector<std::string> lines;
  int source_line = 0;
};

struct MessageSource {
  std::vector<Message> messages;
  Diagnostics errors;
};

// "(QRN001)", "(QRN10103)"; message 0 has the fallback identifier "(QRN00000)".
std::string message_identifier(uint32_t number);

// Reads and checks the source; every error found is reported, each naming
// its source line.
MessageSource parse_messages(std::string_view source);

// Lays out QRNERR.BIN from checked messages (ascending numbers).
std::vector<uint8_t> build_message_file(const std::vector<Message>& messages);

struct CompileResult {
  std::vector<uint8_t> bytes;  // empty when there are errors
  Diagnostics errors;
  bool ok() const { return errors.empty(); }
};

CompileResult compile_messages(std::string_view source);

}  // namespace qn::tools
