// The command engine's partners outside the process: procedure lines
// handed to the forms agent PLOVARN over DDE (while the hand-off mode is
// on), the pipe verb that binds the terminal input to a named pipe, the
// probes of the data-access middleware, and the entry points of the
// remote-machine and pipe layers, which carry no function in this system.
#pragma once
#include <cstdint>

#include "qn/api.h"

// --- the forms agent ---

// PENVIR 744 := mode; returns it.
QN_EXPORT int16_t SET_MESTRALO_MODE(int16_t mode);
// PENVIR 744 as a signed 32-bit value.
QN_EXPORT int32_t GET_MESTRALO_MODE();
// Sends one request (op 0 to 4) to the agent and waits for its reply.
QN_EXPORT int32_t CALL_MESTRALO(const int16_t* operation, const char* line);
// The hand-off's DDE callback.
QN_EXPORT uint32_t DDECALLBACK(uint16_t type, uint16_t format, uint32_t conv, uint32_t hsz1, uint32_t hsz2,
                               uint32_t data, uint32_t data1, uint32_t data2);

// --- the pipe verb ---

QN_EXPORT void PCPIPE();

// --- the middleware ---

QN_EXPORT int32_t CAN_WE_DO_ZRA();
QN_EXPORT int32_t ENABLE_ZRA(const int32_t* value);
QN_EXPORT int32_t ANY_ZRA_SESSIONS();
QN_EXPORT int32_t SUTYPE(const char* name);
QN_EXPORT int32_t CAN_WE_DO_TMURL();

// --- the remote-machine layer: each asks _NETLOAD for its routine and
// calls it when one is supplied (none is, in this system) ---

QN_EXPORT void _NETLOAD(const char* routine, uint32_t* entry, int16_t kind);
QN_EXPORT int32_t CLRNAME();
QN_EXPORT int32_t DSPIPE(void* a);
QN_EXPORT int32_t SETNAME(void* a, void* b);
QN_EXPORT int32_t SYNINI(void* a, void* b, void* c, void* d, void* e);
QN_EXPORT int32_t SYNMSG(void* a, void* b, void* c, void* d);
QN_EXPORT int32_t CLOPIP(void* a);
QN_EXPORT int32_t KILLCMD(void* a, void* b);

// --- the pipe layer: each returns at once and does nothing ---

QN_EXPORT int32_t _MAKEPIPE();
QN_EXPORT int32_t _CONNECTPIPE();
QN_EXPORT int32_t _CREATEPIPE();
QN_EXPORT int32_t _DELETEPIPE();
QN_EXPORT int32_t _READPIPE();
QN_EXPORT int32_t _WRITEPIPE();
QN_EXPORT int32_t _OPENPIPE();
QN_EXPORT int32_t _TRANSACTPIPE();
QN_EXPORT int32_t _CLOSEPIPE();
QN_EXPORT int32_t _WAITPIPE();

namespace qn::handoff {

// The end of the middleware's session, for the engine's exit routine.
void middleware_end();

}  // namespace qn::handoff
