// The Kermit packet layer: spack and rpack over the driver table, the
// data encoding, the block checks, the Send-Init fields both ways, the
// data room, and the keyboard poll of every wait.
//
// A packet is built and read in the static packet record: the type, the
// sequence number (0-63), the data length and the data still encoded.
// Characters go to the line one at a time.
//
// Block checks, with s the sum of the characters from LEN through the
// last data character as they go on the line:
//   type 1  tochar((s + ((s & 192) / 64)) & 63)
//   type 2  tochar((s / 64) & 63), tochar(s & 63), s modulo 4096
//   type 3  the CRC-CCITT k (reflected 0x8408, start 0) of the same
//           characters: tochar((k / 4096) & 15), tochar((k / 64) & 63),
//           tochar(k & 63)
//
// Send-Init data (13 characters): MAXL TIME NPAD PADC EOL QCTL QBIN CHKT
// REPT CAPAS WINDO MAXLX1 MAXLX2.  We announce no windows and a long
// receive limit of 94, so a peer that asks for windows falls back to
// stop-and-wait and never sends us more than a normal packet's length.
#include <cstring>

#include "kermit_state.h"
#include "qn/qwterm.h"
#include "qn/zrahost.h"

namespace qn::term::kermit {
namespace {

Params g_params;
const Params g_defaults;
uint8_t g_repeat = '~';
uint8_t g_repeat_saved = '~';
bool g_timeout_switch = true;
uint8_t g_echo_check = 0;
uint8_t g_parity = 0;
bool g_no_xon = false;
Packet g_packet;
Transfer g_transfer;
int g_room = 0;

char g_last_sent = 0;  // type of the last packet sent, for the echo check
uint8_t g_mask = 255;

// rpack's packet flags.
bool f_timeout = false, f_bad = false, f_user = false, f_eol = false;
bool g_last_timed_out = false;

constexpr uint32_t kDay = 24u * 60 * 60 * 100;
constexpr uint32_t kHalfDay = kDay / 2;

uint32_t clock_of_day() {
  uint8_t rec[zra::datetime::BYTES] = {};
  DOSGETDATETIME(rec);
  return ((zra::datetime::HOURS.get(rec) % 24 * 60u + zra::datetime::MINUTES.get(rec)) * 60u +
          zra::datetime::SECONDS.get(rec)) * 100u + zra::datetime::HUNDREDTHS.get(rec);
}
Clock g_clock = &clock_of_day;

bool qbin_on(uint8_t q) { return q != 'Y' && q != 'N'; }

uint8_t check1(uint32_t s) { return tochar(static_cast<int>((s + ((s & 192) / 64)) & 63)); }

uint16_t crc_step(uint16_t crc, uint8_t c) {
  crc ^= c;
  for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : static_cast<uint16_t>(crc >> 1);
  return crc;
}

// Reading one character with its time-out.
enum class Got { CHAR, EOL, FAIL };

// NUL never counts as a character.  DEL is dropped while hunting for the
// mark only: inside a packet it is data, since a peer may send it
// unprefixed (C-Kermit's cautious prefixing does).
Got read_char(uint8_t* out, bool hunting = false) {
  bool have_start = false;
  uint32_t start = 0;
  for (;;) {
    const int c = get_char();
    if (c >= 0) {
      const uint8_t m = static_cast<uint8_t>(c & g_mask);
      if (m == 0 || (m == 127 && hunting)) {
        have_start = false;
        continue;
      }
      *out = m;
      if (m == g_params.recv_eol) {
        f_eol = true;
        return Got::EOL;
      }
      return Got::CHAR;
    }
    if (!poll_keys()) return Got::FAIL;
    if (g_timeout_switch && g_params.send_timeout != 0) {
      // Compared as time elapsed since the first empty poll, modulo a
      // day, so a wait across midnight still ends; a clock seen to step
      // back (more than half a day "elapsed") counts as not yet.
      const uint32_t now = g_clock() % kDay;
      if (!have_start) {
        start = now;
        have_start = true;
      } else {
        const uint32_t elapsed = (now + kDay - start) % kDay;
        if (elapsed < kHalfDay && elapsed >= g_params.send_timeout * 100u) {
          f_timeout = true;
          return Got::FAIL;
        }
      }
    }
  }
}

void clear_flags() { f_timeout = f_bad = f_user = f_eol = false; }

}  // namespace

Params& params() { return g_params; }
const Params& default_params() { return g_defaults; }
uint8_t& repeat_prefix() { return g_repeat; }
bool& timeout_switch() { return g_timeout_switch; }
uint8_t& echo_check_flag() { return g_echo_check; }
uint8_t& parity_flag() { return g_parity; }
bool& no_xon_mark() { return g_no_xon; }
Packet& packet() { return g_packet; }
Transfer& transfer() { return g_transfer; }
uint8_t result_byte() { return g_transfer.result; }
bool last_read_timed_out() { return g_last_timed_out; }
void set_clock(Clock clock) { g_clock = clock ? clock : &clock_of_day; }

uint16_t crc16(const uint8_t* p, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) crc = crc_step(crc, p[i]);
  return crc;
}

