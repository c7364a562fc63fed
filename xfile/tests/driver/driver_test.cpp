// The adapter's driver routines over the driver table: against the
// scripted driver, which stands for QNVVSET in a copy of the installation
// (the test runs itself again there) and counts its calls per slot, and
// against QNVVSET itself on real files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver.h"
#include "entry.h"
#include "install_copy.h"
#include "qn/adapt/conversion.h"
#include "qn/adapt/engine_records.h"
#include "qn/adapt/field_descriptor.h"
#include "qn/adapt/join_set.h"
#include "qn/adapt/message_ranges.h"
#include "qn/adapt/routing.h"
#include "qn/message_numbers.h"
#include "qn/module.h"
#include "qn/xfile/vsamx.h"
#include "qn/xfile/vxdrv.h"
#include "rerun_test.h"
#include "scripted_driver.h"
#include "services_fixture.h"
#include "temp_dir.h"

using namespace qn;
using namespace qn::xfile;
namespace vx = qn::vxdrv;
namespace sd = qn::test::scripted;

namespace {

// Row 30 of the interface table (SUFFIX FIXX) names the physical module
// VVSET.
constexpr int32_t kRow = 30;
constexpr int32_t kRecord = 25;  // EMP_ID A6, LAST_NAME A15, SALARY I4

std::string pad8(std::string s) {
  s.resize(8, ' ');
  return s;
}

bool in_scripted_install() { return std::getenv("QN_SCRIPTED_INSTALL") != nullptr; }

// Runs the current test again in a copy of the installation whose QNVVSET
// is the scripted driver and whose QNSTUB records the message lines.
std::string rerun_with_scripted_driver() {
  qn::test::TempDir made("quarn-scripted-", "/tmp");
  const std::string dir = made.path();
  if (!qn::test::copy_installation(QUARN_DIR, dir, {"libqnvvset.so", "libqnstub.so"})) return "no installation";
  std::filesystem::copy_file(QN_SCRIPTED_DRIVER, dir + "/libqnvvset.so");
  std::filesystem::copy_file(QN_STUB_RECORDER, dir + "/libqnstub.so");
  return qn::test::rerun_current_test(dir + "/child.out", {{"LD_LIBRARY_PATH", dir},
                                                            {"QN_SCRIPTED_INSTALL", "1"},
                                                            {"QN_ATERMOT_LOG", dir + "/atermot.log"}});
}

#define IN_SCRIPTED_INSTALL()                        \
  if (!in_scripted_install()) {                      \
    EXPECT_EQ(rerun_with_scripted_driver(), "");     \
    return;                                          \
  }

// The message lines the recording QNSTUB was given, cleared.
std::vector<std::string> shown() {
  std::vector<std::string> lines;
  const char* path = std::getenv("QN_ATERMOT_LOG");
  if (path == nullptr) return lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (line != "end") lines.push_back(line);
  in.close();
  std::ofstream(path, std::ios::trunc).close();
  return lines;
}

// The engine's side of a file: the interface request block with its row,
// its error area, the engine's file record (the name at +132) and an
// identification.
struct Request {
  qn::test::Area block{600}, errors{xfile::errarea::kBytes}, file{200};
  explicit Request(const char* name = "EMPK") {
    std::memset(block.p, 0, 600);
    std::memset(errors.p, 0, xfile::errarea::kBytes);
    std::memset(file.p, 0, 200);
    adapt::request::INTERFACE_ROW.set(block.p, kRow);
    xfile::request::ERROR_AREA.set(block.p, errors.fp);
    drvreq::ENGINE_FILE.set(block.p, file.fp);
    drvreq::FILE_ID.set(block.p, 0x00470011);
    std::memcpy(file.p + drvreq::kEngineFileName, pad8(name).data(), 8);
  }
  int32_t error_code() const { return xfile::errarea::ERROR_CODE.get(errors.p); }
};

// A model of one segment in one file: a keyed file (its primary path
// EMP_ID over the record's first 6 bytes), a FIX file or a keyless one.
// Segment 2, when asked for, is a child in the same file.
struct Model {
  FileContext c;
  Model(const char* name, int32_t method, bool keyed, int32_t children = 0) {
    FileEntry f;
    f.name = pad8(name);
    f.access_method = method;
    f.first_path = 1;
    f.primary_path = keyed ? 1 : 0;
    f.first_index = 1;
    c.files.push_back(f);
    PathEntry p;
    p.name = pad8(keyed ? "EMP_ID" : name);
    p.file = 1;
    p.cursor_count = 1;
    if (keyed) {
      p.key_length = 6;
      p.first_segment = 1;
      KeySegment ks;
      ks.length = 6;
      ks.compare_class = adapt::fd::kAlpha;
      c.key_segments.push_back(ks);
      KeyEntry e;
      e.length = 6;
      e.path = 1;
      e.cursor = 1;
      e.index = 1;
      c.key_entries.push_back(e);
    }
    c.path_entries.push_back(p);
    for (int32_t k = 1; k <= 1 + children; ++k) {
      Descriptor d;
      d.name = pad8(k == 1 ? name : "CHILD");
      d.segment = k;
      d.parent = k == 1 ? 0 : 1;
      d.record_length = kRecord;
      d.record_buffer.assign(size_t(kRecord + kRecordSlack), 0);
      d.file_entry = 1;
      d.cursor = k;
      if (keyed && k == 1) {
        d.first_key_entry = d.key_count = 1;
        d.primary_key = d.current_key = 1;
      }
      c.descriptors.push_back(d);
      if (k > 1) c.at(1).descendants |= bit(k);
    }
    c.max_record_length = 100;
  }
  farptr status() const { return c.driver.status; }
  const uint8_t* st() const { return mem::ptr(c.driver.status, vx::kStatusBytes); }
};

// The scripted driver, bound by name from the module the adapter loaded.
struct Script {
  mod::hmodule h = mod::load("QNVVSET");
  ScriptResetFn* reset_fn = reinterpret_cast<ScriptResetFn*>(mod::sym(h, "SCRIPT_RESET"));
  ScriptAddFn* add_fn = reinterpret_cast<ScriptAddFn*>(mod::sym(h, "SCRIPT_ADD"));
  ScriptCallsFn* calls_fn = reinterpret_cast<ScriptCallsFn*>(mod::sym(h, "SCRIPT_CALLS"));
  ScriptSeenFn* seen_fn = reinterpret_cast<ScriptSeenFn*>(mod::sym(h, "SCRIPT_SEEN"));
  bool ok() const { return reset_fn && add_fn && calls_fn && seen_fn; }
  void add(int32_t slot, const sd::Answer& a) { add_fn(slot, &a); }
  int32_t calls(int32_t slot) { return calls_fn(slot); }
  const sd::Seen& seen(int32_t slot) { return *seen_fn(slot); }
};

sd::Answer record(const std::string& r) {
  sd::Answer a;
  a.record = r;
  return a;
}
sd::Answer failure(int32_t code, int32_t message, const std::string& text) {
  sd::Answer a;
  a.rc = vx::kDriverError;
  a.code = code;
  a.message = message;
  a.text = text;
  return a;
}

std::string text_of(const RecordPair& p) {
  return p.length > 0 && p.record ? std::string(reinterpret_cast<const char*>(p.record), size_t(p.length)) : "";
}

struct XfileDriver : qn::test::Services {
  qn::test::TempDir dir{"quarn-xfdrv-", "/tmp"};
  std::string was;
  void SetUp() override {
    qn::test::Services::SetUp();
    char cwd[4096];
    was = ::getcwd(cwd, sizeof cwd) ? cwd : "/";
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  }
  void TearDown() override {
    if (::chdir(was.c_str()) != 0) ADD_FAILURE() << "back to " << was;
  }
  void write(const std::string& name, const std::string& text) { std::ofstream(dir / name, std::ios::binary) << text; }
};

const int32_t kNoModname = adapt::external_message(msgno::VX_PRIVATE_NO_MODNAME);

}  // namespace

