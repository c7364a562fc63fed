// Kermit file handling: the files to send (found by DOS wildcard, read in
// 512-byte blocks, translated through T2HTAB in text mode, ended at a
// byte 26 in Ctrl-Z mode) and the files received (named from the name
// part of the sender's name, normalised to 8.3 and made unique, created
// new, written through H2TTAB in text mode).
//
// A received file is always created new (create-when-new only, which
// refuses an existing name and a symbolic link in its place); there is no
// fallback onto an existing file.  Only a file this transfer created is
// ever deleted as incomplete.
#include <cstring>
#include <string>

#include "kermit_state.h"
#include "qn/dosname.h"
#include "qn/zrahost.h"

namespace qn::term::kermit {
namespace {

// The upper halves of the translation tables (bytes 128-255 and 160-255).
const uint8_t kT2HHigh[128] = {
    199, 252, 233, 226, 228, 224, 229, 231, 234, 235, 232, 239, 238, 236, 196, 197,
    201, 230, 198, 244, 246, 242, 251, 249, 253, 214, 220, 162, 163, 165, 158, 159,
    225, 237, 243, 250, 241, 209, 170, 186, 191, 169, 170, 173, 172, 161, 171, 187,
    176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 191,
    192, 193, 194, 195, 196, 197, 198, 199, 200, 201, 202, 203, 204, 205, 206, 207,
    208, 209, 210, 211, 212, 213, 214, 215, 216, 217, 218, 219, 220, 221, 222, 223,
    224, 223, 226, 227, 228, 229, 181, 231, 232, 233, 234, 235, 236, 237, 238, 239,
    240, 177, 242, 243, 244, 245, 246, 247, 248, 249, 250, 251, 252, 178, 254, 255};
const uint8_t kH2THigh[96] = {
    178, 173, 155, 156, 0,   157, 0,   21,  15,  0,   166, 174, 0,   0,   0,   0,
    248, 241, 253, 0,   0,   230, 20,  249, 0,   0,   167, 175, 172, 171, 0,   168,
    133, 160, 131, 0,   142, 143, 146, 128, 0,   144, 136, 137, 141, 161, 140, 139,
    0,   165, 149, 162, 147, 0,   153, 0,   237, 151, 163, 150, 154, 152, 0,   225,
    133, 160, 131, 0,   132, 134, 145, 135, 0,   130, 136, 137, 141, 161, 140, 139,
    0,   164, 149, 162, 147, 0,   148, 0,   237, 151, 163, 150, 129, 152, 0,   177};

// Both tables start as the identity and only their upper parts are replaced, so ASCII passes
// unchanged in both directions, and h2t also leaves 128 to 159 alone.
struct Tables {
  uint8_t t2h[256], h2t[256];
  Tables() {
    for (int i = 0; i < 256; ++i) t2h[i] = h2t[i] = static_cast<uint8_t>(i);
    std::memcpy(t2h + 128, kT2HHigh, 128);
    std::memcpy(h2t + 160, kH2THigh, 96);
  }
};
const Tables& tables() {
  static const Tables t;
  return t;
}

// The DOS codes for file not found, path not found and no more files. Any other code counts as a
// failed search, not as a free name.
constexpr uint16_t kNotFound[] = {2, 3, 18};
bool not_found(uint16_t rc) {
  for (uint16_t n : kNotFound)
    if (rc == n) return true;
  return false;
}

// The file being sent.
struct Send {
  uint16_t search = 0xFFFF;
  bool searching = false;
  std::string name;  // as the search gives it
  uint32_t size = 0;
  uint16_t handle = 0;
  uint8_t buffer[kReadBlock];
  size_t len = 0, pos = 0;
  bool eof = false;
  uint32_t count = 0;
} s;

// The file being received.
struct Receive {
  uint16_t handle = 0;
  std::string name;  // the final name, as created
  bool created = false;
  uint32_t count = 0;
  bool failed = false;
} r;

// The separator stays with the directory, so that joining it to a name restores a path:
// "C:\OUT\*.TXT" gives "C:\OUT\", "C:A.TXT" gives "C:", and a bare name gives nothing.
std::string dir_part(const std::string& spec) {
  const size_t cut = spec.find_last_of("\\/:");
  return cut == std::string::npos ? std::string() : spec.substr(0, cut + 1);
}

std::string name_part(const std::string& name) {
  const size_t cut = name.find_last_of("\\/:");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

void take_found(const uint8_t* rec) {
  s.size = zra::find::ALLOCATED.get(rec);  // the file's size, as the search gives it
  const char* n = reinterpret_cast<const char*>(rec + zra::find::NAME);
  // 13 bytes hold an 8.3 name, at most 12 characters, and its closing zero.
  s.name.assign(n, strnlen(n, 13));
}

void end_search() {
  if (s.searching) DOSFINDCLOSE(s.search);
  s.searching = false;
  s.search = 0xFFFF;
}

// Steps the search for the file specification. A first call closes a search still open, and a miss
// closes the current one, so a later call for the next file simply returns false.
bool find(bool first) {
  uint8_t rec[zra::find::RECORD_BYTES] = {};
  uint16_t count = 1;
  uint16_t rc;
  if (first) {
    end_search();
    // 0xFFFF asks DOSFINDFIRST for a search handle of its own, which it stores back here for
    // DOSFINDNEXT.
    s.search = 0xFFFF;
    rc = DOSFINDFIRST(transfer().file_spec.c_str(), &s.search, 1, rec, zra::find::RECORD_BYTES, &count, 0);
    if (rc == 0) s.searching = true;
  } else {
    if (!s.searching) return false;
    rc = DOSFINDNEXT(s.search, rec, zra::find::RECORD_BYTES, &count);
  }
  if (rc != 0 || count == 0) {
    end_search();
    return false;
  }
  take_found(rec);
  return true;
}

bool open_found() {
  // The search returns a bare name, so the directory is taken from the specification again.
  const std::string full = dir_part(transfer().file_spec) + s.name;
  uint16_t action = 0;
  // Opens an existing file only, for reading, and denies others write access meanwhile.
  if (DOSOPEN(full.c_str(), &s.handle, &action, 0, 0, 1, 32, 0) != 0) return false;
  transfer().send_open = true;
  s.len = s.pos = 0;
  s.count = 0;
  // An empty file is at its end at once, so next_data returns false without a read.
  s.eof = s.size == 0;
  screen::kbytes(0);
  return true;
}

void refill() {
  s.len = s.pos = 0;
  uint16_t got = 0;
  if (DOSREAD(s.handle, s.buffer, kReadBlock, &got) != 0 || got == 0) {
    s.eof = true;
    return;
  }
  // Translation happens in place before encode sees the block, so prefixes and repeat counts are
  // worked out on the bytes that really travel.
  if (transfer().binary != 1) {
    const uint8_t* t = tables().t2h;
    for (uint16_t i = 0; i < got; ++i) s.buffer[i] = t[s.buffer[i]];
  }
  s.len = got;
  s.count += got;
  screen::kbytes(s.count);
  screen::percent(s.count, s.size);
}

// Whether any entry of that name exists; -1 when the search itself failed.
int exists(const std::string& name) {
  uint8_t rec[zra::find::RECORD_BYTES] = {};
  uint16_t h = 0xFFFF, count = 1;
  // Attribute 55 is 1 + 2 + 4 + 16 + 32: read-only, hidden, system, directory and archive entries
  // are found too, so a directory also makes a name taken.
  const uint16_t rc = DOSFINDFIRST(name.c_str(), &h, 55, rec, zra::find::RECORD_BYTES, &count, 0);
  if (rc == 0) {
    DOSFINDCLOSE(h);
    return 1;
  }
  return not_found(rc) ? 0 : -1;
}

bool is_kept(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // strchr also finds the closing zero of its string, so a zero byte has to be ruled out
  // separately.
  return std::strchr("$&#@!%'()-{}_^~`", c) != nullptr && c != 0;
}

void abort_with(const std::string& screen_text, const std::string& e_text) {
  screen::error(screen_text);
  send_error(e_text);
  transfer().state = 'A';
}

// The sink that decode calls with each full or final stage. Returning false stops the decoding of
// the packet.
bool write_out(const uint8_t* bytes, size_t n, void*) {
  if (n == 0) return true;
  Transfer& t = transfer();
  if (t.display) {
    screen::display_text(bytes, n);
    return true;
  }
  if (t.file_open != 2 || r.failed) return false;
  uint8_t out[kStagingBytes];
  const uint8_t* src = bytes;
  if (t.binary != 1) {
    const uint8_t* h = tables().h2t;
    for (size_t i = 0; i < n; ++i) out[i] = h[bytes[i]];
    src = out;
  }
  uint16_t written = 0;
  const uint16_t rc = DOSWRITE(r.handle, src, static_cast<uint16_t>(n), &written);
  // A write that succeeds but stores fewer bytes than asked is reported as a full disk.
  if (rc != 0 || written != n) {
    screen::error(rc != 0 ? "?Error writing file" : "?Disk full");
    // This must come before failed is set, since close_received neither closes nor deletes once
    // failed is true.
    file::close_received(true);
    r.failed = true;
    send_error("?Unable to receive data");
    t.state = 'A';
    return false;
  }
  r.count += written;
  screen::kbytes(r.count);
  return true;
}

}  // namespace

const uint8_t* t2htab() { return tables().t2h; }
const uint8_t* h2ttab() { return tables().h2t; }

// Builds an 8.3 name split at the first dot. "my.file.text" gives "my" and "fil", hence "MY.FIL";
// "a.b.c" gives "A.BXC", as a second dot is not a kept character. Upper case alone does not count
// as a change.
std::string normalise_name(const std::string& received, bool* changed) {
  std::string part = name_part(received);
  bool flag = false;
  if (part.empty()) {
    part = "X";
    flag = true;
  }
  if (part[0] == '.') {
    part = "X" + part;
    flag = true;
  }
  const size_t dot = part.find('.');
  std::string base = part.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : part.substr(dot + 1);
  if (base.size() > 8) base.resize(8);
  if (ext.size() > 3) ext.resize(3);
  auto clean = [&](std::string& t) {
    for (char& c : t) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (!is_kept(c)) {
        c = 'X';
        flag = true;
      }
    }
  };
  clean(base);
  clean(ext);
  // A device name is no file of the working directory.
  if (dos::device_of(base) != dos::Device::None) {
    // The X in front makes it an ordinary name, cut back to 8 characters.
    base = ("X" + base).substr(0, 8);
    flag = true;
  }
  std::string out = dot == std::string::npos ? base : base + "." + ext;
  // Shortening alters no single character, so it is noticed by the length.
  if (out.size() != part.size()) flag = true;
  // A flag the caller has already set stays set.
  if (changed) *changed = *changed || flag;
  return out;
}

namespace file {

// Tests for a match without keeping a search open; the name stays readable through found_name.
bool find_first_only() {
  const bool found = find(true);
  end_search();
  return found;
}

bool open_first() { return find(true) && open_found(); }

bool open_next() { return find(false) && open_found(); }

const std::string& found_name() { return s.name; }

void reset_read() {
  s.len = s.pos = 0;
}

// Fills the packet from as many blocks as it takes. encode advances s.pos, so the next packet
// starts where this one stopped; false means that nothing is left.
bool next_data() {
  Packet& k = packet();
  const int room = last_data_room();
  int w = 0;
  // encode checks the room before a character and not after it, so w can end above room; the test
  // is therefore for more than zero.
  while (room - w > 0) {
    if (s.pos >= s.len) {
      if (s.eof) break;
      refill();
      if (s.len == 0) break;
    }
    bool zeof = false;
    w += encode(s.buffer, s.len, &s.pos, k.data + w, room - w, transfer().ctrl_z != 0, &zeof);
    // A byte 26 ends the file here, and the rest of the block is dropped so that later calls
    // return false.
    if (zeof) {
      s.eof = true;
      s.len = s.pos = 0;
      break;
    }
  }
  k.len = w;
  return w > 0;
}

void close_send() {
  Transfer& t = transfer();
  if (t.send_open) DOSCLOSE(s.handle);
  t.send_open = false;
  // After a normal file the search stays open for open_next; only these states end the whole
  // batch.
  if (t.state == 'A' || t.state == 'C' || t.state == 'B') end_search();
}

bool open_received(const std::string& received) {
  Transfer& t = transfer();
  // This forgets the previous handle, so an earlier file has to be closed through close_received
  // first.
  r = Receive{};
  bool changed = false;
  std::string target;
  std::string shown_as;
  const std::string& local = t.local_name;
  if (!local.empty()) {
    changed = true;
    const char last = local.back();
    // "C:" or a trailing separator means a directory, which the sender's normalised name is added
    // to.
    const bool is_dir = (local.size() == 2 && local[1] == ':') || last == '\\' || last == '/';
    if (is_dir) {
      target = local + normalise_name(received, &changed);
    } else {
      target = local;  // a name the user typed is used as given
      if (exists(target) < 0) {
        abort_with("?Unable to create file", "?Unable to create file ");
        return false;
      }
    }
    shown_as = target;
  } else {
    target = normalise_name(received, &changed);
    shown_as = target;
  }
  screen::file_name(received, changed ? shown_as : std::string());
  // A received file never replaces one that exists: it gets a unique name.
  int e = exists(target);
  if (e > 0) {
    const std::string dir = dir_part(target);
    const std::string part = target.substr(dir.size());
    const size_t dot = part.find('.');
    std::string base = part.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string() : part.substr(dot);
    if (base.empty()) base = "X";
    if (base.size() > 8) base.resize(8);
    while (base.size() < 8) base += '0';
    bool made = false;
    // The base is padded with zeros to 8 and the number overwrites its end: "AB" gives AB000001,
    // and 12 gives AB000012. Seven digits at most keep the first character.
    for (uint32_t n = 1; n <= 9999999; ++n) {
      const std::string digits = std::to_string(n);
      std::string b = base;
      b.replace(8 - digits.size(), digits.size(), digits);
      const std::string candidate = dir + b + ext;
      e = exists(candidate);
      // A failed search leaves e negative, which the test after the loop turns into an abort.
      if (e < 0) break;
      if (e == 0) {
        target = candidate;
        made = true;
        break;
      }
    }
    if (!made && e >= 0) {
      abort_with("?Unable to make unique name", "?Unable to make unique name");
      return false;
    }
    if (made) screen::warning("Renaming file to " + target);
  }
  if (e < 0) {
    abort_with("?Unable to create file", "?Unable to create file ");
    return false;
  }
  uint16_t action = 0;
  // 0x10 creates the file and fails if the name exists, so a file that appeared since the search
  // is not overwritten. 66 is read and write access, shared.
  if (DOSOPEN(target.c_str(), &r.handle, &action, 0, 0, 0x10, 66, 0) != 0) {
    abort_with("?Unable to create file " + target, "?Unable to create file ");
    return false;
  }
  r.name = target;
  r.created = true;
  r.count = 0;
  screen::kbytes(0);
  return true;
}

bool take_data(const uint8_t* data, int len) { return decode(data, len, &write_out, nullptr); }

// There is nothing to flush, because decode passes on its partly filled stage at the end of each
// call.
bool flush_staging() { return true; }

bool append_ctrl_z() {
  const uint8_t z = 26;
  if (transfer().display) return true;
  return write_out(&z, 1, nullptr);
}

// Safe to call again: file_open goes to 0, and a second call then closes and deletes nothing.
void close_received(bool discard) {
  Transfer& t = transfer();
  if (t.file_open == 2 && !r.failed) {
    DOSCLOSE(r.handle);
    if (discard && r.created) DOSDELETE(r.name.c_str(), 0);
  }
  t.file_open = 0;
}

}  // namespace file
}  // namespace qn::term::kermit
