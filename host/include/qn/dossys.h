// The OS/2-style system services QNHOST exports (files, directories,
// searches, environment, programs, time, devices, and the services that
// exist only as fixed answers), with the records they fill.
//
// Conventions:
// - Arguments are passed as the OS/2 calls pass them: words and 32-bit
//   values by value, everything the service fills as a native pointer (the
//   caller resolves far pointers first).  Every service returns its 16-bit
//   result code; the answers written as -1 are 0xFFFF.
// - Names are DOS paths through the name layer (qn/dosname.h): drive
//   letters, "\" (or "/"), case-blind look-up, devices.
// - File handles are the run-time library's handles, shared with the C
//   library's _OPEN/_READ... and its streams.
// - Records are written through the positions below, little-endian.
// - The segment services (DOSALLOCSEG ...) are in qn/dosmem.h, the module
//   services in qn/chain.h, DOSEXIT in qn/engine_control.h.
#pragma once
#include <cstdint>

#include "qn/api.h"
#include "qn/bytes.h"

namespace qn::os2 {

// Find record (279 bytes) filled by DOSFINDFIRST and DOSFINDNEXT; a
// buffer holds as many records as fit, each at a multiple of 279.  All
// three dates and times are the file's last write.
inline constexpr At<uint16_t> FIND_CREATE_DATE{0};
inline constexpr At<uint16_t> FIND_CREATE_TIME{2};
inline constexpr At<uint16_t> FIND_ACCESS_DATE{4};
inline constexpr At<uint16_t> FIND_ACCESS_TIME{6};
inline constexpr At<uint16_t> FIND_WRITE_DATE{8};
inline constexpr At<uint16_t> FIND_WRITE_TIME{10};
inline constexpr At<uint32_t> FIND_SIZE{12};
inline constexpr At<uint32_t> FIND_ALLOCATED{16};  // the file size as well
inline constexpr At<uint16_t> FIND_ATTRIBUTE{20};
inline constexpr At<uint8_t> FIND_NAME_LENGTH{22};
inline constexpr uint32_t FIND_NAME = 23;  // NUL-terminated, up to 255 characters
inline constexpr uint32_t FIND_RECORD_BYTES = 279;

// Keyboard-information record of KBDGETSTATUS and KBDSETSTATUS: the
// shift state is its fifth word.
inline constexpr At<uint16_t> KBD_SHIFT_STATE{8};
// Pointer-position record of MOUGETPTRPOS.
inline constexpr At<int16_t> POINTER_ROW{0};
inline constexpr At<int16_t> POINTER_COLUMN{2};

// Search handles: 1 is the system handle, 2 to 5 the others; a request for
// any other value takes the first free one of 2 to 4.
inline constexpr uint16_t SYSTEM_SEARCH_HANDLE = 1;
inline constexpr uint16_t NEW_SEARCH_HANDLE = 0xFFFF;

// DOSOPEN open flag: low nibble what to do when the file exists (0 fail,
// 1 open, 2 replace), high nibble when it does not (0 fail, 1 create).
enum : uint16_t { OPEN_IF_EXISTS = 0x01, REPLACE_IF_EXISTS = 0x02, CREATE_IF_NEW = 0x10 };
// DOSOPEN action written back.
enum : uint16_t { FILE_EXISTED = 1, FILE_CREATED = 2, FILE_TRUNCATED = 3 };

// Date-time record (11 bytes) of DOSGETDATETIME.
inline constexpr At<uint8_t> DT_HOURS{0};
inline constexpr At<uint8_t> DT_MINUTES{1};
inline constexpr At<uint8_t> DT_SECONDS{2};
inline constexpr At<uint8_t> DT_HUNDREDTHS{3};
inline constexpr At<uint8_t> DT_DAY{4};
inline constexpr At<uint8_t> DT_MONTH{5};
inline constexpr At<uint16_t> DT_YEAR{6};
inline constexpr At<int16_t> DT_TIMEZONE{8};  // the daylight-saving indicator
inline constexpr At<uint8_t> DT_WEEKDAY{10};  // 0 = Sunday
inline constexpr uint32_t DATETIME_BYTES = 11;

// Process-ids record (6 bytes) of DOSGETPID.
inline constexpr At<uint16_t> PID_PROCESS{0};
inline constexpr At<uint16_t> PID_THREAD{2};
inline constexpr At<uint16_t> PID_PARENT{4};

// Result codes (4 bytes) of DOSEXECPGM.
inline constexpr At<uint16_t> RC_TERMINATION{0};
inline constexpr At<uint16_t> RC_RESULT{2};

// Global information block (72 bytes) of DOSGETINFOSEG; the local one has
// 34 bytes and stays zero.
inline constexpr At<uint32_t> GINFO_TIME{0};     // seconds since 1 January 1970
inline constexpr At<uint32_t> GINFO_MSECS{4};    // milliseconds since start
inline constexpr uint32_t GLOBAL_INFO_BYTES = 72;
inline constexpr uint32_t LOCAL_INFO_BYTES = 34;

// DOSDEVCONFIG items.
enum : uint16_t { DEVINFO_COPROCESSOR = 3 };

}  // namespace qn::os2

// Files and directories.
QN_EXPORT uint16_t DOSOPEN(const char* name, uint16_t* handle, uint16_t* action, uint32_t size,
                           uint16_t attribute, uint16_t open_flag, uint16_t open_mode,
                           uint32_t reserved);
QN_EXPORT uint16_t DOSREAD(uint16_t handle, void* buffer, uint16_t count, uint16_t* read);
QN_EXPORT uint16_t DOSWRITE(uint16_t handle, const void* buffer, uint16_t count,
                            uint16_t* written);