// --- Binding ------------------------------------------------------------

TEST_F(XfileDriver, TheRowsDriverIsLoadedAndConnectedOnceAndEveryFileBeginsItsUse) {
  IN_SCRIPTED_INSTALL();
  Request rq("EMPK");
  Script s;
  ASSERT_TRUE(s.ok());
  Model one("EMPK", kKeyed, true), two("EMPL", kKeyed, true);
  EXPECT_EQ(fvenvr(rq.block.p, one.c), 0);
  EXPECT_EQ(fvenvr(rq.block.p, two.c), 0);
  EXPECT_EQ(s.calls(kScriptEntry), 1);
  EXPECT_EQ(s.calls(vx::kSlotConnect), 1);
  EXPECT_EQ(s.calls(vx::kSlotBeginUse), 2);
  EXPECT_EQ(s.seen(vx::kSlotBeginUse).begin_value, 0);
  EXPECT_EQ(s.seen(vx::kSlotBeginUse).begin_name, "EMPK    ");
  EXPECT_EQ(s.seen(vx::kSlotBeginUse).connection, sd::Answer{}.connection);
  EXPECT_EQ(two.c.driver.connection, sd::Answer{}.connection);
  // The binding sits in the row's context slot until the disconnect.
  farptr slot = 0;
  int32_t row = kRow;
  NTGCTX(&row, &slot);
  const farptr record = ld<uint32_t>(mem::at(slot, 4));
  ASSERT_NE(record, 0u);
  EXPECT_EQ(vx::CONNECTION.get(mem::at(record, vx::kDriverRecordBytes)), sd::Answer{}.connection);
  EXPECT_EQ(fvterm(rq.block.p), 0);
  EXPECT_EQ(s.calls(vx::kSlotDisconnect), 1);
  EXPECT_EQ(s.seen(vx::kSlotDisconnect).connection, sd::Answer{}.connection);
  EXPECT_EQ(ld<uint32_t>(mem::at(slot, 4)), 0u);
  EXPECT_EQ(fvterm(rq.block.p), 0);
  EXPECT_EQ(s.calls(vx::kSlotDisconnect), 1) << "a second disconnect finds no driver";
  // After it the next file binds the driver again.
  Model three("EMPM", kKeyed, true);
  EXPECT_EQ(fvenvr(rq.block.p, three.c), 0);
  EXPECT_EQ(s.calls(kScriptEntry), 2);
  EXPECT_EQ(s.calls(vx::kSlotConnect), 2);
}

TEST_F(XfileDriver, AFailedStartIsReturnedAndTriedAgainByTheRowsNextFile) {
  IN_SCRIPTED_INSTALL();
  Request rq;
  Script s;
  ASSERT_TRUE(s.ok());
  sd::Answer entry;
  entry.entry_rc = 8;
  s.add(kScriptEntry, entry);
  s.add(vx::kSlotConnect, failure(vx::kDbIo, 4, "NO CONNECTION"));
  Model a("EMPK", kKeyed, true), b("EMPK", kKeyed, true), c("EMPK", kKeyed, true), d("EMPK", kKeyed, true);
  EXPECT_EQ(fvenvr(rq.block.p, a.c), 8) << "the entry's own result";
  EXPECT_EQ(fvenvr(rq.block.p, b.c), vx::kDriverError) << "the connect's return code";
  EXPECT_EQ(s.calls(vx::kSlotBeginUse), 0);
  EXPECT_EQ(fvenvr(rq.block.p, c.c), 0);
  EXPECT_EQ(fvenvr(rq.block.p, d.c), 0);
  EXPECT_EQ(s.calls(kScriptEntry), 3);
  EXPECT_EQ(s.calls(vx::kSlotConnect), 2);
  EXPECT_EQ(s.calls(vx::kSlotBeginUse), 2);
}

TEST_F(XfileDriver, TheDisconnectCommandsEndTheRowsDriver) {
  IN_SCRIPTED_INSTALL();
  Request rq;
  Script s;
  ASSERT_TRUE(s.ok());
  const mod::hmodule vsamx = mod::load("QNVSAMX");
  ASSERT_NE(vsamx, 0) << mod::last_error();
  reinterpret_cast<void (*)(const uint8_t*)>(mod::sym(vsamx, "QNVSAMX"))(commons());
  auto* command = reinterpret_cast<decltype(&VSAMXCMD)>(mod::sym(vsamx, "VSAMXCMD"));
  ASSERT_NE(command, nullptr);
  qn::test::Area block(xfile::cmdblock::kBytes);
  std::memset(block.p, 0, xfile::cmdblock::kBytes);
  int32_t disconnects = 0;
  for (const int32_t code : {kCmdDisconnect, kCmdDisconnectAll}) {
    SCOPED_TRACE(code);
    Model m("EMPK", kKeyed, true);
    ASSERT_EQ(fvenvr(rq.block.p, m.c), 0);
    const int32_t segment = 1;
    int32_t rc = -1;
    command(&code, &segment, nullptr, &rc, rq.block.p, block.p);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(s.calls(vx::kSlotDisconnect), ++disconnects);
    // Nothing is bound now: a second one has nothing to end.
    command(&code, &segment, nullptr, &rc, rq.block.p, block.p);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(s.calls(vx::kSlotDisconnect), disconnects);
  }
  EXPECT_EQ(s.calls(kScriptEntry), 2);
}

// --- Opening and reading -------------------------------------------------

