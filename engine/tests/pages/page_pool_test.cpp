// The buffer pool: the table of open files, the in-core pages of the sort
// work file, remote page requests and the local copy of a served file,
// the return codes, and the register-style wrappers.
#include <algorithm>

#include "page_fixture.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/levcm.h"
#include "qn/core_memory.h"
#include "qn/mem.h"
#include "qn/module.h"
#include "reduced_install.h"

using namespace qn;
using namespace pagetest;
using namespace std::string_literals;

// ---------------------------------------------------------------------
// Stand-in for the optional-facilities module: serves remote pages.

namespace {

struct Remote {
  int calls = 0;
  int16_t count = 0;
  std::string command;
  std::vector<uint8_t> request;
  int32_t page = 0;
  int32_t answer = 0;  // written at request bytes 92-95
  uint8_t fill = 0xEE;
};
// The one instance lives as long as the process and no test resets it, so the call count, answer
// and fill carry over to a later test run in the same process.
Remote& remote() {
  static Remote r;
  return r;
}

}  // namespace

// The pool reaches this by its exported name once a test has registered the program as QNSTUB. It
// records what was asked, then answers by filling the caller's buffer and writing a return code
// into the caller's request.
QN_EXPORT void QRNSEN(const int16_t* count, const char* command, void* request, void* buffer,
                      void* page, void*, void*, void*, void*, void*, void*) {
  Remote& r = remote();
  ++r.calls;
  r.count = *count;
  r.command.assign(command, 4);
  r.page = *static_cast<int32_t*>(page);
  uint8_t* q = static_cast<uint8_t*>(request);
  // The copy is taken before the return code is stored below, so a test sees the request as it was
  // sent, with bytes 92-95 still zero.
  r.request.assign(q, q + pages::kRemoteRequestBytes);
  std::memset(buffer, r.fill, 4096);
  // The number goes in after the fill, which would wipe it. With it the buffer looks like the page
  // that was asked for.
  dbfile::PAGE_NUMBER.set(static_cast<uint8_t*>(buffer), uint16_t(r.page));
  pages::REMOTE_RETURN_CODE.set(q, r.answer);
}

// Thirteen bytes are the 12 characters and their terminating zero; the request built from it pads
// the name with blanks to 32.
QN_EXPORT void MYNAME(uint8_t* name) { std::memcpy(name, "WORKSTATION7", 13); }

