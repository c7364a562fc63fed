// The adapter message services: every adapter module reports its errors
// through them.  A message is named by an interface number and a number
// relative to that interface's range (or by an absolute number, interface
// 0), takes up to nine values, is formatted from the engine's message file
// (data/messages.txt, QRNERR.BIN) and written through the output routine.
//
// The message control block (900 bytes, one segment, mailbox "EMGCBADR"):
//   +0   output routine (code handle), called with (length: 32-bit by
//        reference, text, severity: 32-bit by reference)
//   +4   output width (32-bit), 80 at creation
//   +8   zero
//   +12  message form (32-bit), 1 at creation: 0 number and values only,
//        1 text from the message file, 2 the first value alone
//   +20  ten substitution slots of 88 bytes, slot n at 20 + 88n:
//        +0 length (32-bit), +4 set flag (32-bit, 1 = set),
//        +8 80 characters, blank-padded
//
// Every routine uses the C calling order: numbers by value, texts as
// native pointers the caller has resolved.
#pragma once
#include <cstdint>

#include "qn/adapt/layout.h"
#include "qn/adapt/message_ranges.h"
#include "qn/api.h"
#include "qn/bytes.h"
#include "qn/message_numbers.h"

namespace qn::adapt {

inline constexpr char kMessageMailbox[] = "EMGCBADR";

namespace emgcb {
inline constexpr uint32_t kBytes = 900;
inline constexpr At<uint32_t> OUTPUT{0};  // code handle
inline constexpr At<int32_t> WIDTH{4};
inline constexpr At<int32_t> FORM{12};
inline constexpr Slots SLOTS{20, 88, 10};
inline constexpr At<int32_t> SLOT_LENGTH{0};
inline constexpr At<int32_t> SLOT_SET{4};
inline constexpr Span SLOT_TEXT{8, 80};
}  // namespace emgcb

// The output routine's form (what the slot's code handle stands for).
using OutputFn = void(const int32_t* length, const char* text, const int32_t* severity);

// Interface numbers of this system's adapters.
inline constexpr int32_t kSqlInterface = 1;        // set QRNSQL, 1351-1800
inline constexpr int32_t kConversionInterface = 2; // set QRNCD, 2501-2700
inline constexpr int32_t kServicesInterface = 3;   // set QRNSAM, 1001-1350
inline constexpr int32_t kExternalInterface = 16;  // set QRNBTV, from 10110: the external file adapter

// Messages of the services themselves (interface 3).
inline constexpr int32_t kNoMemoryForBlock = services_message(msgno::ADAPTER_BLOCK_NO_MEMORY);
inline constexpr int32_t kMailboxFull = services_message(msgno::ADAPTER_MAILBOX_FULL);

// Abend codes of the message services (through QNSTUB's _HLIABN).
inline constexpr int32_t kAbendMailboxFull = 721;
inline constexpr int32_t kAbendNoTerminal = 722;
inline constexpr int32_t kAbendNoMemory = 724;

// Working sizes.
inline constexpr int32_t kMessageBuffer = 132;
inline constexpr int32_t kOutBuffer = 256;

// The text a number without a message text gets, followed by the number.
inline constexpr char kTextMissing[] = " (QRN000) ERROR MESSAGE TEXT MISSING:  ";

// The absolute number of message n of interface k (the range table).
QN_API int32_t absolute_message(int32_t interface, int32_t number);

}  // namespace qn::adapt

// Formats the message and writes it: severity 0 through the command
// engine's TERMOT, any other through QNSTUB's ATERMOT (messages 56 and 57
// always with severity 2).  A length of 0 or less means the value is
// absent.
QN_EXPORT void _NTCERR(int32_t interface, int32_t severity, int32_t number, int32_t length1, const char* text1,
                       int32_t length2, const char* text2);
// Formats into buffer (room for 132 characters); *length the length.
// Slot 1 takes " : " and slot 2 text 1; slot 3 "/" and slot 4 text 2.
QN_EXPORT int32_t _NTCERRX(int32_t interface, int32_t number, int32_t length1, const char* text1, int32_t length2,
                           const char* text2, char* buffer, int32_t* length);
// Nine values in slots 1 to 9, written as _NTCERR writes, without the
// severity list.
QN_EXPORT void _NTCERRE(int32_t interface, int32_t severity, int32_t number, int32_t l1, const char* t1,
                        int32_t l2, const char* t2, int32_t l3, const char* t3, int32_t l4, const char* t4,
                        int32_t l5, const char* t5, int32_t l6, const char* t6, int32_t l7, const char* t7,
                        int32_t l8, const char* t8, int32_t l9, const char* t9);
// Stores a value into slot 0 to 9: 0, or 8 (nothing stored) for a length
// outside 1 to 80 or a slot outside 0 to 9.
QN_EXPORT int32_t _EMGSUB(const char* text, const int32_t* length, const int32_t* slot);
// Formats an absolute message number; 1 when the text was cut to fit.
QN_EXPORT int32_t _EMGFMT(const int32_t* number, char* buffer, const int32_t* buffer_length, int32_t* length);
// Formats message number of interface; *absolute its absolute number.
QN_EXPORT int32_t _EMGFMTN(const int32_t* interface, const int32_t* number, int32_t* absolute, char* buffer,
                           const int32_t* buffer_length, int32_t* length);
// Formats into 256 characters and writes, split at the output width.
QN_EXPORT void _EMGOUT(const int32_t* number);
// Writes a ready text with severity 1.
QN_EXPORT void _EMGPRT(const char* text, const int32_t* length);
// The current output routine (code handle) and width; flag bit 0 replaces
// the routine, bit 1 the width.
QN_EXPORT void _EMGIOAD(const uint32_t* routine, const int32_t* width, uint32_t* old_routine, int32_t* old_width,
                        const int16_t* flags);
// Sets the form (0 to 2) and returns the old one in *old; -1 otherwise.
QN_EXPORT int32_t _EMGTXF(const int32_t* form, int32_t* old);