void block_check(int type, uint32_t sum, uint16_t crc, uint8_t* out) {
  if (type == 2) {
    const uint32_t s = sum % 4096;
    out[0] = tochar(static_cast<int>((s / 64) & 63));
    out[1] = tochar(static_cast<int>(s & 63));
  } else if (type == 3) {
    out[0] = tochar((crc / 4096) & 15);
    out[1] = tochar((crc / 64) & 63);
    out[2] = tochar(crc & 63);
  } else {
    out[0] = check1(sum);
  }
}

// --- line primitives ---

void put_char(uint8_t c) { drv_putc(c); }

int get_char() {
  const int16_t c = drv_getc();
  if (c < 0) return -1;
  drv_bufcnt();  // called after every character read; its count is not used
  const uint8_t b = static_cast<uint8_t>(c);
  return b == 0 ? -1 : b;
}

void flush_input() { drv_flush(); }

void release_flow() {
  if (g_no_xon) return;
  put_char(17);
  flush_input();
}

bool poll_keys() {
  for (;;) {
    uint8_t rec[zra::keyrec::BYTES] = {};
    KBDCHARIN(rec, 1, 0);
    if (!(zra::keyrec::STATUS.get(rec) & zra::keyrec::HAS_KEY)) break;
    const uint8_t c = zra::keyrec::CHAR.get(rec);
    switch (c) {
      case 13:
        f_timeout = true;
        return false;
      case 3:
      case 5:
        g_transfer.interrupt = c == 3 ? 'C' : 'E';
        f_user = true;
        return false;
      case 24:
      case 26:
        g_transfer.interrupt = c == 24 ? 'X' : 'Z';
        return true;
      default:
        break;  // an extended key arrives whole in its record; other keys are dropped
    }
  }
  if (g_transfer.interrupt == 'C') {
    f_user = true;
    return false;
  }
  return true;
}

// --- spack ---

bool spack(char type, int check) {
  const int ct = check ? check : g_params.check;
  Packet& k = g_packet;
  flush_input();
  get_char();
  flush_input();
  for (int i = 0; i < g_params.send_npad; ++i) put_char(g_params.send_padc);
  g_last_sent = type;
  g_mask = g_parity ? 127 : 255;
  const int L = k.len + 2 + ct;
  if (L > kMaxPacket || k.len < 0) return false;
  switch (type) {
    case 'S': case 'F': case 'D': case 'Z': case 'B': case 'I': case 'R':
      screen::packet_length(k.len, ct);
      break;
    default:
      break;
  }
  uint8_t head[7];
  int h = 0;
  head[h++] = g_params.send_mark;
  if (L <= 94) {
    head[h++] = tochar(L);
    head[h++] = tochar(k.seq & 63);
    head[h++] = static_cast<uint8_t>(type);
  } else {
    head[h++] = tochar(0);
    head[h++] = tochar(k.seq & 63);
    head[h++] = static_cast<uint8_t>(type);
    head[h++] = tochar((L - 2) / 95);
    head[h++] = tochar((L - 2) % 95);
    uint32_t hs = 0;
    for (int i = 1; i < h; ++i) hs += head[i];
    head[h] = check1(hs);
    ++h;
  }
  uint32_t sum = 0;
  uint16_t crc = 0;
  for (int i = 0; i < h; ++i) {
    put_char(head[i]);
    if (i > 0) {
      sum += head[i];
      crc = crc_step(crc, head[i]);
    }
  }
  for (int i = 0; i < k.len; ++i) {
    uint8_t c = k.data[i];
    if (c & 128) {
      c &= g_mask;
      screen::non_ascii();
    }
    put_char(c);
    sum = (sum + c) % 4096;
    crc = crc_step(crc, c);
  }
  uint8_t chk[3];
  block_check(ct, sum, crc, chk);
  for (int i = 0; i < ct; ++i) put_char(chk[i]);
  put_char(g_params.send_eol);
  poll_keys();
  return true;
}

