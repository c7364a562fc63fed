// The DDE server's state, shared by the server, its status window and the
// form-runner client (which holds its conversation on the server's
// instance).
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "qn/dde.h"
#include "qn/dde_server.h"

namespace qn::ddesrv::detail {

enum Topic { SYSTEM = 0, QUARN1 = 1, KEY = 2, TOPICS = 3 };

struct Server {
  bool started = false;
  uint32_t inst = 0;
  uint16_t window = 0;
  std::string service_names[2] = {"qrnserv", "WQUARN"};
  dde::hsz services[2] = {0, 0};
  std::string topic_names[TOPICS] = {"System", "QUARN1", "KEY"};
  dde::hsz topics[TOPICS] = {0, 0, 0};
  dde::hsz pipe_item = 0, command_item_name = 0, hold_item = 0;
  int connections = 0;
  std::set<dde::hconv> counted;  // the server-side conversations counted
  char execute_buffer[76] = {};
  std::string last_execute;
  // Answers kept while application-owned handles are on, by topic and item.
  std::map<std::string, dde::hdata> cached;
  int render_delay = 0;
  int32_t pipe_counter = 0;
  int16_t command_item = 0;
  std::vector<uint8_t> hold;  // the Hold item's answer once one is kept
  uint32_t hold_size = 0;
  dde::Context filter{0, 0, 1004, 0, 0};
  bool block_next = false;
  bool terminate_next = false;
  bool runaway = false;
  bool appowned = false;
  bool all_blocked = false;
  std::string status;
  uint16_t dummy1 = 0, dummy2 = 0;
  // The connection timer.
  bool connected_flag = false;
  uint16_t timer = 0;
  Reentry reentry = nullptr;
};

Server& server();

// Sets the status text and repaints the status window.
void set_status(const std::string& text);
void repaint();

// Frees every kept answer.
void drop_cached();

// Re-registers the first service under a new name; renames topic QUARN1.
void rename_service(const std::string& name);
void rename_topic(const std::string& name);

// Ends the server: services withdrawn, handles freed, the instance ended.
void shut_down();

// The instance the server runs (started as a client-only one for the
// form runner when the server never started).
uint32_t instance_for_client();

// The form runner's conversation, told when its partner ends it.
void form_runner_disconnected(dde::hconv conv);

// Creates the status window; false when it cannot.
bool create_status_window(uint16_t instance, int show, uint16_t parent);
bool register_status_class(uint16_t instance);
// Whether the setting asks for the status window to be shown.
bool status_window_wanted();

}  // namespace qn::ddesrv::detail
