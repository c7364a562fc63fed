// The four Kermit procedures: send (S, F, D, Z, B), receive (answering S,
// F, D, Z, B), get from a server (I, R, then the receive states) and
// finish a server (G "F"), with their retry limits, texts and E packets.
//
//   send     0 -> S -> F -> D ... -> Z -> (F -> D ... -> Z)* -> B -> C
//   receive  R -> F -> D ... -> (F -> D ...)* -> F(B) -> C
//   A (abort) from any state.
#include <cstring>
#include <string>

#include "kermit_state.h"
#include "qn/zrahost.h"

namespace qn::term::kermit {
namespace {

// Drives transfers as state machines over one shared Transfer record and one shared packet record.
// The sending and receiving loops call the handler for t.state until it becomes C or A, and a
// handler moves on by changing that state; leaving it alone means the same step runs again.
// Outgoing data is built in the packet record and the reply is read into it, so whatever is needed
// after a send must be copied out first. Sequence numbers run 0 to 63 and wrap, and t.tries bounds
// how long one step may repeat. Get and finish run bounded request loops of their own, and get
// then joins the receive states.
Transfer& T() { return transfer(); }
Packet& K() { return packet(); }

// The encoded data field of the next D packet, kept apart from the
// packet record, which every read overwrites.
uint8_t g_out[kMaxPacket + 16];
// Also holds the encoded file name that kermit_get resends in its R packets.
int g_out_len = 0;
// The check type to offer in the S packet. It needs its own copy because state_s lowers
// params().check to 1 for the init exchange.
uint8_t g_proposed_check = 1;

// Adds to the running total shown on the screen. The retry limits look at t.tries instead, which
// returns to 0 after progress.
void retry() {
  ++T().retries;
  if (!T().display) screen::retries(T().retries);
}

// Returns a copy, so the text stays valid after the packet record is reused. The lambda captures
// nothing; the string reaches it through the void pointer.
std::string decoded(const uint8_t* data, int len) {
  std::string out;
  decode(data, len,
         [](const uint8_t* b, size_t n, void* c) {
           static_cast<std::string*>(c)->append(reinterpret_cast<const char*>(b), n);
           return true;
         },
         &out);
  return out;
}

// Overwrites the data and length of the shared packet, so a received packet must be decoded before
// this is called.
void put_text(const std::string& text) {
  Packet& k = K();
  size_t pos = 0;
  k.len = encode(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &pos, k.data, kMaxPacket - 16,
                 false, nullptr);
}

// Overwrites the sequence number in the shared packet too. The mask wraps 64 to 0; the init, R and
// G packets pass check 1, whatever has been negotiated.
bool send(char type, int seq, int check = 0) {
  K().seq = seq & 63;
  return spack(type, check);
}

// With parity the eighth bit is lost on the line, so '&' asks for eighth-bit prefixing; 'Y' agrees
// to it if the other side asks.
uint8_t eighth_bit_default() { return parity_flag() ? '&' : 'Y'; }

// --- sending ---

void send_abort() {
  // Setting 'A' ends the loop in kermit_send. Bit 1 of the result marks a failed send, bit 2 a
  // failed receive.
  T().remote_name.clear();
  T().state = 'A';
  file::close_send();
  T().result |= 1;
}

// Reads the answer to a packet sent: 1 accepted, 0 try again, -1 abort.
int acknowledged() {
  Transfer& t = T();
  Packet& k = K();
  const bool ok = rpack();
  // rpack can itself end the transfer, so this is tested before a failed read is counted as a
  // retry.
  if (t.state == 'A') return -1;
  if (!ok) {
    retry();
    return 0;
  }
  // A NAK for the next number means the host already has this packet and wants the one after, so
  // it counts as an acknowledgment. With expected at 63, both Y 63 and N 0 are accepted, and
  // expected becomes 0.
  if ((k.type == 'Y' && k.seq == t.expected) || (k.type == 'N' && k.seq == (t.expected + 1) % 64)) {
    t.expected = (t.expected + 1) % 64;
    ++t.packets;
    t.tries = 0;
    return 1;
  }
  // A stale acknowledgment or a NAK of this packet leaves expected and t.tries as they are, so the
  // caller's state sends the same packet again and moves closer to its limit.
  if (k.type == 'Y' || k.type == 'N') {
    retry();
    return 0;
  }
  if (k.type == 'E') screen::error(decoded(k.data, k.len));
  return -1;
}

void send_limit(const char* e_text) {
  screen::error("?Unable to receive an acknowledgment from the host");
  send_error(e_text);
  send_abort();
}

void state_s() {
  Transfer& t = T();
  Packet& k = K();
  Params& p = params();
  if (t.tries >= t.init_limit) {
    screen::set_quiet(true);
    message_box("Unable to get response from host");
    // Puts the proposed check type back for later transfers, while the E packet itself still goes
    // out with check 1.
    p.check = g_proposed_check;
    send_error("Unable to send init packet", 1);
    send_abort();
    return;
  }
  ++t.tries;
  p.check = g_proposed_check;
  // The init data must be built while p.check holds the proposed type, since two lines below it
  // drops to 1 for the exchange itself.
  k.len = make_init_data(k.data);
  p.send_eol = default_params().send_eol;
  p.check = 1;
  p.qbin = eighth_bit_default();
  if (!send('S', t.packets, 1)) return send_abort();
  const int a = acknowledged();
  if (a < 0) {
    p.check = g_proposed_check;
    return send_abort();
  }
  if (a == 0) return;
  // A NAK of packet 1 also counts as accepted but carries no parameters, so length 0 is passed, as
  // kermit_get does to obtain the defaults.
  take_init_data(k.type == 'Y' ? k.len : 0, k.data);
  // Must follow the negotiation and precede the first file::next_data in state_f.
  recompute_data_room();
  t.tries = 0;
  t.state = 'F';
  if (!file::open_first()) send_abort();
}

void state_f() {
  Transfer& t = T();
  if (t.tries >= t.retry_limit) return send_limit("Unable to send file header");
  ++t.tries;
  t.interrupt = 0;
  const std::string& found = file::found_name();
  screen::file_name(found, t.remote_name);
  put_text(t.remote_name.empty() ? found : t.remote_name);
  if (!send('F', t.expected)) return send_abort();
  const int a = acknowledged();
  if (a < 0) return send_abort();
  if (a == 0) return;
  file::reset_read();
  // The first block is read once the header is accepted. next_data leaves it in the shared packet,
  // hence the copy to g_out; if there is no data, the state goes straight to Z without a D packet.
  const bool data = file::next_data();
  g_out_len = K().len;
  std::memcpy(g_out, K().data, static_cast<size_t>(g_out_len));
  t.state = data ? 'D' : 'Z';
}

void state_d() {
  Transfer& t = T();
  Packet& k = K();
  // 'C' gives up the whole transfer. Other interrupts end this file through state_z, which tells
  // the host to discard it.
  if (t.interrupt == 'C') return send_abort();
  if (t.interrupt) {
    t.state = 'Z';
    return;
  }
  if (t.tries >= t.retry_limit) return send_limit("Unable to send data");
  ++t.tries;
  // Reloads the block on each pass, because after a failed attempt the packet record holds the
  // host's reply rather than the data.
  k.len = g_out_len;
  std::memcpy(k.data, g_out, static_cast<size_t>(g_out_len));
  if (!send('D', t.expected)) return send_abort();
  const int a = acknowledged();
  if (a < 0) return send_abort();
  if (a == 0) return;
  // The host can stop the file in its acknowledgment: "X" drops this file, "Z" the rest of the
  // group too. It must be decoded before next_data reuses the packet.
  const std::string reply = decoded(k.data, k.len);
  if (reply == "X" || reply == "Z") {
    t.interrupt = reply[0];
    t.state = 'Z';
    return;
  }
  const bool data = file::next_data();
  g_out_len = k.len;
  std::memcpy(g_out, k.data, static_cast<size_t>(g_out_len));
  if (!data) t.state = 'Z';
}

void state_z() {
  Transfer& t = T();
  if (t.tries >= t.retry_limit) return send_limit("Unable to send end-of-file packet");
  ++t.tries;
  // "D" in the Z packet asks the receiver to discard what it has; an empty Z is a normal end of
  // file.
  if (t.interrupt) put_text("D");
  else K().len = 0;
  if (!send('Z', t.expected)) return send_abort();
  const int a = acknowledged();
  if (a < 0) return send_abort();
  if (a == 0) return;
  file::close_send();
  // With 'Z' the next file is not even looked for. With 'X' the interrupt is cleared if another
  // file follows; if it was the last one, it stays set and kermit_send reports "Interrupted".
  if (t.interrupt != 'Z' && file::open_next()) {
    t.state = 'F';
    if (t.interrupt == 'X') screen::warning("");
    t.interrupt = 0;
    return;
  }
  t.state = 'B';
  t.remote_name.clear();
}

void state_b() {
  Transfer& t = T();
  if (t.tries >= t.retry_limit) return send_limit("Unable to send break packet");
  ++t.tries;
  K().len = 0;
  if (!send('B', t.expected)) return send_abort();
  const int a = acknowledged();
  if (a < 0) return send_abort();
  if (a == 0) return;
  t.state = 'C';
  file::close_send();
}

// --- receiving ---

void receive_abort() {
  // A file_open of 2 marks a received file being written, which is closed as discarded. Setting it
  // to 0 keeps receive_states from closing it again.
  Transfer& t = T();
  if (t.file_open == 2 && !t.display) file::close_received(true);
  t.file_open = 0;
  t.local_name.clear();
  t.state = 'A';
  t.result |= 2;
}

// Names the packet still wanted, not the one that arrived. Callers that have already called
// retry() pass false, so one failure isn't counted twice.
void nak(bool count) {
  if (T().interrupt == 'E') return;
  K().len = 0;
  send('N', T().expected);
  if (count) retry();
}

// The optional data carries "X" or "Z" back to the sender to interrupt it.
void ack(int seq, const char* data = "") {
  put_text(data);
  send('Y', seq);
}

void recv_limit(const char* text, int check = 0) {
  screen::error(text);
  send_error(text, check);
  receive_abort();
}

// Reads the next packet of a receive state: false when the state is done
// for this pass (a failed read was answered, or the transfer aborted).
bool read_next() {
  const bool ok = rpack();
  if (T().state == 'A') {
    receive_abort();
    return false;
  }
  if (!ok) {
    retry();
    nak(false);
    return false;
  }
  return true;
}

// Uses check 1 even for a repeated answer, when another check type may already have been agreed.
void send_init_ack(int seq) {
  Packet& k = K();
  k.len = make_init_data(k.data);
  send('Y', seq, 1);
}

void state_r() {
  Transfer& t = T();
  Packet& k = K();
  if (t.tries >= t.init_limit) return recv_limit("?Unable to receive initiate-packet", 1);
  ++t.tries;
  params().send_eol = default_params().send_eol;
  bool ok = true;
  // kermit_get has already read the server's first packet while waiting for an answer to R. It is
  // used here once, and later passes read the line.
  if (t.in_hand) t.in_hand = false;
  else ok = rpack();
  if (t.state == 'A') return receive_abort();
  if (!ok) {
    retry();
    nak(false);
    if (t.interrupt) receive_abort();
    return;
  }
  if (t.interrupt) return receive_abort();
  if (k.type == 'S') {
    // Saved because building and sending the answer reuses the packet record.
    const int seq = k.seq;
    take_init_data(k.len, k.data);
    send_init_ack(seq);
    t.expected = (seq + 1) % 64;
    ++t.packets;
    t.tries = 0;
    t.state = 'F';
    return;
  }
  if (k.type == 'E') {
    const std::string text = decoded(k.data, k.len);
    screen::error(text);
    message_box(text);
  }
  receive_abort();
}

void state_rf() {
  Transfer& t = T();
  Packet& k = K();
  if (t.tries >= t.retry_limit) return recv_limit("?Unable to receive file name");
  ++t.tries;
  if (!read_next()) return;
  // Adding 63 steps back one number without going negative: expected 0 gives 63, expected 5 gives
  // 4.
  const int previous = (t.expected + 63) % 64;
  switch (k.type) {
    case 'S':
    case 'I':
      // The sender repeats its init packet when our answer was lost. It is answered again without
      // advancing expected; the Z case below does the same for the previous file's end.
      if (k.seq == previous) {
        t.tries = 0;
        send_init_ack(k.seq);
      } else {
        nak(true);
      }
      return;
    case 'Z':
      if (k.seq == previous) {
        t.tries = 0;
        ack(k.seq);
      } else {
        nak(true);
      }
      return;
    case 'F':
    case 'X': {
      if (k.seq != t.expected) return nak(false);
      const int seq = k.seq;
      // The name must be decoded before ack() overwrites the packet.
      const std::string name = decoded(k.data, k.len);
      t.expected = (t.expected + 1) % 64;
      ++t.packets;
      // An X header announces text for the screen, so no file is opened and later steps skip
      // closing one.
      if (k.type == 'X') {
        t.display = true;
        const std::string head = "\r\n\r\n" + name + "\r\n";
        screen::display_text(reinterpret_cast<const uint8_t*>(head.data()), head.size());
      } else {
        // The file is opened before the acknowledgment, so the sender isn't invited to send data
        // that has nowhere to go.
        if (!file::open_received(name)) return receive_abort();
        t.file_open = 2;
      }
      t.tries = 0;
      ack(seq);
      t.state = 'D';
      return;
    }
    case 'B':
      if (k.seq == t.expected) {
        ack(k.seq);
        t.state = 'C';
      } else {
        nak(false);
      }
      return;
    case 'E':
      screen::error(decoded(k.data, k.len));
      return receive_abort();
    default:
      return receive_abort();
  }
}

void state_rd() {
  Transfer& t = T();
  Packet& k = K();
  if (t.tries >= t.retry_limit) return recv_limit("?Unable to receive data");
  ++t.tries;
  if (!read_next()) return;
  const int previous = (t.expected + 63) % 64;
  switch (k.type) {
    case 'D':
      if (k.seq == t.expected) {
        const int seq = k.seq;
        t.expected = (t.expected + 1) % 64;
        ++t.packets;
        // After an interrupt, blocks are still acknowledged and counted but their contents are
        // dropped, until the sender reacts to the "X" or "Z" and sends its Z packet.
        if (!t.interrupt) {
          // Data is stored before it is acknowledged, so a block that could not be taken is not
          // confirmed.
          if (!file::take_data(k.data, k.len)) {
            if (t.state != 'A') t.state = 'A';
            return receive_abort();
          }
        }
        t.tries = 0;
        if (t.interrupt == 'X') ack(seq, "X");
        else if (t.interrupt == 'Z') ack(seq, "Z");
        else ack(seq);
      } else if (k.seq == previous) {
        t.tries = 0;
        ack(k.seq);
      } else {
        nak(true);
      }
      return;
    case 'F':
    case 'X':
      if (k.seq == previous) {
        t.tries = 0;
        ack(k.seq);
      } else {
        nak(true);
      }
      return;
    case 'Z':
      if (k.seq == t.expected) {
        const int seq = k.seq;
        // Read before ack() reuses the packet; "D" means the sender cut the file short.
        const bool discard = decoded(k.data, k.len) == "D";
        t.expected = (t.expected + 1) % 64;
        ++t.packets;
        if (t.interrupt || discard) {
          if (!t.display) file::close_received(true);
          // 'X' covers one file, so it is cleared here. 'Z' stays set, so data of later files is
          // dropped as well and the outcome reads "Interrupted".
          if (t.interrupt == 'X') {
            screen::warning("File interrupt\r\n");
            t.interrupt = 0;
          }
        } else if (!t.display) {
          if (t.ctrl_z && !file::append_ctrl_z()) return receive_abort();
          file::close_received(false);
        }
        t.file_open = 0;
        t.tries = 0;
        ack(seq);
        t.state = 'F';
      } else {
        nak(true);
      }
      return;
    case 'E':
      screen::error(decoded(k.data, k.len));
      return receive_abort();
    default:
      return receive_abort();
  }
}

// Shared end of kermit_receive and kermit_get, which must set state 'R', the counters and in_hand
// first.
void receive_states() {
  Transfer& t = T();
  t.interrupt = 0;
  screen::retries(0);
  while (t.state == 'R' || t.state == 'F' || t.state == 'D') {
    if (!t.display) screen::packets(t.packets);
    switch (t.state) {
      case 'R': state_r(); break;
      case 'F':
        state_rf();
        _GOODWINDOWAPP();
        break;
      default: state_rd(); break;
    }
  }
  t.local_name.clear();
  const char* text = "Completed\r\n";
  if (t.state != 'C') {
    text = "Failed\r\n";
    t.result |= 2;
    if (t.file_open == 2 && !t.display) file::close_received(true);
    t.file_open = 0;
  }
  // Returns before screen::outcome, so the closing form does not write over the text just
  // displayed.
  if (t.display) {
    t.display = false;
    return;
  }
  // Tested last, so an interrupt replaces both "Completed" and "Failed".
  if (t.interrupt) {
    t.result |= 2;
    text = "Interrupted\r\n";
  }
  screen::outcome(text);
}

// Length is an upper bound; copying stops earlier at a NUL. Just a leading '#' is changed, so
// "#A#" becomes "?A#".
std::string copied(const char* text, int len) {
  if (!text || len <= 0) return std::string();
  std::string s(text, strnlen(text, static_cast<size_t>(len)));
  if (!s.empty() && s[0] == '#') s[0] = '?';
  return s;
}

}  // namespace

void kermit_send(const char* spec, int spec_len, const char* remote, int remote_len) {
  Transfer& t = T();
  t.state = 0;
  t.file_spec = copied(spec, spec_len);
  std::string r = remote && remote_len > 0 ? std::string(remote, strnlen(remote, static_cast<size_t>(remote_len)))
                                           : std::string();
  size_t lead = 0;
  while (lead < r.size() && static_cast<uint8_t>(r[lead]) >= 1 && static_cast<uint8_t>(r[lead]) <= 32) ++lead;
  // Leading blanks and control characters go before the '#' test, so "  #X" becomes "?X". The
  // unsigned casts keep bytes above 127 from being taken for control characters.
  r.erase(0, lead);
  if (!r.empty() && r[0] == '#') r[0] = '?';
  t.remote_name = r;
  // Gives the user time to start the receiver. The delay is in units of 1024 ms: 5 sleeps 5121 ms,
  // and 0 still sleeps 1 ms.
  DOSSLEEP(params().send_delay * 1024u + 1);
  t.display = false;
  t.interrupt = 0;
  if (!file::find_first_only()) {
    message_box("Unable to find file");
    t.result |= 1;
    return;
  }
  t.packets = t.retries = 0;
  t.expected = 0;
  t.tries = 0;
  t.state = 'S';
  // Must be taken before the first state_s, which changes params().check.
  g_proposed_check = params().check;
  release_flow();
  screen::setup(false);
  screen::retries(0);
  while (t.state != 'C' && t.state != 'A') {
    screen::packets(t.packets);
    switch (t.state) {
      case 'S': state_s(); break;
      case 'F': state_f(); break;
      case 'D': state_d(); break;
      case 'Z': state_z(); break;
      case 'B': state_b(); break;
      default: send_abort(); break;
    }
  }
  const char* text = "Completed\r\n";
  if (t.state != 'C') {
    text = "Failed\r\n";
    t.result |= 1;
  }
  if (t.interrupt) {
    t.result |= 1;
    text = "Interrupted";
  }
  // The final states close the file too, so close_send has to accept being called with nothing
  // open.
  file::close_send();
  screen::outcome(text);
}

void kermit_receive(const char*, int, const char* local, int local_len) {
  Transfer& t = T();
  t.state = 'R';
  t.local_name = copied(local, local_len);
  t.in_hand = false;
  t.display = false;
  t.packets = t.retries = 0;
  t.tries = 0;
  t.expected = 0;
  screen::setup(true);
  receive_states();
}

void kermit_get(const char* remote, int remote_len, const char* local, int local_len) {
  Transfer& t = T();
  Packet& k = K();
  Params& p = params();
  t.state = 0;
  t.remote_name = copied(remote, remote_len);
  t.local_name = copied(local, local_len);
  t.in_hand = false;
  t.display = false;
  t.interrupt = 0;
  screen::setup(true);
  const uint8_t proposed = p.check;
  bool answered = false;
  for (int i = 0; i < 15 && !answered; ++i) {
    p.qbin = eighth_bit_default();
    p.check = proposed;
    k.len = make_init_data(k.data);
    p.check = 1;
    if (!send('I', 0, 1)) break;
    const bool ok = rpack();
    if (ok && k.type == 'Y' && k.seq == 0) {
      take_init_data(k.len, k.data);
      answered = true;
    } else if (ok && k.type == 'E') {
      take_init_data(0, nullptr);  // a server without I packets: the defaults
      answered = true;
    } else {
      retry();
    }
    if (t.interrupt) break;
  }
  if (!answered) {
    p.check = proposed;
    if (!screen::quiet()) message_box("Unable to get response from host");
    t.result |= 2;
    screen::end();
    return;
  }
  recompute_data_room();
  screen::file_name(t.remote_name, "");
  t.packets = t.retries = 0;
  t.tries = 0;
  t.expected = 0;
  t.state = 'R';
  size_t pos = 0;
  const int room = last_data_room();
  // Encoded once into g_out, since the R packet may be sent up to six times and each reply
  // overwrites the packet record.
  g_out_len = encode(reinterpret_cast<const uint8_t*>(t.remote_name.data()), t.remote_name.size(), &pos, g_out,
                     room, false, nullptr);
  // Either part of the name was left unencoded, or the result is more than 4 bytes over the room.
  if (pos < t.remote_name.size() || g_out_len > room + 4) {
    screen::error("?Filename too long for packet");
    send_error("?Filename too long for packet");
    t.result |= 2;
    return;
  }
  for (int i = 0; i < 6; ++i) {
    k.len = g_out_len;
    std::memcpy(k.data, g_out, static_cast<size_t>(g_out_len));
    if (!send('R', 0, 1)) break;
    // Any readable packet ends the loop, whatever its type; state_r then decides whether it is an
    // S, an error or something else.
    if (rpack()) {
      t.in_hand = true;
      break;
    }
    if (t.state == 'A') break;
  }
  if (!t.in_hand) {
    if (!screen::quiet()) message_box("Unable to get response from host");
    t.result |= 2;
    screen::end();
    return;
  }
  receive_states();
}

void kermit_finish() {
  Params& p = params();
  Packet& k = K();
  release_flow();
  // The finish command goes out with check 1, and the previous type is restored on success and
  // failure alike.
  const uint8_t saved = p.check;
  p.check = 1;
  bool done = false;
  for (int i = 0; i < 5 && !done; ++i) {
    put_text("F");
    if (!send('G', 0, 1)) break;
    if (!rpack()) continue;
    // An error reply also ends the attempts, and its text is shown like that of an acknowledgment.
    // Other packet types and failed reads use up one of the five tries.
    if (k.type == 'Y' || k.type == 'E') {
      const std::string text = decoded(k.data, k.len);
      if (!text.empty()) VIOWRTTTY(text.data(), static_cast<uint16_t>(text.size()), 0);
      done = true;
    }
  }
  if (!done) message_box("Unable to get response from host");
  p.check = saved;
}

}  // namespace qn::term::kermit