void send_error(const std::string& text, int check) {
  Packet& k = g_packet;
  size_t pos = 0;
  k.len = encode(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &pos, k.data, 90, false, nullptr);
  k.seq = g_transfer.expected;
  spack('E', check);
}

// --- rpack ---

bool rpack() {
  Packet& k = g_packet;
  const char before = g_transfer.interrupt;
  g_mask = g_parity ? 127 : 255;
  const uint8_t mark = g_params.recv_mark;
  uint8_t c = 0;
  Got r;
  g_last_timed_out = false;

hunt:
  for (;;) {
    clear_flags();
    r = read_char(&c, true);
    if (r == Got::FAIL) goto done;
    if (r == Got::CHAR && c == mark) break;
  }
restart:
  clear_flags();
  {
    uint8_t head[3];
    for (int i = 0; i < 3; ++i) {
      r = read_char(&head[i]);
      if (r == Got::FAIL) goto done;
      if (r == Got::EOL) {
        f_bad = true;
        goto done;
      }
      if (head[i] == mark) goto restart;
    }
    uint32_t sum = head[0] + head[1] + head[2];
    uint16_t crc = crc16(head, 3);
    const int seq = unchar(head[1]);
    k.type = static_cast<char>(head[2]);
    k.seq = seq & 63;
    k.len = 0;
    if (seq < 0 || seq > 63) f_bad = true;
    if (g_echo_check == 0 && k.type == g_last_sent && g_last_sent != 0) {
      g_last_sent = 0;  // one echo is dropped per packet sent
      goto hunt;
    }
    const int v = unchar(head[0]);
    int rest = 0;
    bool extended = false;
    if (v >= 3) {
      rest = v - 2;
    } else if (v == 0 || v == 1) {
      extended = true;
      const int digits = v == 0 ? 2 : 3;
      for (int i = 0; i < digits; ++i) {
        uint8_t d;
        r = read_char(&d);
        if (r == Got::FAIL) goto done;
        if (r == Got::EOL) {
          f_bad = true;
          goto done;
        }
        if (d == mark) goto restart;
        rest = rest * 95 + unchar(d);
        sum += d;
        crc = crc_step(crc, d);
      }
      uint8_t hc;
      r = read_char(&hc);
      if (r == Got::FAIL) goto done;
      if (r == Got::EOL) {
        f_bad = true;
        goto done;
      }
      if (hc == mark) goto restart;
      if (hc != check1(sum)) f_bad = true;
      sum += hc;
      crc = crc_step(crc, hc);
      // Three length digits announce more than this side ever accepts.
      if (v == 1) f_bad = true;
    } else {
      f_bad = true;  // tochar(2), or a LEN below a blank
    }
    if (f_bad) goto drain;
    int ct = g_params.check;
    if (k.type == 'S' || k.type == 'I') {
      ct = 1;
      g_params.check = 1;
    } else if (k.type == 'N') {
      if (rest < 1 || rest > 3) {
        f_bad = true;
        goto drain;
      }
      ct = rest;
      g_params.check = static_cast<uint8_t>(rest);
    }
    const int len = rest - ct;
    int limit = g_params.long_recv - ct - (extended ? 0 : 2);
    // C-Kermit sends a normal packet one longer than a normal LEN can say,
    // with DEL (tochar(95)) as its LEN, once long packets are agreed; it
    // is taken, since it fits the buffer like any other.
    if (!extended && v == 95 && g_params.long_recv >= 94) limit = len;
    if (len < 0 || len > limit || len > kMaxPacket) {
      f_bad = true;  // refused without reading on
      goto drain;
    }
    for (int i = 0; i < len; ++i) {
      r = read_char(&c);
      if (r == Got::FAIL) goto done;
      if (r == Got::EOL) {
        f_bad = true;
        goto done;
      }
      if (c == mark) goto restart;
      k.data[i] = c;
      sum = (sum + c) % 4096;
      crc = crc_step(crc, c);
    }
    k.len = len;
    uint8_t want[3];
    block_check(ct, sum, crc, want);
    for (int i = 0; i < ct; ++i) {
      r = read_char(&c);
      if (r == Got::FAIL) goto done;
      if (r == Got::EOL) {
        f_bad = true;
        goto done;
      }
      if (c == mark) goto restart;
      if (c != want[i]) f_bad = true;
    }
  }
drain:
  // Characters up to the end of line are dropped.
  while (!f_eol) {
    r = read_char(&c);
    if (r == Got::FAIL) break;
  }
done:
  {
    poll_keys();
    if (f_timeout) {
      k.type = 'T';
      g_last_timed_out = true;
    }
    if (g_transfer.interrupt != before) {
      if (g_transfer.interrupt == 'E') {
        send_error("User intervention");
        g_transfer.state = 'A';
        screen::warning("User ^E interrupt\r\n");
      } else if (g_transfer.interrupt == 'C') {
        g_transfer.state = 'A';
      }
    }
  }
  return !f_timeout && !f_bad && !f_user;
}

