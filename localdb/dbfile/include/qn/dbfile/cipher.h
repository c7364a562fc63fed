// The page cipher of the QUARN database file, and the setting that holds
// its key.
//
// The cipher hides the data area of a marked page from casual reading; it
// protects nothing against anyone who has this description.  It is a
// keystream combined with the bytes by exclusive or, so one operation both
// enciphers and deciphers and the length never changes:
//
//   s := key XOR 0x9E3779B9; when that is 0, s := 0x9E3779B9.
//   For every group of 4 bytes (the last group may be shorter):
//     s := s XOR (s << 13); s := s XOR (s >> 17); s := s XOR (s << 5)
//     (32-bit arithmetic); the group's keystream bytes are the bytes of s,
//     low byte first, a keystream byte of 0 being taken as 0xA5.
//   Output byte i := input byte i XOR keystream byte i.
//
// The keystream starts afresh at the first byte of every call, so a page's
// data area (bytes 0-3971) is enciphered as one range.  Because no
// keystream byte is 0, every enciphered byte differs from its plain byte.
//
// The key is a 32-bit value.  Every module that reads or writes database
// files takes it from the same setting, so that enciphered pages stay
// readable: key PageKey of section [Database] in WQUARN.INI, a decimal
// number or a hexadecimal one written 0x..., by default the built-in key
// below.  A value that is not such a number is not used; the built-in key
// applies.
#pragma once
#include <cstdint>

namespace qn::dbfile {

inline constexpr uint32_t BUILT_IN_PAGE_KEY = 0x5A3C96E1;
inline constexpr const char* PAGE_KEY_SECTION = "Database";
inline constexpr const char* PAGE_KEY_NAME = "PageKey";
inline constexpr const char* SETTINGS_FILE = "WQUARN.INI";

// The page key from the settings (the built-in key when none is set).
uint32_t page_key_setting();

// The page key of a setting's text; false (and *key untouched) when the
// text is not a 32-bit number.
bool parse_page_key(const char* text, uint32_t* key);

// Enciphers or deciphers (the same operation) n bytes from in to out; in
// and out may be the same place.
void cipher(uint32_t key, const uint8_t* in, uint32_t n, uint8_t* out);

// The key held in 4 bytes of a key area (little-endian).
uint32_t key_of(const uint8_t* key_area);

// Enciphers or deciphers the data area of a page in place.
void cipher_page(uint32_t key, uint8_t* page);

}  // namespace qn::dbfile