TEST_F(XfileDriver, ReadsHandBackTheKeptEndAndThePushedBackRecordWithoutTheDriver) {
  IN_SCRIPTED_INSTALL();
  Request rq;
  Script s;
  ASSERT_TRUE(s.ok());
  Model m("EMPK", kKeyed, true);
  ASSERT_EQ(fvenvr(rq.block.p, m.c), 0);
  Descriptor& d = m.c.at(1);
  std::memcpy(d.low_key(), "A00002", 6);
  d.low_key_length = 6;
  std::memcpy(d.high_key(), "A00009", 6);
  d.high_key_length = 6;
  ASSERT_EQ(fvopnp(m.c, 1, 1, 1, m.status()), 0);
  // The file was opened for the path first, keyed, with the user's
  // identification, the engine's file identification and the path's key.
  EXPECT_EQ(s.calls(vx::kSlotOpenFile), 1);
  const sd::Seen& opened = s.seen(vx::kSlotOpenFile);
  EXPECT_EQ(opened.open_mode, vx::kModeKeyed);
  EXPECT_EQ(opened.options, "        ");
  EXPECT_EQ(opened.file_name, "EMPK    ");
  EXPECT_EQ(opened.path_name, "EMP_ID  ");
  EXPECT_EQ(opened.key_segments, 1);
  EXPECT_EQ(opened.user.size(), 12u);
  EXPECT_EQ(opened.file_id, 0x00470011);
  EXPECT_EQ(s.seen(vx::kSlotOpenPath).offered, 100);
  EXPECT_EQ(cursor(m.c, 1).last_length, 1);
  s.add(vx::kSlotKeyedRead, record("A00002JONES"));
  s.add(vx::kSlotReadNext, record("A00003LEE"));
  RecordPair p;
  ASSERT_EQ(fvrdky(m.c, 1, 1, p, m.status()), 0);
  EXPECT_EQ(text_of(p), "A00002JONES");
  EXPECT_EQ(s.seen(vx::kSlotKeyedRead).low_key, "A00002");
  EXPECT_EQ(s.seen(vx::kSlotKeyedRead).high_key, "A00009");
  // Pushed back: handed back exactly once.
  cursor(m.c, 1).pushed_back = 1;
  ASSERT_EQ(fvrdnx(m.c, 1, p, m.status()), 0);
  EXPECT_EQ(text_of(p), "A00002JONES");
  EXPECT_EQ(s.calls(vx::kSlotReadNext), 0);
  ASSERT_EQ(fvrdnx(m.c, 1, p, m.status()), 0);
  EXPECT_EQ(text_of(p), "A00003LEE");
  EXPECT_EQ(s.calls(vx::kSlotReadNext), 1);
  // The end of the range, then the kept end without the driver.
  ASSERT_EQ(fvrdnx(m.c, 1, p, m.status()), 0);
  EXPECT_EQ(p.length, 0);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(fvrdnx(m.c, 1, p, m.status()), 0);
    EXPECT_EQ(p.length, 0);
  }
  EXPECT_EQ(s.calls(vx::kSlotReadNext), 2);
  // A new position reads from the driver again.
  s.add(vx::kSlotKeyedRead, record("A00001SMITH"));
  ASSERT_EQ(fvrdky(m.c, 1, 1, p, m.status()), 0);
  EXPECT_EQ(text_of(p), "A00001SMITH");
  EXPECT_EQ(s.calls(vx::kSlotKeyedRead), 2);
  // The end of use closes the file once and ends the driver's use.
  fvend(m.c);
  EXPECT_EQ(s.calls(vx::kSlotCloseFile), 1);
  EXPECT_EQ(s.calls(vx::kSlotEndUse), 1);
  EXPECT_TRUE(shown().empty());
}

TEST_F(XfileDriver, TheOpenModeFollowsTheAccessMethodAndAPrivateFileTakesItsModname) {
  IN_SCRIPTED_INSTALL();
  Request rq;
  Script s;
  ASSERT_TRUE(s.ok());
  // Each file its own name: the engine keeps a description it has read.
  struct Case {
    const char* what;
    const char* file;
    int32_t method;
    bool keyed;
    const char* access;  // the file's ACCESS description, nullptr for none
    int32_t rc, mode, error;
    const char* options;
  } cases[] = {
      {"keyed", "EMPK1", kKeyed, true, nullptr, 0, vx::kModeKeyed, 0, "        "},
      {"keyed without key segments", "EMPK2", kKeyed, false, nullptr, 0, vx::kModeSequential, 0, "        "},
      {"entry-sequenced", "EMPE", kSequentialVsam, false, nullptr, 0, vx::kModeSequential, 0, "        "},
      {"fixed columns", "EMPF", kFix, false, nullptr, 0, vx::kModeFix, 0, "        "},
      {"private without a description", "PRIV1", kPrivate, true, nullptr, 0, vx::kModePrivate, 0, "        "},
      {"private with a MODNAME", "PRIV2", kPrivate, true, "MODNAME=QNEVIL,$\n", 0, vx::kModePrivate, 0, "QNEVIL  "},
      {"private without a MODNAME", "PRIV3", kPrivate, true, "FILE=PRIV3,$\n", 4, -1, 1000 + kNoModname, ""},
      {"private with a blank MODNAME", "PRIV4", kPrivate, true, "MODNAME=' ',$\n", 4, -1, 1000 + kNoModname, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    if (k.access) write(std::string(k.file) + ".ACC", k.access);
    Model m(k.file, k.method, k.keyed);
    ASSERT_EQ(fvenvr(rq.block.p, m.c), 0);
    const int32_t opens = s.calls(vx::kSlotOpenFile);
    EXPECT_EQ(fvopnf(m.c, 1, m.status()), k.rc);
    EXPECT_EQ(m.c.error_code, k.error);
    if (k.mode < 0) {
      EXPECT_EQ(s.calls(vx::kSlotOpenFile), opens) << "the driver is not asked";
      EXPECT_EQ(m.c.path(1).handle, 0);
    } else {
      EXPECT_EQ(s.calls(vx::kSlotOpenFile), opens + 1);
      EXPECT_EQ(s.seen(vx::kSlotOpenFile).open_mode, k.mode);
      EXPECT_EQ(s.seen(vx::kSlotOpenFile).options, k.options);
      EXPECT_NE(m.c.path(1).handle, 0);
    }
    fvend(m.c);
  }
  // The adapter never loads a MODNAME itself.
  EXPECT_EQ(mod::handle("QNEVIL"), 0);
}

TEST_F(XfileDriver, AMissingFileInReadModeIsSaidOnceAndReadsAsEmpty) {
  IN_SCRIPTED_INSTALL();
  Request rq("EMPK");
  Script s;
  ASSERT_TRUE(s.ok());
  for (int command_mode = 0; command_mode <= 1; ++command_mode) {
    SCOPED_TRACE(command_mode);
    Model m("EMPK", kKeyed, true);
    m.c.command_mode = command_mode;
    ASSERT_EQ(fvenvr(rq.block.p, m.c), 0);
    s.add(vx::kSlotOpenFile, failure(vx::kDbNoFile, vx::kMsgNoFile, "EMPK.QVX"));
    const int32_t r = fvopnp(m.c, 1, 1, 1, m.status());
    EXPECT_EQ(m.c.driver.database_code, vx::kDbNoFile);
    const std::vector<std::string> lines = shown();
    if (command_mode == 0) {
      EXPECT_EQ(r, 0);
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].find("(QRN10110) FILE NOT FOUND : EMPK    /EMPK.QVX"), std::string::npos) << lines[0];
      EXPECT_EQ(m.c.error_code, 1000 + vx::kMsgNoFile);
      EXPECT_EQ(rq.error_code(), 1000 + vx::kMsgNoFile);
      RecordPair p;
      EXPECT_EQ(fvrdnx(m.c, 1, p, m.status()), 0);
      EXPECT_EQ(p.length, 0);
    } else {
      EXPECT_EQ(r, vx::kDriverError) << "in command mode a missing file is the caller's failure";
      EXPECT_TRUE(lines.empty());
    }
    fvend(m.c);
  }
}