namespace {

// Wraps the calls that take their arguments by address. Each return code starts at -1, so a call
// that never stores one cannot pass for success.
struct Pool : Engine {
  int32_t put(int32_t page, const std::string& name26, const Page& p) {
    int32_t rc = -1;
    BASPUT(&page, name26.c_str(), p.data(), &rc);
    return rc;
  }
  int32_t get(int32_t page, const std::string& name26, Page* p) {
    int32_t rc = -1;
    BASGET(&page, name26.c_str(), p->data(), &rc);
    return rc;
  }
  // Function 1 writes the page and 2 reads it. The file is given by its number in the file table,
  // so define() must have entered it first, while put and get carry the name themselves.
  int32_t exp(int16_t function, int16_t file, int32_t page, Page* p) {
    int32_t rc = -1;
    BASEXP(&function, &page, &file, p ? p->data() : nullptr, &rc);
    return rc;
  }
  // Pads the 18 characters to the 26 that BASPUT and BASGET take. The last 8 are the node: blank
  // means a file on this machine, "NODE1   " a remote one.
  static std::string local(const std::string& ntm18) { return ntm18 + std::string(8, ' '); }
  int32_t core_used() {
    int32_t used = 0, left = 0;
    CHKCOR(&used, &left);
    return used;
  }
};

TEST_F(Pool, TheFirstPagesOfTheSortWorkFileStayInCore) {
  define(3, ntm("QRNSORT", "FTM"));
  std::string path = native("QRNSORT", "FTM");
  int32_t used = core_used();
  for (int32_t n = 1; n <= 12; ++n) {
    Page p = page_of(uint8_t(n), uint16_t(n));
    ASSERT_EQ(exp(1, 3, n, &p), 0) << n;
  }
  EXPECT_EQ(slurp(path).size(), 4096u) << "only page 1 is on disk";
  // Pages 2 to 12 are the 11 held in core; page 1 is the one on disk.
  EXPECT_GE(core_used(), used + 11 * 4096);
  for (int32_t n : {12, 5, 2, 1}) {
    Page p(4096, 0);
    ASSERT_EQ(exp(2, 3, n, &p), 0);
    EXPECT_EQ(p, page_of(uint8_t(n), uint16_t(n))) << n;
  }
  // After the in-core pages the file goes on at disk page 2.
  Page p300 = page_of(0x30, 300);
  int32_t n = 300;
  ASSERT_EQ(exp(1, 3, n, &p300), 0);
  // Page 12 is the highest in core and disk page 1 is taken, so page 13 would be disk page 2 and
  // page 300 is disk page 289.
  EXPECT_EQ(disk_page(path, 300 - 12 + 1), p300);

  BASFRE();
  EXPECT_EQ(core_used(), used) << "BASFRE gives the blocks back";
  BASFRE();
  EXPECT_EQ(core_used(), used) << "and does nothing the second time";
}

TEST_F(Pool, WithoutTheSortRuleEveryPageGoesToItsOwnPlaceOnDisk) {
  // Each case breaks one condition for keeping pages in core: NOSTACK is set, the verb is 32, the
  // name only begins with QRNSORT, or the name is another one altogether.
  struct Case {
    const char* name;
    int16_t nostack;
    int16_t verb;
  } cases[] = {{"QRNSORT", 1, 0}, {"QRNSORT", 0, 32}, {"QRNSORTX", 0, 0}, {"CAR", 0, 0}};
  int16_t f = 3;
  for (const Case& c : cases) {
    define(f, ntm(c.name, "FTM"));
    // Both values are stored on every pass, so the second case does not inherit NOSTACK from the
    // first.
    envir::NOSTACK_16.put(c.nostack);
    funcm::VERB_16.put(c.verb);
    int32_t used = core_used();
    Page p = page_of(0x44, 4);
    EXPECT_EQ(exp(1, f, 4, &p), 0) << c.name;
    EXPECT_EQ(core_used(), used) << c.name;
    EXPECT_EQ(disk_page(native(c.name, "FTM"), 4), p) << c.name;
    ++f;
  }
}

TEST_F(Pool, WhenCoreRunsOutTheSortFileGoesOnOnDiskAndEarlierPagesStayInCore) {
  define(3, ntm("QRNSORT", "FTM"));
  std::string path = native("QRNSORT", "FTM");
  Page one = page_of(1, 1);
  ASSERT_EQ(exp(1, 3, 1, &one), 0);
  int32_t n = 2;
  for (; n < 40; ++n) {
    Page p = page_of(uint8_t(n), uint16_t(n));
    ASSERT_EQ(exp(1, 3, n, &p), 0);
  }
  ASSERT_EQ(slurp(path).size(), 4096u);
  // The next allocation of core fails; the page it is for goes to disk.
  mem::fail_after(1);
  int32_t first_on_disk = 0;
  // A page need not cause an allocation of its own, so pages are written until the file grows
  // beyond page 1. The bound of 120 ends the loop if that never happens.
  for (; n < 120 && first_on_disk == 0; ++n) {
    Page p = page_of(uint8_t(n), uint16_t(n));
    ASSERT_EQ(exp(1, 3, n, &p), 0);
    if (slurp(path).size() > 4096) first_on_disk = n;
  }
  // Allocation is restored before the assertion, which leaves the test when it fails and would
  // otherwise leave the failure armed.
  mem::fail_after(0);
  ASSERT_NE(first_on_disk, 0) << "core never ran out";
  // The last page that found room in core. If page 50 were the first on disk, high would be 49 and
  // page 50 would be disk page 50 - 49 + 1 = 2, page 51 disk page 3.
  int32_t high = first_on_disk - 1;
  EXPECT_EQ(disk_page(path, 2), page_of(uint8_t(first_on_disk), uint16_t(first_on_disk)));
  // Later pages follow it on disk, even where core would have room again.
  Page later = page_of(0x77, uint16_t(first_on_disk + 1));
  ASSERT_EQ(exp(1, 3, first_on_disk + 1, &later), 0);
  EXPECT_EQ(disk_page(path, 3), later);
  // A page below the high-water mark is rewritten in core.
  size_t size = slurp(path).size();
  Page twenty = page_of(0x20, 20);
  ASSERT_EQ(exp(1, 3, 20, &twenty), 0);
  EXPECT_EQ(slurp(path).size(), size);
  Page p(4096, 0);
  ASSERT_EQ(exp(2, 3, 20, &p), 0);
  EXPECT_EQ(p, twenty);
  ASSERT_EQ(exp(2, 3, high + 1, &p), 0);
  EXPECT_EQ(p, page_of(uint8_t(first_on_disk), uint16_t(first_on_disk)));
  BASFRE();
}

TEST_F(Pool, TheThirtyThirdFileFindsNoSlotUntilOneIsClosed) {
  Page p = page_of(1, 1);
  // The 32 files stay open after their writes and so fill the table.
  for (int i = 0; i < 32; ++i)
    ASSERT_EQ(put(1, local(ntm("F" + std::to_string(i), "QRN")), p), 0) << i;
  std::string extra = local(ntm("EXTRA", "QRN"));
  EXPECT_EQ(put(1, extra, p), 1);
  EXPECT_EQ(pages::last_put_failure(), pages::PutFailure::NoSlot);
  EXPECT_EQ(::access(native("EXTRA", "QRN").c_str(), F_OK), -1) << "not opened";
  Page q(4096, 0);
  EXPECT_EQ(get(1, extra, &q), 1);
  // Names match without regard to case: closing "f7" frees F7's slot.
  BASCLO(local(ntm("f7", "qrn")).c_str());
  EXPECT_EQ(put(1, extra, p), 0);
  // EXTRA now occupies the slot F7 gave up, so F7 is the one turned away.
  EXPECT_EQ(put(1, local(ntm("F7", "QRN")), p), 1);
  BASCLO("*");
  EXPECT_EQ(put(1, local(ntm("F7", "QRN")), p), 0);
  EXPECT_EQ(get(1, local(ntm("F3", "QRN")), &q), 0);
  EXPECT_EQ(q, p);
}

TEST_F(Pool, ReturnCodesOfMissingShortAndReadOnlyFiles) {
  Page p = page_of(5, 1), q(4096, 0);
  // A file on a drive whose directory does not exist.
  ASSERT_TRUE(profile::write_string("Drives", "Z", (root + "/gone").c_str(), "WQUARN.INI"));
  dos::reload_drives();
  std::string nowhere = local("NOWHERE QRN     Z ");
  // The same failed open gives 2 for a write but 1 for a read, which has the one code for a
  // missing slot, a failed open and a short page alike.
  EXPECT_EQ(put(1, nowhere, p), 2);
  EXPECT_EQ(pages::last_put_failure(), pages::PutFailure::Open);
  EXPECT_EQ(get(1, nowhere, &q), 1);
  // A missing file is created empty, so its first page reads short.
  std::string fresh = local(ntm("FRESH", "QRN"));
  EXPECT_EQ(get(1, fresh, &q), 1);
  EXPECT_EQ(slurp(native("FRESH", "QRN")).size(), 0u);
  // A cut page reads short as well.
  {
    std::ofstream cut(native("CUT", "QRN"), std::ios::binary);
    cut << std::string(100, 'c');
  }
  EXPECT_EQ(get(1, local(ntm("CUT", "QRN")), &q), 1);
  // A read-only file opens for reading; a write is refused as such.
  std::string ro = native("RO", "QRN");
  write_pages(ro, {p});
  ::chmod(ro.c_str(), 0444);
  EXPECT_EQ(get(1, local(ntm("RO", "QRN")), &q), 0);
  EXPECT_EQ(q, p);
  // The refusal has its own code, 3, and the page on disk must still be the old one.
  EXPECT_EQ(put(1, local(ntm("RO", "QRN")), page_of(6, 1)), 3);
  EXPECT_EQ(pages::last_put_failure(), pages::PutFailure::ReadOnly);
  EXPECT_EQ(disk_page(ro, 1), p);
}

TEST_F(Pool, ARemotePageIsFetchedThroughTheOptionalFacilitiesModule) {
  // The running test program is registered as the module, so the pool finds the QRNSEN and MYNAME
  // exported above.
  ASSERT_NE(mod::register_program("QNSTUB", "/proc/self/exe"), 0);
  std::memcpy(passcm::PASSWORD.ptr(), "SECRET  ", 8);
  levcm::SEGMENT_COUNT.put(2);
  std::memcpy(levcm::segment_name(2).ptr(), "CARREC  ", 8);
  // The current segment number selects the name that goes into request bytes 80-87, here segment
  // 2, CARREC.
  filsts::CURRENT_SEGMENT_16.put(2);
  std::string name = ntm("CAR", "QRN") + "NODE1   ";
  Page p(4096, 0);
  EXPECT_EQ(get(7, name, &p), 0);
  Remote& r = remote();
  ASSERT_EQ(r.calls, 1);
  EXPECT_EQ(r.count, 4);
  EXPECT_EQ(r.command, "RD  ");
  EXPECT_EQ(r.page, 7);
  EXPECT_EQ(p[0], 0xEE) << "the remote side filled the buffer";
  std::string req(r.request.begin(), r.request.end());
  EXPECT_EQ(req.substr(0, 18), ntm("CAR", "QRN"));
  EXPECT_EQ(req.substr(18, 2), "  ");
  EXPECT_EQ(req.substr(20, 2), "SU");
  EXPECT_EQ(req.substr(22, 10), std::string(10, ' '));
  EXPECT_EQ(req.substr(32, 8), "NODE1   ");
  EXPECT_EQ(req.substr(40, 32), "WORKSTATION7" + std::string(20, ' '));
  EXPECT_EQ(req.substr(72, 8), "SECRET  ");
  EXPECT_EQ(req.substr(80, 8), "CARREC  ");
  // The request is 200 bytes long, and everything after the segment name at 80-87 is zero: 200 -
  // 88 = 112.
  EXPECT_EQ(req.substr(88), std::string(112, '\0'));
  EXPECT_EQ(::access(native("CAR", "QRN").c_str(), F_OK), -1) << "no local file is touched";

  // The remote side's return code is the result.
  r.answer = 755;
  EXPECT_EQ(get(7, name, &p), 755);
}

TEST_F(Pool, APoolCodeFromTheRemoteSideBecomesAMessageAndNoBufferClaimsThePage) {
  ASSERT_NE(mod::register_program("QNSTUB", "/proc/self/exe"), 0);
  define(2, ntm("CAR", "QRN"), "NODE1   ");
  remote().answer = 750;
  testing::internal::CaptureStdout();
  find(2, 3);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(currnt::ERROR_FLAG.get(), 1);
  EXPECT_EQ(currnt::MESSAGE_NUMBER.get(), 490);
  EXPECT_EQ(holder(2, 3), 0);
  remote().answer = 0;
  find(2, 3);
  EXPECT_NE(holder(2, 3), 0);
}

TEST_F(Pool, TheLocalCopyOfAServedFileIsReadWhereItHoldsThePage) {
  ASSERT_NE(mod::register_program("QNSTUB", "/proc/self/exe"), 0);
  define(2, ntm("CAR", "QRN"), "NODE1   ");
  filctl::LOCAL_COPY.at(2).put(1);
  filctl::LOCAL_COPY_LIMIT.at(2).put(3);
  Page stale = page_of(3, 99);  // page 3 of the copy holds another page
  write_pages(native("CAR", "QRN"), {page_of(1, 1), page_of(2, 2), stale});
  // The two counts are running totals. Page 2 is read locally; page 3 is within the limit but its
  // trailer says 99, so it is fetched; page 5 is above the limit of 3 and is fetched; page 1 is
  // local again, making 2 and 2.
  struct Case {
    int32_t page;
    uint8_t first;
    int32_t local, fetched;
  } cases[] = {{2, 2, 1, 0}, {3, 0xEE, 1, 1}, {5, 0xEE, 1, 2}, {1, 1, 2, 2}};
  Remote& r = remote();
  for (const Case& c : cases) {
    Page p(4096, 0);
    EXPECT_EQ(exp(2, 2, c.page, &p), 0) << c.page;
    EXPECT_EQ(p[0], c.first) << c.page;
    EXPECT_EQ(statcm::LOCAL_COPY_READS.get(), c.local) << c.page;
    EXPECT_EQ(statcm::REMOTE_FETCHES.get(), c.fetched) << c.page;
  }
  EXPECT_EQ(r.calls, 2);
  // Writes go to the local file.
  Page w = page_of(9, 2);
  EXPECT_EQ(exp(1, 2, 2, &w), 3) << "the copy is open for reading only";
}

TEST_F(Pool, WithoutTheOptionalFacilitiesModuleARemotePageIsNotRead) {
  // The normal run only starts this test again in an installation without the module and checks
  // the outcome; the lines below the block run in that second process.
  if (!qn::test::in_reduced_install()) {
    EXPECT_EQ(qn::test::rerun_without({"libqnstub.so"}), "");
    return;
  }
  ASSERT_EQ(mod::load("QNSTUB"), 0);
  Page p(4096, 0x12);
  EXPECT_EQ(get(1, ntm("CAR", "QRN") + "NODE1   ", &p), 1);
}

TEST_F(Pool, BasbkClosesTheFileAndTheNextTransferOpensItAgain) {
  write_pages(native("CAR", "QRN"), {page_of(1, 1)});
  find(2, 1);
  EXPECT_EQ(filctl::OPEN_STATE.at(2).get(), 1);
  int16_t f = 2;
  int32_t unused = 0;
  BASBK(&f, &unused);
  EXPECT_EQ(filctl::OPEN_STATE.at(2).get(), 0);
  // The file may now be replaced under the engine; the next read sees it.
  write_pages(native("CAR", "QRN"), {page_of(8, 1)});
  Page p(4096, 0);
  EXPECT_EQ(exp(2, 2, 1, &p), 0);
  // An 8 here, not the 1 that find() read earlier, shows that the transfer went to the new
  // contents.
  EXPECT_EQ(p[0], 8);
}

// A register-style call with a path in emulated memory.
struct Registers : Pool {
  uint16_t sel = 0;
  void SetUp() override {
    Pool::SetUp();
    // The segment is 4096 bytes long, so offsets from 4096 on lie outside it; the refusal test
    // depends on this size.
    sel = mem::alloc(4096);
    ASSERT_NE(sel, 0);
  }
  void TearDown() override {
    mem::free(sel);
    Pool::TearDown();
  }
  // Copies the text to the offset and returns DS:DX pointing at it. No terminator is added: paths
  // bring their own zero, kept by the s suffix of the literal.
  pages::Registers at(const std::string& text, uint16_t offset = 0) {
    std::memcpy(mem::at(mkfp(sel, offset), uint32_t(text.size())), text.data(), text.size());
    pages::Registers r;
    r.ds = sel;
    r.dx = offset;
    return r;
  }
};

TEST_F(Registers, APathThatDoesNotEndInsideItsSegmentIsRefused) {
  // With no zero byte anywhere, a path starting at 4000 runs 96 bytes to the segment's end without
  // finishing.
  std::memset(mem::at(mkfp(sel, 0), 4096), 'A', 4096);
  pages::Registers r;
  r.ds = sel;
  r.dx = 4000;
  DOS_OPEN(&r);
  EXPECT_TRUE(r.carry);
  r = {};
  r.ds = sel;
  r.dx = 5000;  // beyond the segment
  DOS_DELETE(&r);
  EXPECT_TRUE(r.carry);
  r = {};
  r.ds = sel;
  r.dx = 4000;
  // 4000 + 200 = 4200, which is past 4096.
  r.cx = 200;  // a buffer running past the segment's end
  DOS_READ(&r);
  EXPECT_TRUE(r.carry);
}

TEST_F(Registers, CreateWriteSeekReadCloseAndDeleteThroughTheHostsServices) {
  if (mod::sym(host.module, "DOSOPEN") == nullptr) GTEST_SKIP() << "QNHOST has no file services yet";
  pages::Registers r = at("Q:\\REGS.DAT\0"s);
  DOS_CREATE(&r);
  ASSERT_FALSE(r.carry) << r.ax;
  uint16_t handle = r.ax;
  r = at("HELLO, PAGES", 100);
  // at() returns a fresh set of registers, so the handle has to be put back before every call that
  // needs it.
  r.bx = handle;
  r.cx = 12;
  DOS_WRITE(&r);
  ASSERT_FALSE(r.carry);
  EXPECT_EQ(r.ax, 12);
  r = {};
  r.bx = handle;
  r.cx = 0;
  // CX:DX is the distance, 0:7, which skips "HELLO, "; the new position comes back in DX:AX.
  r.dx = 7;
  r.ax = 0;  // from the start
  DOS_SEEK(&r);
  ASSERT_FALSE(r.carry);
  EXPECT_EQ(r.ax, 7);
  EXPECT_EQ(r.dx, 0);
  r = {};
  r.ds = sel;
  // Offset 200 is clear of the text written from offset 100, so PAGES can only have come from the
  // file.
  r.dx = 200;
  r.bx = handle;
  r.cx = 5;
  DOS_READ(&r);
  ASSERT_FALSE(r.carry);
  EXPECT_EQ(r.ax, 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(mem::at(mkfp(sel, 200), 5)), 5), "PAGES");
  r = {};
  r.bx = handle;
  r.ax = 0x1234;
  DOS_CLOSE(&r);
  EXPECT_FALSE(r.carry);
  EXPECT_EQ(r.ax, 0x1234) << "AX is kept";
  r = at("Q:\\REGS.DAT\0"s);
  r.ax = 0;
  DOS_OPEN(&r);
  ASSERT_FALSE(r.carry);
  r.bx = r.ax;
  DOS_CLOSE(&r);
  r = at("Q:\\REGS.DAT\0"s);
  DOS_DELETE(&r);
  EXPECT_FALSE(r.carry);
  EXPECT_EQ(::access((data + "/REGS.DAT").c_str(), F_OK), -1);
  r = at("Q:\\REGS.DAT\0"s);
  DOS_OPEN(&r);
  EXPECT_TRUE(r.carry);
}

}  // namespace
