// The engine's DDE server: services "qrnserv" and "WQUARN", topics
// "System", "QUARN1" and "KEY", the items of each, the one-command
// re-entry of the engine, and the counting of conversations that hides
// and shows the console window.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "dde_server_internal.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/wenvir.h"
#include "qn/commons.h"
#include "qn/console_window.h"
#include "qn/dde.h"
#include "qn/dosname.h"
#include "qn/dossys.h"
#include "qn/engine_control.h"
#include "qn/keyboard.h"
#include "qn/msgbox.h"
#include "qn/session.h"
#include "qn/win.h"
#include "qn/xlate.h"

const char _SZWNFSERVCLASS[] = "QuarnServerWClass";

namespace qn::ddesrv {
namespace detail {

Server& server() {
  static Server s;
  return s;
}

}  // namespace detail

namespace {

using namespace qn::dde;
using detail::Server;
using detail::server;

// The engine reads a typed command line of at most 80 characters.
constexpr size_t kLineRoom = 80;

// A command the engine can take whole as one line: one that is longer
// than its line, or that holds a line end or another control character
// than a tab (a line end would make it more than one command), is
// refused, never cut and run.
bool one_whole_line(const std::string& command) {
  if (command.size() > kLineRoom) return false;
  for (char ch : command)
    if (static_cast<unsigned char>(ch) < ' ' && ch != '\t') return false;
  return true;
}

// The DATA EX answer: a 64000-byte data handle; the hold file's text in
// it leaves room for the terminator and the closing CR LF.
constexpr size_t kAnswerBytes = 64000;
constexpr size_t kMostHeld = kAnswerBytes - 3;
constexpr const char* kCutNotice = "DATA exceeds 64000 bytes. DATA TRUNCATED";

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string first_word(const std::string& s) { return s.substr(0, s.find(' ')); }

bool blocks() { return block_far(Blk::WENVIR) != 0; }
// Commands the server has handed to the engine and that have not ended.
// The engine clears its busy word each time it reads a command, also
// between the lines of a procedure that a DDE command started; this
// count keeps a second command out for the whole of the first.
int running = 0;
int16_t busy() { return (blocks() && wenvir::BUSY.get() != 0) || running > 0 ? 1 : 0; }
int16_t commands_run() { return blocks() ? wenvir::COMMANDS_RUN.get() : 0; }

void set_busy(int16_t v) { SETBUSYFLAG(&v); }

int16_t reenter() {
  Server& s = server();
  struct Running {
    Running() { ++running; }
    ~Running() { --running; }
  } guard;
  return s.reentry ? s.reentry() : _RERUNQUARN();
}

// Runs the command the server has just typed as exactly one command: the
// engine is re-entered with a count limit of one, and the limit it had
// comes back after.
void run_one_command(int16_t conversation) {
  int16_t limit = wenvir::COMMAND_LIMIT.get();
  wenvir::COMMAND_LIMIT.put(1);
  wenvir::COMMANDS_RUN.put(1);
  wenvir::DDE_CONVERSATION.put(conversation);
  reenter();
  wenvir::COMMAND_LIMIT.put(limit);
}

void render_delay() {
  if (server().render_delay > 0) DOSSLEEP(static_cast<uint32_t>(server().render_delay));
}

void hide_console_when_visible() {
  if (host::console_visible()) host::hide_console();
}

// The text of a data handle up to its first zero byte, at most max bytes.
std::string text_of(hdata h, size_t max) {
  if (h == 0) return {};
  std::string t(std::min<size_t>(get_data(h, nullptr, 0, 0), max), '\0');
  get_data(h, t.data(), static_cast<uint32_t>(t.size()), 0);
  size_t nul = t.find('\0');
  if (nul != std::string::npos) t.resize(nul);
  return t;
}

int topic_of(hsz h) {
  for (int t = 0; t < detail::TOPICS; ++t)
    if (h != 0 && server().topics[t] == h) return t;
  return -1;
}

bool our_service(hsz h) { return h != 0 && (h == server().services[0] || h == server().services[1]); }

std::string cache_key(int topic, const std::string& item) { return std::to_string(topic) + "|" + lower(item); }

hdata cached(int topic, const std::string& item) {
  Server& s = server();
  if (!s.appowned) return 0;
  auto it = s.cached.find(cache_key(topic, item));
  return it == s.cached.end() ? 0 : it->second;
}

// A text answer (with its terminating zero), kept while application-owned
// handles are on.
hdata keep_answer(int topic, const std::string& item, hsz hitem, const void* bytes, size_t n) {
  Server& s = server();
  hdata h = create_data(s.inst, bytes, static_cast<uint32_t>(n), 0, hitem, CF_TEXT, s.appowned ? unsigned(HDATA_APPOWNED) : 0u);
  if (s.appowned && h) {
    hdata& slot = s.cached[cache_key(topic, item)];
    if (slot && slot != h) free_data(slot);
    slot = h;
  }
  return h;
}

hdata text_answer(int topic, const std::string& item, hsz hitem, const std::string& text) {
  return keep_answer(topic, item, hitem, text.c_str(), text.size() + 1);
}

// Types a command into the cleared ring for one run of the engine.  While
// the user has a line half typed at the prompt, the command gets one Enter
// only: what the engine does not take of the line end would go on to the
// user's line and submit it.
void type_command(const std::string& command, const char* line_end) {
  KEYBOARD(key::CLEAR_AND_TYPE, const_cast<char*>(command.c_str()));
  KEYBOARD(key::TYPE, const_cast<char*>(key::line_held() ? "\r" : line_end));
}

// --- the hold file ---

std::string native_of(const char* dos_name) {
  dos::Resolved r = dos::resolve(dos_name, dos::Want::Existing);
  if (r.error != 0 || r.device != dos::Device::None || r.is_dir) return {};
  return r.native;
}

void delete_hold_file() {
  std::string path = native_of("hold.prn");
  if (!path.empty()) unlink(path.c_str());
}

// The DATA EX answer from HOLD.PRN: false when the file cannot be opened.
bool hold_answer(std::vector<uint8_t>* answer) {
  std::string path = native_of("HOLD.PRN");
  FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::string bytes(kMostHeld + 1, '\0');
  size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  bytes.resize(got);
  // A hold file too long for one answer is cut, and the answer says so.
  bool cut = got > kMostHeld;
  if (cut) {
    bytes.resize(kMostHeld - std::strlen(kCutNotice) - 2);
    std::fprintf(stderr, "DDE server: HOLD.PRN holds more than one answer takes; the answer is cut\n");
  }
  if (!bytes.empty() && static_cast<unsigned char>(bytes.back()) < 0x20) bytes.pop_back();
  const uint8_t* table = host::xlate_table();
  bool quoted = false;
  std::string text;
  text.reserve(bytes.size() + 64);
  for (char ch : bytes) {
    uint8_t c = static_cast<uint8_t>(ch);
    if (c == '"') {
      quoted = !quoted;
      c = ' ';
    } else if (c == 0x0C) {
      c = ' ';
    } else if (c == ',' && !quoted) {
      c = '\t';
    }
    text += static_cast<char>(table[c]);
  }
  if (cut) text += std::string("\r\n") + kCutNotice;
  text += "\r\n";
  answer->assign(kAnswerBytes, 0);
  std::memcpy(answer->data(), text.data(), std::min(text.size(), kAnswerBytes - 1));
  return true;
}

// --- the Hold item's test data ---

constexpr long kHoldSeed = 4325, kHoldFactor = 345, kHoldStep = 5;
constexpr size_t kHoldRun = 435;

// The block of the given length for the generator's three values: the
// head "length=seed*factor+step;", then runs of 435 bytes, each of one
// letter drawn from the generator, and a closing zero.
std::vector<uint8_t> hold_block(long length, long seed, long factor, long step) {
  char head[80];
  int n = std::snprintf(head, sizeof head, "%ld=%ld*%ld+%ld;", length, seed, factor, step);
  std::vector<uint8_t> b(static_cast<size_t>(length), 0);
  std::memcpy(b.data(), head, std::min<size_t>(static_cast<size_t>(n), b.size()));
  uint32_t x = static_cast<uint32_t>(seed);
  for (size_t at = static_cast<size_t>(n); at + 1 < b.size(); at += kHoldRun) {
    x = x * static_cast<uint32_t>(factor) + static_cast<uint32_t>(step);
    uint8_t letter = static_cast<uint8_t>('A' + (x >> 8) % 26);
    for (size_t k = at; k < at + kHoldRun && k + 1 < b.size(); ++k) b[k] = letter;
  }
  return b;
}

long next_hold_length() {
  static std::minstd_rand generator(static_cast<unsigned>(win::tick_count() + 1));
  return 1000 + static_cast<long>(generator() % 40000);
}

bool valid_hold(const std::vector<uint8_t>& data) {
  std::string head(reinterpret_cast<const char*>(data.data()), std::min<size_t>(data.size(), 80));
  long length = 0, seed = 0, factor = 0, step = 0;
  int used = 0;
  if (std::sscanf(head.c_str(), "%ld=%ld*%ld+%ld;%n", &length, &seed, &factor, &step, &used) != 4 || used == 0)
    return false;
  if (length < used + 1 || static_cast<size_t>(length) != data.size()) return false;
  return hold_block(length, seed, factor, step) == data;
}

// --- item handlers: requests and advise requests answer data; pokes
// answer nonzero when processed ---

struct Call {
  uint16_t type;
  int topic;
  hsz item;
  std::string item_text;
  hdata data;
};

using Handler = hdata (*)(const Call& c);

hdata topics_item(const Call& c) {
  if (c.type == XTYP_POKE) return 0;
  Server& s = server();
  return text_answer(c.topic, c.item_text, c.item,
                     s.topic_names[0] + "\t" + s.topic_names[1] + "\t" + s.topic_names[2]);
}

hdata formats_item(const Call& c) {
  if (c.type == XTYP_POKE) return 0;
  return text_answer(c.topic, c.item_text, c.item, "CF_TEXT\tQuarnDummy1\tQuarnDummy2");
}

hdata help_item(const Call& c) {
  if (c.type == XTYP_POKE) return 0;
  detail::set_status("Help text requested.");
  return text_answer(c.topic, c.item_text, c.item, server().last_execute);
}

hdata sysitems_item(const Call& c);

hdata command_item(const Call& c) {
  if (c.type == XTYP_POKE) return 0;
  detail::set_status("Command data requested.");
  render_delay();
  if (hdata h = cached(c.topic, c.item_text)) return h;
  if (busy()) return text_answer(c.topic, c.item_text, c.item, "Quarn is busy with prior request.");
  std::string command = c.item_text.size() > 7 ? c.item_text.substr(7) : std::string();
  if (!one_whole_line(command)) return 0;
  hide_console_when_visible();
  type_command(command, "\r\n");
  set_busy(1);
  run_one_command(1);
  set_busy(0);
  return text_answer(c.topic, c.item_text, c.item, "QUARN command complete.");
}

hdata data_ex_item(const Call& c) {
  if (c.type == XTYP_POKE) return 0;
  detail::set_status("LSRequest data requested.");
  render_delay();
  if (hdata h = cached(c.topic, c.item_text)) return h;
  if (busy() || commands_run() == 0)
    return text_answer(c.topic, c.item_text, c.item, "Quarn is busy with prior request\r\n");
  std::string command = c.item_text.size() > 5 ? c.item_text.substr(5) : std::string();
  if (!one_whole_line(command)) return 0;
  hide_console_when_visible();
  type_command(command, "\r\n");
  set_busy(1);
  delete_hold_file();
  run_one_command(1);
  std::vector<uint8_t> answer;
  hdata h = 0;
  for (;;) {
    if (hold_answer(&answer)) {
      h = keep_answer(c.topic, c.item_text, c.item, answer.data(), answer.size());
      break;
    }
    // The command left no hold file: the client is told so, never that
    // all went well.
    int r = ui::message_box(0, "Data file read error", "HOLD.PRN", ui::MB_RETRYCANCEL | ui::MB_DEFBUTTON2);
    if (r != ui::IDRETRY) {
      h = text_answer(c.topic, c.item_text, c.item, "Data file read error\r\n");
      break;
    }
  }
  set_busy(0);
  return h;
}

hdata fin_item(const Call& c) {
  if (c.type == XTYP_POKE) return 0;
  detail::set_status("Command data requested.");
  render_delay();
  if (hdata h = cached(c.topic, c.item_text)) return h;
  if (busy()) return text_answer(c.topic, c.item_text, c.item, "Quarn is busy with prior request.");
  // The engine ends at its next prompt: a line half typed there is
  // cleared first (Esc), so that FIN is read alone.
  type_command(key::line_held() ? "\x1b" "FIN " : "FIN ", "\r\n");
  return text_answer(c.topic, c.item_text, c.item, "Quarn No Wait command complete.");
}

hdata pipe_item(const Call& c) {
  Server& s = server();
  if (c.type == XTYP_POKE) {
    detail::set_status("Count poke received");
    std::string text = text_of(c.data, 10);
    s.pipe_counter = static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
    detail::drop_cached();
    post_advise(s.inst, s.topics[detail::QUARN1], c.item);
    detail::repaint();
    return 1;
  }
  detail::set_status("Pipe data requested.");
  render_delay();
  if (hdata h = cached(c.topic, c.item_text)) return h;
  char text[24];
  std::snprintf(text, sizeof text, "%ld", static_cast<long>(s.pipe_counter));
  return text_answer(c.topic, c.item_text, c.item, text);
}

hdata hold_item(const Call& c) {
  Server& s = server();
  char status[80];
  if (c.type == XTYP_POKE) {
    std::vector<uint8_t> data(get_data(c.data, nullptr, 0, 0));
    get_data(c.data, data.data(), static_cast<uint32_t>(data.size()), 0);
    if (!valid_hold(data)) {
      std::snprintf(status, sizeof status, "%ld bytes of invalid Hold data received.", static_cast<long>(data.size()));
      detail::set_status(status);
      return 0;
    }
    detail::set_status("Hold poke data successfully received.");
    s.hold = data;
    s.hold_size = static_cast<uint32_t>(data.size());
    s.cached.erase(cache_key(c.topic, c.item_text));
    post_advise(s.inst, s.topics[detail::QUARN1], c.item);
    detail::repaint();
    return 1;
  }
  if (hdata h = cached(c.topic, c.item_text)) return h;
  std::vector<uint8_t> block = s.hold;
  if (block.empty()) {
    long length = next_hold_length();
    std::snprintf(status, sizeof status, "Generating Hold data - length=%ld...", length);
    detail::set_status(status);
    block = hold_block(length, kHoldSeed, kHoldFactor, kHoldStep);
    s.hold_size = static_cast<uint32_t>(length);
    detail::repaint();
  }
  return keep_answer(c.topic, c.item_text, c.item, block.data(), block.size());
}

struct ItemDef {
  const char* name;
  Handler handler;
};

const ItemDef kSystemItems[] = {
    {"Topics", &topics_item}, {"SysItems", &sysitems_item}, {"Formats", &formats_item}, {"Help", &help_item}};
const ItemDef kQuarn1Items[] = {{"Command", &command_item}, {"Pipe", &pipe_item},       {"Hold", &hold_item},
                                {"SysItems", &sysitems_item}, {"DATA EX", &data_ex_item}, {"FIN", &fin_item}};

template <size_t N>
std::string names_of(const ItemDef (&items)[N]) {
  std::string r;
  for (size_t k = 0; k < N; ++k) r += (k ? "\t" : "") + std::string(items[k].name);
  return r;
}

hdata sysitems_item(const Call& c) {
  if (c.type == XTYP_POKE) return 0;
  return text_answer(c.topic, c.item_text, c.item,
                     c.topic == detail::SYSTEM ? names_of(kSystemItems) : names_of(kQuarn1Items));
}

const ItemDef* find_item(int topic, const std::string& item) {
  std::string word = lower(first_word(item));
  auto search = [&](const auto& table) -> const ItemDef* {
    for (const ItemDef& d : table)
      if (lower(first_word(d.name)) == word) return &d;
    return nullptr;
  };
  if (topic == detail::SYSTEM) return search(kSystemItems);
  if (topic == detail::QUARN1) return search(kQuarn1Items);
  return nullptr;
}

// --- the transactions that are not item transactions ---

hdata execute(int topic, hdata data) {
  Server& s = server();
  if (topic == detail::QUARN1) {
    detail::set_status("Execute received on non-system topic - ignored");
    return FNOTPROCESSED;
  }
  std::string text = text_of(data, 4096);
  if (topic == detail::SYSTEM) {
    s.last_execute = text.substr(0, sizeof s.execute_buffer - 1);
    detail::repaint();
    return FACK;
  }
  if (topic != detail::KEY) return FNOTPROCESSED;
  if (busy() || commands_run() == 0) return FNOTPROCESSED;
  // One command: the server ends its line itself; a string that holds
  // more than one line, or more than the execute buffer takes, is refused
  // rather than cut.
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  if (text.size() > sizeof s.execute_buffer - 1 || text.find_first_of("\r\n") != std::string::npos)
    return FNOTPROCESSED;
  std::memset(s.execute_buffer, 0, sizeof s.execute_buffer);
  std::memcpy(s.execute_buffer, text.data(), text.size());
  s.last_execute = text;
  detail::repaint();
  type_command(s.execute_buffer, "\r\n\r\n");
  set_busy(1);
  run_one_command(0);
  set_busy(0);
  return FACK;
}

hdata wild_connect_answer(hsz topic, hsz service) {
  Server& s = server();
  if (service != 0 && !our_service(service)) return 0;
  std::vector<uint8_t> list;
  for (int k = 0; k < 2; ++k) {
    if (service != 0 && s.services[k] != service) continue;
    for (int t = 0; t < detail::TOPICS; ++t) {
      if (topic != 0 && s.topics[t] != topic) continue;
      uint8_t pair[hszpair::BYTES];
      hszpair::SERVICE.set(pair, s.services[k]);
      hszpair::TOPIC.set(pair, s.topics[t]);
      list.insert(list.end(), pair, pair + hszpair::BYTES);
    }
  }
  if (list.empty()) return 0;
  list.resize(list.size() + hszpair::BYTES, 0);
  return create_data(s.inst, list.data(), static_cast<uint32_t>(list.size()), 0, 0, 0, 0);
}

bool connect_allowed(hsz topic, hsz service, uint32_t context_far) {
  Server& s = server();
  if (commands_run() == 0) return false;
  if (!our_service(service) || topic_of(topic) < 0) return false;
  if (context_far == 0) return s.filter.security == 0 && s.filter.code_page == 1004;
  const uint8_t* p = mem::ptr(context_far, context::BYTES);
  if (p == nullptr) return false;
  return context::FLAGS.get(p) == s.filter.flags && context::CODE_PAGE.get(p) == s.filter.code_page &&
         context::SECURITY.get(p) == s.filter.security;
}

void show_console_later_timer(win::hwnd wnd, uint16_t message, uint16_t id, uint32_t time) {
  DELAYSHOWWINDOWFUNC(wnd, message, id, time);
}

}  // namespace

// --- shared with the status window and the form runner ---

namespace detail {

void set_status(const std::string& text) {
  server().status = text;
  repaint();
  // Piped, a status window that is shown has no screen: its status text
  // goes to standard error, as boxes do.
  uint16_t w = server().window;
  if (w != 0 && win::is_window(w) && win::is_visible(w) && session::face() == session::Face::Line) {
    std::fprintf(stderr, "[%s] %s\n", win::text_of(w).c_str(), text.c_str());
    std::fflush(stderr);
  }
}

void repaint() {
  if (server().window != 0 && win::is_window(server().window)) win::invalidate(server().window);
}

void drop_cached() {
  for (auto& [key, h] : server().cached) free_data(h);
  server().cached.clear();
}

void rename_service(const std::string& name) {
  Server& s = server();
  hsz h = create_string(s.inst, name.c_str());
  if (h == 0) return;
  if (s.services[0]) {
    name_service(s.inst, s.services[0], DNS_UNREGISTER);
    free_string(s.inst, s.services[0]);
  }
  s.services[0] = h;
  s.service_names[0] = name;
  name_service(s.inst, h, DNS_REGISTER);
}

void rename_topic(const std::string& name) {
  Server& s = server();
  hsz h = create_string(s.inst, name.c_str());
  if (h == 0) return;
  if (s.topics[QUARN1]) free_string(s.inst, s.topics[QUARN1]);
  s.topics[QUARN1] = h;
  s.topic_names[QUARN1] = name;
}

void shut_down() {
  Server& s = server();
  if (s.inst == 0) return;
  s.appowned = false;
  drop_cached();
  name_service(s.inst, 0, DNS_UNREGISTER);
  for (hsz& h : s.services)
    if (h) free_string(s.inst, h), h = 0;
  for (hsz& h : s.topics)
    if (h) free_string(s.inst, h), h = 0;
  uninitialize(s.inst);
  s.inst = 0;
}

uint32_t instance_for_client() {
  Server& s = server();
  if (s.inst == 0) initialize(&s.inst, reinterpret_cast<Callback>(&DDECALLBACK), APPCMD_CLIENTONLY);
  return s.inst;
}

}  // namespace detail

std::string status_text() { return server().status; }
int connections() { return server().connections; }
uint32_t instance() { return server().inst; }
uint16_t window() { return server().window; }
void set_reentry(Reentry r) { server().reentry = r; }

}  // namespace qn::ddesrv

