// The OS/2-style process, time and device services, and those that exist
// only as fixed answers.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "qn/console.h"
#include "qn/dosfile.h"
#include "qn/dosname.h"
#include "qn/dossys.h"
#include "qn/engine_control.h"
#include "qn/global.h"
#include "qn/host_strings.h"
#include "qn/mem.h"
#include "qn/msgbox.h"
#include "qn/program_path.h"
#include "qn/win.h"

namespace {

using namespace qn;

// ---- programs ----

struct Exec {
  // DOSEXECPGM waits for a program only when this flag and the next one are both set.
  bool wait_flag = false;     // set by _SETCALLEDFROMCALLDOS
  bool notify = false;        // the end-of-program notification is registered
  std::vector<pid_t> running;  // programs started without waiting, reaped later
};

Exec& exec_state() {
  static Exec e;
  return e;
}

// waitpid gives 0 only while the program still runs. Its id, or an error such as no such child,
// both mean there is nothing left to wait for, so the entry goes. After an erase the next entry
// has moved into the same index, which is why i stays put.
void reap_finished() {
  std::vector<pid_t>& r = exec_state().running;
  for (size_t i = 0; i < r.size();) {
    int status;
    if (::waitpid(r[i], &status, WNOHANG) != 0) {
      r.erase(r.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
}

// The words of a command line: blanks and tabs separate them, double
// quotes hold blanks inside one word.
std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> out;
  std::string cur;
  bool in_word = false, quoted = false;
  for (char c : line) {
    // Quotes are dropped, but they do open a word, so a pair with nothing inside yields an empty
    // word. For example, edit "a b"c "" gives three words: edit, a bc and an empty one.
    if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (in_word) out.push_back(cur);
      cur.clear();
      in_word = false;
    } else {
      cur += c;
      in_word = true;
    }
  }
  // The last word has no blank after it. A quote left open simply runs to the end of the line.
  if (in_word) out.push_back(cur);
  return out;
}

// A DOS program name without its DOS program extension ("EDIT.EXE" is
// the native program "EDIT"), empty when it has none.
std::string without_program_extension(const std::string& name) {
  // The last dot may lie in a directory part: for C:\A.B\EDIT the text after it is B\EDIT, which
  // matches no extension, so the name counts as having none.
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  std::string ext = name.substr(dot + 1);
  for (const char* e : {"EXE", "COM", "BAT", "CMD", "PIF"})
    if (dos::same_name(ext, e)) return name.substr(0, dot);
  return {};
}

// The native program a DOS program name stands for: a name with a drive or
// directory goes through the name layer; a bare name is looked for along
// the process's PATH (never in the current directory).
std::string find_program(const std::string& name) {
  if (name.empty()) return {};
  // The name as given is tried before the shortened one: EDIT.EXE first, then EDIT.
  std::vector<std::string> names{name};
  if (std::string bare = without_program_extension(name); !bare.empty()) names.push_back(bare);
  bool has_dir = name.find('\\') != std::string::npos || name.find('/') != std::string::npos ||
                 (name.size() >= 2 && name[1] == ':');
  if (has_dir) {
    for (const std::string& n : names) {
      dos::Resolved r = dos::resolve(n, dos::Want::Existing);
      if (r.error == 0 && r.device == dos::Device::None && programs::executable(r.native)) return r.native;
    }
    // A name with a drive or directory that fails does not fall back to the search path.
    return {};
  }
  // Directories form the outer loop, so EDIT in an earlier directory wins over EDIT.EXE in a later
  // one.
  for (const std::string& dir : programs::search_dirs()) {
    for (const std::string& n : names) {
      // The exact spelling is tried first and works in any directory. The second try goes through
      // the DOS name layer, which is possible only where the directory has a DOS name.
      std::string exact = dir + "/" + n;
      if (programs::executable(exact)) return exact;
      std::string dos_dir = dos::to_dos(dir);
      if (dos_dir.empty()) continue;
      dos::Resolved r = dos::resolve(dos::join(dos_dir, n), dos::Want::Existing);
      if (r.error == 0 && r.device == dos::Device::None && programs::executable(r.native)) return r.native;
    }
  }
  return {};
}

// Starts a program from its words in the current DOS directory.  The
// process id, or -1 with errno.
pid_t start(const std::string& program, const std::vector<std::string>& words) {
  std::vector<char*> argv;
  // The pointers refer to the strings in words, which must stay unchanged until the child has
  // called execv.
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  dos::Resolved here = dos::resolve(dos::full_current_dir(), dos::Want::Directory);
  std::string dir = here.error == 0 ? here.native : std::string();

  int report[2];
  // This pipe tells the parent whether execv worked. Both ends close on exec, so a successful
  // start closes the child's end and the parent reads 0 bytes; a failed one sends its errno first.
  // The parent must close its own write end before reading, or the end of the pipe would never
  // come.
  if (::pipe2(report, O_CLOEXEC) != 0) return -1;
  console::flush();  // the program writes after what quarn wrote before it
  pid_t pid = ::fork();
  if (pid < 0) {
    // The closes below may change errno, so it is kept for the caller.
    int e = errno;
    ::close(report[0]);
    ::close(report[1]);
    errno = e;
    return -1;
  }
  if (pid == 0) {
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) {
      // Run where the process stands when the directory is gone.
    }
    ::execv(program.c_str(), argv.data());
    // Taken at once, because the write that reports it may change errno itself.
    int e = errno;
    ssize_t ignored = ::write(report[1], &e, sizeof e);
    (void)ignored;
    ::_exit(127);
  }
  ::close(report[1]);
  int child_errno = 0;
  ssize_t n;
  // A signal may interrupt the read, which says nothing about the program, so it is repeated.
  do {
    n = ::read(report[0], &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  // A whole errno arrived, so the program never started. The child is collected here so that it
  // does not remain as a zombie, and errno is set only afterwards because waitpid may change it.
  if (n == static_cast<ssize_t>(sizeof child_errno)) {
    int status;
    ::waitpid(pid, &status, 0);
    errno = child_errno;
    return -1;
  }
  return pid;
}

// Polls about every 10 milliseconds instead of blocking, so that window messages are still handled
// while the program runs. An error other than an interruption also ends the wait, since there is
// then no child to wait for.
void wait_for(pid_t pid) {
  for (;;) {
    int status;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) return;
    _GOODWINDOWAPP();
    ::usleep(10000);
  }
}

// ---- time ----

struct Timer {
  // At most one of the two flags is set: TIMERFUNC sets running when it arms the timer and swaps
  // it for fired when it ends.
  bool running = false;
  bool fired = false;
  // A tick count in milliseconds, which wraps with the 32-bit counter.
  uint32_t due = 0;
};

Timer& timer() {
  static Timer t;
  return t;
}

// ---- information blocks ----

struct InfoBlocks {
  uint16_t global = 0;
  uint16_t local = 0;
};

// The block is a local static so that it exists when allocate_info_blocks runs at load time,
// whatever the order of other initialisers.
InfoBlocks& info() {
  static InfoBlocks b;
  return b;
}

// At library start: the two zero-filled information blocks.
__attribute__((constructor)) void allocate_info_blocks() {
  InfoBlocks& b = info();
  b.global = global::alloc(global::GMEM_MOVEABLE | global::GMEM_ZEROINIT, os2::GLOBAL_INFO_BYTES);
  b.local = global::alloc(global::GMEM_MOVEABLE | global::GMEM_ZEROINIT, os2::LOCAL_INFO_BYTES);
  // The blocks are movable, so they are locked and left locked before DOSGETINFOSEG gives out
  // their selectors. A failed allocation leaves its selector 0.
  if (b.global) global::lock(b.global);
  if (b.local) global::lock(b.local);
}

}  // namespace

QN_EXPORT uint16_t DOSEXECPGM(char* failure_name, int16_t failure_size, uint16_t, const char* arguments,
                              const char*, uint8_t* results, const char* program) {
  _GOODWINDOWAPP();
  // Programs started earlier without waiting are collected here, on the next start, so one that
  // has ended may stay a zombie until then.
  reap_finished();

  // The command line: the argument strings joined with blanks (the list
  // ends with an empty string); without arguments the program name.
  std::string line;
  if (arguments != nullptr) {
    // Each step skips one string and its zero. The strings "edit" and "a.txt b" become the line
    // edit a.txt b.
    for (const char* a = arguments; *a; a += std::strlen(a) + 1) {
      if (!line.empty()) line += ' ';
      line += a;
    }
  }
  if (line.empty() && program != nullptr) line = program;
  // One argument string may hold several words, so the joined line is split again; the first word
  // names the program.
  std::vector<std::string> words = words_of(line);

  Exec& ex = exec_state();
  // Has to come before the start, because the choice to wait below also tests the registration.
  if (ex.wait_flag) _REGISTERNOTIFYPROC();
  std::string native = words.empty() ? std::string() : find_program(words[0]);
  pid_t pid = -1;
  // Stands when no program was found and start was never called.
  int failure = ENOENT;
  if (!native.empty()) {
    pid = start(native, words);
    if (pid < 0) failure = errno;
  }
  uint16_t rc = 0;
  if (pid > 0) {
    if (ex.wait_flag && ex.notify) {
      wait_for(pid);
    } else {
      // Kept so that a later call can collect it.
      ex.running.push_back(pid);
    }
    // Both fields are 0 for any program that started, waited for or not; its exit status is not
    // passed on.
    if (results) {
      os2::RC_TERMINATION.set(results, 0);
      os2::RC_RESULT.set(results, 0);
    }
  } else {
    std::string name = words.empty() ? std::string(program ? program : "") : words[0];
    if (failure_name != nullptr && failure_size > 0) {
      // One byte is kept for the terminating zero: with a size of 5, EDITOR is cut to EDIT, and a
      // name of exactly 5 characters loses its last.
      size_t n = name.size() < static_cast<size_t>(failure_size) ? name.size() : failure_size - 1;
      std::memcpy(failure_name, name.data(), n);
      failure_name[n] = 0;
    }
    if (results) {
      // EAGAIN is what fork gives when a process limit is reached, so it is grouped with lack of
      // memory and reported as 1; other failures give 4.
      bool no_memory = failure == ENOMEM || failure == EAGAIN;
      os2::RC_TERMINATION.set(results, no_memory ? 1 : 4);
      os2::RC_RESULT.set(results, 0);
    }
    rc = 1;
  }
  // Dropped after success and failure alike, so a registration lasts for one call. The wait flag
  // stays until _UNSETCALLEDFROMCALLDOS clears it.
  _UNREGISTERNOTIFYPROC();
  return rc;
}

QN_EXPORT void _SETCALLEDFROMCALLDOS() { exec_state().wait_flag = true; }
QN_EXPORT void _UNSETCALLEDFROMCALLDOS() { exec_state().wait_flag = false; }

// The end of a started program is seen by waiting for its process, which
// is always possible here.
QN_EXPORT void _REGISTERNOTIFYPROC() {
  // Without the wait flag a registration has no effect.
  if (exec_state().wait_flag) exec_state().notify = true;
}
QN_EXPORT void _UNREGISTERNOTIFYPROC() { exec_state().notify = false; }

QN_EXPORT uint16_t DOSGETPID(uint8_t* ids) {
  if (ids) {
    // The three numbers are fixed and are not the host's process ids, so they cannot tell two
    // running copies apart.
    os2::PID_PROCESS.set(ids, 1);
    os2::PID_THREAD.set(ids, 2);
    os2::PID_PARENT.set(ids, 3);
  }
  return 0;
}

QN_EXPORT uint16_t DOSGETDATETIME(uint8_t* rec) {
  if (rec == nullptr) return 0;
  dos::DateTime d = dos::local(std::time(nullptr));
  os2::DT_HOURS.set(rec, static_cast<uint8_t>(d.hour));
  os2::DT_MINUTES.set(rec, static_cast<uint8_t>(d.minute));
  os2::DT_SECONDS.set(rec, static_cast<uint8_t>(d.second));
  // std::time counts whole seconds, so there is no fraction to report.
  os2::DT_HUNDREDTHS.set(rec, 0);
  os2::DT_DAY.set(rec, static_cast<uint8_t>(d.day));
  os2::DT_MONTH.set(rec, static_cast<uint8_t>(d.month));
  os2::DT_YEAR.set(rec, static_cast<uint16_t>(d.year));
  os2::DT_TIMEZONE.set(rec, static_cast<int16_t>(d.dst));
  os2::DT_WEEKDAY.set(rec, static_cast<uint8_t>(d.weekday));
  return 0;
}

QN_EXPORT uint16_t DOSGETINFOSEG(uint16_t* global_selector, uint16_t* local_selector) {
  InfoBlocks& b = info();
  // The clock fields are refreshed only by this call. A program that keeps the selector sees them
  // stand still until it calls again.
  if (uint8_t* g = mem::ptr(mkfp(b.global, 0), os2::GLOBAL_INFO_BYTES)) {
    os2::GINFO_TIME.set(g, static_cast<uint32_t>(std::time(nullptr)));
    os2::GINFO_MSECS.set(g, win::tick_count());
  }
  if (global_selector) *global_selector = b.global;
  if (local_selector) *local_selector = b.local;
  return 0;
}

// Works as a switch: the first call arms the timer and returns 0, the next one marks it fired and
// returns 1. On that second call the time argument is not used.
QN_EXPORT uint16_t TIMERFUNC(uint16_t, uint16_t, uint16_t, uint32_t time) {
  Timer& t = timer();
  if (t.running) {
    t.running = false;
    t.fired = true;
    return 1;
  }
  t.running = true;
  t.fired = false;
  t.due = win::tick_count() + time;
  return 0;
}

QN_EXPORT uint16_t DOSSLEEP(uint32_t milliseconds) {
  // A sleep inside a sleep (from a window procedure) keeps the outer one's
  // timer for when it returns.
  Timer outer = timer();
  // The timer has to look idle, or the call below would end the outer sleep's timer instead of
  // arming a new one.
  timer() = Timer{};
  TIMERFUNC(0, 0, 0, milliseconds);
  // The messages are pumped before the time is checked, so even a sleep of 0 handles them once.
  while (!timer().fired) {
    _GOODWINDOWAPP();
    uint32_t now = win::tick_count();
    // The signed difference stays right when the counter wraps: due at 5 and now at 0xFFFFFFFB
    // leaves 10 milliseconds. Each pause is the smaller of that and 10, so messages wait no longer
    // than that between pumps.
    int32_t left = static_cast<int32_t>(timer().due - now);
    if (left <= 0) {
      TIMERFUNC(0, win::WM_TIMER, 1, now);
      break;
    }
    ::usleep(static_cast<useconds_t>((left < 10 ? left : 10) * 1000));
  }
  // If the inner sleep ran past the outer one's due time, the outer loop ends at its next check.
  timer() = outer;
  return 0;
}

QN_EXPORT uint16_t DOSBEEP(uint16_t, uint16_t) {
  // The requested pitch and length are ignored.
  ui::beep();
  return 0;
}

QN_EXPORT uint16_t DOSDEVCONFIG(void* information, uint16_t item, uint16_t) {
  uint8_t* p = static_cast<uint8_t*>(information);
  if (p == nullptr) return 0;
  switch (item) {
    case 0:
    case 1:
    // These items write two bytes and the others one, so the caller's buffer must be large enough
    // for the item asked.
    case 2: st16(p, 0); break;
    case os2::DEVINFO_COPROCESSOR: *p = 1; break;  // every processor this runs on has one
    case 4:
    case 5: *p = 0; break;
    case 6: *p = 1; break;
    // An unknown item leaves the buffer as it was, and the call still returns 0.
    default: break;
  }
  return 0;
}

QN_EXPORT uint16_t DOSALLOCSHRSEG(uint16_t, const char*, uint16_t* selector) {
  host::error_box(20512, "Shared segments are not but a dream!");
  // The selector is cleared so that a caller that overlooks the error does not go on with an old
  // value.
  if (selector) *selector = 0;
  return dos::ERROR_NOT_ENOUGH_MEMORY;
}

// From here to _PMQUERY the calls return 0 at once and do nothing: no thread is started, no wait
// blocks, and output pointers are left unwritten.
QN_EXPORT uint16_t DOSCREATETHREAD(uint32_t, uint16_t*, uint8_t*) { return 0; }
QN_EXPORT uint16_t DOSRESUMETHREAD(uint16_t) { return 0; }
QN_EXPORT uint16_t DOSSUSPENDTHREAD(uint16_t) { return 0; }
QN_EXPORT uint16_t DOSGETSHRSEG(const char*, uint16_t*) { return 0; }
QN_EXPORT uint16_t DOSHOLDSIGNAL(uint16_t) { return 0; }
QN_EXPORT uint16_t DOSSETSIGHANDLER(uint32_t, uint32_t*, uint16_t*, uint16_t, uint16_t) { return 0; }
QN_EXPORT uint16_t DOSSEMCLEAR(uint32_t) { return 0; }
QN_EXPORT uint16_t DOSSEMREQUEST(uint32_t, int32_t) { return 0; }
QN_EXPORT uint16_t DOSSEMSET(uint32_t) { return 0; }
QN_EXPORT uint16_t DOSSEMWAIT(uint32_t, int32_t) { return 0; }
QN_EXPORT uint16_t DOSSEMSETWAIT(uint32_t, int32_t) { return 0; }
QN_EXPORT uint16_t DOSMUXSEMWAIT(uint16_t*, void*, int32_t) { return 0; }
QN_EXPORT uint16_t DOSMAKEPIPE(uint16_t*, uint16_t*, uint16_t) { return 0; }
QN_EXPORT uint16_t _PMQUERY() { return 0; }

QN_EXPORT uint16_t DOSMAKENMPIPE(const char*, uint16_t* pipe, uint16_t, uint16_t, uint16_t, uint16_t,
                                 uint32_t) {
  // No named pipe can be made, so the handle is set to 0xFFFF along with the error. Peeking and
  // waiting then answer that the pipe is bad.
  if (pipe) *pipe = 0xFFFF;
  return dos::ERROR_OUT_OF_STRUCTURES;
}
QN_EXPORT uint16_t DOSPEEKNMPIPE(uint16_t, void*, uint16_t, uint16_t*, void*, uint16_t*) {
  return dos::ERROR_BAD_PIPE;
}
QN_EXPORT uint16_t DOSWAITNMPIPE(const char*, uint32_t) { return dos::ERROR_BAD_PIPE; }
QN_EXPORT uint16_t DOSTRANSACTNMPIPE(uint16_t, void*, uint16_t, void*, uint16_t, uint16_t*) { return 1; }
QN_EXPORT uint16_t DOSCONNECTNMPIPE(uint16_t) { return 0; }
QN_EXPORT uint16_t DOSDISCONNECTNMPIPE(uint16_t) { return 0; }
