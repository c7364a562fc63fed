// The mailbox table: up to 50 named 32-bit values through which the data
// adapter services and the engine publish the addresses of shared control
// blocks to each other.  Names are 8-byte engine words compared as 8
// bytes; entries are never removed.
#include <cstring>

#include "qn/clib.h"
#include "qn/environment.h"

namespace {

constexpr int32_t MBX_USR = 1;
constexpr int32_t MBX_AGN = 2;
constexpr int32_t MBX_SRV = 3;

struct Mailbox {
  uint8_t name[8];
  int32_t value;
};

int32_t mailbox_count = 0;
// Only the first mailbox_count rows are in use, and find looks no further.
Mailbox mailboxes[qn::env::kMailboxes];

// Exactly 8 bytes are compared, so the name needs no NUL but must have 8 readable bytes, and
// padding counts.
int find(const uint8_t* name) {
  for (int i = 0; i < mailbox_count; ++i)
    if (std::memcmp(mailboxes[i].name, name, 8) == 0) return i;
  return -1;
}

}  // namespace

// Writing a name already present replaces its value in place, which works even when the table is
// full. The full flag is also set for a null name or value.
QN_EXPORT void _MBXWRT(const uint8_t* name, const int32_t* value, int32_t* full) {
  *full = 0;
  if (name == nullptr || value == nullptr) {
    *full = 1;
    return;
  }
  int i = find(name);
  if (i < 0) {
    if (mailbox_count >= qn::env::kMailboxes) {
      *full = 1;
      return;
    }
    // The new row takes the old count as its index; its value is filled in below, by the same
    // store that serves an update.
    i = mailbox_count++;
    std::memcpy(mailboxes[i].name, name, 8);
  }
  mailboxes[i].value = *value;
}

// A null name counts as not found. A missing entry reads as 0, so only not_found tells it from a
// stored 0.
QN_EXPORT void _MBXRD(const uint8_t* name, int32_t* value, int32_t* not_found) {
  int i = name ? find(name) : -1;
  *not_found = i < 0 ? 1 : 0;
  *value = i < 0 ? 0 : mailboxes[i].value;
}

QN_EXPORT int32_t _QNREGMBX(const uint8_t* name, int32_t value) {
  int32_t full = 0;
  _MBXWRT(name, &value, &full);
  return full;
}

// Turns the flag into 0 for found and -1 for missing; value is set to 0 in the latter case.
QN_EXPORT int32_t _QNQRYMBX(const uint8_t* name, int32_t* value) {
  int32_t missing = 0;
  _MBXRD(name, value, &missing);
  return missing ? -1 : 0;
}

// Only MBX_AGN reaches the table; the other levels print a notice and store nothing.
QN_EXPORT void _MBXW(const uint8_t* name, int32_t value, int32_t level) {
  switch (level) {
    case MBX_AGN: {
      int32_t full = 0;
      _MBXWRT(name, &value, &full);
      // The precision in %8.8s stops the print after 8 bytes, since the name need not end in a
      // NUL.
      if (full) _PRINTF("mbxW: mbxwrt error: %8.8s\n", name ? reinterpret_cast<const char*>(name) : "");
      return;
    }
    case MBX_USR: _PRINTF("mbxW: MBX_USR not supported\n"); return;
    case MBX_SRV: _PRINTF("mbxW: MBX_SRV not supported\n"); return;
    default: _PRINTF("mbxW: mbx_level must be MBX_SRV, MBX_USR or MBX_AGN\n"); return;
  }
}

// The missing flag is dropped here, so 0 can mean a stored 0, no entry or an unsupported level;
// _QNQRYMBX reports a missing entry separately.
QN_EXPORT int32_t _MBXR(const uint8_t* name, int32_t level) {
  switch (level) {
    case MBX_AGN: {
      int32_t value = 0, missing = 0;
      _MBXRD(name, &value, &missing);
      return value;
    }
    case MBX_USR: _PRINTF("mbxR: MBX_USR not supported\n"); return 0;
    case MBX_SRV: _PRINTF("mbxR: MBX_SRV not supported\n"); return 0;
    default: _PRINTF("mbxR: mbx_level must be MBX_SRV, MBX_USR or MBX_AGN\n"); return 0;
  }
}