// Driver answers that lie out of bounds: every one is a driver error
// (return code 4, message 4 with a text of the adapter's own), the
// caller's record pair empty, nothing read past what was answered.
TEST_F(XfileDriver, AnAnswerOutOfBoundsIsADriverErrorAndNeverReadPast) {
  IN_SCRIPTED_INSTALL();
  Request rq;
  Script s;
  ASSERT_TRUE(s.ok());
  auto rec = [](int32_t length, sd::Where where, const std::string& r = "A00001SMITH") {
    sd::Answer a;
    a.record = r;
    a.length = length;
    a.record_where = where;
    return a;
  };
  auto text = [](int32_t length, sd::Where where) {
    sd::Answer a = failure(vx::kDbIo, 4, std::string(40, 'T'));
    a.text_length = length;
    a.text_where = where;
    return a;
  };
  struct Case {
    const char* what;
    int32_t slot;  // the slot answering out of bounds
    sd::Answer answer;
    const char* says;
  } cases[] = {
      {"a record longer than the announced buffer", vx::kSlotReadNext, rec(101, sd::Where::inside, std::string(101, 'R')),
       "A RECORD OF 101 BYTES FOR A BUFFER OF 100"},
      {"a negative record length", vx::kSlotReadNext, rec(-5, sd::Where::inside), "A RECORD OF -5 BYTES"},
      {"a record at a null address", vx::kSlotReadNext, rec(11, sd::Where::null), "A RECORD OF 11 BYTES"},
      {"a record past its segment", vx::kSlotKeyedRead, rec(11, sd::Where::short_end), "A RECORD OF 11 BYTES"},
      {"a text of 1025 bytes", vx::kSlotReadNext, text(1025, sd::Where::inside), "(1025 BYTES) IS OUT OF BOUNDS"},
      {"a negative text length", vx::kSlotReadNext, text(-1, sd::Where::inside), "(-1 BYTES) IS OUT OF BOUNDS"},
      {"a text at a null address", vx::kSlotKeyedRead, text(40, sd::Where::null), "(40 BYTES) IS OUT OF BOUNDS"},
      {"a text past its segment", vx::kSlotReadNext, text(40, sd::Where::short_end), "(40 BYTES) IS OUT OF BOUNDS"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Model m("EMPK", kKeyed, true);
    ASSERT_EQ(fvenvr(rq.block.p, m.c), 0);
    ASSERT_EQ(fvopnp(m.c, 1, 1, 1, m.status()), 0);
    s.add(k.slot, k.answer);
    RecordPair p;
    p.length = 77;
    const int32_t r = k.slot == vx::kSlotKeyedRead ? fvrdky(m.c, 1, 1, p, m.status()) : fvrdnx(m.c, 1, p, m.status());
    EXPECT_EQ(r, vx::kDriverError);
    EXPECT_EQ(p.length, 0);
    EXPECT_EQ(p.record, nullptr);
    EXPECT_EQ(vx::ST_MESSAGE.get(m.st()), 4);
    EXPECT_EQ(m.c.driver.database_code, vx::kDbIo);
    report_driver(m.c, 1, m.status());
    const std::vector<std::string> lines = shown();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("(QRN10113) PHYSICAL DRIVER ERROR ON FILE : EMPK"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(k.says), std::string::npos) << lines[1];
    EXPECT_EQ(m.c.error_code, 1004);
    fvend(m.c);
  }
  // The opens: a buffer larger than offered or at no address, and a
  // success that gives no handle.
  struct Open {
    const char* what;
    int32_t slot;
    sd::Answer answer;
  };
  sd::Answer larger, nowhere, no_path, no_file;
  larger.announced = 101;
  nowhere.record_where = sd::Where::null;
  no_path.handle = 0;
  no_file.handle = 0;
  const Open opens[] = {{"a larger buffer", vx::kSlotOpenPath, larger},
                        {"a buffer at no address", vx::kSlotOpenPath, nowhere},
                        {"no path handle", vx::kSlotOpenPath, no_path},
                        {"no file handle", vx::kSlotOpenFile, no_file}};
  for (const Open& o : opens) {
    SCOPED_TRACE(o.what);
    Model m("EMPK", kKeyed, true);
    ASSERT_EQ(fvenvr(rq.block.p, m.c), 0);
    s.add(o.slot, o.answer);
    EXPECT_EQ(fvopnp(m.c, 1, 1, 1, m.status()), vx::kDriverError);
    EXPECT_EQ(cursor(m.c, 1).path_handle, 0u);
    EXPECT_EQ(vx::ST_MESSAGE.get(m.st()), 4);
    fvend(m.c);
  }
  shown();
}

TEST_F(XfileDriver, ASlotTheDriverLeftEmptyIsADriverError) {
  IN_SCRIPTED_INSTALL();
  Request rq;
  Script s;
  ASSERT_TRUE(s.ok());
  sd::Answer entry;
  entry.handle = 0;  // the control slot left empty
  s.add(kScriptEntry, entry);
  Model m("EMPK", kKeyed, true);
  ASSERT_EQ(fvenvr(rq.block.p, m.c), 0);
  int32_t result = -1;
  fvctl(m.c, 5, &result);
  EXPECT_EQ(result, vx::kDriverError);
  const std::vector<std::string> lines = shown();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("THE DRIVER TABLE HOLDS NO ROUTINE AT +48"), std::string::npos) << lines[1];
}

// --- The readers ------------------------------------------------------------

// A get call's answer as "segment:length:record", the record as far as
// the returned length reaches.
std::string answer_of(int32_t segment, int32_t length, const uint8_t* buffer) {
  std::string a = std::to_string(segment) + ":" + std::to_string(length) + ":";
  if (length > 0) a.append(reinterpret_cast<const char*>(buffer), size_t(std::min(length, 64)));
  return a;
}

std::string padded(std::string r, char with = '.') {
  r.resize(kRecord, with);
  return r;
}

