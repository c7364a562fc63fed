// DDE: instances, string handles, data handles, conversations and their
// transactions.  Work for a callback is posted to the layer's own window
// and done when the pump dispatches it, so callbacks run inside the
// process's message loop, one at a time per conversation.
#include "qn/dde.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "dde_internal.h"
#include "qn/global.h"
#include "qn/win.h"

namespace qn::dde {
namespace {

using detail::Answer;
using detail::Request;

struct Instance {
  Callback cb = nullptr;
  uint32_t flags = 0;
  uint16_t error = DMLERR_NO_ERROR;
  bool disabled = false;  // every conversation held back
  bool one = false;       // one transaction of any conversation may pass
  std::vector<hsz> services;
};

// One conversation.  A side in this process has its own handle and
// instance; the side in another program is reached through a link.
struct Conv {
  hconv client = 0, server = 0;
  uint32_t client_inst = 0, server_inst = 0;
  uint32_t link = 0;
  hsz service = 0, topic = 0;
  bool open = true;
  // The server side's transactions not yet answered, oldest first.
  std::deque<Request> queue;
  bool blocked = false;
  bool one = false;
  bool delivering = false;
  std::vector<std::pair<hsz, uint16_t>> advise;  // advise links: item, format
  // The client side's answers, by transaction id.
  std::map<uint32_t, Answer> answers;
};

struct Atom {
  std::string text;
  uint32_t uses = 0;
};

struct Data {
  global::hglobal block = 0;
  uint32_t size = 0;
  hsz item = 0;
  uint16_t format = 0;
  uint32_t owner = 0;
  bool appowned = false;
};

struct State {
  uint32_t next_instance = 1;
  std::map<uint32_t, Instance> instances;
  hsz next_atom = 1;
  std::map<hsz, Atom> atoms;
  std::map<std::string, hsz> atom_index;  // lower-case text -> handle
  hconv next_conv = 1;
  std::map<hconv, std::shared_ptr<Conv>> convs;
  std::map<uint32_t, std::shared_ptr<Conv>> by_link;
  std::map<uint32_t, int> connect_state;  // link -> 0 waiting, 1 accepted, -1 refused
  std::map<uint32_t, std::vector<std::pair<std::string, std::string>>> wild_lists;
  std::set<uint32_t> wild_waiting;
  // Transactions of a program that came before its connect was answered.
  std::map<uint32_t, std::deque<Request>> early;
  hdata next_data = 1;
  std::map<hdata, Data> datas;
  uint32_t next_transaction = 1;
  std::set<uint32_t> abandoned;
  uint32_t next_job = 1;
  std::map<uint32_t, std::function<void()>> jobs;
  win::hwnd window = 0;
  uint16_t next_format = 0xC000;
  std::map<std::string, uint16_t> formats;
};

State& S() {
  static State s;
  return s;
}

// The message that runs posted work.
constexpr uint16_t kJobMessage = win::WM_USER + 0x0DDE;

std::string lower(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

int32_t window_proc(win::hwnd wnd, uint16_t message, uint16_t wparam, uint32_t lparam) {
  if (message == kJobMessage) {
    auto it = S().jobs.find(lparam);
    if (it == S().jobs.end()) return 0;
    std::function<void()> job = std::move(it->second);
    S().jobs.erase(it);
    job();
    return 0;
  }
  return win::def_window_proc(wnd, message, wparam, lparam);
}

void post_job(std::function<void()> job) {
  State& s = S();
  if (s.window == 0 || !win::is_window(s.window)) s.window = win::create("qn_dde", &window_proc);
  uint32_t id = s.next_job++;
  s.jobs[id] = std::move(job);
  win::post(s.window, kJobMessage, 0, id);
}

Instance* instance(uint32_t inst) {
  auto it = S().instances.find(inst);
  return it == S().instances.end() ? nullptr : &it->second;
}

void set_error(uint32_t inst, uint16_t error) {
  if (Instance* i = instance(inst)) i->error = error;
}

hdata call(uint32_t inst, uint16_t type, uint16_t format, hconv conv, hsz h1, hsz h2, hdata data, uint32_t d1,
           uint32_t d2) {
  Instance* i = instance(inst);
  if (i == nullptr || i->cb == nullptr) return 0;
  Callback cb = i->cb;
  return cb(type, format, conv, h1, h2, data, d1, d2);
}

std::shared_ptr<Conv> conv_of(hconv h) {
  auto it = S().convs.find(h);
  return it == S().convs.end() ? nullptr : it->second;
}

// Forgets a conversation's handles and the strings it kept.
void forget(const std::shared_ptr<Conv>& c) {
  State& s = S();
  if (c->client) s.convs.erase(c->client);
  if (c->server) s.convs.erase(c->server);
  if (c->link) {
    auto it = s.by_link.find(c->link);
    if (it != s.by_link.end() && it->second == c) s.by_link.erase(it);
  }
  if (c->service) free_string(0, c->service);
  if (c->topic) free_string(0, c->topic);
  for (auto& [item, fmt] : c->advise) free_string(0, item);
  c->service = c->topic = 0;
  c->advise.clear();
  c->queue.clear();
}

hdata new_data(uint32_t owner, const uint8_t* src, uint32_t length, uint32_t offset, hsz item, uint16_t format,
               bool appowned) {
  uint64_t total = uint64_t(offset) + length;
  if (total > 0x7FFFFFFF) return 0;
  uint32_t size = static_cast<uint32_t>(total);
  global::hglobal g = global::alloc(global::GMEM_MOVEABLE | global::GMEM_ZEROINIT, size ? size : 1);
  if (g == 0) return 0;
  if (src && length) {
    uint8_t* p = mem::ptr(global::lock(g), size);
    if (p == nullptr) {
      global::free(g);
      return 0;
    }
    std::memcpy(p + offset, src, length);
    global::unlock(g);
  }
  State& s = S();
  hdata h = s.next_data++;
  if (item) keep_string(owner, item);
  s.datas[h] = Data{g, size, item, format, owner, appowned};
  return h;
}

std::vector<uint8_t> bytes_of(hdata h) {
  auto it = S().datas.find(h);
  if (it == S().datas.end()) return {};
  const Data& d = it->second;
  const uint8_t* p = mem::ptr(global::lock(d.block), d.size ? d.size : 1);
  std::vector<uint8_t> v;
  if (p) v.assign(p, p + d.size);
  global::unlock(d.block);
  return v;
}

bool is_data(hdata h) { return S().datas.count(h) != 0; }
bool appowned(hdata h) {
  auto it = S().datas.find(h);
  return it != S().datas.end() && it->second.appowned;
}

// A connect's context as the record a server's callback reads.
global::hglobal context_block(const Context* ctx, uint32_t* far_out) {
  *far_out = 0;
  if (ctx == nullptr) return 0;
  global::hglobal g = global::alloc(global::GMEM_MOVEABLE | global::GMEM_ZEROINIT, context::BYTES);
  if (g == 0) return 0;
  farptr f = global::lock(g);
  uint8_t* p = mem::at(f, context::BYTES);
  context::FLAGS.set(p, ctx->flags);
  context::COUNTRY.set(p, ctx->country);
  context::CODE_PAGE.set(p, ctx->code_page);
  context::LANGUAGE.set(p, ctx->language);
  context::SECURITY.set(p, ctx->security);
  *far_out = f;
  return g;
}

void free_block(global::hglobal g) {
  if (g) {
    global::unlock(g);
    global::free(g);
  }
}

template <typename Done>
bool pump_until(Done done, uint32_t timeout) {
  uint32_t start = win::tick_count();
  for (;;) {
    if (done()) return true;
    if (win::tick_count() - start >= timeout) return false;
    win::Msg m;
    if (win::peek(&m, true)) {
      win::pump_message(m);
      continue;
    }
    detail::bridge_wait(1);
  }
}

// --- the server side ---

void deliver(const std::shared_ptr<Conv>& c);

void schedule(const std::shared_ptr<Conv>& c) {
  std::weak_ptr<Conv> w = c;
  post_job([w] {
    if (auto live = w.lock()) deliver(live);
  });
}

bool may_deliver(Conv& c, Instance& i) {
  if (!c.blocked && !i.disabled) return true;
  if (c.one) {
    c.one = false;
    return true;
  }
  if (i.one) {
    i.one = false;
    return true;
  }
  return false;
}

void answer_client(const std::shared_ptr<Conv>& c, uint32_t id, Answer a) {
  if (S().abandoned.erase(id)) return;
  if (c->client == 0) {
    if (c->link) detail::bridge_send_answer(c->link, id, a);
  } else {
    c->answers[id] = std::move(a);
  }
}

bool same_string(hsz a, hsz b) { return a != 0 && a == b; }

Answer answer_of(const std::shared_ptr<Conv>& c, const Request& r, hsz item, hdata result) {
  Answer a;
  a.done = true;
  switch (transaction_class(r.type)) {
    case CLASS_FLAGS:
      a.flags = result & 0xFFFF;
      if (!(a.flags & FACK)) a.error = (a.flags & FBUSY) ? DMLERR_BUSY : DMLERR_NOTPROCESSED;
      break;
    case CLASS_DATA:
      if (result != 0 && is_data(result)) {
        a.has_data = true;
        a.data = bytes_of(result);
        a.format = data_format(result);
        a.flags = FACK;
        if (!appowned(result)) free_data(result);
      } else {
        a.error = DMLERR_NOTPROCESSED;
      }
      break;
    case CLASS_BOOL:
      if (result != 0) {
        a.flags = FACK;
        if (r.type == XTYP_ADVSTART && item) {
          keep_string(0, item);
          c->advise.emplace_back(item, r.format);
        }
      } else {
        a.error = DMLERR_NOTPROCESSED;
      }
      break;
    default:
      if (r.type == XTYP_ADVSTOP) {
        for (auto it = c->advise.begin(); it != c->advise.end();) {
          if (same_string(it->first, item)) {
            free_string(0, it->first);
            it = c->advise.erase(it);
          } else {
            ++it;
          }
        }
      }
      a.flags = FACK;
      break;
  }
  return a;
}

void deliver(const std::shared_ptr<Conv>& c) {
  if (!c->open || c->delivering || c->queue.empty()) return;
  Instance* i = instance(c->server_inst);
  if (i == nullptr || !may_deliver(*c, *i)) return;
  Request r = std::move(c->queue.front());
  c->queue.pop_front();
  hsz item = r.item.empty() ? 0 : create_string(0, r.item.c_str());
  hdata in = 0;
  if (r.type == XTYP_POKE || r.type == XTYP_EXECUTE)
    in = new_data(c->server_inst, r.data.data(), static_cast<uint32_t>(r.data.size()), 0, item, r.format, false);
  c->delivering = true;
  hdata result = call(c->server_inst, r.type, r.format, c->server, c->topic, item, in, 0, 0);
  c->delivering = false;
  if (in) free_data(in);
  if (result == CBR_BLOCK) {
    if (c->open) {
      c->queue.push_front(std::move(r));
      c->blocked = true;
    }
  } else {
    Answer a = answer_of(c, r, item, result);
    if (c->open) answer_client(c, r.id, std::move(a));
  }
  if (item) free_string(0, item);
  if (c->open && !c->queue.empty()) schedule(c);
}

// The instances that serve a service, in the order they started.
std::vector<uint32_t> servers_of(hsz service) {
  std::vector<uint32_t> v;
  for (auto& [id, i] : S().instances) {
    if (i.flags & APPCMD_CLIENTONLY) continue;
    if (service == 0 ? !i.services.empty()
                     : std::find(i.services.begin(), i.services.end(), service) != i.services.end())
      v.push_back(id);
  }
  return v;
}

std::shared_ptr<Conv> open_conv(uint32_t server_inst, hsz service, hsz topic) {
  State& s = S();
  auto c = std::make_shared<Conv>();
  c->server_inst = server_inst;
  c->server = s.next_conv++;
  c->service = service;
  c->topic = topic;
  keep_string(0, service);
  keep_string(0, topic);
  s.convs[c->server] = c;
  return c;
}

// The pairs a server's wildcard answer lists.
std::vector<std::pair<hsz, hsz>> pairs_of(hdata h) {
  std::vector<std::pair<hsz, hsz>> v;
  std::vector<uint8_t> b = bytes_of(h);
  for (size_t off = 0; off + hszpair::BYTES <= b.size(); off += hszpair::BYTES) {
    hsz svc = hszpair::SERVICE.get(b.data() + off), top = hszpair::TOPIC.get(b.data() + off);
    if (svc == 0 && top == 0) break;
    v.emplace_back(svc, top);
  }
  if (!appowned(h)) free_data(h);
  return v;
}

std::vector<std::pair<hsz, hsz>> local_wild(uint32_t asker, hsz service, hsz topic, const Context* ctx) {
  std::vector<std::pair<hsz, hsz>> all;
  for (uint32_t server : servers_of(service)) {
    Instance* si = instance(server);
    if (si == nullptr || (server == asker && (si->flags & CBF_FAIL_SELFCONNECTIONS))) continue;
    uint32_t ctxfar = 0;
    global::hglobal g = context_block(ctx, &ctxfar);
    hdata r = call(server, XTYP_WILDCONNECT, 0, 0, topic, service, 0, ctxfar, server == asker ? 1 : 0);
    free_block(g);
    if (r != 0 && r != CBR_BLOCK && is_data(r))
      for (auto& p : pairs_of(r)) all.push_back(p);
  }
  return all;
}

}  // namespace

// --- what the bridge hands over ---

namespace detail {

void remote_connect(uint32_t link, const std::string& service, const std::string& topic,
                    const std::optional<Context>& ctx) {
  S().early[link];
  post_job([link, service, topic, ctx] {
    std::deque<Request> early = std::move(S().early[link]);
    S().early.erase(link);
    if (!bridge_link_open(link)) return;
    hsz hs = create_string(0, service.c_str()), ht = create_string(0, topic.c_str());
    bool accepted = false;
    if (hs && ht) {
      for (uint32_t server : servers_of(hs)) {
        uint32_t ctxfar = 0;
        global::hglobal g = context_block(ctx ? &*ctx : nullptr, &ctxfar);
        hdata r = call(server, XTYP_CONNECT, 0, 0, ht, hs, 0, ctxfar, 0);
        free_block(g);
        if (r == 0 || r == CBR_BLOCK || instance(server) == nullptr || !bridge_link_open(link)) continue;
        auto c = open_conv(server, hs, ht);
        c->link = link;
        S().by_link[link] = c;
        bridge_send_connected(link, true);
        accepted = true;
        call(server, XTYP_CONNECT_CONFIRM, 0, c->server, ht, hs, 0, 0, 0);
        if (c->open && !early.empty()) {
          for (Request& held : early) c->queue.push_back(std::move(held));
          schedule(c);
        }
        break;
      }
    }
    if (!accepted) {
      bridge_send_connected(link, false);
      bridge_close(link);
    }
    if (hs) free_string(0, hs);
    if (ht) free_string(0, ht);
  });
}

void remote_wild(uint32_t link, const std::string& service, const std::string& topic,
                 const std::optional<Context>& ctx) {
  post_job([link, service, topic, ctx] {
    if (!bridge_link_open(link)) return;
    hsz hs = create_string(0, service.c_str());
    hsz ht = topic.empty() ? 0 : create_string(0, topic.c_str());
    std::vector<std::pair<std::string, std::string>> names;
    if (hs)
      for (auto& [s, t] : local_wild(0, hs, ht, ctx ? &*ctx : nullptr))
        names.emplace_back(query_string(s), query_string(t));
    bridge_send_wild_list(link, names);
    bridge_close(link);
    if (hs) free_string(0, hs);
    if (ht) free_string(0, ht);
  });
}

void remote_request(uint32_t link, Request r) {
  auto it = S().by_link.find(link);
  auto early = S().early.find(link);
  if (it == S().by_link.end() && early != S().early.end()) {
    early->second.push_back(std::move(r));
    return;
  }
  if (it == S().by_link.end() || it->second->client != 0) {
    log("DDE bridge: a transaction came before its conversation was open; the connection is closed");
    bridge_close(link);
    return;
  }
  auto c = it->second;
  c->queue.push_back(std::move(r));
  schedule(c);
}

void remote_answer(uint32_t link, uint32_t id, Answer a) {
  if (S().abandoned.erase(id)) return;
  auto it = S().by_link.find(link);
  if (it == S().by_link.end()) return;
  a.done = true;
  it->second->answers[id] = std::move(a);
}

void remote_connected(uint32_t link, bool accepted) {
  auto it = S().connect_state.find(link);
  if (it != S().connect_state.end()) it->second = accepted ? 1 : -1;
}

void remote_advdata(uint32_t link, uint16_t format, const std::string& item, std::vector<uint8_t> data) {
  auto it = S().by_link.find(link);
  if (it == S().by_link.end() || it->second->client == 0) return;
  std::weak_ptr<Conv> w = it->second;
  post_job([w, format, item, data = std::move(data)] {
    auto c = w.lock();
    if (!c || !c->open) return;
    hsz h = item.empty() ? 0 : create_string(0, item.c_str());
    hdata d = new_data(c->client_inst, data.data(), static_cast<uint32_t>(data.size()), 0, h, format, false);
    call(c->client_inst, XTYP_ADVDATA, format, c->client, c->topic, h, d, 0, 0);
    if (d) free_data(d);
    if (h) free_string(0, h);
  });
}

void remote_wild_list(uint32_t link, std::vector<std::pair<std::string, std::string>> pairs) {
  if (S().wild_waiting.count(link)) S().wild_lists[link] = std::move(pairs);
}

void remote_closed(uint32_t link) {
  State& s = S();
  s.early.erase(link);
  auto cs = s.connect_state.find(link);
  if (cs != s.connect_state.end() && cs->second == 0) cs->second = -1;
  if (s.wild_waiting.count(link) && !s.wild_lists.count(link)) s.wild_lists[link] = {};
  auto it = s.by_link.find(link);
  if (it == s.by_link.end()) return;
  auto c = it->second;
  s.by_link.erase(it);
  if (!c->open) {
    forget(c);
    return;
  }
  c->open = false;
  hconv mine = c->client ? c->client : c->server;
  uint32_t inst = c->client ? c->client_inst : c->server_inst;
  post_job([c, mine, inst] {
    if (conv_of(mine) == c) call(inst, XTYP_DISCONNECT, 0, mine, 0, 0, 0, 0, 0);
    forget(c);
  });
}

}  // namespace detail

// --- instances ---

uint16_t initialize(uint32_t* inst, Callback callback, uint32_t flags) {
  if (inst == nullptr || callback == nullptr) return DMLERR_INVALIDPARAMETER;
  State& s = S();
  uint32_t id = s.next_instance++;
  Instance i;
  i.cb = callback;
  i.flags = flags;
  s.instances[id] = i;
  *inst = id;
  return DMLERR_NO_ERROR;
}

bool uninitialize(uint32_t inst) {
  State& s = S();
  if (instance(inst) == nullptr) return false;
  std::vector<hconv> mine;
  std::vector<std::shared_ptr<Conv>> closed;
  for (auto& [h, c] : s.convs) {
    bool client_side = c->client == h && c->client_inst == inst;
    bool server_side = c->server == h && c->server_inst == inst;
    if (!client_side && !server_side) continue;
    if (c->open)
      mine.push_back(h);
    else
      closed.push_back(c);
  }
  for (hconv h : mine) disconnect(h);
  for (auto& c : closed) forget(c);
  name_service(inst, 0, DNS_UNREGISTER);
  std::vector<hdata> owned;
  for (auto& [h, d] : s.datas)
    if (d.owner == inst) owned.push_back(h);
  for (hdata h : owned) free_data(h);
  s.instances.erase(inst);
  return true;
}

uint16_t last_error(uint32_t inst) {
  Instance* i = instance(inst);
  if (i == nullptr) return DMLERR_DLL_NOT_INITIALIZED;
  uint16_t e = i->error;
  i->error = DMLERR_NO_ERROR;
  return e;
}

// --- string handles ---

hsz create_string(uint32_t inst, const char* text) {
  if (text == nullptr || *text == 0) return 0;
  size_t n = std::strlen(text);
  if (n > 255) {
    set_error(inst, DMLERR_INVALIDPARAMETER);
    return 0;
  }
  State& s = S();
  std::string key = lower(text);
  auto it = s.atom_index.find(key);
  if (it != s.atom_index.end()) {
    ++s.atoms[it->second].uses;
    return it->second;
  }
  hsz h = s.next_atom++;
  s.atoms[h] = Atom{text, 1};
  s.atom_index[key] = h;
  return h;
}

bool free_string(uint32_t, hsz h) {
  State& s = S();
  auto it = s.atoms.find(h);
  if (it == s.atoms.end()) return false;
  if (--it->second.uses == 0) {
    s.atom_index.erase(lower(it->second.text));
    s.atoms.erase(it);
  }
  return true;
}

bool keep_string(uint32_t, hsz h) {
  auto it = S().atoms.find(h);
  if (it == S().atoms.end()) return false;
  ++it->second.uses;
  return true;
}

std::string query_string(hsz h) {
  auto it = S().atoms.find(h);
  return it == S().atoms.end() ? std::string() : it->second.text;
}

int compare_strings(hsz a, hsz b) {
  if (a == b) return 0;
  std::string x = lower(query_string(a)), y = lower(query_string(b));
  if (x == y) return 0;
  return x < y ? -1 : 1;
}

// --- services ---

hdata name_service(uint32_t inst, hsz service, unsigned command) {
  Instance* i = instance(inst);
  if (i == nullptr) return 0;
  if (i->flags & APPCMD_CLIENTONLY) {
    i->error = DMLERR_DLL_USAGE;
    return 0;
  }
  if (command == DNS_REGISTER) {
    if (service == 0 || query_string(service).empty()) {
      i->error = DMLERR_INVALIDPARAMETER;
      return 0;
    }
    if (std::find(i->services.begin(), i->services.end(), service) != i->services.end()) return 1;
    keep_string(inst, service);
    i->services.push_back(service);
    detail::bridge_listen(query_string(service));
    return 1;
  }
  if (command == DNS_UNREGISTER) {
    std::vector<hsz> gone;
    for (hsz h : i->services)
      if (service == 0 || h == service) gone.push_back(h);
    if (gone.empty()) return service == 0 ? 1 : 0;
    for (hsz h : gone) {
      i->services.erase(std::find(i->services.begin(), i->services.end(), h));
      detail::bridge_unlisten(query_string(h));
      free_string(inst, h);
    }
    return 1;
  }
  i->error = DMLERR_INVALIDPARAMETER;
  return 0;
}

// --- conversations ---

hconv connect(uint32_t inst, hsz service, hsz topic, const Context* ctx) {
  return connect_process(inst, service, topic, 0, ctx);
}

hconv connect_process(uint32_t inst, hsz service, hsz topic, int64_t process, const Context* ctx) {
  State& s = S();
  Instance* ci = instance(inst);
  if (ci == nullptr) return 0;
  if (service == 0 || topic == 0) {
    ci->error = DMLERR_INVALIDPARAMETER;
    return 0;
  }
  // Another process chosen by its id is reached through the bridge
  // only; this process's own id, or none, asks its own servers first.
  bool elsewhere = process > 0 && process != static_cast<int64_t>(getpid());
  std::vector<uint32_t> servers;
  if (!elsewhere) servers = servers_of(service);
  for (uint32_t server : servers) {
    Instance* si = instance(server);
    if (si == nullptr || (server == inst && (si->flags & CBF_FAIL_SELFCONNECTIONS))) continue;
    uint32_t ctxfar = 0;
    global::hglobal g = context_block(ctx, &ctxfar);
    hdata r = call(server, XTYP_CONNECT, 0, 0, topic, service, 0, ctxfar, server == inst ? 1 : 0);
    free_block(g);
    if (r == 0 || r == CBR_BLOCK || instance(server) == nullptr || instance(inst) == nullptr) continue;
    auto c = open_conv(server, service, topic);
    c->client_inst = inst;
    c->client = s.next_conv++;
    s.convs[c->client] = c;
    call(server, XTYP_CONNECT_CONFIRM, 0, c->server, topic, service, 0, 0, server == inst ? 1 : 0);
    if (!c->open || conv_of(c->client) != c) {
      set_error(inst, DMLERR_NO_CONV_ESTABLISHED);
      return 0;
    }
    return c->client;
  }
  if (servers.empty()) {
    std::string name = query_string(service);
    uint32_t link = detail::bridge_open(name, elsewhere ? process : 0);
    if (link != 0) {
      s.connect_state[link] = 0;
      detail::bridge_send_connect(link, name, query_string(topic), ctx);
      pump_until([&] { return S().connect_state[link] != 0; }, kConnectTimeout);
      int state = S().connect_state[link];
      S().connect_state.erase(link);
      if (state == 1 && detail::bridge_link_open(link) && instance(inst) != nullptr) {
        auto c = std::make_shared<Conv>();
        c->client_inst = inst;
        c->client = S().next_conv++;
        c->link = link;
        c->service = service;
        c->topic = topic;
        keep_string(0, service);
        keep_string(0, topic);
        S().convs[c->client] = c;
        S().by_link[link] = c;
        return c->client;
      }
      detail::bridge_close(link);
    }
  }
  set_error(inst, DMLERR_NO_CONV_ESTABLISHED);
  return 0;
}

bool disconnect(hconv h) {
  auto c = conv_of(h);
  if (!c) return false;
  if (!c->open) {
    forget(c);
    return true;
  }
  c->open = false;
  bool client_side = c->client == h;
  hconv partner = client_side ? c->server : c->client;
  uint32_t partner_inst = client_side ? c->server_inst : c->client_inst;
  S().convs.erase(h);
  if (partner == 0) {
    uint32_t link = c->link;
    forget(c);
    detail::bridge_close(link);
    return true;
  }
  post_job([c, partner, partner_inst] {
    if (conv_of(partner) == c) call(partner_inst, XTYP_DISCONNECT, 0, partner, 0, 0, 0, 0, 0);
    forget(c);
  });
  return true;
}

bool conversation_names(hconv h, hsz* service, hsz* topic) {
  auto c = conv_of(h);
  if (!c) return false;
  if (service) *service = c->service;
  if (topic) *topic = c->topic;
  return true;
}

hdata wild_connect(uint32_t inst, hsz service, hsz topic, const Context* ctx) {
  if (instance(inst) == nullptr) return 0;
  std::vector<std::pair<hsz, hsz>> pairs = local_wild(inst, service, topic, ctx);
  for (auto& [a, b] : pairs) {
    keep_string(inst, a);
    keep_string(inst, b);
  }
  // Every other program that offers the service (or any service) is asked
  // too, all at once; each answers for its own servers.
  std::vector<uint32_t> links = detail::bridge_open_all(service != 0 ? query_string(service) : std::string());
  std::string topic_name = topic != 0 ? query_string(topic) : std::string();
  for (uint32_t link : links) {
    S().wild_waiting.insert(link);
    detail::bridge_send_wild(link, detail::bridge_link_service(link), topic_name, ctx);
  }
  pump_until(
      [&] {
        for (uint32_t link : links)
          if (S().wild_lists.count(link) == 0 && detail::bridge_link_open(link)) return false;
        return true;
      },
      kConnectTimeout);
  for (uint32_t link : links) {
    for (auto& [sv, tp] : S().wild_lists[link]) {
      hsz a = create_string(inst, sv.c_str()), b = create_string(inst, tp.c_str());
      if (a && b) pairs.emplace_back(a, b);
    }
    S().wild_lists.erase(link);
    S().wild_waiting.erase(link);
    detail::bridge_close(link);
  }
  if (pairs.empty()) return 0;
  std::vector<uint8_t> list((pairs.size() + 1) * hszpair::BYTES, 0);
  for (size_t k = 0; k < pairs.size(); ++k) {
    hszpair::SERVICE.set(list.data() + k * hszpair::BYTES, pairs[k].first);
    hszpair::TOPIC.set(list.data() + k * hszpair::BYTES, pairs[k].second);
  }
  return new_data(inst, list.data(), static_cast<uint32_t>(list.size()), 0, 0, 0, false);
}

// --- transactions ---

hdata transact(uint32_t inst, const void* data, uint32_t length, hconv conv, hsz item, uint16_t format,
               uint16_t type, uint32_t timeout, uint32_t* status) {
  if (status) *status = 0;
  if (instance(inst) == nullptr) return 0;
  auto c = conv_of(conv);
  if (!c || c->client != conv || c->client_inst != inst) {
    set_error(inst, DMLERR_NO_CONV_ESTABLISHED);
    return 0;
  }
  if (type != XTYP_EXECUTE && type != XTYP_POKE && type != XTYP_REQUEST && type != XTYP_ADVSTART &&
      type != XTYP_ADVSTOP) {
    set_error(inst, DMLERR_INVALIDPARAMETER);
    return 0;
  }
  if (!c->open) {
    set_error(inst, DMLERR_SERVER_DIED);
    return 0;
  }
  Request r;
  r.id = S().next_transaction++;
  r.type = type;
  r.format = format;
  if (item) r.item = query_string(item);
  if (data && length) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    r.data.assign(p, p + length);
  }
  uint32_t id = r.id;
  if (c->server == 0) {
    detail::bridge_send_request(c->link, r);
  } else {
    c->queue.push_back(std::move(r));
    schedule(c);
  }
  pump_until([&] { return c->answers.count(id) != 0 || !c->open; }, timeout);
  auto it = c->answers.find(id);
  if (it == c->answers.end()) {
    // No answer: the time-out passed or the partner went away.  The
    // transaction is withdrawn if the server has not taken it yet.
    auto q = std::find_if(c->queue.begin(), c->queue.end(), [&](const Request& x) { return x.id == id; });
    if (q != c->queue.end())
      c->queue.erase(q);
    else if (c->open)
      S().abandoned.insert(id);
    uint16_t e = !c->open                  ? DMLERR_SERVER_DIED
                 : type == XTYP_EXECUTE    ? DMLERR_EXECACKTIMEOUT
                 : type == XTYP_POKE       ? DMLERR_POKEACKTIMEOUT
                 : type == XTYP_REQUEST    ? DMLERR_DATAACKTIMEOUT
                                           : DMLERR_ADVACKTIMEOUT;
    set_error(inst, e);
    return 0;
  }
  Answer a = std::move(it->second);
  c->answers.erase(it);
  if (status) *status = a.flags;
  if (instance(inst) == nullptr) return 0;
  if (a.error != DMLERR_NO_ERROR) {
    set_error(inst, a.error);
    return 0;
  }
  if (type == XTYP_REQUEST) {
    hdata h = new_data(inst, a.data.data(), static_cast<uint32_t>(a.data.size()), 0, item,
                       a.format ? a.format : format, false);
    if (h == 0) set_error(inst, DMLERR_MEMORY_ERROR);
    return h;
  }
  return 1;
}

bool post_advise(uint32_t inst, hsz topic, hsz item) {
  if (instance(inst) == nullptr) return false;
  std::vector<std::shared_ptr<Conv>> targets;
  for (auto& [h, c] : S().convs)
    if (h == c->server && c->server_inst == inst && c->open && same_string(c->topic, topic)) targets.push_back(c);
  for (auto& c : targets) {
    std::vector<std::pair<hsz, uint16_t>> links;
    for (auto& l : c->advise)
      if (same_string(l.first, item)) links.push_back(l);
    for (auto& [lit, fmt] : links) {
      if (!c->open) break;
      hdata r = call(inst, XTYP_ADVREQ, fmt, c->server, topic, item, 0, 0, 0);
      if (r == 0 || r == CBR_BLOCK || !is_data(r)) continue;
      std::vector<uint8_t> bytes = bytes_of(r);
      uint16_t rfmt = data_format(r) ? data_format(r) : fmt;
      if (!appowned(r)) free_data(r);
      if (!c->open) break;
      if (c->client == 0) {
        detail::bridge_send_advdata(c->link, rfmt, query_string(item), bytes);
        continue;
      }
      std::weak_ptr<Conv> w = c;
      std::string name = query_string(item);
      post_job([w, rfmt, name, bytes] {
        auto live = w.lock();
        if (!live || !live->open) return;
        hsz h = create_string(0, name.c_str());
        hdata d = new_data(live->client_inst, bytes.data(), static_cast<uint32_t>(bytes.size()), 0, h, rfmt, false);
        call(live->client_inst, XTYP_ADVDATA, rfmt, live->client, live->topic, h, d, 0, 0);
        if (d) free_data(d);
        if (h) free_string(0, h);
      });
    }
  }
  return true;
}

bool enable_callback(uint32_t inst, hconv conv, unsigned command) {
  Instance* i = instance(inst);
  if (i == nullptr) return false;
  std::vector<std::shared_ptr<Conv>> convs;
  if (conv != 0) {
    auto c = conv_of(conv);
    if (!c || c->server != conv || c->server_inst != inst) {
      i->error = DMLERR_INVALIDPARAMETER;
      return false;
    }
    convs.push_back(c);
  } else {
    for (auto& [h, c] : S().convs)
      if (h == c->server && c->server_inst == inst) convs.push_back(c);
  }
  switch (command) {
    case EC_ENABLEALL:
      if (conv == 0) {
        i->disabled = false;
        i->one = false;
      }
      for (auto& c : convs) {
        c->blocked = false;
        c->one = false;
      }
      break;
    case EC_ENABLEONE:
      if (conv == 0)
        i->one = true;
      else
        convs.front()->one = true;
      break;
    case EC_DISABLE:
      if (conv == 0)
        i->disabled = true;
      else
        convs.front()->blocked = true;
      return true;
    default: i->error = DMLERR_INVALIDPARAMETER; return false;
  }
  for (auto& c : convs)
    if (!c->queue.empty()) schedule(c);
  return true;
}

// --- data handles ---

hdata create_data(uint32_t inst, const void* src, uint32_t length, uint32_t offset, hsz item, uint16_t format,
                  unsigned flags) {
  if (instance(inst) == nullptr) return 0;
  hdata h = new_data(inst, static_cast<const uint8_t*>(src), length, offset, item, format,
                     (flags & HDATA_APPOWNED) != 0);
  if (h == 0) set_error(inst, DMLERR_MEMORY_ERROR);
  return h;
}

farptr access_data(hdata h, uint32_t* size) {
  auto it = S().datas.find(h);
  if (it == S().datas.end()) {
    if (size) *size = 0;
    return 0;
  }
  if (size) *size = it->second.size;
  return global::lock(it->second.block);
}

bool unaccess_data(hdata h) {
  auto it = S().datas.find(h);
  if (it == S().datas.end()) return false;
  global::unlock(it->second.block);
  return true;
}

uint32_t get_data(hdata h, void* dst, uint32_t max, uint32_t offset) {
  auto it = S().datas.find(h);
  if (it == S().datas.end()) return 0;
  const Data& d = it->second;
  if (dst == nullptr) return d.size;
  if (offset >= d.size) return 0;
  uint32_t n = std::min(max, d.size - offset);
  const uint8_t* p = mem::ptr(global::lock(d.block), d.size);
  if (p) std::memcpy(dst, p + offset, n);
  global::unlock(d.block);
  return p ? n : 0;
}

bool free_data(hdata h) {
  auto it = S().datas.find(h);
  if (it == S().datas.end()) return false;
  Data d = it->second;
  S().datas.erase(it);
  global::free(d.block);
  if (d.item) free_string(d.owner, d.item);
  return true;
}

uint16_t data_format(hdata h) {
  auto it = S().datas.find(h);
  return it == S().datas.end() ? 0 : it->second.format;
}

// --- the pump ---

void pump(int wait_ms) {
  win::Msg m;
  bool any = false;
  while (win::peek(&m, true)) {
    win::pump_message(m);
    any = true;
  }
  if (!any) detail::bridge_wait(wait_ms);
}

// --- formats ---

uint16_t register_format(const char* name) {
  if (name == nullptr || *name == 0) return 0;
  State& s = S();
  std::string key = lower(name);
  auto it = s.formats.find(key);
  if (it != s.formats.end()) return it->second;
  uint16_t f = s.next_format++;
  s.formats[key] = f;
  return f;
}

}  // namespace qn::dde
