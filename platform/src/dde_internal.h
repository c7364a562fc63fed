// What the DDE layer's conversations and its socket bridge share.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qn/dde.h"

namespace qn::dde::detail {

// The answer to one transaction, as the server gave it.
struct Answer {
  bool done = false;
  uint16_t error = DMLERR_NO_ERROR;
  uint32_t flags = 0;
  uint16_t format = 0;
  bool has_data = false;
  std::vector<uint8_t> data;
};

// A transaction as it travels to a server.
struct Request {
  uint32_t id = 0;
  uint16_t type = 0;
  uint16_t format = 0;
  std::string item;
  std::vector<uint8_t> data;
};

// --- what the bridge calls in the conversation layer (it only queues
// work: no callback runs inside the bridge's own polling) ---

// A program asks a service of ours for a conversation on a topic.
void remote_connect(uint32_t link, const std::string& service, const std::string& topic,
                    const std::optional<Context>& ctx);
// ... or for the pairs our servers of that service offer.
void remote_wild(uint32_t link, const std::string& service, const std::string& topic,
                 const std::optional<Context>& ctx);
// A transaction of a program's conversation with one of our servers.
void remote_request(uint32_t link, Request r);
// The answer of a server in another program to our client's transaction.
void remote_answer(uint32_t link, uint32_t id, Answer a);
// A server in another program accepted (or refused) our connect.
void remote_connected(uint32_t link, bool accepted);
// New data of an advise link from a server in another program.
void remote_advdata(uint32_t link, uint16_t format, const std::string& item, std::vector<uint8_t> data);
// The pairs a server in another program offers.
void remote_wild_list(uint32_t link, std::vector<std::pair<std::string, std::string>> pairs);
// The link ended (the peer closed it, or it broke).
void remote_closed(uint32_t link);

// --- the bridge ---

// Offers a service name to other programs (counted per name).
bool bridge_listen(const std::string& service);
void bridge_unlisten(const std::string& service);
// Opens a link to the service's socket: of the first program that offers
// it (process 0), else of the given process; 0 when no program offers it
// or its peer is refused.
uint32_t bridge_open(const std::string& service, int64_t process = 0);
// Links to every other program that offers the service (every service
// when the name is empty), one each.
std::vector<uint32_t> bridge_open_all(const std::string& service);
void bridge_close(uint32_t link);
// The service name a link was opened for.
std::string bridge_link_service(uint32_t link);
bool bridge_link_open(uint32_t link);

void bridge_send_connect(uint32_t link, const std::string& service, const std::string& topic, const Context* ctx);
void bridge_send_connected(uint32_t link, bool accepted);
void bridge_send_request(uint32_t link, const Request& r);
void bridge_send_answer(uint32_t link, uint32_t id, const Answer& a);
void bridge_send_advdata(uint32_t link, uint16_t format, const std::string& item, const std::vector<uint8_t>& data);
void bridge_send_wild(uint32_t link, const std::string& service, const std::string& topic, const Context* ctx);
void bridge_send_wild_list(uint32_t link, const std::vector<std::pair<std::string, std::string>>& pairs);

// Waits up to ms milliseconds for socket activity and handles it.
void bridge_wait(int ms);

// A line on standard error.
void log(const std::string& text);

}  // namespace qn::dde::detail