using namespace qn;
using namespace qn::dde;
using qn::ddesrv::detail::server;

QN_EXPORT int16_t _INITDDE(uint16_t instance) { return ddesrv::detail::register_status_class(instance) ? 1 : 0; }

// QNHOST's library start registers the status window's class.
__attribute__((constructor)) static void register_server_class() { _INITDDE(console::host_instance()); }

QN_EXPORT int16_t STARTDDE() {
  auto& s = server();
  if (s.started) return 0;
  s.started = true;
  ui::beep();
  // The status window comes up hidden unless the setting asks for it.
  _INITDDEINSTANCE(_HSTDIOINST, ddesrv::detail::status_window_wanted() ? win::SW_SHOWNORMAL : win::SW_HIDE,
                   _HWNDSTDIO ? win::parent(_HWNDSTDIO) : 0);
  return 1;
}

QN_EXPORT int16_t _INITDDEINSTANCE(uint16_t instance, int16_t show, uint16_t parent) {
  auto& s = server();
  if (!ddesrv::detail::create_status_window(instance, show, parent)) return 0;
  s.dummy1 = register_format("QuarnDummy1");
  s.dummy2 = register_format("QuarnDummy2");
  ddesrv::detail::set_status("Initialized");
  if (s.inst == 0 &&
      initialize(&s.inst, reinterpret_cast<Callback>(&DDECALLBACK), APPCLASS_STANDARD | CBF_FAIL_SELFCONNECTIONS) !=
          DMLERR_NO_ERROR)
    return 0;
  for (int k = 0; k < 2; ++k) s.services[k] = create_string(s.inst, s.service_names[k].c_str());
  for (int t = 0; t < ddesrv::detail::TOPICS; ++t) s.topics[t] = create_string(s.inst, s.topic_names[t].c_str());
  s.pipe_item = create_string(s.inst, "Pipe");
  s.command_item_name = create_string(s.inst, "Command");
  s.hold_item = create_string(s.inst, "Hold");
  for (hsz h : s.services)
    if (!name_service(s.inst, h, DNS_REGISTER)) return 0;
  return 1;
}

