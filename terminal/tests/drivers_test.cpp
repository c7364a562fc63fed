// The driver table and _INIT_DRV with the three channel kinds, and the
// channels themselves: QWSERIAL on a pty whose far side is socat running
// cat, QNRMTDRV through telnet-relay, the LAT placeholder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "install_copy.h"
#include "qn/code.h"
#include "qn/module.h"
#include "qn/profile.h"
#include "qn/qwserial.h"
#include "qn/qwterm.h"
#include "qn/term_record.h"
#include "qn/zrahost.h"
#include "rerun_test.h"
#include "temp_dir.h"

using namespace qn::term;

namespace {

using Table = std::array<uint32_t, kSlots>;
// Returns the table by value, so a test can take a snapshot before _INIT_DRV and compare all slots
// afterwards with a single ==.
Table table_now() {
  Table t;
  for (int i = 0; i < kSlots; ++i) t[i] = *slot(static_cast<Slot>(i));
  return t;
}

// Builds a session record in which all but three fields stay zero: the line name, a speed of 38400
// and 8 data bits.
std::vector<uint8_t> record_for(const std::string& line) {
  std::vector<uint8_t> r(qn::termrec::BYTES, 0);
  // The copy stops one byte short of the field, so the last byte of the zero-filled name is left
  // as its terminator. A longer name is cut, not run into the next field.
  std::memcpy(r.data() + qn::termrec::LINE_NAME, line.data(),
              std::min<size_t>(line.size(), qn::termrec::LINE_NAME_BYTES - 1));
  qn::termrec::LINE_SPEED.set(r.data(), 38400);
  qn::termrec::DATA_BITS.set(r.data(), 8);
  return r;
}

bool have(const char* program) {
  // The shell's exit status is the answer: command -v gives 0 only when it finds the program, and
  // its output is thrown away.
  const std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// socat with a pty at `link` whose far side is cat on a raw pty.
struct Socat {
  // Stays at or below 0 when there is no child. kill_it tests for that, because kill() with -1
  // would signal every process the user may signal.
  pid_t pid = -1;
  explicit Socat(const std::string& link) {
    pid = fork();
    if (pid == 0) {
      const std::string pty = "PTY,link=" + link + ",raw,echo=0";
      execlp("socat", "socat", pty.c_str(), "EXEC:cat,pty,raw,echo=0", static_cast<char*>(nullptr));
      // Reached only when execlp fails. _exit ends the child without running the exit handlers or
      // flushing the stdio buffers it inherited from the test process.
      _exit(127);
    }
    // socat makes the link some time after the fork, so wait for it, 500 times 10 ms or about 5 s
    // at most. A timeout is not reported here; the test has to check that the link exists.
    for (int i = 0; i < 500 && !std::filesystem::exists(link); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  void kill_it() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      // Makes a second call harmless: a test may kill socat itself and the destructor then does
      // nothing, where a repeated kill could reach another process that was given the same number.
      pid = -1;
    }
  }
  ~Socat() { kill_it(); }
};

TEST(DriverTable, SlotsStartUnboundInOneBlock) {
  // The table is shared by the whole process, so this holds only as long as no _INIT_DRV call has
  // bound a slot.
  for (int i = 0; i < kSlots; ++i) EXPECT_EQ(*slot(static_cast<Slot>(i)), unbound_handle()) << i;
  // The exports lie in the table's order, one word after another.
  const qn::mod::hmodule lib = qn::mod::load("QWTERM");
  ASSERT_NE(lib, 0);
  // The position of a name is its slot number: _GETC_DRV has to be slot 0 and _CLOSE_DRV slot 13.
  // Moving a name here or an enumerator in Slot breaks the match.
  const char* const names[] = {"_GETC_DRV", "_PUTS_DRV", "_PUTC_DRV", "_WAITC_DRV", "_XOFF_DRV",
                               "_XON_DRV", "_BUFCNT_DRV", "_FLUSH_DRV", "_SEND_BREAK_DRV",
                               "_SET_READONLY_DRV", "_RAISE_DTR_DRV", "_LOWER_DTR_DRV", "_TRICK_DRV",
                               "_CLOSE_DRV"};
  for (int i = 0; i < 14; ++i)
    EXPECT_EQ(qn::mod::sym(lib, names[i]), static_cast<void*>(slot(static_cast<Slot>(i)))) << names[i];
}

TEST(DriverTable, UnboundSlotWritesInternalError) {
  EXPECT_EQ(drv_getc(), 0);  // a NUL byte
  EXPECT_EQ(qn::zra::row_text(0).substr(0, 16), "Internal Error. ");
  // Clears the message, so that the next expectation cannot be met by the text of the call before
  // it.
  qn::zra::reset();
  EXPECT_EQ(drv_bufcnt(), 0);  // an empty line
  EXPECT_EQ(qn::zra::row_text(0).substr(0, 15), "Internal Error.");
  qn::zra::reset();
  drv_close(0, 1);
  EXPECT_EQ(qn::zra::row_text(0).substr(0, 15), "Internal Error.");
}

TEST(InitDrv, OtherTypesGiveStatusOneAndLeaveTheTable) {
  int16_t status = 0;
  std::vector<uint8_t> rec = record_for("");
  // Binds the LAT column first. With bound entries in the table, a refused type that put slots
  // back to unbound would show up in the comparison.
  ASSERT_EQ(_INIT_DRV(2, rec.data(), &status), 1);
  const Table before = table_now();
  for (int16_t type : {0, 3, 5, -1, 12}) {
    // A value that differs from the expected 1, set anew for each type, proves that the call
    // itself wrote the status.
    status = 7;
    EXPECT_EQ(_INIT_DRV(type, rec.data(), &status), 0) << type;
    EXPECT_EQ(status, 1) << type;
    EXPECT_EQ(table_now(), before) << type;
  }
}

TEST(InitDrv, LatAlwaysAnswersOneAndBindsItsColumn) {
  int16_t status = 9;
  std::vector<uint8_t> rec = record_for("");
  EXPECT_EQ(_INIT_DRV(2, rec.data(), &status), 1);
  EXPECT_EQ(status, 0);
  EXPECT_NE(*slot(GETC), unbound_handle());
  EXPECT_NE(*slot(CLOSE), unbound_handle());
  // Slots for which LAT has no routine keep the unbound handle; binding a column does not fill the
  // gaps with something else.
  EXPECT_EQ(*slot(WAITC), unbound_handle());
  EXPECT_EQ(*slot(RAISE_DTR), unbound_handle());
  // The placeholder answers as a closed channel.
  EXPECT_EQ(drv_bufcnt(), -1);
  EXPECT_EQ(drv_getc(), -1);
  EXPECT_NE(drv_puts("x"), 0);
}

TEST(InitDrv, SerialRefusesWhatIsNotALine) {
  qn::test::TempDir dir;
  // Points the profile lookup at an empty directory, so that a [Ports] entry of the machine
  // running the test cannot give COM1 a meaning.
  setenv("QUARN_WINDIR", dir.path().c_str(), 1);
  { std::ofstream(dir / "plain") << "a regular file"; }
  // Two kinds of refusal are told apart: a path that exists but is no terminal line, and a name
  // that cannot be opened at all.
  struct {
    std::string line;
    int16_t status;
  } cases[] = {
      {dir / "plain", qn::serial::SERIAL_NOT_A_LINE},
      {dir.path(), qn::serial::SERIAL_NOT_A_LINE},  // a directory
      {"/dev/null", qn::serial::SERIAL_NOT_A_LINE},  // a character device that is no terminal
      {dir / "missing", qn::serial::SERIAL_CANNOT_OPEN},
      {"COM1", qn::serial::SERIAL_CANNOT_OPEN},  // no [Ports] entry
      {"", qn::serial::SERIAL_CANNOT_OPEN},
  };
  // Taken once for all cases. Whatever earlier tests bound must survive each refusal, so the table
  // need not be unbound here.
  const Table before = table_now();
  for (const auto& c : cases) {
    std::vector<uint8_t> rec = record_for(c.line);
    int16_t status = 0;
    EXPECT_EQ(_INIT_DRV(1, rec.data(), &status), 0) << c.line;
    EXPECT_EQ(status, c.status) << c.line;
    EXPECT_EQ(table_now(), before) << c.line;
  }
}

// Sends all of `data` in 4 KB pieces through the bound slots and reads
// the echo of each piece before the next.
std::string round_trip(const std::vector<uint8_t>& data) {
  std::string got;
  size_t sent = 0;
  while (sent < data.size()) {
    const size_t piece = std::min<size_t>(4096, data.size() - sent);
    // At most one piece is under way at a time. A pty buffers only a limited amount, so writing
    // the whole mebibyte before reading could leave both ends waiting for each other.
    for (size_t i = 0; i < piece; ++i) drv_putc(data[sent + i]);
    sent += piece;
    // Each piece has its own 20 s, so the limit does not depend on the size of the data.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (got.size() < sent && std::chrono::steady_clock::now() < give_up) {
      const int16_t c = drv_getc();
      // A negative value means that nothing was read. Data bytes arrive as 0 to 255, so 0xFF is
      // not mistaken for -1.
      if (c >= 0) got += static_cast<char>(c);
    }
    // After a timeout the short result is returned as it is; the caller's size check reports the
    // loss.
    if (got.size() < sent) break;
  }
  return got;
}

std::vector<uint8_t> all_byte_values(size_t n) {
  std::vector<uint8_t> v(n);
  // As 7 is odd, each block of 256 holds every byte value once. The term i / 256 shifts the next
  // block by one: index 0 gives 0, index 256 gives 1793, which is 1 as a byte. A lost or swapped
  // block is therefore noticed.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + i / 256);
  return v;
}

TEST(Serial, MebibyteRoundTripsThroughAPtyAndHangUpCountsMinusOne) {
  if (!have("socat")) GTEST_SKIP() << "socat is not installed";
  qn::test::TempDir dir("qwterm-serial-", "/tmp");
  setenv("QUARN_WINDIR", dir.path().c_str(), 1);
  Socat far(dir / "line");
  ASSERT_TRUE(std::filesystem::exists(dir / "line"));
  // Through a COMn mapping, after a LAT session bound its close routine.
  int16_t status = 5;
  std::vector<uint8_t> rec = record_for("");
  ASSERT_EQ(_INIT_DRV(2, rec.data(), &status), 1);
  // Serial leaves the CLOSE slot alone, so the LAT routine noted here must still be in it after
  // the serial line is opened.
  const uint32_t lat_close = *slot(CLOSE);
  ASSERT_TRUE(qn::profile::write_string("Ports", "COM2", (dir / "line").c_str(), "WQUARN.INI"));
  rec = record_for("COM2");
  status = 5;
  ASSERT_NE(_INIT_DRV(1, rec.data(), &status), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(*slot(CLOSE), lat_close);  // serial binds no close routine
  EXPECT_EQ(*slot(WAITC), unbound_handle());
  // Zero says that the line is open with nothing waiting; a closed channel would answer -1.
  EXPECT_EQ(drv_bufcnt(), 0);

  const std::vector<uint8_t> data = all_byte_values(1 << 20);
  const std::string got = round_trip(data);
  // Has to be an ASSERT: the memcmp below reads data.size() bytes from got.
  ASSERT_EQ(got.size(), data.size());
  EXPECT_TRUE(std::memcmp(got.data(), data.data(), data.size()) == 0);

  EXPECT_EQ(drv_puts("tail"), 0);
  std::string tail;
  for (int i = 0; i < 2000 && tail.size() < 4; ++i) {
    const int16_t c = drv_getc();
    if (c >= 0) tail += static_cast<char>(c);
  }
  EXPECT_EQ(tail, "tail");

  // Ending socat closes the far side of the pty, which reaches this side as a hang-up.
  far.kill_it();
  int16_t count = 0;
  // The hang-up need not be visible at once, so the count is polled for up to about 5 s. The last
  // value read is kept in count for the check below.
  for (int i = 0; i < 500 && (count = drv_bufcnt()) != -1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(count, -1);
}

// telnet-relay running cat, its log of the commands it received.
struct Relay {
  pid_t pid = -1;
  int port = 0;
  explicit Relay(const std::string& log) {
    int out[2];
    // Leaves port at 0, which the test's ASSERT_GT on the port turns into a failure.
    if (pipe(out) != 0) return;
    pid = fork();
    if (pid == 0) {
      // The relay's standard output becomes the pipe, on which the parent waits for the line with
      // the port number.
      dup2(out[1], 1);
      close(out[0]);
      const std::string relay = std::string(QUARN_TEST_DIR) + "/telnet-relay";
      execl(relay.c_str(), "telnet-relay", log.c_str(), "cat", static_cast<char*>(nullptr));
      _exit(127);
    }
    // The parent must drop its own write end. Otherwise read would never see the end of the pipe
    // when the relay dies before printing a port.
    close(out[1]);
    char buf[32] = {};
    size_t n = 0;
    while (n < sizeof buf - 1) {
      const ssize_t k = read(out[0], buf + n, 1);
      // The loop ends at the newline, at the end of the pipe or on an error. At most 31 bytes are
      // stored, so the zeroed buffer stays terminated, and atoi gives 0 when nothing came.
      if (k <= 0 || buf[n] == '\n') break;
      ++n;
    }
    close(out[0]);
    port = std::atoi(buf);
  }
  ~Relay() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

std::string read_file(const std::string& path) {
  // A file that cannot be opened reads as an empty string, so a comparison with "" also holds when
  // the file was never made.
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Telnet, OptionsRefusedAndFFCrossesAsOneByte) {
  qn::test::TempDir dir("qwterm-telnet-", "/tmp");
  Relay relay(dir / "relay.log");
  ASSERT_GT(relay.port, 0);
  std::vector<uint8_t> rec = record_for("127.0.0.1:" + std::to_string(relay.port));
  int16_t status = 9;
  ASSERT_EQ(_INIT_DRV(4, rec.data(), &status), 1);
  EXPECT_EQ(status, 0);
  EXPECT_NE(*slot(OPEN_TEL), unbound_handle());
  EXPECT_NE(*slot(CLOSE), unbound_handle());
  // Six bytes. The literals are split because \xffb would be read as one longer hex escape. Telnet
  // uses 0xFF as its command byte and doubles it on the wire as data, so each one has to come back
  // single.
  const std::string sent = "a\xff" "b\xff\xff" "c";
  EXPECT_EQ(drv_puts(sent.c_str()), 0);
  std::string got;
  for (int i = 0; i < 3000 && got.size() < sent.size(); ++i) {
    const int16_t c = drv_getc();
    if (c >= 0) got += static_cast<char>(c);
  }
  EXPECT_EQ(got, sent);
  const std::string log = read_file(dir / "relay.log");
  // WONT is the Telnet reply that refuses a DO, and DONT the one that refuses a WILL. The log
  // holds what the relay received, so these are the driver's own answers.
  EXPECT_NE(log.find("IAC WONT 1\n"), std::string::npos) << log;
  EXPECT_NE(log.find("IAC DONT 3\n"), std::string::npos) << log;
  drv_close(0, 1);
  EXPECT_EQ(drv_bufcnt(), -1);
}

TEST(Telnet, RefusedConnectionBindsNothing) {
  std::vector<uint8_t> rec = record_for("127.0.0.1:1");
  int16_t status = 0;
  // Compared only below OPEN_TEL, since the call may change that slot even when the connection
  // fails.
  const Table before = table_now();
  EXPECT_EQ(_INIT_DRV(4, rec.data(), &status), 0);
  EXPECT_EQ(status, 2);
  // The open routine is kept in the unexported slot; no channel slot is bound.
  for (int i = 0; i < OPEN_TEL; ++i) EXPECT_EQ(table_now()[i], before[i]) << i;
  // A name without a port gives status 1, apart from the 2 of a connection that was refused.
  rec = record_for("no port here");
  EXPECT_EQ(_INIT_DRV(4, rec.data(), &status), 0);
  EXPECT_EQ(status, 1);
}

// Runs the current test again in a copy of the installation whose
// QNRMTDRV is `replacement` (none when empty).
std::string rerun_with_telnet_driver(const std::string& replacement) {
  qn::test::TempDir made("qwterm-install-", "/tmp");
  // The driver is left out of the copy even when a replacement follows, because copy_file fails if
  // its target already exists.
  if (!qn::test::copy_installation(QUARN_DIR, made.path(), {"libqnrmtdrv.so"})) return "no installation";
  if (!replacement.empty()) std::filesystem::copy_file(replacement, made / "libqnrmtdrv.so");
  // QN_REDUCED_INSTALL tells the child to run the test body instead of starting yet another copy.
  // The temporary directory lasts until this call has returned.
  return qn::test::rerun_current_test(made / "child.out",
                                      {{"LD_LIBRARY_PATH", made.path()}, {"QN_REDUCED_INSTALL", "1"}});
}

TEST(Telnet, MissingLibraryAnswersZeroWithStatusUnchanged) {
  if (!std::getenv("QN_REDUCED_INSTALL")) {
    EXPECT_EQ(rerun_with_telnet_driver(""), "");
    return;
  }
  std::vector<uint8_t> rec = record_for("127.0.0.1:1");
  // With no library to load, nothing writes the status, so the 42 must still be there afterwards.
  int16_t status = 42;
  const Table before = table_now();
  EXPECT_EQ(_INIT_DRV(4, rec.data(), &status), 0);
  EXPECT_EQ(status, 42);
  EXPECT_EQ(table_now(), before);
}

TEST(Telnet, DriverWithoutCloseAnswersZeroYetReadsAndWrites) {
  if (!std::getenv("QN_REDUCED_INSTALL")) {
    EXPECT_EQ(rerun_with_telnet_driver(std::string(QUARN_TEST_DIR) + "/telnet-noclose/libqnrmtdrv.so"), "");
    return;
  }
  std::vector<uint8_t> rec = record_for("loop");
  int16_t status = 42;
  // The return value and the status part ways here: the missing close routine makes the call
  // answer 0, while the status says 0 for success and the other routines are bound.
  EXPECT_EQ(_INIT_DRV(4, rec.data(), &status), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(*slot(CLOSE), unbound_handle());  // left as it was
  EXPECT_EQ(drv_puts("hi"), 0);
  EXPECT_EQ(drv_bufcnt(), 2);
  EXPECT_EQ(drv_getc(), 'h');
  EXPECT_EQ(drv_getc(), 'i');
}

}  // namespace

namespace {

// nullmodem between LINK_A and LINK_B with the given faults.
struct NullModem {
  pid_t pid = -1;
  NullModem(const std::string& a, const std::string& b, const std::vector<std::string>& options) {
    int out[2];
    if (pipe(out) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      close(out[0]);
      const std::string program = std::string(QUARN_TEST_DIR) + "/nullmodem";
      // The array only borrows the characters of a, b and options, which outlive it up to execv.
      // The null pushed last is the end mark execv needs.
      std::vector<const char*> args = {"nullmodem", a.c_str(), b.c_str()};
      for (const std::string& o : options) args.push_back(o.c_str());
      args.push_back(nullptr);
      execv(program.c_str(), const_cast<char* const*>(args.data()));
      _exit(127);
    }
    close(out[1]);
    char buf[8] = {};
    // Blocks until the program reports that it is ready, or until the pipe closes because it
    // ended, so that the test does not open the links too early.
    const ssize_t n = read(out[0], buf, 6);  // "ready\n"
    (void)n;
    close(out[0]);
  }
  ~NullModem() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

TEST(NullModem, MebibyteRoundTripsWithNoFaults) {
  if (!have("socat")) GTEST_SKIP() << "socat is not installed";
  qn::test::TempDir dir("qwterm-nullmodem-", "/tmp");
  NullModem bridge(dir / "a", dir / "b", {"--log", dir / "log"});
  // The far side of B echoes everything back.
  pid_t echo = fork();
  if (echo == 0) {
    const std::string b = "FILE:" + (dir / "b") + ",raw,echo=0";
    execlp("socat", "socat", b.c_str(), "EXEC:cat,pty,raw,echo=0", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::vector<uint8_t> rec = record_for(dir / "a");
  int16_t status = 5;
  ASSERT_NE(_INIT_DRV(1, rec.data(), &status), 0);
  const std::vector<uint8_t> data = all_byte_values(1 << 20);
  // The echo process is ended before the assertions, since a failed ASSERT leaves the function at
  // once and would leave the child running.
  const std::string got = round_trip(data);
  ::kill(echo, SIGKILL);
  ::waitpid(echo, nullptr, 0);
  ASSERT_EQ(got.size(), data.size());
  EXPECT_TRUE(std::memcmp(got.data(), data.data(), data.size()) == 0);
  // The log records faults only, so a run without any requested leaves it empty.
  EXPECT_EQ(read_file(dir / "log"), "");
}

// Reads from fd until `want` bytes came or the line was quiet for 500 ms.
std::string read_quiet(int fd, size_t want) {
  std::string got;
  for (int idle = 0; idle < 50 && got.size() < want;) {
    char buf[512];
    // The descriptor is non-blocking: with nothing waiting, read returns -1 at once. That, an
    // error and an end of file all count as 10 ms of quiet.
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      got.append(buf, static_cast<size_t>(n));
      idle = 0;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ++idle;
    }
  }
  return got;
}

TEST(NullModem, SeededFaultsOnPacketsAreLogged) {
  qn::test::TempDir dir("qwterm-nullmodem-", "/tmp");
  NullModem bridge(dir / "a", dir / "b",
                   {"--log", dir / "log", "--seed", "7", "--drop", "4", "--flip", "3", "--dup-ack", "2",
                    "--silent-after", "9"});
  std::vector<uint8_t> rec = record_for(dir / "a");
  int16_t status = 5;
  ASSERT_NE(_INIT_DRV(1, rec.data(), &status), 0);
  const int b = ::open((dir / "b").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(b, 0);
  // Ten acknowledgements from A, plain text around them.
  std::string sent;
  // Each packet has 8 characters, from the leading 0x01 to the closing CR. The third character
  // runs from blank upward and tells the packets apart.
  for (int i = 0; i < 10; ++i) sent += "\x01#" + std::string(1, static_cast<char>(' ' + i)) + "Yabc\r";
  EXPECT_EQ(drv_puts(("hello" + sent + "bye").c_str()), 0);
  EXPECT_EQ(drv_bufcnt(), 0);  // flushes the line
  // Only 88 bytes are sent, so 1000 is never reached and the read ends through the quiet period,
  // after any duplicates have come.
  const std::string got = read_quiet(b, 1000);
  ::close(b);
  const std::string log = read_file(dir / "log");
  // Packets 1-9 cross (4 and 8 dropped, 3, 6 and 9 flipped, every second
  // acknowledgement that went through sent twice), then silence: no
  // packet 10 and no "bye".
  EXPECT_NE(log.find("A>B packet 4 type Y dropped"), std::string::npos) << log;
  EXPECT_NE(log.find("A>B packet 8 type Y dropped"), std::string::npos) << log;
  EXPECT_NE(log.find("A>B packet 3 type Y flipped byte"), std::string::npos) << log;
  EXPECT_NE(log.find("A>B packet 9 type Y flipped byte"), std::string::npos) << log;
  EXPECT_NE(log.find("duplicated"), std::string::npos) << log;
  EXPECT_NE(log.find("then silent after 9"), std::string::npos) << log;
  EXPECT_EQ(got.substr(0, 5), "hello");
  EXPECT_EQ(got.find("bye"), std::string::npos);
  size_t packets = 0;
  // Each packet ends in CR. Of the first nine, 1, 2, 3, 5, 6, 7 and 9 pass, and every second one
  // of these, 2, 5 and 7, is sent twice, which makes 10.
  for (char c : got) packets += c == '\r';
  // 9 counted, 2 dropped, 3 of the 7 passed acknowledgements doubled.
  EXPECT_EQ(packets, 7u + 3u) << got;
  EXPECT_EQ(got.find(sent.substr(0, 8)), 5u);  // packet 1 passed as sent
}

TEST(NullModem, DelayHoldsEveryPacketAndPassesItWhole) {
  qn::test::TempDir dir("qwterm-nullmodem-", "/tmp");
  NullModem bridge(dir / "a", dir / "b", {"--log", dir / "log", "--delay", "300"});
  std::vector<uint8_t> rec = record_for(dir / "a");
  int16_t status = 5;
  ASSERT_NE(_INIT_DRV(1, rec.data(), &status), 0);
  const int b = ::open((dir / "b").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(b, 0);
  std::string sent;
  for (int i = 0; i < 3; ++i) sent += "\x01#" + std::string(1, static_cast<char>(' ' + i)) + "Dxyz\r";
  // Started before the write, so that the holding time of the first packet is measured too.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(drv_puts(sent.c_str()), 0);
  EXPECT_EQ(drv_bufcnt(), 0);  // flushes the line
  // The 500 ms of quiet that end this read are longer than the 300 ms delay, so the gaps between
  // packets do not cut it short.
  const std::string got = read_quiet(b, sent.size());
  const auto took = std::chrono::steady_clock::now() - start;
  ::close(b);
  EXPECT_EQ(got, sent) << "delayed, not changed";
  // Each of the three packets was held 300 ms before it went on.
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 900);
  EXPECT_EQ(read_file(dir / "log"), "") << "a delay is not damage";
}

}  // namespace