// --- the Send-Init fields ---

int make_init_data(uint8_t* out) {
  const Params& p = g_params;
  out[0] = tochar(p.recv_size);
  out[1] = tochar(p.recv_timeout);
  out[2] = tochar(p.recv_npad);
  out[3] = ctl(p.recv_padc);
  out[4] = tochar(p.recv_eol);
  out[5] = p.own_qctl;
  out[6] = p.qbin;
  out[7] = static_cast<uint8_t>('0' + p.check);
  out[8] = g_repeat ? g_repeat : ' ';
  out[9] = tochar(2);
  out[10] = tochar(0);
  out[11] = tochar(p.long_recv / 95);
  out[12] = tochar(p.long_recv % 95);
  return 13;
}

void take_init_data(int count, const uint8_t* d) {
  Params& p = g_params;
  const Params& def = g_defaults;
  auto has = [&](int field) { return count >= field; };
  // MAXL
  if (has(1)) {
    int v = unchar(d[0]);
    p.send_size = static_cast<uint8_t>(v < 20 ? 20 : v > 94 ? 94 : v);
  } else {
    p.send_size = 94;
  }
  // TIME, taken only while the user has not chosen a time-out.
  if (def.send_timeout == 8 && has(2)) {
    uint8_t t = static_cast<uint8_t>(d[1] - 32);
    if (t == p.recv_timeout) t = static_cast<uint8_t>(t + 5);
    p.send_timeout = t;
  } else {
    p.send_timeout = def.send_timeout;
  }
  // NPAD
  if (has(3)) {
    const int v = unchar(d[2]);
    p.send_npad = static_cast<uint8_t>(v < 0 ? 0 : v);
  } else {
    p.send_npad = def.send_npad;
  }
  // PADC
  if (has(4)) {
    const uint8_t c = ctl(d[3]);
    p.send_padc = (c == 127 || c <= 31) ? c : 0;
  } else {
    p.send_padc = def.send_padc;
  }
  // EOL
  if (has(5)) {
    const int v = unchar(d[4]);
    p.send_eol = static_cast<uint8_t>(v < 0 || v > 31 ? 13 : v);
  } else {
    p.send_eol = def.send_eol;
  }
  // QCTL
  if (has(6)) {
    p.peer_qctl = (d[5] >= 32 && d[5] <= 126) ? d[5] : '#';
  } else {
    p.peer_qctl = def.peer_qctl;
  }
  // QBIN
  if (!has(7)) {
    p.qbin = 'Y';
  } else {
    const uint8_t mine = p.qbin, peer = d[6];
    uint8_t q;
    if (mine == 'N') q = 'N';
    else if (mine == 'Y') q = peer;
    else q = (peer == 'Y' || peer == mine) ? mine : 'N';
    if (q != 'Y' && q != 'N') {
      if (!((q >= 33 && q <= 62) || (q >= 96 && q <= 126))) q = 'Y';
      else if (q == p.peer_qctl || q == p.own_qctl) q = 'N';
    }
    p.qbin = q;
  }
  // CHKT
  if (has(8) && d[7] >= '1' && d[7] <= '3') p.check = static_cast<uint8_t>(d[7] - '0');
  else p.check = 1;
  // REPT: once off it stays off.
  {
    const uint8_t want = has(9) ? d[8] : 0;
    const bool ok = g_repeat != 0 && want == '~' && p.peer_qctl != '~' && p.own_qctl != '~' &&
                    !(qbin_on(p.qbin) && p.qbin == '~');
    g_repeat = ok ? '~' : 0;
  }
  // CAPAS, WINDO
  p.capas = has(10) ? static_cast<uint8_t>(d[9] - 32) : 0;
  p.window = 0;
  // MAXLX1, MAXLX2
  int ls = p.send_size;
  if (has(13) && (p.capas & 2)) {
    const int v = unchar(d[11]) * 95 + unchar(d[12]);
    ls = v > 0 ? v : p.send_size;
  }
  if (ls > p.long_cap) ls = p.long_cap;
  // A long size below the normal floor would leave no room for data.
  if (ls < 20) ls = 20;
  p.long_send = static_cast<uint16_t>(ls);
  if (ls <= 94) p.send_size = static_cast<uint8_t>(ls);
}

