// Dynamic data exchange: conversations between a client and a server that
// name each other by a service and a topic, and the transactions they
// carry (execute, poke, request, advise).
//
// Everything runs on the one thread.  A client's transaction is queued
// for the server's conversation and the client then pumps the message
// queue (qn/win.h) until the answer comes or its time-out passes; the
// server's callback is called from inside that pump (dispatch of a
// message to the DDE layer's own window), so a callback may run a whole
// engine command nested in whatever wait the process is in.
//
// Servers inside the process are reached directly.  Every service name a
// server registers is also offered to other programs through the bridge:
// a Unix-domain socket named after the service and the process id
// ("<service>@<pid>", and under the service's name alone for the first
// program that offers it) in a per-user directory
// (mode 0700; sockets 0600), whose peers must run under this process's
// user id (checked with SO_PEERCRED on both ends; another user is refused
// and logged on standard error).  A client that asks for a service no
// server of the process offers is connected to that socket, and the same
// transactions travel as frames over it.
//
// The directory is $QUARN_DDE_DIR when set, else $XDG_RUNTIME_DIR/quarn-dde,
// else /tmp/quarn-dde-<uid>.
//
// Handles (instances, string handles, conversations, data handles) are
// plain 32-bit numbers, never native addresses.  The bytes of a data
// handle lie in emulated memory (a global block); access_data gives their
// far pointer.
#pragma once
#include <cstdint>
#include <string>

#include "qn/api.h"
#include "qn/bytes.h"
#include "qn/mem.h"