// Segment k of the model made a segment of the engine's with access kind
// `kind`, its record padded from an image of dots.
void as_kind(Model& m, int32_t k, int32_t kind) {
  Descriptor& d = m.c.at(k);
  d.access_kind = kind;
  d.initial_image.assign(size_t(kRecord), '.');
  m.c.to_index[size_t(k)] = int16_t(k);
  m.c.to_segment[size_t(k)] = int16_t(k);
}

// A record-type table on the model's file: the type is the record's
// first byte, one letter per segment index.
void typed_by_first_byte(Model& m, const std::string& letters) {
  RecordTypeTable& t = m.c.files[0].record_types;
  t.offset = 0;
  t.length = 1;
  t.format = adapt::fd::kAlpha;
  for (size_t i = 0; i < letters.size(); ++i) t.values.emplace_back(int32_t(i + 1), std::vector<uint8_t>{uint8_t(letters[i])});
}

// Segment 2 as a child of segment 1 in the same keyed file, on its
// parent's key path: kind 3 through the parent's cursor, kind 4 through a
// cursor of its own positioned from the parent's key.
void keyed_child(Model& m, int32_t kind) {
  as_kind(m, 1, kKindRanges);
  as_kind(m, 2, kind);
  Descriptor& child = m.c.at(2);
  child.primary_key = child.current_key = 1;
  child.flags_a |= fa::kParentCursor;
  child.cursor = kind == kKindParentCursor ? 1 : 2;
  child.cursor_index = kind == kKindParentCursor ? 1 : 2;
}

// The edge cases of the readers, each over a model of its own and the
// scripted driver's answers to its keyed reads and read-next calls, in
// order: what each get call delivers, and how often the driver was asked.
TEST_F(XfileDriver, EachReaderDeliversTheDriversRecordsAsItsAccessKindReadsThem) {
  IN_SCRIPTED_INSTALL();
  Request rq;
  // A child of kind 4 starts again under its parent only when the
  // request says so (+120 = 0); here it goes on.
  xfile::request::RESTART_CHILD.set(rq.block.p, 1);
  Script s;
  ASSERT_TRUE(s.ok());
  struct Case {
    const char* what;
    std::function<Model()> model;
    std::vector<std::string> keyed, next;  // the driver's records
    std::vector<int32_t> calls;            // the segments asked for
    std::vector<std::string> want;
    int32_t keyed_reads, read_nexts;
    std::string last_low_key = "";  // what the last keyed read was given
  };
  const std::string long_record = "A00002JONES          000900EXTRA";
  const std::vector<Case> cases = {
      {"kind 1 from the start: a short record padded, a long one cut, the end kept",
       [] {
         Model m("EMPF", kFix, false);
         as_kind(m, 1, kKindSequential);
         return m;
       },
       {"A00001SMITH"}, {long_record}, {1, 1, 1, 1},
       {"1:25:" + padded("A00001SMITH"), "1:25:" + long_record.substr(0, 25), "1:0:", "1:0:"}, 1, 2},
      {"kind 5 without ranges: one full pass",
       [] {
         Model m("EMPK", kKeyed, true);
         as_kind(m, 1, kKindRanges);
         return m;
       },
       {"A00001SMITH"}, {"A00002JONES"}, {1, 1, 1},
       {"1:25:" + padded("A00001SMITH"), "1:25:" + padded("A00002JONES"), "1:0:"}, 1, 2},
      {"kind 3 ends at its parent's key; the record waits for the parent",
       [] {
         Model m("EMPK", kKeyed, true, 1);
         keyed_child(m, kKindParentCursor);
         return m;
       },
       {"A00001P"}, {"A00001C1", "A00002C2"}, {1, 2, 2, 1},
       {"1:25:" + padded("A00001P"), "2:25:" + padded("A00001C1"), "2:0:", "1:25:" + padded("A00002C2")}, 1, 2},
      {"kind 4 positioned by its parent's key, then read on to its end",
       [] {
         Model m("EMPK", kKeyed, true, 1);
         keyed_child(m, kKindOwnCursor);
         return m;
       },
       {"A00001P", "A00001C1"}, {"A00001C2"}, {1, 2, 2, 2},
       {"1:25:" + padded("A00001P"), "2:25:" + padded("A00001C1"), "2:25:" + padded("A00001C2"), "2:0:"}, 2, 2,
       "A00001"},
      {"a dummy segment: one empty occurrence for the run",
       [] {
         Model m("EMPF", kFix, false);
         as_kind(m, 1, kKindDummy);
         return m;
       },
       {}, {}, {1, 1, 1}, {"1:1:?", "1:0:", "1:0:"}, 0, 0},
      {"a segment without a descriptor and no OCCURS layer",
       [] {
         Model m("EMPF", kFix, false);
         as_kind(m, 1, kKindSequential);
         return m;
       },
       {}, {}, {3}, {"3:-100:"}, 0, 0},
      {"kind 1 over record types: a requested sibling's record under its number, a parent's ends the chain",
       [] {
         Model m("EMPF", kFix, false, 2);
         for (int32_t k = 1; k <= 3; ++k) as_kind(m, k, kKindSequential);
         for (int32_t k = 2; k <= 3; ++k) {
           m.c.at(k).cursor = 1;
           m.c.at(k).chain_end_set = bit(1);
         }
         m.c.at(1).requested_children = bit(2) | bit(3);
         m.c.at(1).requested_count = 2;
         typed_by_first_byte(m, "HAB");
         return m;
       },
       {"H1"}, {"A1", "B1", "X1", "H2"}, {1, 2, 2, 2, 1, 1},
       {"1:25:" + padded("H1"), "2:25:" + padded("A1"), "3:25:" + padded("B1"), "2:0:", "1:25:" + padded("H2"),
        "1:0:"},
       1, 5},
      {"kind 5 over record types: records of other types skipped",
       [] {
         Model m("EMPK", kKeyed, true);
         as_kind(m, 1, kKindRanges);
         typed_by_first_byte(m, "AB");
         return m;
       },
       {"B0"}, {"A1", "B2", "A3"}, {1, 1, 1}, {"1:25:" + padded("A1"), "1:25:" + padded("A3"), "1:0:"}, 1, 4},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Model m = k.model();
    ASSERT_EQ(fvenvr(rq.block.p, m.c), 0);
    const int32_t keyed = s.calls(vx::kSlotKeyedRead), next = s.calls(vx::kSlotReadNext);
    for (const std::string& r : k.keyed) s.add(vx::kSlotKeyedRead, record(r));
    for (const std::string& r : k.next) s.add(vx::kSlotReadNext, record(r));
    std::vector<std::string> got;
    for (int32_t segment : k.calls) {
      uint8_t buffer[kRecord + 8];
      std::memset(buffer, '?', sizeof buffer);
      int32_t length = 77, occurs = 5;
      vx_get(m.c, &length, buffer, &occurs, &segment);
      EXPECT_EQ(occurs, 0);
      EXPECT_EQ(buffer[kRecord], '?') << "nothing past the record";
      got.push_back(answer_of(segment, length, buffer));
    }
    EXPECT_EQ(got, k.want);
    EXPECT_EQ(s.calls(vx::kSlotKeyedRead) - keyed, k.keyed_reads);
    EXPECT_EQ(s.calls(vx::kSlotReadNext) - next, k.read_nexts);
    if (!k.last_low_key.empty()) {
      EXPECT_EQ(s.seen(vx::kSlotKeyedRead).low_key, k.last_low_key);
    }
    EXPECT_EQ(m.c.error_code, 0);
    fvend(m.c);
  }
  EXPECT_TRUE(shown().empty());
}

