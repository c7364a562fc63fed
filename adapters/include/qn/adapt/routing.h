// QNADAPT's routing family: a master's SUFFIX to a row of the interface
// table (qn/adapt/suffix_table.h) and the columns of that row, the three
// interface control blocks (qn/adapt/control_blocks.h) and their context
// slots, the integer-address converter CF, the CVTX refresh TEXTSM, the
// desktop's server-information call and pop-up word, the QMF log-off, and
// the entries that answer for facilities this system does not have.
//
// The routing family takes its arguments by reference (native pointers
// the caller has resolved); rows are 32-bit signed, -1 for "unknown".
// Words are 8 characters, blank-padded, not terminated.
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/mem.h"

// The refresh entry: a new 268-byte COMMON pointer table.
QN_EXPORT void QNADAPT(const uint8_t* table);
// The library's end; 1 (success).
QN_EXPORT int16_t WEP(int16_t unused);

// Integer address to far pointer: a high word names a selector index of
// the engine's table; a value with high word 0 comes back as it is.
QN_EXPORT qn::farptr CF(uint32_t iaddr);

QN_EXPORT void NTGTYP(const char* suffix, int32_t* row);
QN_EXPORT void NTGRF1(const int32_t* row, int32_t* value);
QN_EXPORT void NTGFIJ(const int32_t* row, int32_t* value);
QN_EXPORT void NTGGIN(const int32_t* row, int32_t* value);
QN_EXPORT void NTGOCC(const int32_t* row, int32_t* value);
QN_EXPORT void NTGMNM(const int32_t* row, char* word);
QN_EXPORT void NTGSUF(const int32_t* row, char* word);
QN_EXPORT void NTGPHY(const int32_t* row, char* word);
QN_EXPORT void NTGXMI(const int32_t* row, char* word);
QN_EXPORT void NTGDFT(char* word);
// *address := far pointer of switch 1 of the user block.
QN_EXPORT void NTSVSM(qn::farptr* address);
// *address := far pointer of the row's context slot in the block kind
// chooses (0 user, 1 server, 2 shared); 0 when it cannot be had.
QN_EXPORT void NTGCTXL(int32_t kind, const int32_t* row, qn::farptr* address);
QN_EXPORT void NTGCTX(const int32_t* row, qn::farptr* address);

// The shared block, made with the owner on first use; 0 on failure.
QN_EXPORT qn::farptr _NTGMSOCB(int32_t owner);
// Releases the user block (and with the last user the server and shared
// blocks) of the owner: -1 no user block, 1 no server block, else 0.
QN_EXPORT int32_t _NTDUSRCB(int32_t owner);

// Calls the information entry of interface id's library with the far
// address of the caller's area: 1 when it was called, 0 otherwise.
QN_EXPORT int32_t _SERVERINFO(int32_t id, qn::farptr area);
QN_EXPORT void _SETPOPUP(int16_t mode);
QN_EXPORT int16_t _DOPOPUP();
QN_EXPORT void _SQLLOGOF();
// *cvtx_address holds the CVTX block's far pointer.
QN_EXPORT void TEXTSM(uint32_t* cvtx_address);

// Exported data the library itself never reads.
QN_EXPORT uint32_t _CVT_ADDR;
QN_EXPORT uint16_t _GFILT;

// The entries that answer for absent facilities.
QN_EXPORT int32_t _TSSQLSRC();
QN_EXPORT qn::farptr _PCRN_RC();
QN_EXPORT int32_t _SRVRTY(int32_t* value);
QN_EXPORT uint8_t* _SETITL(uint8_t* record);
QN_EXPORT void _MSODDX(void*, void*, void*, void*, int32_t* fifth);
QN_EXPORT void _QSWRTPRC(...);
QN_EXPORT void DOPNOD(void*, void*, void*, void*, int32_t* last);
QN_EXPORT void DCLNOD(void*, void*, void*, void*, int32_t* last);
QN_EXPORT void DGET2(void*, void*, void*, void*, void*, void*, void*);
QN_EXPORT void _CONSLC(...);
QN_EXPORT void _CONSLG(...);
QN_EXPORT void LATRAN(void*, void*, void*, void*, void*, void*, int32_t* last);
QN_EXPORT void GETUSR(char* user);

namespace qn::adapt {

// Interface ids of the server-information table.
inline constexpr int32_t kOdbcInfoId = 24984;
inline constexpr int32_t kBtrieveInfoId = 24985;

// Information entries take the area's far address (C order); their
// result is not used.
using InfoFn = int32_t(uint32_t area);

}  // namespace qn::adapt