namespace qn::dde {

using hsz = uint32_t;    // string handle
using hconv = uint32_t;  // conversation handle (each side has its own)
using hdata = uint32_t;  // data handle

// Transaction types.  The high nibble is the class, which says what a
// server's callback answers: a boolean, a data handle, acknowledgement
// flags, or nothing (a notification).
enum : uint16_t {
  CLASS_BOOL = 0x1000,
  CLASS_DATA = 0x2000,
  CLASS_FLAGS = 0x4000,
  CLASS_NOTIFY = 0x8000,
  CLASS_MASK = 0xF000,
};

enum : uint16_t {
  XTYP_ADVDATA = CLASS_FLAGS | 0x01,          // client: new data of an advise link
  XTYP_ADVREQ = CLASS_DATA | 0x02,            // server: data for an advise link
  XTYP_ADVSTART = CLASS_BOOL | 0x03,          // server: a client asks for an advise link
  XTYP_ADVSTOP = CLASS_NOTIFY | 0x04,         // server: the link ends
  XTYP_EXECUTE = CLASS_FLAGS | 0x05,          // server: a command string
  XTYP_CONNECT = CLASS_BOOL | 0x06,           // server: accept a conversation?
  XTYP_CONNECT_CONFIRM = CLASS_NOTIFY | 0x07, // server: the conversation is open
  XTYP_POKE = CLASS_FLAGS | 0x08,             // server: data for an item
  XTYP_REQUEST = CLASS_DATA | 0x09,           // server: the data of an item
  XTYP_DISCONNECT = CLASS_NOTIFY | 0x0A,      // either side: the partner ended the conversation
  XTYP_WILDCONNECT = CLASS_DATA | 0x0B,       // server: the (service, topic) pairs it offers
};

constexpr uint16_t transaction_class(uint16_t type) { return type & CLASS_MASK; }

// Acknowledgement flags (the answer of a flags-class callback and the
// status of a client transaction).
enum : uint32_t { FACK = 0x8000, FBUSY = 0x4000, FNOTPROCESSED = 0 };

// A callback's answer that holds the transaction back: the conversation
// is blocked and the transaction comes again once callbacks are enabled.
inline constexpr hdata CBR_BLOCK = 0xFFFFFFFFu;

// The text format.
inline constexpr uint16_t CF_TEXT = 1;

// initialize flags.
enum : uint32_t {
  APPCLASS_STANDARD = 0,
  APPCMD_CLIENTONLY = 0x0010,         // no services, no callbacks as a server
  CBF_FAIL_SELFCONNECTIONS = 0x1000,  // the instance never serves its own connects
};

// name_service commands.
enum : unsigned { DNS_REGISTER = 1, DNS_UNREGISTER = 2 };

// enable_callback commands.
enum : unsigned { EC_ENABLEALL = 0, EC_ENABLEONE = 1, EC_DISABLE = 2 };

// create_data flags.
enum : unsigned { HDATA_APPOWNED = 1 };

// A synchronous client transaction waits at most this long when it is
// given no time-out of its own; a connection to another program waits as
// long for its answer.
inline constexpr uint32_t kConnectTimeout = 10000;

// Error codes (last_error).
enum : uint16_t {
  DMLERR_NO_ERROR = 0,
  DMLERR_ADVACKTIMEOUT = 0x4000,
  DMLERR_BUSY = 0x4001,
  DMLERR_DATAACKTIMEOUT = 0x4002,
  DMLERR_DLL_NOT_INITIALIZED = 0x4003,
  DMLERR_DLL_USAGE = 0x4004,
  DMLERR_EXECACKTIMEOUT = 0x4005,
  DMLERR_INVALIDPARAMETER = 0x4006,
  DMLERR_MEMORY_ERROR = 0x4008,
  DMLERR_NOTPROCESSED = 0x4009,
  DMLERR_NO_CONV_ESTABLISHED = 0x400A,
  DMLERR_POKEACKTIMEOUT = 0x400B,
  DMLERR_SERVER_DIED = 0x400E,
  DMLERR_SYS_ERROR = 0x400F,
};

// The callback of an instance: (transaction type, format, conversation,
// string 1, string 2, data, data 1, data 2).  For a connect, string 1 is
// the topic and string 2 the service, data 1 the far pointer of the
// client's context record (0 when it gave none) and data 2 is 1 when the
// client is the same instance.  For an item transaction, string 1 is the
// topic and string 2 the item.
using Callback = hdata (*)(uint16_t type, uint16_t format, hconv conv, hsz hsz1, hsz hsz2, hdata data,
                           uint32_t data1, uint32_t data2);

// The conversation context a client may give with a connect, and the
// record a server's connect callback finds at data 1.
struct Context {
  uint16_t flags = 0;
  uint16_t country = 0;
  int16_t code_page = 0;
  uint32_t language = 0;
  uint32_t security = 0;
};
namespace context {
inline constexpr At<uint16_t> FLAGS{0};
inline constexpr At<uint16_t> COUNTRY{2};
inline constexpr At<int16_t> CODE_PAGE{4};
inline constexpr At<uint32_t> LANGUAGE{6};
inline constexpr At<uint32_t> SECURITY{10};
inline constexpr uint32_t BYTES = 14;
}  // namespace context

// The answer of a wildcard connect: (service, topic) string-handle pairs,
// 8 bytes each, ended by a pair of zeros.
namespace hszpair {
inline constexpr At<uint32_t> SERVICE{0};
inline constexpr At<uint32_t> TOPIC{4};
inline constexpr uint32_t BYTES = 8;
}  // namespace hszpair

// --- instances ---

// Starts an instance; *inst receives its number.  DMLERR_NO_ERROR, or
// DMLERR_INVALIDPARAMETER without a callback.
QN_API uint16_t initialize(uint32_t* inst, Callback callback, uint32_t flags);
// Ends every conversation of the instance (the partners are told),
// withdraws its services and frees its data handles.
QN_API bool uninitialize(uint32_t inst);
QN_API uint16_t last_error(uint32_t inst);

// --- string handles ---

// Handles of texts that compare without regard to case: the same text in
// any case gives the same handle.  Each create or keep counts a use; a
// handle lives until every use is freed.  0 for a text over 255 bytes.
QN_API hsz create_string(uint32_t inst, const char* text);
QN_API bool free_string(uint32_t inst, hsz h);
bool keep_string(uint32_t inst, hsz h);
// The text as it was first created; empty for an unknown handle.
QN_API std::string query_string(hsz h);
// 0 when equal (without regard to case), else -1 or 1.
QN_API int compare_strings(hsz a, hsz b);

// --- services ---

// Registers or withdraws a service name of a server instance (service 0
// with DNS_UNREGISTER withdraws all of them).  Nonzero on success.
QN_API hdata name_service(uint32_t inst, hsz service, unsigned command);

// --- conversations ---

// Connects to a server of the service that accepts the topic, in the
// process first, else through the bridge.  0 when none accepts (last
// error DMLERR_NO_CONV_ESTABLISHED).
QN_API hconv connect(uint32_t inst, hsz service, hsz topic, const Context* context = nullptr);
// The same with the server of one process, chosen by its process id,
// through the bridge (0, or this process's own id: as connect).
QN_API hconv connect_process(uint32_t inst, hsz service, hsz topic, int64_t process,
                             const Context* context = nullptr);
// Ends a conversation; the partner gets XTYP_DISCONNECT.
QN_API bool disconnect(hconv conv);
// The service and topic of a conversation, false for an unknown handle.
QN_API bool conversation_names(hconv conv, hsz* service, hsz* topic);
// Asks every server of the process and, through the bridge, every other
// program that offers the service (service 0: any service) for the pairs
// it offers and returns them as a pairs list (hszpair) in a data handle of
// the caller; 0 when none answered.  Several programs may offer one
// service name: each of their pairs is listed.
QN_API hdata wild_connect(uint32_t inst, hsz service, hsz topic, const Context* context = nullptr);

// --- transactions ---

// A client transaction (XTYP_EXECUTE, XTYP_POKE, XTYP_REQUEST,
// XTYP_ADVSTART, XTYP_ADVSTOP) with the given bytes, waiting at most
// timeout milliseconds while the message queue is pumped.  For a request
// the result is a data handle of the caller (0 on failure); otherwise 1
// on success and 0 on failure.  *status (may be null) receives the
// server's acknowledgement flags.  Failures set last_error: a time-out,
// DMLERR_BUSY or DMLERR_NOTPROCESSED as the server answered, or
// DMLERR_NO_CONV_ESTABLISHED / DMLERR_SERVER_DIED.
QN_API hdata transact(uint32_t inst, const void* data, uint32_t length, hconv conv, hsz item, uint16_t format,
                      uint16_t type, uint32_t timeout, uint32_t* status);

// Servers: asks for the data of every advise link on (topic, item) of the
// instance's conversations (XTYP_ADVREQ) and hands it to the clients
// (XTYP_ADVDATA).
QN_API bool post_advise(uint32_t inst, hsz topic, hsz item);

// Holds back (EC_DISABLE), lets one through (EC_ENABLEONE) or lets all
// (EC_ENABLEALL) transactions of one conversation of the instance, or of
// all its conversations when conv is 0.
QN_API bool enable_callback(uint32_t inst, hconv conv, unsigned command);

// --- data handles ---

// A data handle holding length bytes from src (zeros when src is null)
// placed at offset.  An application-owned handle (HDATA_APPOWNED) may be
// answered many times and lives until its owner frees it; any other handle
// answered from a callback is freed by the layer once delivered.
QN_API hdata create_data(uint32_t inst, const void* src, uint32_t length, uint32_t offset, hsz item,
                         uint16_t format, unsigned flags);
// Far pointer to the bytes (0 for an unknown handle); *size their count.
QN_API farptr access_data(hdata h, uint32_t* size);
bool unaccess_data(hdata h);
// Copies up to max bytes from offset into dst and returns how many; with
// dst null returns the size.
QN_API uint32_t get_data(hdata h, void* dst, uint32_t max, uint32_t offset);
QN_API bool free_data(hdata h);
QN_API uint16_t data_format(hdata h);

// --- the pump ---

// Dispatches the messages that wait in the queue; when none waits, waits
// up to wait_ms milliseconds for activity on the bridge's sockets.  The
// main loop of a program that only talks DDE.
QN_API void pump(int wait_ms);

// --- formats ---

// RegisterClipboardFormat: the same number (from 0xC000) for the same
// name, without regard to case.
QN_API uint16_t register_format(const char* name);

// --- the bridge ---

// The directory that holds the bridge's sockets (created when missing),
// empty when it cannot be used (it belongs to another user, or is not a
// directory); the reason is logged.
QN_API std::string bridge_dir();

// Testing: every peer's user id is taken to be uid instead of the one
// the socket reports (-1 restores the real check).
QN_API void set_peer_uid_for_tests(int64_t uid);

}  // namespace qn::dde