// A driver that fails in the middle of a read: -100, the driver's message
// with the file's name, its code left in the context.
TEST_F(XfileDriver, ADriverThatFailsMidRunEndsTheReadWithItsMessage) {
  IN_SCRIPTED_INSTALL();
  Request rq;
  Script s;
  ASSERT_TRUE(s.ok());
  Model m("EMPF", kFix, false);
  as_kind(m, 1, kKindSequential);
  ASSERT_EQ(fvenvr(rq.block.p, m.c), 0);
  s.add(vx::kSlotKeyedRead, record("A00001SMITH"));
  s.add(vx::kSlotReadNext, failure(vx::kDbIo, 8, "READ FAILED AT LINE 2"));
  std::vector<std::string> got;
  for (int n = 0; n < 2; ++n) {
    uint8_t buffer[kRecord];
    int32_t length = 0, occurs = 0, segment = 1;
    vx_get(m.c, &length, buffer, &occurs, &segment);
    got.push_back(answer_of(segment, length, buffer));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"1:25:" + padded("A00001SMITH"), "1:-100:"}));
  EXPECT_EQ(m.c.error_code, 1008);
  EXPECT_EQ(rq.error_code(), 1008);
  const std::vector<std::string> lines = shown();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("EMPF"), std::string::npos) << lines[0];
  fvend(m.c);
}

// A join set laid out by hand: its first pair the host's 4 bytes at 0
// and the record's 4 bytes at 0, and with `second` a pair more, the
// host's byte at 4 and the record's byte at 5; each pair's lists move
// characters as they are.
struct Join {
  qn::test::Area set{adapt::js::EXTRA_AREAS}, to_own{adapt::cnv::kBaseBytes}, to_host{adapt::cnv::kBaseBytes},
      host{16};
  explicit Join(bool second = false) {
    std::memset(set.p, 0, adapt::js::EXTRA_AREAS);
    std::memset(host.p, ' ', 16);
    std::memcpy(set.p, adapt::js::kEyecatcher, 8);
    adapt::js::COUNT.set(set.p, second ? 2 : 1);
    pair(0, 0, 0, 4, to_own);
    if (second) pair(1, 4, 5, 1, to_host);
  }
  void pair(int i, int32_t host_at, int32_t own_at, int16_t length, qn::test::Area& list) {
    uint8_t* e = set.p + adapt::js::entry_offset(i);
    adapt::js::PARENT_OFFSET.set(e, host_at);
    adapt::js::OWN_OFFSET.set(e, own_at);
    adapt::js::PARENT_LENGTH.set(e, length);
    (i == 0 ? adapt::js::TO_OWN : adapt::js::TO_PARENT).set(e, list.fp);
    std::memset(list.p, 0, adapt::cnv::kBaseBytes);
    adapt::cnv::COUNT.set(list.p, 1);
    adapt::cnv::FIRST.set(list.p, 1);
    uint8_t* c = list.p + adapt::cnv::entry_offset(0);
    adapt::cnv::SOURCE_TYPE.set(c, adapt::fd::kAlpha);
    adapt::cnv::TARGET_TYPE.set(c, adapt::fd::kAlpha);
    adapt::cnv::SOURCE_LENGTH.set(c, length);
    adapt::cnv::TARGET_LENGTH.set(c, length);
    adapt::cnv::FIELD_WORD.set(c, 1);
  }
};

// The merge of a cross-referenced file read in key order against its
// host's keys: a match is delivered, a record past the wanted key waits
// for the next host record, a host key that repeats or goes back and a
// file out of key order are refused with their messages.
TEST_F(XfileDriver, ACrossReferencedFileIsMergedAgainstItsHostsKeys) {
  IN_SCRIPTED_INSTALL();
  Request rq("DEPT");
  Script s;
  ASSERT_TRUE(s.ok());
  Model m("DEPT", kKeyed, true);
  as_kind(m, 1, kKindXrefSequential);
  Descriptor& d = m.c.at(1);
  d.flags_a |= fa::kCrossReference;
  // The join: the host's 4 bytes at 0 are the record's 4 bytes at 0.
  Join join;
  d.join_set = join.set.fp;
  m.c.host_record = join.host.fp;
  ASSERT_EQ(fvenvr(rq.block.p, m.c), 0);
  s.add(vx::kSlotKeyedRead, record("D100 SALES"));
  for (const char* r : {"D200 STOCK", "D300 BOOKS", "D250 LATE"}) s.add(vx::kSlotReadNext, record(r));
  struct Step {
    const char* host;
    std::string want;
    int32_t error;
  };
  const Step steps[] = {
      {"D100", "1:25:" + padded("D100 SALES"), 0},
      {nullptr, "1:0:", 0},  // the same host record asks again: D200 is past D100
      {"D150", "1:0:", 0},   // no D150: D200 still waits
      {"D200", "1:25:" + padded("D200 STOCK"), 0},
      {"D200", "1:0:", 1000 + adapt::external_message(msgno::VX_HOST_KEY_REPEATED)},
      {"D300", "1:25:" + padded("D300 BOOKS"), 0},
      {"D310", "1:-100:", 1000 + adapt::external_message(msgno::VX_FILE_NOT_IN_KEY_ORDER)},
      {"D100", "1:-100:", 1000 + adapt::external_message(msgno::VX_HOST_KEY_BACKWARDS)},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.host ? step.host : "again");
    if (step.host != nullptr) {
      std::memcpy(join.host.p, step.host, 4);
      // A new host record: the segment starts again under it.
      d.read_state &= ~rs::kDelivered;
    }
    m.c.error_code = 0;
    uint8_t buffer[kRecord];
    int32_t length = 0, occurs = 0, segment = 1;
    vx_get(m.c, &length, buffer, &occurs, &segment);
    EXPECT_EQ(answer_of(segment, length, buffer), step.want);
    EXPECT_EQ(m.c.error_code, step.error);
  }
  shown();
  d.join_set = 0;
  fvend(m.c);
}