QN_EXPORT uint16_t DOSCHGFILEPTR(uint16_t handle, int32_t distance, uint16_t method,
                                 uint32_t* position);
QN_EXPORT uint16_t DOSCLOSE(uint16_t handle);
QN_EXPORT uint16_t DOSDELETE(const char* name, uint32_t reserved);
QN_EXPORT uint16_t DOSMOVE(const char* old_name, const char* new_name, uint32_t reserved);
QN_EXPORT uint16_t DOSQFILEMODE(const char* name, uint16_t* attribute, uint32_t reserved);
QN_EXPORT uint16_t DOSCHDIR(const char* path, uint32_t reserved);
QN_EXPORT uint16_t DOSSELECTDISK(uint16_t drive);
QN_EXPORT uint16_t DOSQCURDISK(uint16_t* drive, uint32_t* drive_map);
QN_EXPORT uint16_t DOSQCURDIR(uint16_t drive, char* buffer, uint16_t* length);
QN_EXPORT uint16_t DOSFINDFIRST(const char* pattern, uint16_t* handle, uint16_t attribute,
                                uint8_t* buffer, uint16_t length, uint16_t* count,
                                uint32_t reserved);
QN_EXPORT uint16_t DOSFINDNEXT(uint16_t handle, uint8_t* buffer, uint16_t length, uint16_t* count);
QN_EXPORT uint16_t DOSFINDCLOSE(uint16_t handle);
QN_EXPORT uint16_t DOSSEARCHPATH(uint16_t flags, const char* path, const char* name, char* buffer,
                                 uint16_t length);
QN_EXPORT uint16_t DOSGETENV(uint16_t* environment, uint16_t* command_offset);
QN_EXPORT uint16_t DOSSCANENV(const char* name, uint32_t* value);
QN_EXPORT uint16_t DOSSETMAXFH(uint16_t count);

// Programs and time.
QN_EXPORT uint16_t DOSEXECPGM(char* failure_name, int16_t failure_size, uint16_t flags,
                              const char* arguments, const char* environment, uint8_t* results,
                              const char* program);
QN_EXPORT void _SETCALLEDFROMCALLDOS();
QN_EXPORT void _UNSETCALLEDFROMCALLDOS();
QN_EXPORT void _REGISTERNOTIFYPROC();
QN_EXPORT void _UNREGISTERNOTIFYPROC();
QN_EXPORT uint16_t DOSGETPID(uint8_t* ids);
QN_EXPORT uint16_t DOSGETDATETIME(uint8_t* datetime);
QN_EXPORT uint16_t DOSGETINFOSEG(uint16_t* global_selector, uint16_t* local_selector);
QN_EXPORT uint16_t DOSSLEEP(uint32_t milliseconds);
QN_EXPORT uint16_t TIMERFUNC(uint16_t window, uint16_t message, uint16_t id, uint32_t time);
QN_EXPORT uint16_t DOSBEEP(uint16_t frequency, uint16_t duration);
QN_EXPORT uint16_t DOSDEVCONFIG(void* information, uint16_t item, uint16_t reserved);
QN_EXPORT uint16_t DOSALLOCSHRSEG(uint16_t size, const char* name, uint16_t* selector);

// Fixed answers: one task, no threads, semaphores, signals or pipes.
QN_EXPORT uint16_t DOSCREATETHREAD(uint32_t entry, uint16_t* thread, uint8_t* stack);
QN_EXPORT uint16_t DOSRESUMETHREAD(uint16_t thread);
QN_EXPORT uint16_t DOSSUSPENDTHREAD(uint16_t thread);
QN_EXPORT uint16_t DOSGETSHRSEG(const char* name, uint16_t* selector);
QN_EXPORT uint16_t DOSHOLDSIGNAL(uint16_t action);
QN_EXPORT uint16_t DOSSETSIGHANDLER(uint32_t handler, uint32_t* previous, uint16_t* previous_action,
                                    uint16_t action, uint16_t signal);
QN_EXPORT uint16_t DOSSEMCLEAR(uint32_t semaphore);
QN_EXPORT uint16_t DOSSEMREQUEST(uint32_t semaphore, int32_t timeout);
QN_EXPORT uint16_t DOSSEMSET(uint32_t semaphore);
QN_EXPORT uint16_t DOSSEMWAIT(uint32_t semaphore, int32_t timeout);
QN_EXPORT uint16_t DOSSEMSETWAIT(uint32_t semaphore, int32_t timeout);
QN_EXPORT uint16_t DOSMUXSEMWAIT(uint16_t* index, void* list, int32_t timeout);
QN_EXPORT uint16_t DOSMAKEPIPE(uint16_t* read_handle, uint16_t* write_handle, uint16_t size);
QN_EXPORT uint16_t _PMQUERY();
QN_EXPORT uint16_t DOSMAKENMPIPE(const char* name, uint16_t* pipe, uint16_t open_mode,
                                 uint16_t pipe_mode, uint16_t out_size, uint16_t in_size,
                                 uint32_t timeout);
QN_EXPORT uint16_t DOSPEEKNMPIPE(uint16_t pipe, void* buffer, uint16_t size, uint16_t* read,
                                 void* available, uint16_t* state);
QN_EXPORT uint16_t DOSWAITNMPIPE(const char* name, uint32_t timeout);
QN_EXPORT uint16_t DOSTRANSACTNMPIPE(uint16_t pipe, void* in, uint16_t in_size, void* out,
                                     uint16_t out_size, uint16_t* read);
QN_EXPORT uint16_t DOSCONNECTNMPIPE(uint16_t pipe);
QN_EXPORT uint16_t DOSDISCONNECTNMPIPE(uint16_t pipe);
