// The table look-ups behind QNCORE's and QNDBENG's LKP family: entries of
// a fixed stride, numbered from 1, searched from the first entry for a
// positive stride and from the last for a negative one.
//
// The two sides differ in how an entry's alias (the 12 bytes at entry
// offset 12) takes part; each caller passes its rules.
#pragma once
#include <cstdint>

namespace qn::lookup {

// The first entry whose first key_length bytes equal the key (a negative
// key length: differ from its first -key_length bytes), 0 when none or
// when count < 1, stride 0 or key length 0.  With alias, an entry also
// satisfies the test through its alias; alias_when_differing says whether
// the alias takes part in the negative-key-length test too.
struct KeyRules {
  bool alias = false;
  bool alias_when_differing = false;
};
int32_t find(const uint8_t* table, int stride, int key_length, int count, const uint8_t* key, KeyRules rules);

// The exact-or-unique-abbreviation look-up of a name of width bytes: an
// entry whose first key_length bytes equal the key and whose rest is
// blank ends the search; one whose rest is not blank is an abbreviation.
// No exact match: the one abbreviation's entry, -1 when several, 0 when
// none.  count, width and key length at least 1, key length at most the
// width, stride not 0, else 0.
struct NameRules {
  bool alias = false;
  // The alias is tried even when the name itself matched as an
  // abbreviation (so an exact alias wins), and only in entries of a
  // stride of 24 bytes or more.
  bool alias_always = false;
  // A second abbreviation ends the search with -1 at once (a later exact
  // match no longer wins).
  bool stop_at_second = false;
};
int32_t find_name(const uint8_t* table, int stride, int width, int count, const uint8_t* key, int key_length,
                  NameRules rules);

}  // namespace qn::lookup
