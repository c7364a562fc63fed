// The local engine's utility routines: table look-ups, short moves, the
// integer addresses of its own selector table, the clock, number texts,
// bit maps, end words and the current drive.  Arguments by reference, in
// the engine's calling order.
#pragma once
#include <cstdint>

namespace qn::dbeng {

int32_t LKP(const uint8_t* table, const int16_t* stride, const int16_t* keylen, const int16_t* count,
            const uint8_t* key);
int32_t LKPA(const uint8_t* table, const int16_t* stride, const int16_t* keylen, const int16_t* count,
             const uint8_t* key);
int32_t PLKP(const uint8_t* base, const int16_t* pos, const int16_t* stride, const int16_t* keylen,
             const int16_t* count, const uint8_t* keybase, const int16_t* keypos);
int32_t PLKPA(const uint8_t* base, const int16_t* pos, const int16_t* stride, const int16_t* keylen,
              const int16_t* count, const uint8_t* keybase, const int16_t* keypos);
int32_t LKPXA(const uint8_t* table, const int16_t* stride, const int16_t* namelen, const int16_t* count,
              const uint8_t* key, const int16_t* keylen);
int32_t PLKPXA(const uint8_t* base, const int16_t* pos, const int16_t* stride, const int16_t* namelen,
               const int16_t* count, const uint8_t* keybase, const int16_t* keypos, const int16_t* keylen);

void MVC1(const uint8_t* s, uint8_t* d);
void MVC2(const uint8_t* s, uint8_t* d);
void MVC3(const uint8_t* s, uint8_t* d);
void MVC4(const uint8_t* s, uint8_t* d);
void MVCLB(const int16_t* slen, const uint8_t* s, const int16_t* dlen, uint8_t* d);

// Integer address of a far pointer over the library's selector table, and
// the far pointer of an integer address (0 for an index not in use).
uint32_t IADDRL(uint32_t farptr);
uint32_t far_of_iaddr(uint32_t iaddr);
uint16_t selector_of_index(uint8_t index);

void DOSDATE(uint8_t* date4, uint8_t* time4, char* date8, char* time8);
void NUMTXT(const int16_t* number, char* out);  // 2-4 characters, see numtxt_width
int numtxt_width(int16_t number);
void DAYSECS(int32_t* out);
void FIRSTBIT(const int32_t* n, const uint8_t* map, int32_t* out);
void ENDWORD(int32_t* out, const int16_t* length, const uint8_t* text);
void DRIVE4(char* out4);
void DRIVE1(char* out);

}  // namespace qn::dbeng
