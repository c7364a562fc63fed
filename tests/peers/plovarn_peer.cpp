// plovarn-peer: a forms agent for tests.  It serves the DDE service
// PLOVARN, topic FORM1, keeps every request poked to the item DDEInput in
// the log directory, and then, by its --mode:
//
//   reply     connects to the engine's service QRNPLOVARN, topic QRNFORM1,
//             pokes its reply to QRNDDEInput and leaves (the default)
//   drop      ends the conversation without a reply
//   silent    does nothing more
//   refuse    does not process the poke
//
// With --reply-topic it replies on another topic (the engine refuses it).
// Options: --log DIR, --life MS (default 30000).  It ends once the engine
// has left after a request, or at its life's end.
#include <cstdlib>
#include <string>

#include "peer_common.h"

using namespace qn::dde;

namespace {

std::string log_dir, mode = "reply", reply_topic = "QRNFORM1";
uint32_t inst = 0;
hconv engine_conv = 0;
bool requested = false, reply_due = false, drop_due = false, left = false;

hdata callback(uint16_t type, uint16_t, hconv conv, hsz topic, hsz item, hdata data, uint32_t, uint32_t) {
  switch (type) {
    case XTYP_CONNECT: return query_string(topic) == "FORM1" ? 1 : 0;
    case XTYP_CONNECT_CONFIRM: engine_conv = conv; return 0;
    case XTYP_DISCONNECT:
      if (conv == engine_conv) {
        left = true;
        peer::event(log_dir, "disconnect");
      }
      return 0;
    case XTYP_POKE:
      if (query_string(item) != "DDEInput") return FNOTPROCESSED;
      peer::keep(log_dir, "DDEInput", peer::bytes_of(data));
      requested = true;
      if (mode == "refuse") return FNOTPROCESSED;
      if (mode == "reply") reply_due = true;
      if (mode == "drop") drop_due = true;
      return FACK;
    default: return 0;
  }
}

void reply() {
  hconv c = connect(inst, create_string(inst, "QRNPLOVARN"), create_string(inst, reply_topic.c_str()));
  if (c == 0) {
    peer::event(log_dir, "reply refused");
    return;
  }
  uint32_t status = 0;
  transact(inst, "DONE", 5, c, create_string(inst, "QRNDDEInput"), CF_TEXT, XTYP_POKE, 2000, &status);
  peer::event(log_dir, status & FACK ? "reply taken" : "reply not taken");
  disconnect(c);
}

}  // namespace

int main(int argc, char** argv) {
  log_dir = peer::option(argc, argv, "--log");
  if (!peer::option(argc, argv, "--mode").empty()) mode = peer::option(argc, argv, "--mode");
  if (!peer::option(argc, argv, "--reply-topic").empty()) reply_topic = peer::option(argc, argv, "--reply-topic");
  std::string life = peer::option(argc, argv, "--life");
  if (initialize(&inst, &callback, APPCLASS_STANDARD) != DMLERR_NO_ERROR) return 2;
  if (!name_service(inst, create_string(inst, "PLOVARN"), DNS_REGISTER)) return 3;
  peer::event(log_dir, "ready");
  peer::run(life.empty() ? 30000u : static_cast<uint32_t>(std::atol(life.c_str())), [] {
    if (reply_due) {
      reply_due = false;
      reply();
    }
    if (drop_due && engine_conv) {
      drop_due = false;
      disconnect(engine_conv);
      left = true;
    }
    return requested && left;
  });
  uninitialize(inst);
  return 0;
}
