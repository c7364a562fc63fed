// qwterm: the terminal session as a program of its own.
//
//   qwterm [--line COM1|/dev/ttyUSB0|host:port] [--type vt100|telnet]
//          [--speed N] [--kermit send|receive|get|finish NAME [REMOTE]]
//          [--xfer]
//
// Fills a terminal session record in emulated memory (kind 12 for a
// host:port line, else serial; 8 data bits, no parity) and calls QWEMUL,
// QWKERMIT with a request block or QWXFER.  The exit status is the status
// the call returned: its low byte, or its high byte when the low one is 0.  On a terminal the face shows ZRAHOST's window of the
// session's cells and types its keys into it; piped, the session runs
// headless.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qn/dosname.h"
#include "qn/face.h"
#include "qn/kermit_request.h"
#include "qn/mem.h"
#include "qn/module.h"
#include "qn/term_record.h"
#include "qn/term_session.h"
#include "qn/win.h"
#include "qn/zrahost.h"

namespace {

using namespace qn;

int usage() {
  std::fprintf(stderr,
               "usage: qwterm [--line COM1|DEVICE|host:port] [--type vt100|telnet] [--speed N]\n"
               "              [--kermit send|receive|get|finish NAME [REMOTE]] [--xfer]\n");
  return 2;
}

// The terminal face shows the active window: ZRAHOST's frame of the
// session's cells, which takes the keys.
bool start_face() {
  if (!::isatty(0) || !::isatty(1)) return false;
  mod::register_program("QWTERM", "/proc/self/exe");
  face::Options options;
  return face::start(options);
}

}  // namespace

int main(int argc, char** argv) {
  std::string line = "COM1", type = "vt100", kermit_op, kermit_name, kermit_remote;
  long speed = 9600;
  bool xfer = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--line") {
      if (!value(&line)) return usage();
    } else if (a == "--type") {
      if (!value(&type)) return usage();
    } else if (a == "--speed") {
      if (!value(&v)) return usage();
      char* end = nullptr;
      speed = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end || speed < 0 || speed > 65535) {
        std::fprintf(stderr, "qwterm: a line speed of %s cannot be set (0 to 65535 bits per second)\n", v.c_str());
        return 2;
      }
    } else if (a == "--kermit") {
      if (!value(&kermit_op) || !value(&kermit_name)) return usage();
      if (i + 1 < argc && argv[i + 1][0] != '-') kermit_remote = argv[++i];
    } else if (a == "--xfer") {
      xfer = true;
    } else {
      return usage();
    }
  }
  int16_t terminal_type = 0;
  if (type == "vt100") terminal_type = 0;
  else if (type == "telnet") terminal_type = 14;
  else {
    std::fprintf(stderr, "qwterm: terminal type %s is not known (vt100 or telnet)\n", type.c_str());
    return 2;
  }
  if (line.empty() || line.size() >= termrec::LINE_NAME_BYTES) {
    std::fprintf(stderr, "qwterm: a line name is 1 to %u characters\n", termrec::LINE_NAME_BYTES - 1);
    return 2;
  }
  uint16_t operation = 0;
  if (!kermit_op.empty()) {
    if (kermit_op == "send") operation = term::kreq::SEND;
    else if (kermit_op == "receive") operation = term::kreq::RECEIVE;
    else if (kermit_op == "get") operation = term::kreq::GET;
    else if (kermit_op == "finish") operation = term::kreq::FINISH;
    else return usage();
  }
  // The session's data files are found in the installation when the
  // environment names no other place.
  if (!std::getenv("QRNLOAD")) ::setenv("QRNLOAD", dos::to_dos(mod::dir()).c_str(), 1);

  const uint16_t sel = mem::alloc(termrec::BYTES);
  if (!sel) return 1;
  uint8_t* record = mem::at(mkfp(sel, 0), termrec::BYTES);
  const bool network = line.find(':') != std::string::npos && line.find('/') == std::string::npos &&
                       !(line.size() >= 2 && line[1] == ':');
  termrec::CONNECTION_KIND.set(record, network ? termrec::KIND_TELNET : 1);
  termrec::TERMINAL_TYPE.set(record, terminal_type);
  termrec::LINE_SPEED.set(record, static_cast<uint16_t>(speed));
  termrec::DATA_BITS.set(record, 8);
  termrec::PARITY.set(record, 0);
  std::memcpy(record + termrec::LINE_NAME, line.data(), line.size());

  const bool face = start_face();
  int16_t status;
  if (xfer) {
    status = QWXFER(0, mkfp(sel, 0));
  } else if (operation) {
    const uint16_t block_sel = mem::alloc(term::kreq::kBytes + 2 * 96);
    uint8_t* block = mem::at(mkfp(block_sel, 0), term::kreq::kBytes + 2 * 96);
    std::memcpy(block + term::kreq::kCommand, "/K", 3);
    st16(block + term::kreq::kOperation, operation);
    // Files go as they are: a transfer from the command line has no menu
    // to choose text mode in, and text mode would change a binary file.
    block[term::kreq::kBinary] = 1;
    std::snprintf(reinterpret_cast<char*>(block + term::kreq::kBytes), 96, "%s", kermit_name.c_str());
    std::snprintf(reinterpret_cast<char*>(block + term::kreq::kBytes + 96), 96, "%s", kermit_remote.c_str());
    st32(block + term::kreq::kLocalName, mkfp(block_sel, term::kreq::kBytes));
    st32(block + term::kreq::kRemoteName, mkfp(block_sel, term::kreq::kBytes + 96));
    status = QWKERMIT(mkfp(block_sel, 0), mkfp(sel, 0));
  } else {
    const uint32_t empty = mem::copy_text("");
    status = QWEMUL(empty, mkfp(sel, 0));
  }
  if (face) face::stop();
  // The status as the exit status: its low byte, or its high byte when
  // the low one is 0 (0x8100 must not read as success); said in full.
  if (status == 0) return 0;
  std::fprintf(stderr, "qwterm: the session ended with status %d (0x%04X)\n", status, static_cast<uint16_t>(status));
  const int low = status & 0xFF;
  return low ? low : (status >> 8) & 0xFF;
}
