// zintek-peer: a form runner for tests.  It serves the DDE service ZINTEK,
// topic CRTFORM, keeps every record poked to it (KMASK, KFIELD, KRUNNER,
// KTYPE, KEND) in the log directory, and answers the requests of
// KRUNNER_BACK from a script, one answer per request:
//
//   wait                        "NOT YET" (the screen is still running)
//   kill                        "VBKILL" (the user cancelled)
//   return:STATUS:B:A:TEXT      "VBRETURN" with those numbers and the text
//   short                       "VBRETURN" and nothing more
//   silent                      no answer at all (the request times out)
//
// Options: --log DIR, --answers a,b,c (the last one repeats), --fail-kmask N
// (the first N KMASK pokes are not processed), --life MS (default 30000).
// It ends when the engine has sent "QUARN DONE" and left, or at its life's
// end.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "peer_common.h"

using namespace qn::dde;

namespace {

std::string log_dir;
std::vector<std::string> answers;
size_t next_answer = 0;
int fail_kmask = 0;
uint32_t inst = 0;
bool done_sent = false;
bool left = false;

void put(std::vector<uint8_t>& b, size_t off, long v) {
  char t[16];
  int n = std::snprintf(t, sizeof t, "%-8ld", v);
  std::memcpy(b.data() + off, t, static_cast<size_t>(n) < 8 ? static_cast<size_t>(n) : 8);
}

hdata text(hsz item, const std::string& s) {
  return create_data(inst, s.c_str(), static_cast<uint32_t>(s.size() + 1), 0, item, CF_TEXT, 0);
}

hdata answer(hsz item) {
  std::string a = answers.empty() ? "wait" : answers[std::min(next_answer, answers.size() - 1)];
  ++next_answer;
  peer::event(log_dir, "request KRUNNER_BACK -> " + a);
  if (a == "silent") return CBR_BLOCK;
  if (a == "kill") return text(item, "VBKILL");
  if (a == "short") return text(item, "VBRETURN");
  if (a.rfind("return:", 0) == 0) {
    long status = 0, b = 0, na = 0;
    int used = 0;
    std::sscanf(a.c_str() + 7, "%ld:%ld:%ld:%n", &status, &b, &na, &used);
    std::string returned = a.substr(7 + static_cast<size_t>(used));
    std::vector<uint8_t> r(48 + returned.size() + 1, ' ');
    std::memcpy(r.data(), "VBRETURN", 8);
    put(r, 8, static_cast<long>(r.size()));
    put(r, 16, 48);
    put(r, 24, status);
    put(r, 32, b);
    put(r, 40, na);
    std::memcpy(r.data() + 48, returned.data(), returned.size());
    r.back() = 0;
    return create_data(inst, r.data(), static_cast<uint32_t>(r.size()), 0, item, CF_TEXT, 0);
  }
  return text(item, "NOT YET");
}

hdata callback(uint16_t type, uint16_t, hconv, hsz topic, hsz item, hdata data, uint32_t, uint32_t) {
  std::string name = query_string(item);
  switch (type) {
    case XTYP_CONNECT: return query_string(topic) == "CRTFORM" ? 1 : 0;
    case XTYP_DISCONNECT:
      left = true;
      peer::event(log_dir, "disconnect");
      return 0;
    case XTYP_POKE: {
      std::vector<uint8_t> b = peer::bytes_of(data);
      peer::keep(log_dir, name, b);
      if (name == "KMASK" && fail_kmask > 0) {
        --fail_kmask;
        return FNOTPROCESSED;
      }
      if (name == "KEND" && b.size() >= 10 && std::memcmp(b.data(), "QUARN DONE", 10) == 0) done_sent = true;
      return FACK;
    }
    case XTYP_REQUEST:
      if (name == "KRUNNER_BACK") return answer(item);
      return 0;
    default: return 0;
  }
}

}  // namespace

int main(int argc, char** argv) {
  log_dir = peer::option(argc, argv, "--log");
  std::string list = peer::option(argc, argv, "--answers");
  for (size_t at = 0; !list.empty() && at <= list.size();) {
    size_t comma = list.find(',', at);
    answers.push_back(list.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  fail_kmask = std::atoi(peer::option(argc, argv, "--fail-kmask").c_str());
  std::string life = peer::option(argc, argv, "--life");
  if (initialize(&inst, &callback, APPCLASS_STANDARD) != DMLERR_NO_ERROR) return 2;
  if (!name_service(inst, create_string(inst, "ZINTEK"), DNS_REGISTER)) return 3;
  peer::event(log_dir, "ready");
  peer::run(life.empty() ? 30000u : static_cast<uint32_t>(std::atol(life.c_str())), [] { return done_sent && left; });
  uninitialize(inst);
  return 0;
}
