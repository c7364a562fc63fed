// The message file compiler: turns the readable message source
// (data/messages.txt) into QRNERR.BIN, the file the command engine reads
// its numbered message texts from.
//
// The file's layout is layouts/include/qn/message_file.h, which the engine
// shares.
//
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "diag.h"
#include "qn/message_file.h"

namespace qn::tools {

namespace qrnerr {
using namespace qn::msgfile;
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
  std::string name;  // the name the code uses for the number
  std::string interface_form;  // "16/96" for a message written by its adapter interface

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
  std::vector<Message> messages;
  Diagnostics errors;
  bool ok() const { return errors.empty(); }
};

CompileResult compile_messages(std::string_view source);

// The header qn/message_numbers.h: one constant per message, its name
// from the source (qn::msgno::UNKNOWN_FIELD = 3).
std::string message_numbers_header(const std::vector<Message>& messages);

}  // namespace qn::tools
