// QWTERM's Kermit file transfer: what the terminal session, its Kermit
// menu, the host dialogues and tests reach.
//
// The layer keeps one state for the life of the loaded library: the
// working parameter record (with its never-changed default copy), the
// repeat prefix, the packet in hand, the counters and the result byte.
// Values negotiated in one operation stay in force for the next.
//
// A packet on the line (offsets from the MARK; padding may precede it):
//
//   normal    | MARK | LEN | SEQ | TYPE | DATA (n) | CHECK (c) | EOL |
//             LEN = tochar(n + 2 + c), used while n + 2 + c <= 94
//   extended  | MARK | " " | SEQ | TYPE | LENX1 | LENX2 | HCHECK | DATA | CHECK | EOL |
//             LENX1/LENX2 = tochar((n + c) / 95), tochar((n + c) % 95);
//             HCHECK the type-1 check of LEN .. LENX2
//
// No packet whose n + 2 + c exceeds 1000 is sent.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "qn/api.h"

namespace qn::term::kermit {

inline constexpr int kMaxPacket = 1000;   // n + 2 + c of the largest packet
inline constexpr int kStagingBytes = 1000;
inline constexpr int kReadBlock = 512;

inline constexpr uint8_t tochar(int x) { return static_cast<uint8_t>(x + 32); }
inline constexpr int unchar(uint8_t x) { return static_cast<int>(x) - 32; }
inline constexpr uint8_t ctl(uint8_t x) { return static_cast<uint8_t>(x ^ 64); }

// The transfer parameter record.
struct Params {
  uint8_t check = 1;        // block check type in force (1, 2 or 3)
  uint8_t send_eol = 13;
  uint8_t recv_eol = 13;
  uint8_t send_mark = 1;
  uint8_t recv_mark = 1;
  uint8_t peer_qctl = '#';  // decodes incoming data
  uint8_t own_qctl = '#';   // encodes outgoing data
  uint8_t send_size = 94;   // the peer's MAXL
  uint8_t recv_size = 94;   // our MAXL
  uint8_t send_timeout = 8;
  uint8_t recv_timeout = 13;
  uint8_t send_delay = 0;
  uint8_t send_npad = 0;
  uint8_t recv_npad = 0;
  uint8_t send_padc = 0;
  uint8_t recv_padc = 0;
  uint8_t qbin = 'Y';       // "Y", "N" or the agreed 8th-bit prefix
  uint8_t capas = 0;
  uint8_t window = 0;       // sliding windows are refused
  uint16_t long_recv = 94;  // announced in MAXLX1/MAXLX2
  uint16_t long_send = 1000;
  uint16_t long_cap = 1000;
};

// --- the packet layer ---
QN_API Params& params();
QN_API const Params& default_params();
QN_API uint8_t& repeat_prefix();  // "~", or 0 when repeat counts are off
QN_API bool& timeout_switch();
QN_API uint8_t& echo_check_flag();  // 0: our own echo is dropped
QN_API uint8_t& parity_flag();      // nonzero: 7 data bits on the line
// The mark that no XON is wanted before a transfer (set by the session
// around the operations it starts itself).
QN_API bool& no_xon_mark();

// The packet in the shared variables: before spack the caller fills the
// sequence, length and data; after rpack they hold what was read.
struct Packet {
  char type = 0;
  int seq = 0;
  int len = 0;
  uint8_t data[kMaxPacket + 16] = {};
};
QN_API Packet& packet();

// Sends the packet with `type`; `check` 0 uses the type in force.
// False when it would exceed 1000 characters.
QN_API bool spack(char type, int check = 0);
// Reads one packet into packet(); false on a time-out (type T), a bad
// check or length, or the user's ^C or ^E.
QN_API bool rpack();
QN_API int make_init_data(uint8_t* out);
QN_API void take_init_data(int count, const uint8_t* data);
QN_API int data_room();
QN_API int last_data_room();
QN_API void recompute_data_room();

// Block checks over the characters as they go on the line.
QN_API uint16_t crc16(const uint8_t* p, size_t n);
QN_API void block_check(int type, uint32_t sum, uint16_t crc, uint8_t* out);

// Encodes `src` from `*pos` while room is left (the room may be passed by
// the last byte's group); returns the characters written to `out`.  A run
// never continues past `n`.  `*eof` is set in Ctrl-Z mode at a byte 26.
QN_API int encode(const uint8_t* src, size_t n, size_t* pos, uint8_t* out, int room, bool ctrl_z, bool* eof);
// Decodes `len` characters into `sink`, called with each full staging
// area and the rest at the end; false when a sink call fails.
using Sink = bool (*)(const uint8_t* bytes, size_t n, void* context);
QN_API bool decode(const uint8_t* data, int len, Sink sink, void* context);

// Line primitives and the flow-control release.
QN_API void put_char(uint8_t c);
QN_API int get_char();  // -1 when none
QN_API void flush_input();
QN_API void release_flow();
// The keyboard poll of every wait: false on Return, ^C or ^E.
QN_API bool poll_keys();

// The time-of-day clock, in hundredths since midnight; tests may replace it.
using Clock = uint32_t (*)();
QN_API void set_clock(Clock clock);

// --- the transfer state ---
struct Transfer {
  char state = 0;
  int tries = 0;
  int expected = 0;
  uint16_t packets = 0;
  uint16_t retries = 0;
  char interrupt = 0;  // 0, "X", "Z", "C" or "E"
  bool display = false;
  bool in_hand = false;
  uint8_t file_open = 0;  // 2 while a received file is open
  bool send_open = false;
  std::string local_name;
  std::string file_spec;
  std::string remote_name;
  uint8_t result = 0;  // 1: a send failed; 2: a receive or request failed
  uint8_t binary = 0;  // 1: no translation
  uint8_t ctrl_z = 0;
  int retry_limit = 5;
  int init_limit = 15;
};
QN_API Transfer& transfer();
QN_API uint8_t result_byte();

// --- the four procedures and the operation layer ---
QN_API void kermit_send(const char* spec, int spec_len, const char* remote, int remote_len);
QN_API void kermit_receive(const char* first, int first_len, const char* local, int local_len);
QN_API void kermit_get(const char* remote, int remote_len, const char* local, int local_len);
QN_API void kermit_finish();
QN_API int16_t kermit_dispatch(int16_t operation, const char* first, const char* second);
QN_API void kermit_setup(int16_t parity, int16_t ctrl_z, int16_t a, int16_t b, int16_t c);
// The binary mode setting the session copies from the request block.
QN_API void set_binary_mode(uint8_t binary);
// The session record whose Kermit working directory kermit_request uses
// (a far address; 0: none).
QN_API void set_session_record(uint32_t record);

// The message box the procedures show their texts in; the last text shown
// is kept for tests.
QN_API void message_box(const std::string& text);
QN_API const std::string& last_message();

// --- the transfer screen ---
namespace screen {
QN_API bool quiet();
QN_API void set_quiet(bool q);
QN_API bool active();
QN_API void setup(bool receiving);
QN_API void field(int row, bool clear = true);
QN_API void number(uint32_t value);
QN_API void name(const std::string& text);
QN_API void end();
QN_API void file_name(const std::string& shown, const std::string& as);
QN_API void kbytes(uint32_t bytes);
QN_API void percent(uint32_t bytes, uint32_t size);
QN_API void packets(uint16_t n);
QN_API void packet_length(int data_len, int check);
QN_API void retries(uint16_t n);
QN_API void error(const std::string& text);
QN_API void warning(const std::string& text);
QN_API void non_ascii();
QN_API void outcome(const char* text);
QN_API void display_text(const uint8_t* bytes, size_t n);
}  // namespace screen

// --- file handling ---
QN_API const uint8_t* t2htab();
QN_API const uint8_t* h2ttab();
// The name a received name is stored under (no local name given):
// its name part, normalised; `changed` set when it differs.
QN_API std::string normalise_name(const std::string& received, bool* changed);

}  // namespace qn::term::kermit