QN_EXPORT uint32_t DDECALLBACK(uint16_t type, uint16_t format, uint32_t conv, uint32_t hsz1, uint32_t hsz2,
                               uint32_t data, uint32_t data1, uint32_t) {
  using namespace qn::ddesrv;
  auto& s = server();
  bool notification = transaction_class(type) == CLASS_NOTIFY;
  // The test switches act on the next transaction.
  if (!notification && s.block_next) {
    s.block_next = false;
    detail::repaint();
    return CBR_BLOCK;
  }
  if (!notification && s.terminate_next) {
    s.terminate_next = false;
    detail::repaint();
    if (conv) disconnect(conv);
    return 0;
  }
  switch (type) {
    case XTYP_CONNECT_CONFIRM:
      if (s.counted.insert(conv).second) ++s.connections;
      s.connected_flag = true;
      DELAYSHOWWINDOWFUNC(0, 0, 0, 0);
      if (block_far(Blk::WENVIR)) wenvir::DDE_CONVERSATION.put(1);
      detail::repaint();
      return 0;
    case XTYP_DISCONNECT:
      if (s.counted.erase(conv) == 0) {
        detail::form_runner_disconnected(conv);
        return 0;
      }
      if (--s.connections == 0) {
        if (block_far(Blk::WENVIR)) {
          // A command of the server that still runs (its client left
          // before the answer) keeps its limit of one command: lifting
          // the limit under it would keep the engine inside that re-entry,
          // and the server busy, for good.  The re-entry puts the limit
          // back itself when it ends.
          if (running == 0) wenvir::COMMAND_LIMIT.put(wenvir::NO_LIMIT);
          wenvir::DDE_CONVERSATION.put(0);
        }
        if (block_far(Blk::ENVIR)) envir::MENU_REQUESTED.put(0);
        DELAYSHOWWINDOWFUNC(0, 0, 0, 1000);
      }
      detail::repaint();
      return 0;
    default: break;
  }
  if (notification && type != XTYP_ADVSTOP) return 0;
  if (format != 0 && format != CF_TEXT && format != s.dummy1 && format != s.dummy2) return 0;
  int topic = -1;
  for (int t = 0; t < detail::TOPICS; ++t)
    if (hsz1 != 0 && s.topics[t] == hsz1) topic = t;
  if (type == XTYP_EXECUTE) return topic < 0 ? FNOTPROCESSED : execute(topic, data);
  if (type == XTYP_WILDCONNECT) return wild_connect_answer(hsz1, hsz2);
  if (type == XTYP_CONNECT) return connect_allowed(hsz1, hsz2, data1) ? 1 : 0;
  if (topic < 0) return 0;
  std::string item = query_string(hsz2);
  const ItemDef* def = find_item(topic, item);
  if (def == nullptr) return 0;
  Call call{type, topic, hsz2, item, data};
  switch (transaction_class(type)) {
    case CLASS_BOOL: return 1;
    case CLASS_DATA: return def->handler(call);
    case CLASS_FLAGS: return def->handler(call) ? FACK : FNOTPROCESSED;
    default: return 0;
  }
}

QN_EXPORT int16_t DELAYSHOWWINDOWFUNC(uint16_t, uint16_t, uint16_t, uint32_t time) {
  auto& s = server();
  if (s.connected_flag) {
    s.connected_flag = false;
    if (s.timer) win::kill_timer(0, s.timer);
    s.timer = 0;
    return 2;
  }
  if (s.timer == 0) {
    s.timer = win::set_timer(0, 0, time, &ddesrv::show_console_later_timer);
    return 0;
  }
  win::kill_timer(0, s.timer);
  s.timer = 0;
  host::show_console_maximized();
  // The Enter brings the engine back to its prompt.  A line the user has
  // half typed at it stays as it is: the Enter would submit it, and the
  // keys typed after it would be cleared away.
  if (!key::line_held()) KEYBOARD(key::CLEAR_AND_TYPE, const_cast<char*>("\r"));
  return 1;
}
