// quarn-dde: a DDE client for the command line.  It opens a conversation
// with a service (by default the engine's "qrnserv") on a topic and runs
// one transaction:
//
//   quarn-dde [-s SERVICE] [-p PID] [-t MILLISECONDS] execute TOPIC TEXT
//   quarn-dde [-s SERVICE] [-p PID] [-t MILLISECONDS] request TOPIC ITEM
//   quarn-dde [-s SERVICE] [-p PID] [-t MILLISECONDS] poke TOPIC ITEM DATA
//
// Several programs may offer the service: the conversation is with the
// first of them that still runs, or with the one whose process id -p
// gives.
//
// A request's answer is written to standard output.  Exit status: 0 done,
// 1 wrong use, 2 no conversation, 3 the server refused or was busy (also
// when the engine's answer says it is busy or that its hold file could
// not be read), 4 no answer within the time-out (60000 milliseconds
// unless -t says).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qn/dde.h"

namespace {

using namespace qn::dde;

hdata callback(uint16_t, uint16_t, hconv, hsz, hsz, hdata, uint32_t, uint32_t) { return 0; }

int usage() {
  std::fprintf(stderr,
               "usage: quarn-dde [-s SERVICE] [-p PID] [-t MILLISECONDS] execute TOPIC TEXT\n"
               "       quarn-dde [-s SERVICE] [-p PID] [-t MILLISECONDS] request TOPIC ITEM\n"
               "       quarn-dde [-s SERVICE] [-p PID] [-t MILLISECONDS] poke TOPIC ITEM DATA\n");
  return 1;
}

// The engine's answers that tell of a request it did not carry out: it
// was busy with another, or the command left no hold file to answer
// with.  Compared without the line end the answer may carry.
bool refusal_answer(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  static const char* const kRefusals[] = {
      "Quarn is busy with prior request.",
      "Quarn is busy with prior request",
      "Data file read error",
  };
  for (const char* r : kRefusals)
    if (text == r) return true;
  return false;
}

int failure(uint16_t error, uint32_t timeout) {
  switch (error) {
    case DMLERR_BUSY: std::fprintf(stderr, "quarn-dde: the server is busy\n"); return 3;
    case DMLERR_NOTPROCESSED: std::fprintf(stderr, "quarn-dde: the server did not process the transaction\n"); return 3;
    case DMLERR_EXECACKTIMEOUT:
    case DMLERR_POKEACKTIMEOUT:
    case DMLERR_DATAACKTIMEOUT:
      std::fprintf(stderr, "quarn-dde: no answer within %u milliseconds\n", timeout);
      return 4;
    case DMLERR_SERVER_DIED: std::fprintf(stderr, "quarn-dde: the server ended the conversation\n"); return 3;
    default: std::fprintf(stderr, "quarn-dde: the transaction failed (error 0x%04X)\n", error); return 3;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string service = "qrnserv";
  uint32_t timeout = 60000;
  int64_t process = 0;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    if (std::strcmp(argv[i], "-s") == 0 && i + 1 < argc) {
      service = argv[++i];
    } else if (std::strcmp(argv[i], "-p") == 0 && i + 1 < argc) {
      char* end = nullptr;
      unsigned long v = std::strtoul(argv[++i], &end, 10);
      if (end == argv[i] || *end != 0 || v == 0 || v > 0x7FFFFFFFul) return usage();
      process = static_cast<int64_t>(v);
    } else if (std::strcmp(argv[i], "-t") == 0 && i + 1 < argc) {
      char* end = nullptr;
      unsigned long v = std::strtoul(argv[++i], &end, 10);
      if (end == argv[i] || *end != 0 || v == 0 || v > 86400000) return usage();
      timeout = static_cast<uint32_t>(v);
    } else {
      return usage();
    }
  }
  std::vector<std::string> args(argv + i, argv + argc);
  if (args.empty()) return usage();
  const std::string& verb = args[0];
  size_t want = verb == "execute" ? 3 : verb == "request" ? 3 : verb == "poke" ? 4 : 0;
  if (want == 0 || args.size() != want) return usage();

  uint32_t inst = 0;
  if (initialize(&inst, &callback, APPCMD_CLIENTONLY) != DMLERR_NO_ERROR) return 2;
  hsz hservice = create_string(inst, service.c_str());
  hsz htopic = create_string(inst, args[1].c_str());
  if (hservice == 0 || htopic == 0) {
    std::fprintf(stderr, "quarn-dde: a service or topic name has 1 to 255 characters\n");
    return 1;
  }
  hconv conv = connect_process(inst, hservice, htopic, process);
  if (conv == 0) {
    if (process > 0)
      std::fprintf(stderr,
                   "quarn-dde: no conversation with the service \"%s\" of process %lld on the topic \"%s\"\n",
                   service.c_str(), static_cast<long long>(process), args[1].c_str());
    else
      std::fprintf(stderr, "quarn-dde: no conversation with the service \"%s\" on the topic \"%s\"\n",
                   service.c_str(), args[1].c_str());
    return 2;
  }
  int rc = 0;
  if (verb == "execute") {
    const std::string& text = args[2];
    if (!transact(inst, text.c_str(), static_cast<uint32_t>(text.size() + 1), conv, 0, CF_TEXT, XTYP_EXECUTE,
                  timeout, nullptr))
      rc = failure(last_error(inst), timeout);
  } else {
    hsz hitem = create_string(inst, args[2].c_str());
    if (hitem == 0) {
      std::fprintf(stderr, "quarn-dde: an item name has 1 to 255 characters\n");
      disconnect(conv);
      return 1;
    }
    if (verb == "request") {
      hdata h = transact(inst, nullptr, 0, conv, hitem, CF_TEXT, XTYP_REQUEST, timeout, nullptr);
      if (h == 0) {
        rc = failure(last_error(inst), timeout);
      } else {
        std::string text(get_data(h, nullptr, 0, 0), '\0');
        get_data(h, text.data(), static_cast<uint32_t>(text.size()), 0);
        size_t nul = text.find('\0');
        if (nul != std::string::npos) text.resize(nul);
        std::fwrite(text.data(), 1, text.size(), stdout);
        if (text.empty() || text.back() != '\n') std::fputc('\n', stdout);
        free_data(h);
        if (refusal_answer(text)) rc = 3;
      }
    } else {
      const std::string& data = args[3];
      if (!transact(inst, data.c_str(), static_cast<uint32_t>(data.size() + 1), conv, hitem, CF_TEXT, XTYP_POKE,
                    timeout, nullptr))
        rc = failure(last_error(inst), timeout);
    }
  }
  disconnect(conv);
  uninitialize(inst);
  std::fflush(stdout);
  return rc;
}