int data_room() {
  const Params& p = g_params;
  int r = p.send_size;
  if (p.send_size < p.long_send) r = p.long_send - 3;
  r -= 2 + p.check;
  if (qbin_on(p.qbin)) r -= 1;
  if (g_repeat) r -= 2;
  r -= 1;
  return r;
}

void recompute_data_room() { g_room = data_room(); }
int last_data_room() { return g_room; }

// --- the codec ---

int encode(const uint8_t* src, size_t n, size_t* pos, uint8_t* out, int room, bool ctrl_z, bool* eof) {
  const Params& p = g_params;
  const bool q8 = qbin_on(p.qbin);
  g_repeat_saved = g_repeat;
  const uint8_t rept = g_repeat;
  int w = 0;
  size_t i = *pos;
  auto one = [&](uint8_t b) {
    if (q8 && (b & 128)) {
      out[w++] = p.qbin;
      b &= 127;
    }
    const uint8_t hi = b & 128, v = b & 127;
    if (v < 32 || v == 127) {
      out[w++] = p.own_qctl;
      out[w++] = static_cast<uint8_t>(ctl(v) | hi);
    } else if (v == p.own_qctl || (q8 && v == p.qbin) || (g_repeat_saved && v == g_repeat_saved)) {
      out[w++] = p.own_qctl;
      out[w++] = static_cast<uint8_t>(v | hi);
    } else {
      out[w++] = static_cast<uint8_t>(v | hi);
    }
  };
  while (i < n && room - w > 0) {
    const uint8_t b = src[i];
    if (ctrl_z && b == 26) {
      if (eof) *eof = true;
      i = n;
      break;
    }
    size_t run = 1;
    if (rept)
      while (i + run < n && src[i + run] == b && run < 94) ++run;
    if (run >= 3) {
      out[w++] = rept;
      out[w++] = tochar(static_cast<int>(run));
      one(b);
    } else if (run == 2) {
      one(b);
      one(b);
    } else {
      one(b);
    }
    i += run;
  }
  *pos = i;
  return w;
}

bool decode(const uint8_t* d, int len, Sink sink, void* context) {
  const Params& p = g_params;
  const bool q8 = qbin_on(p.qbin);
  const uint8_t rept = g_repeat;
  uint8_t stage[kStagingBytes];
  size_t have = 0;
  int i = 0;
  while (i < len) {
    uint8_t c = d[i++];
    int count = 1;
    if (rept && c == rept) {
      if (i >= len) break;
      count = unchar(d[i++]);
      if (count < 0) count = 0;
      if (i >= len) break;
      c = d[i++];
    }
    uint8_t hi = 0;
    if (q8 && c == p.qbin) {
      hi = 128;
      if (i >= len) break;
      c = d[i++];
    }
    if (c == p.peer_qctl) {
      if (i >= len) break;
      c = d[i++];
      const uint8_t a = c & 127;
      if (a != p.peer_qctl && !(q8 && a == p.qbin) && !(rept && a == rept) && a >= 63 && a <= 95) c = ctl(c);
    }
    const uint8_t b = static_cast<uint8_t>(c | hi);
    for (int r = 0; r < count; ++r) {
      stage[have++] = b;
      if (have == sizeof stage) {
        if (!sink(stage, have, context)) return false;
        have = 0;
      }
    }
  }
  if (have) return sink(stage, have, context);
  return true;
}

}  // namespace qn::term::kermit
