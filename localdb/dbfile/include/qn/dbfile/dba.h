// The DBA section of a master: the database administrator's password and,
// per user password, the access a user gets and the fields and segments
// hidden from that user; and the check of the administrator's password
// against the one stored on the directory page of a database file.
//
// The section is the lines after the master's END line, written with the
// master's record syntax (items ended by "$", a record running on after a
// line that ends with a comma) and the keywords DBA, PASS (or USER),
// ACCESS, RESTRICT, NAME and VALUE.
//
// The administrator's password is never kept in plain: the check
// enciphers it with the DBA key (dba_key) at once, blanks the plain copy,
// and hands the enciphered bytes on.  The directory page keeps it
// enciphered with the page key; check_page1_password deciphers both for
// the comparison only and clears the plain copies.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "qn/dbfile/master.h"
#include "qn/message_numbers.h"

namespace qn::dbfile {

// Open classes (from the function code of the open).
inline constexpr int16_t OPEN_MODIFY = 2;   // function code 8: an open for MODIFY
inline constexpr int16_t OPEN_INTERNAL = 3; // function code 27
inline constexpr int16_t OPEN_ORDINARY = 4; // function code 10: any other open
inline constexpr int16_t OPEN_OTHER = 5;    // function codes 24 and 7
// Access levels.
inline constexpr int16_t ACCESS_R = 1, ACCESS_W = 2, ACCESS_RW = 3, ACCESS_U = 4;

int16_t open_class(int32_t function_code);

struct DbaRequest {
  std::array<uint8_t, 8> password{};  // the caller's, blank-padded
  int32_t function_code = 10;
  uint32_t page_key = 0;
  uint32_t master_key = BUILT_IN_MASTER_KEY;  // to unscramble the lines of a scrambled master
};

struct DbaResult {
  int32_t status = 0;                   // 0: the open may go on
  std::string argument;                 // message argument of a refusal
  uint32_t line = 0;                    // line of the refusal (0: the whole section)
  int16_t access_level = ACCESS_R;
  int16_t open_class = OPEN_ORDINARY;
  std::array<uint8_t, 8> admin{};       // the DBA password enciphered with dba_key; blanks when none
  std::string value_text;               // collected VALUE restrictions
  std::string program;                  // the PROGRAM restriction's name
  bool section_empty = false;           // the section holds no lines (its start line word becomes 0)
};

// The key the administrator's password is enciphered with between the
// DBA section and the directory page: the page key rotated left by 16
// bits, exclusive-or 0x0DBA5EED.
uint32_t dba_key(uint32_t page_key);

// Reads the DBA section that follows line `start` (the master's END line)
// and decides the caller's access; the format text of every hidden field
// of `master` becomes "U2".  The status (0, or 47, 48, 49, 50, 51, 53, 55,
// 58, 59, 97, 156) is also in result.status.
int32_t check_dba(LineSource& lines, uint32_t start, const DbaRequest& request, Master& master, DbaResult& result);

// The 8 bytes that a directory page keeps for an administrator's password
// enciphered with dba_key (all zero for none: blanks).
void page1_password(const uint8_t* admin_enciphered, uint32_t page_key, uint8_t* out8);

// The check at the set-up from page 1: 0 when the page keeps no password
// or keeps the one `admin_enciphered` holds (as check_dba left it), else
// DBA_PASSWORD_DIFFERS.  A page whose password would lie outside its data area is refused
// too.
inline constexpr int32_t STATUS_WRONG_PASSWORD = msgno::DBA_PASSWORD_DIFFERS;
int32_t check_page1_password(const uint8_t* page1, const uint8_t* admin_enciphered, uint32_t page_key);

}  // namespace qn::dbfile