// A join of two pairs: a record whose key matches but whose second pair
// differs from the host's is passed over, by the merge and by a child
// positioned from its host alike.
TEST_F(XfileDriver, ARecordMustMatchEveryPairOfItsJoin) {
  IN_SCRIPTED_INSTALL();
  Request rq("DEPT");
  Script s;
  ASSERT_TRUE(s.ok());
  for (const int32_t kind : {kKindXrefSequential, kKindOwnCursor}) {
    SCOPED_TRACE(kind);
    s.reset_fn();
    Model m("DEPT", kKeyed, true);
    as_kind(m, 1, kind);
    Descriptor& d = m.c.at(1);
    d.flags_a |= fa::kCrossReference;
    Join join(true);
    d.join_set = join.set.fp;
    m.c.host_record = join.host.fp;
    std::memcpy(join.host.p, "D100S", 5);
    ASSERT_EQ(fvenvr(rq.block.p, m.c), 0);
    // The merge positions first with a keyed read; the child reads its
    // first record so.
    s.add(vx::kSlotKeyedRead, record(kind == kKindXrefSequential ? "D000 A" : "D100 X"));
    for (const char* r : kind == kKindXrefSequential ? std::vector<const char*>{"D100 X", "D100 S", "D200 S"}
                                                     : std::vector<const char*>{"D100 S", "D200 S"})
      s.add(vx::kSlotReadNext, record(r));
    uint8_t buffer[kRecord];
    int32_t length = 0, occurs = 0, segment = 1;
    vx_get(m.c, &length, buffer, &occurs, &segment);
    EXPECT_EQ(answer_of(segment, length, buffer), "1:25:" + padded("D100 S"));
    EXPECT_EQ(m.c.error_code, 0);
    d.join_set = 0;
    fvend(m.c);
  }
}

// --- Write-back, control and the report -------------------------------------

TEST_F(XfileDriver, ADriverTextOf170CharactersIsShownInLinesOf80And80And10) {
  IN_SCRIPTED_INSTALL();
  Request rq("EMPK");
  Script s;
  ASSERT_TRUE(s.ok());
  Model m("EMPK", kKeyed, true);
  ASSERT_EQ(fvenvr(rq.block.p, m.c), 0);
  std::string text;
  for (int i = 0; i < 170; ++i) text += char('A' + i % 26);
  s.add(vx::kSlotRewrite, failure(vx::kDbDuplicate, 12, text));
  m.c.at(1).pending_length = kRecord;
  EXPECT_EQ(fvocsv(m.c, 1), vx::kDriverError);
  EXPECT_EQ(m.c.at(1).pending_length, 0);
  EXPECT_EQ(m.c.driver.database_code, vx::kDbDuplicate);
  const std::vector<std::string> lines = shown();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find("(QRN10113) PHYSICAL DRIVER ERROR ON FILE : EMPK"), std::string::npos) << lines[0];
  const std::string pieces[] = {text.substr(0, 80), text.substr(80, 80), text.substr(160)};
  for (int i = 0; i < 3; ++i) {
    const std::string& l = lines[size_t(i + 1)];
    ASSERT_NE(l.find("(QRN10118) "), std::string::npos) << l;
    EXPECT_EQ(l.substr(l.find("(QRN10118) ") + 11), pieces[i]) << "line " << i + 2;
  }
  // A driver message the adapter has no text for is shown as a driver
  // error: its code is 1004.
  EXPECT_EQ(m.c.error_code, 1004);
  EXPECT_EQ(rq.error_code(), 1004);
}

TEST_F(XfileDriver, APendingRecordIsInsertedOrRewrittenThroughThePrimaryPath) {
  IN_SCRIPTED_INSTALL();
  Request rq;
  Script s;
  ASSERT_TRUE(s.ok());
  Model m("EMPK", kKeyed, true, 2);
  ASSERT_EQ(fvenvr(rq.block.p, m.c), 0);
  ASSERT_EQ(fvopnp(m.c, 1, 1, 1, m.status()), 0);
  std::memcpy(mem::at(cursor(m.c, 1).last_record, kRecord), "A00004BROWN               ", kRecord);
  // An insert: the record in the cursor's buffer, the flag 0.
  m.c.at(1).pending_length = kRecord;
  m.c.at(1).read_state = rs::kInsertPending;
  EXPECT_EQ(fvocsv(m.c, 1), 0);
  EXPECT_EQ(s.calls(vx::kSlotInsert), 1);
  EXPECT_EQ(s.seen(vx::kSlotInsert).written, std::string("A00004BROWN               ", kRecord));
  EXPECT_EQ(s.seen(vx::kSlotInsert).occurs_children, 0);
  EXPECT_EQ(s.calls(vx::kSlotRewrite), 0);
  // The children share the file's primary path; resetting the top flushes
  // each descendant's pending record and clears its read state.
  m.c.at(1).read_state = 0;
  m.c.at(2).primary_key = m.c.at(2).current_key = 1;
  m.c.at(2).cursor = 1;
  m.c.at(2).pending_length = 10;
  m.c.at(2).read_state = rs::kDelivered;
  m.c.at(3).read_state = rs::kDelivered | rs::kEnded;
  fvrstd(m.c, 1);
  EXPECT_EQ(s.calls(vx::kSlotRewrite), 1);
  EXPECT_EQ(s.seen(vx::kSlotRewrite).written, "A00004BROW");
  EXPECT_EQ(m.c.at(2).pending_length, 0);
  EXPECT_EQ(m.c.at(2).read_state, 0);
  EXPECT_EQ(m.c.at(3).read_state, 0);
  // A pending length past the buffer the driver announced is never sent.
  m.c.at(1).pending_length = 101;
  EXPECT_EQ(fvocsv(m.c, 1), vx::kDriverError);
  EXPECT_EQ(s.calls(vx::kSlotRewrite), 1);
  const std::vector<std::string> lines = shown();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("A RECORD OF 101 BYTES DOES NOT FIT THE BUFFER OF 100"), std::string::npos) << lines[1];
  // The end of use writes what is still pending before the close.
  m.c.at(1).pending_length = 6;
  fvend(m.c);
  EXPECT_EQ(s.calls(vx::kSlotRewrite), 2);
  EXPECT_EQ(s.calls(vx::kSlotCloseFile), 1);
  EXPECT_EQ(s.calls(vx::kSlotEndUse), 1);
}

TEST_F(XfileDriver, AControlCallsInformationIsShownAndCountsAsDone) {
  IN_SCRIPTED_INSTALL();
  Request rq;
  Script s;
  ASSERT_TRUE(s.ok());
  Model m("EMPK", kKeyed, true);
  ASSERT_EQ(fvenvr(rq.block.p, m.c), 0);
  int32_t result = -1;
  fvctl(m.c, 3, &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(s.seen(vx::kSlotControl).control_value, 3);
  EXPECT_TRUE(shown().empty());
  s.add(vx::kSlotControl, failure(0, vx::kMsgInformation, "CONTROL 3 DONE"));
  fvctl(m.c, 3, &result);
  EXPECT_EQ(result, 0);
  std::vector<std::string> lines = shown();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("(QRN10117) PHYSICAL DRIVER INFORMATION : CONTROL 3 DONE"), std::string::npos) << lines[0];
  s.add(vx::kSlotControl, failure(vx::kDbNotPresent, 16, "CONTROL 9 IS NOT ONE OF MINE"));
  fvctl(m.c, 9, &result);
  EXPECT_EQ(result, vx::kDriverError);
  lines = shown();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("CONTROL 9 IS NOT ONE OF MINE"), std::string::npos) << lines[1];
}

