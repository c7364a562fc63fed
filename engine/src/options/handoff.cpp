// The hand-off to the forms agent PLOVARN: one request poked to its DDE
// service, then a wait (pumping the message queue) until the agent pokes
// its reply to the engine's own service QRNPLOVARN, leaves, or the wait is
// broken off.
#include <cstdio>
#include <cstring>
#include <string>

#include "qn/blocks/currnt.h"
#include "qn/blocks/dialog.h"
#include "qn/blocks/oscom.h"
#include "qn/blocks/penvir.h"
#include "qn/commons.h"
#include "qn/console.h"
#include "qn/dde.h"
#include "qn/engine_control.h"
#include "qn/handoff.h"
#include "qn/msgbox.h"
#include "qn/profile.h"
#include "qn/win.h"
#include "scanner/command_line.h"

namespace {

using namespace qn;
using namespace qn::dde;

enum Name { DDEINPUT, PLOVARN, FORM1, QRNDDEINPUT, QRNPLOVARN, QRNFORM1, NAMES };
const char* const kNames[NAMES] = {"DDEInput", "PLOVARN", "FORM1", "QRNDDEInput", "QRNPLOVARN", "QRNFORM1"};

// The hand-off state: the reply flag and the string handles the callback
// compares.
struct Handoff {
  int16_t replied = 1;
  hsz names[NAMES] = {};
};

Handoff& H() {
  static Handoff h;
  return h;
}

void error_box(const char* text) { ui::message_box(0, text, "Error", ui::MB_OK); }

bool break_requested() { return block_far(Blk::OSCOM) != 0 && oscom::BREAK.get() != 0; }

// The request of an operation, at most 127 characters.
std::string request_of(int16_t op, const char* line) {
  std::string r;
  switch (op) {
    case 0: {
      // The rest of the command line, from one character before the scan
      // position, one character longer than what is left.
      r = "MESTRALO " + scan::rest_of_line(1);
      break;
    }
    case 1: {
      int n = dialog::MESTRALO_LINE_LENGTH.get();
      std::string text = line && n > 0 ? std::string(line, strnlen(line, static_cast<size_t>(n))) : std::string();
      size_t at = text.find("-MESTRALO ");
      r = "-MESTRALO " + (at == std::string::npos ? std::string() : text.substr(at + 10));
      break;
    }
    case 2: r = "-RUN"; break;
    case 3: r = "END OF QEX"; break;
    case 4: r = "IMPLIED RUN"; break;
    default: error_box("Call To Mestralo With Unknown OpCode"); break;
  }
  size_t nul = r.find('\0');
  if (nul != std::string::npos) r.resize(nul);
  if (r.size() > 127) r.resize(127);
  while (!r.empty() && r.back() == ' ') r.pop_back();
  return r;
}

// How long the engine waits for the agent's reply: [MESTRALO]
// ReplyTimeout of WQUARN.INI in seconds (60 unless set; 0 waits until a
// reply, a disconnect or a break).
uint32_t reply_timeout_ms() {
  int s = profile::get_int("MESTRALO", "ReplyTimeout", 60, "WQUARN.INI");
  return s <= 0 ? 0 : static_cast<uint32_t>(s) * 1000;
}

}  // namespace

QN_EXPORT int16_t SET_MESTRALO_MODE(int16_t mode) {
  penvir::MESTRALO_MODE.put(mode);
  return mode;
}

QN_EXPORT int32_t GET_MESTRALO_MODE() { return penvir::MESTRALO_MODE.get(); }

QN_EXPORT int32_t CALL_MESTRALO(const int16_t* operation, const char* line) {
  int16_t mode = penvir::MESTRALO_MODE.get();
  if (mode == 0) return 0;
  Handoff& h = H();
  h.replied = 0;
  std::string request = request_of(operation ? *operation : -1, line);
  if (mode == 4) {
    char text[200];
    std::snprintf(text, sizeof text, "Sending To Mestrallo This String->(%s)\n", request.c_str());
    console::write(text);
  }
  uint32_t inst = 0;
  if (initialize(&inst, reinterpret_cast<Callback>(&DDECALLBACK), APPCLASS_STANDARD) != DMLERR_NO_ERROR) {
    error_box("Can Not Issue Any DDE Requests.  MESTRALLO Request Aborted");
    h.replied = 1;
    return 0;
  }
  bool all = true;
  for (int k = 0; k < NAMES; ++k) {
    h.names[k] = create_string(inst, kNames[k]);
    all = all && h.names[k] != 0;
  }
  if (all) {
    if (!name_service(inst, h.names[QRNPLOVARN], DNS_REGISTER)) {
      error_box("Can Not Initialize As A Server.  MESTRALLO Request Aborted");
    } else {
      hconv conv = connect(inst, h.names[PLOVARN], h.names[FORM1]);
      if (conv != 0) {
        if (!transact(inst, request.data(), static_cast<uint32_t>(request.size()), conv, h.names[DDEINPUT], CF_TEXT,
                      XTYP_POKE, 2000, nullptr)) {
          error_box("PLOVARN Can Not Process Any DDE Requests.  MESTRALLO Request Aborted");
        } else {
          // The reply comes through the callback inside this pump.  An
          // agent that never answers does not hold the engine for ever:
          // the wait ends at a break or after the reply time-out.
          uint32_t timeout = reply_timeout_ms();
          uint32_t start = win::tick_count();
          while (h.replied == 0) {
            _GOODWINDOWAPP();
            if (h.replied) break;
            if (break_requested() || (timeout != 0 && win::tick_count() - start >= timeout)) {
              h.replied = 1;
              error_box("PLOVARN Has Not Responded");
              break;
            }
            pump(1);
          }
        }
        disconnect(conv);
      }
      name_service(inst, h.names[QRNPLOVARN], DNS_UNREGISTER);
    }
  }
  for (hsz& n : h.names) {
    if (n) free_string(inst, n);
    n = 0;
  }
  uninitialize(inst);
  h.replied = 1;
  return 0;
}

QN_EXPORT uint32_t DDECALLBACK(uint16_t type, uint16_t, uint32_t, uint32_t hsz1, uint32_t hsz2, uint32_t data,
                               uint32_t, uint32_t) {
  Handoff& h = H();
  switch (type) {
    case XTYP_CONNECT:
      return hsz2 != 0 && hsz2 == h.names[QRNPLOVARN] && hsz1 != 0 && hsz1 == h.names[QRNFORM1] ? 1 : 0;
    case XTYP_POKE: {
      h.replied = 1;
      char reply[128];
      get_data(data, reply, sizeof reply, 0);  // read, and not used
      return FACK;
    }
    case XTYP_DISCONNECT:
      if (h.replied == 0) {
        h.replied = 1;
        error_box("PLOVARN Has Not Responded");
      }
      return 0;
    default: return 0;
  }
}
