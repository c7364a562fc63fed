// QNLINK: the LINK and DIAL commands.  CHAIN reaches the entry LINK_CMD;
// it fills a terminal session record from section [Terminal] of
// WQUARN.INI and runs the session through QWTERM's QWEMUL (loaded by
// name) with an empty command line, then returns to the command loop.
//
// [Terminal] keys (all optional):
//   Line       COM1, a device path or host:port (default COM1)
//   Type       VT100 or TELNET (default VT100)
//   Speed      0 to 65535 bits per second (default 9600)
//   DataBits   7 or 8 (default 8)
//   Parity     NONE, ODD or EVEN (default NONE)
//   Echo       ON or OFF (default OFF)
//   Directory  the Kermit working directory (at most 67 characters)
//   Prompt     the host prompt selector, 0 to 8 (default 0)
//   Pause      the transfer pause, 0 to 32767 (default 0)
// A setting that cannot be read is named in a message and no session is
// started; nor is one without the full screen of a terminal (piped input
// could not end it).
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qn/blocks/currnt.h"
#include "qn/blocks/penvir.h"
#include "qn/commons.h"
#include "qn/dosname.h"
#include "qn/library.h"
#include "qn/mem.h"
#include "qn/message_numbers.h"
#include "qn/messages.h"
#include "qn/module.h"
#include "qn/msgbox.h"
#include "qn/profile.h"
#include "qn/session.h"
#include "qn/term_record.h"
#include "qn/win.h"

QN_ENGINE_LIBRARY(QNLINK)