// --- QNVVSET on real files -------------------------------------------------

TEST_F(XfileDriver, AFixFileIsOpenedReadRewoundAndClosedThroughQnvvset) {
  write("EMPF.DAT", "A00001SMITH          001200\r\nA00002JONES          000900\r\nA00003LEE            001500\r\n\x1a");
  Request rq("EMPF");
  Model m("EMPF", kFix, false);
  m.c.at(1).record_length = 27;
  ASSERT_EQ(fvenvr(rq.block.p, m.c), 0);
  ASSERT_EQ(fvopnp(m.c, 1, 1, 1, m.status()), 0);
  EXPECT_NE(m.c.path(1).handle, 0);
  // QNVVSET answers each line in the whole buffer it announced, padded
  // with blanks.
  RecordPair p;
  ASSERT_EQ(fvrdky(m.c, 1, 1, p, m.status()), 0);
  EXPECT_EQ(p.length, 100);
  EXPECT_EQ(text_of(p), "A00001SMITH          001200" + std::string(73, ' '));
  std::vector<std::string> got;
  for (;;) {
    ASSERT_EQ(fvrdnx(m.c, 1, p, m.status()), 0);
    if (p.length == 0) break;
    got.push_back(text_of(p).substr(0, 27));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"A00002JONES          000900", "A00003LEE            001500"}));
  ASSERT_EQ(fvrdnx(m.c, 1, p, m.status()), 0);
  EXPECT_EQ(p.length, 0);
  // A keyed read of length 0 reads from the start again.
  ASSERT_EQ(fvrdky(m.c, 1, 1, p, m.status()), 0);
  EXPECT_EQ(text_of(p).substr(0, 27), "A00001SMITH          001200");
  fvend(m.c);
  EXPECT_EQ(m.c.path(1).handle, 0);
  EXPECT_EQ(fvterm(rq.block.p), 0);
}

TEST_F(XfileDriver, AKeyedStoreMadeByAnUpdateReadsBackByKeyThroughQnvvset) {
  Request rq("EMPK");
  const char* const people[] = {"A00003LEE            ", "A00001SMITH          ", "A00002JONES          "};
  {
    Model m("EMPK", kKeyed, true);
    m.c.path(1).update = 1;
    ASSERT_EQ(fvenvr(rq.block.p, m.c), 0);
    ASSERT_EQ(fvopnp(m.c, 1, 1, 1, m.status()), 0) << m.c.error_code;
    for (const char* who : people) {
      std::string r = std::string(who) + std::string("\x00\x00\x04\xB0", 4);
      std::memcpy(mem::at(cursor(m.c, 1).last_record, kRecord), r.data(), kRecord);
      m.c.at(1).pending_length = kRecord;
      m.c.at(1).read_state = rs::kInsertPending;
      ASSERT_EQ(fvocsv(m.c, 1), 0) << m.c.error_code;
    }
    fvend(m.c);
  }
  EXPECT_TRUE(std::filesystem::exists(dir / "EMPK.QVX"));
  Model m("EMPK", kKeyed, true);
  ASSERT_EQ(fvenvr(rq.block.p, m.c), 0);
  ASSERT_EQ(fvopnp(m.c, 1, 1, 1, m.status()), 0);
  Descriptor& d = m.c.at(1);
  std::memcpy(d.low_key(), "A00002", 6);
  d.low_key_length = 6;
  RecordPair p;
  ASSERT_EQ(fvrdky(m.c, 1, 1, p, m.status()), 0);
  EXPECT_EQ(text_of(p).substr(0, 21), "A00002JONES          ");
  ASSERT_EQ(fvrdnx(m.c, 1, p, m.status()), 0);
  EXPECT_EQ(text_of(p).substr(0, 21), "A00003LEE            ");
  ASSERT_EQ(fvrdnx(m.c, 1, p, m.status()), 0);
  EXPECT_EQ(p.length, 0);
  // From the start: all three in key order.
  d.low_key_length = 0;
  ASSERT_EQ(fvrdky(m.c, 1, 1, p, m.status()), 0);
  EXPECT_EQ(text_of(p).substr(0, 6), "A00001");
  fvend(m.c);
  EXPECT_EQ(fvterm(rq.block.p), 0);
}

TEST_F(XfileDriver, AMissingStoreInReadModeIsReportedAndReadsAsEmptyThroughQnvvset) {
  Request rq("NOSUCH");
  Model m("NOSUCH", kKeyed, true);
  ASSERT_EQ(fvenvr(rq.block.p, m.c), 0);
  testing::internal::CaptureStdout();
  const int32_t r = fvopnp(m.c, 1, 1, 1, m.status());
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(r, 0);
  // The driver's text is the store's name as the user gave it.
  EXPECT_NE(out.find("(QRN10110) FILE NOT FOUND : NOSUCH  /NOSUCH.QVX"), std::string::npos) << out;
  EXPECT_EQ(m.c.driver.database_code, vx::kDbNoFile);
  RecordPair p;
  ASSERT_EQ(fvrdky(m.c, 1, 1, p, m.status()), 0);
  EXPECT_EQ(p.length, 0);
  fvend(m.c);
  EXPECT_FALSE(std::filesystem::exists(dir / "NOSUCH.QVX"));
}

TEST_F(XfileDriver, ADamagedStoreIsADriverErrorWithItsDatabaseCodeThroughQnvvset) {
  write("EMPD.QVX", std::string("SQLite format 3") + std::string(1, '\0') + std::string(4080, '\x5A'));
  Request rq("EMPD");
  Model m("EMPD", kKeyed, true);
  ASSERT_EQ(fvenvr(rq.block.p, m.c), 0);
  testing::internal::CaptureStdout();
  const int32_t r = fvopnp(m.c, 1, 1, 1, m.status());
  if (r != 0) report_driver(m.c, 1, m.status());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(r, vx::kDriverError);
  EXPECT_EQ(m.c.driver.database_code, vx::kDbDamaged);
  EXPECT_EQ(m.c.path(1).handle, 0);
  EXPECT_EQ(cursor(m.c, 1).path_handle, 0u);
  EXPECT_NE(out.find("(QRN10113) PHYSICAL DRIVER ERROR ON FILE : EMPD"), std::string::npos) << out;
  EXPECT_NE(out.find("(QRN10118) "), std::string::npos) << out;
  EXPECT_EQ(m.c.error_code, 1004);
  fvend(m.c);
}