namespace {

using namespace qn;

// The archive block QWTERM reads: its colours (bytes 14 to 20 and 198 to
// 204) and its file handle (word 488).
constexpr uint32_t kArchiveBytes = 490;
constexpr uint32_t kArchiveHandle = 488;

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string setting(const char* key, const char* deflt) {
  std::string v = profile::get("Terminal", key, deflt, "WQUARN.INI");
  while (!v.empty() && v.back() == ' ') v.pop_back();
  while (!v.empty() && v.front() == ' ') v.erase(v.begin());
  return v;
}

bool number(const std::string& s, long low, long high, long* out) {
  if (s.empty() || s.size() > 6 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  *out = std::strtol(s.c_str(), nullptr, 10);
  return *out >= low && *out <= high;
}

// Message 10160 with "KEY=value" as the word in error.
void refuse(const char* key, const std::string& value) {
  const std::string shown = (std::string(key) + "=" + value).substr(0, 80);
  currnt::WORD_LENGTH.put(static_cast<int32_t>(shown.size()));
  uint8_t* area = currnt::WORD_AREA.ptr();
  std::memset(area, ' ', 88);
  std::memcpy(area, shown.data(), shown.size());
  currnt::ERROR_FLAG.put(1);
  int32_t n = msgno::TERMINAL_SETTING_BAD;
  ERRMSG(&n);
}

// Fills the record from the settings; false (said) when one is unusable.
bool fill(uint8_t* r) {
  const std::string line = setting("Line", "COM1");
  if (line.empty() || line.size() >= termrec::LINE_NAME_BYTES) {
    refuse("Line", line);
    return false;
  }
  const std::string type = upper(setting("Type", "VT100"));
  int16_t terminal_type;
  if (type == "VT100") terminal_type = 0;
  else if (type == "TELNET") terminal_type = 14;
  else {
    refuse("Type", type);
    return false;
  }
  long speed = 0, bits = 0, prompt = 0, pause = 0;
  const std::string speed_text = setting("Speed", "9600");
  if (!number(speed_text, 0, 65535, &speed)) {
    refuse("Speed", speed_text);
    return false;
  }
  const std::string bits_text = setting("DataBits", "8");
  if (!number(bits_text, 7, 8, &bits)) {
    refuse("DataBits", bits_text);
    return false;
  }
  const std::string parity = upper(setting("Parity", "NONE"));
  int16_t parity_word;
  if (parity == "NONE") parity_word = 0;
  else if (parity == "ODD") parity_word = 1;
  else if (parity == "EVEN") parity_word = 2;
  else {
    refuse("Parity", parity);
    return false;
  }
  const std::string echo = upper(setting("Echo", "OFF"));
  if (echo != "ON" && echo != "OFF") {
    refuse("Echo", echo);
    return false;
  }
  const std::string directory = setting("Directory", "");
  if (directory.size() >= termrec::WORKING_DIRECTORY_BYTES) {
    refuse("Directory", directory);
    return false;
  }
  const std::string prompt_text = setting("Prompt", "0");
  if (!number(prompt_text, 0, 8, &prompt)) {
    refuse("Prompt", prompt_text);
    return false;
  }
  const std::string pause_text = setting("Pause", "0");
  if (!number(pause_text, 0, 32767, &pause)) {
    refuse("Pause", pause_text);
    return false;
  }
  const bool network = line.find(':') != std::string::npos && line.find('/') == std::string::npos &&
                       line.find('\\') == std::string::npos && !(line.size() >= 2 && line[1] == ':');
  termrec::CONNECTION_KIND.set(r, network ? termrec::KIND_TELNET : 1);
  termrec::TERMINAL_TYPE.set(r, terminal_type);
  termrec::LINE_SPEED.set(r, static_cast<uint16_t>(speed));
  termrec::DATA_BITS.set(r, static_cast<uint8_t>(bits));
  termrec::PARITY.set(r, parity_word);
  termrec::LOCAL_ECHO.set(r, echo == "ON" ? 1 : 0);
  termrec::PROMPT_SELECTOR.set(r, static_cast<int16_t>(prompt));
  termrec::TRANSFER_PAUSE.set(r, static_cast<int16_t>(pause));
  std::memcpy(r + termrec::WORKING_DIRECTORY, directory.data(), directory.size());
  std::memcpy(r + termrec::LINE_NAME, line.data(), line.size());
  return true;
}

// A copy of the engine's colours for QWTERM, with no file handle in it:
// QWTERM's file handles are not the engine's, so the engine's open
// archive is never handed over.
farptr archive_copy() {
  const farptr penvir = block_far(Blk::PENVIR);
  const uint32_t size = block_size(Blk::PENVIR);
  const uint16_t sel = mem::alloc(kArchiveBytes);
  if (!sel) return 0;
  uint8_t* copy = mem::at(mkfp(sel, 0), kArchiveBytes);
  if (penvir) {
    if (const uint8_t* p = mem::ptr(penvir, std::min(size, kArchiveBytes)))
      std::memcpy(copy, p, std::min(size, kArchiveBytes));
  }
  st16(copy + kArchiveHandle, 0);
  return mkfp(sel, 0);
}

using QwemulFn = int16_t (*)(uint32_t, uint32_t);

}  // namespace

QN_EXPORT void LINK_CMD() {
  currnt::ERROR_FLAG.put(0);
  const uint16_t sel = mem::alloc(termrec::BYTES);
  if (!sel) return;
  uint8_t* record = mem::at(mkfp(sel, 0), termrec::BYTES);
  if (!fill(record)) {
    mem::free(sel);
    return;
  }
  // The session takes its keys from the terminal's screen: with input
  // piped it could never be ended by a key, so it is not started.
  if (session::face() != session::Face::Screen) {
    int32_t n = msgno::LINK_NEEDS_TERMINAL;
    currnt::ERROR_FLAG.put(1);
    ERRMSG(&n);
    mem::free(sel);
    return;
  }
  const mod::hmodule qwterm = mod::load("QWTERM");
  auto qwemul = qwterm ? reinterpret_cast<QwemulFn>(mod::sym(qwterm, "QWEMUL")) : nullptr;
  if (!qwemul) {
    ui::message_box(win::focus(), " QWTERM.DLL is missing.", "", ui::MB_OK | ui::MB_ICONHAND);
    mem::free(sel);
    if (qwterm) mod::release(qwterm);
    return;
  }
  // The session's data files are found in the installation when the
  // environment names no other place.
  if (!std::getenv("QRNLOAD")) ::setenv("QRNLOAD", dos::to_dos(mod::dir()).c_str(), 1);
  const farptr archive = archive_copy();
  termrec::ARCHIVE_BLOCK.set(record, archive);
  const farptr empty = mem::copy_text("");
  qwemul(empty, mkfp(sel, 0));
  if (empty) mem::free(fpsel(empty));
  if (archive) mem::free(fpsel(archive));
  mem::free(sel);
  mod::release(qwterm);
}
