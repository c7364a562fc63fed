// The page cache: buffers of BINS2 found by file and page, aged so that
// the least recently chosen one is the victim, written back in file and
// page order with their stamps; page reads and writes through the buffer
// pool with the page cipher, the I/O counts and the failure report.
#include "qn/message_numbers.h"
#include "qn/page_cache.h"

#include <chrono>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "pages/pages_internal.h"
#include "qn/blocks/bins.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/filctl.h"
#include "qn/blocks/filsts.h"
#include "qn/blocks/passcm.h"
#include "qn/blocks/statcm.h"
#include "qn/dbfile/cipher.h"
#include "qn/dbfile/page.h"
#include "qn/dbfile/pool.h"
#include "qn/engine_exit.h"
#include "qn/format.h"
#include "qn/iaddr.h"
#include "qn/mem.h"
#include "qn/messages.h"
#include "qn/page_pool.h"
#include "qn/primitives.h"
#include "terminal/terminal_line.h"

namespace qn::pages {

namespace {
constexpr int32_t kFirstPoolMessage = 700;
constexpr int32_t kLastPoolMessage = 820;
constexpr int32_t kPoolMessageShift = 260;
constexpr char kReadOnlyLine[] = " File is Read-Only.";
// The sort work file's pages are the engine's own scratch, kept in core
// or moved on disk: they carry no page number of a database file.
constexpr char kSortFile[] = "QRNSORT ";
// How often a page that looks damaged is read before it counts as such,
// and the pause between two reads.
constexpr int kDamagedReadTries = 3;
constexpr int kDamagedReadPauseMs = 5;

bool valid_file(int16_t f) { return f >= 1 && uint32_t(f) <= filctl::MAX_FILES; }

// The 26 bytes of a file's name and remote node.
std::string file_name(int16_t f) {
  return std::string(reinterpret_cast<const char*>(filctl::name_type_mode(f).ptr()),
                     filctl::NAME_TYPE_MODE_BYTES + filctl::REMOTE_NODE_BYTES);
}

bool served_remotely(int16_t f) {
  const uint8_t* c = filctl::cipher_exception(f).ptr();
  return !((c[0] == 0 && c[1] == 0) || (c[0] == ' ' && c[1] == ' '));
}

void count_io(int16_t f) {
  const auto& counter = f == 1 ? statcm::FILE1_IO : statcm::OTHER_FILES_IO;
  counter.put(counter.get() + 1);
}

void page_cipher(uint8_t* buffer, bool encipher) {
  int16_t length = dbfile::DATA_BYTES;
  uint8_t* key = passcm::PAGE_KEY.ptr();
  if (encipher)
    ENCIPF(nullptr, buffer, &length, buffer, key);
  else
    DECIPF(nullptr, buffer, &length, buffer, key);
}

// The text of a message's first line; the message file's own text when
// the message routines cannot give it.
std::string message_text(int32_t number) {
  char text[qn::messages::kMaxLine + 1] = {};
  int32_t length = 0, line = 1;
  if (FNDERR(&number, text, &length, &line) >= 0 && length > 0)
    return std::string(text, length < int32_t(sizeof text) ? length : sizeof text);
  if (number == msgno::PAGE_DAMAGED) return "0110 (QRN221) DATABASE DAMAGED AT PAGE";
  return number == msgno::PAGE_WRITE_ERROR ? "0110 (QRN219) WRITE ERROR ON PAGE"
                               : "0110 (QRN220) READ ERROR FOR PAGE";
}

// The page number and the path of the report, where integer addresses
// can name them.
struct ReportArea {
  uint8_t bytes[4 + 64];
  uint16_t selector;
  ReportArea() : bytes{}, selector(mem::adopt(bytes, sizeof bytes)) {}
};

// The report of a page that could not be moved (or was found damaged):
// "0WRITE ERROR ON PAGE", the page number (I6), " FILE " and the file's
// DOS path (A64).  The words are the message text from its 15th character
// on, at least 19 of them.
void failure_report(int32_t message, int16_t f, int32_t page) {
  static ReportArea area;
  st<int32_t>(area.bytes, page);
  std::string path = valid_file(f) ? report_path_of(file_name(f).c_str()) : std::string(64, ' ');
  std::memcpy(area.bytes + 4, path.data(), 64);
  bins::FAILED_PAGE_ADDRESS.put(IADDR(mkfp(area.selector, 0)));
  bins::FAILED_PATH_ADDRESS.put(IADDR(mkfp(area.selector, 4)));

  std::string text = message_text(message);
  std::string words = text.size() > 14 ? text.substr(14) : std::string();
  words.erase(words.find_last_not_of(' ') + 1);
  if (words.size() < 19) words.resize(19, ' ');
  // The words go into the format as a Hollerith text: no quote can end it.
  std::string format = "(" + std::to_string(words.size() + 1) + "H0" + words + ",I6,6H FILE ,A64,' ')";
  int16_t count = -2, length = 256, mode = 0;
  uint8_t line[256];
  FCD(&count, bins::FAILED_PAGE_ADDRESS.ptr(), &length, line,
      reinterpret_cast<const uint8_t*>(format.c_str()), &mode);
}

}  // namespace

}  // namespace qn::pages

using namespace qn;
using namespace qn::pages;

namespace qn::pages {

namespace {

// The engine's side of the pool core: pages move through READBK and
// WRITBK; a read-only file's changed pages are not written, and message
// 395 says so once the write-back is over.
// The blocks the pool core works on, resolved again only when the COMMON
// table names other blocks or any block was made, resized or freed since:
// a page found in the cache then costs no lookup of its blocks.
constexpr Blk kPoolBlocks[] = {Blk::BINS, Blk::BINS2, Blk::FILSTS, Blk::ENVIR, Blk::STATCM};

const dbfile::Blocks& pool_blocks() {
  static struct {
    bool valid = false;
    const uint8_t* table = nullptr;
    uint32_t generation = 0;
    farptr named[std::size(kPoolBlocks)] = {};
    dbfile::Blocks blocks;
  } memo;
  const uint8_t* table = commons();
  uint32_t generation = mem::layout_generation();
  bool same = memo.valid && memo.table == table && memo.generation == generation;
  for (size_t i = 0; same && i < std::size(kPoolBlocks); ++i)
    same = memo.named[i] == slot_pointer(table, slot_of(kPoolBlocks[i]));
  if (!same) {
    memo.blocks = dbfile::Blocks::from_table(
        table, {kPoolBlocks[0], kPoolBlocks[1], kPoolBlocks[2], kPoolBlocks[3], kPoolBlocks[4]});
    for (size_t i = 0; i < std::size(kPoolBlocks); ++i)
      memo.named[i] = slot_pointer(table, slot_of(kPoolBlocks[i]));
    memo.table = table;
    memo.generation = generation;
    memo.valid = true;
  }
  return memo.blocks;
}

struct EngineIO : dbfile::PageIO {
  int32_t read(int, int16_t file, int32_t page, uint8_t* buffer) override {
    READBK(&file, &page, buffer);
    return filsts::POOL_RETURN_CODE.get();
  }
  dbfile::WriteOutcome write(int, int16_t file, int32_t page, uint8_t* buffer) override {
    if (valid_file(file) && filctl::READ_ONLY.at(file).get() == 1)
      return dbfile::WriteOutcome::Discarded;
    WRITBK(&file, &page, buffer);
    // A page that did not reach the disk stays changed (the engine is
    // ending; nothing more is written).
    return filsts::POOL_RETURN_CODE.get() != 0 ? dbfile::WriteOutcome::Failed
                                               : dbfile::WriteOutcome::Written;
  }
  void flushed(std::span<const int> discarded) override {
    if (!discarded.empty()) ERRMSG(&msgno::FILE_READ_ONLY);
  }
};

}  // namespace

}  // namespace qn::pages

QN_EXPORT int32_t FINDBK() {
  const dbfile::Blocks& blocks = pool_blocks();
  dbfile::Pool pool(blocks);
  EngineIO io;
  int32_t page = uint16_t(filsts::CURRENT_PAGE.get());
  int16_t file = filsts::CURRENT_FILE_16.get();
  int slot = pool.find(file, page, io, dbfile::FlushOrder::FilePageDescending, nullptr);
  return pool.position(slot);
}

QN_EXPORT void CLOSBX(const int16_t* mode) {
  const dbfile::Blocks& blocks = pool_blocks();
  dbfile::Pool pool(blocks);
  EngineIO io;
  // Highest pages first and page 1 last: the pages a new instance, a new
  // page or a new index node lies in are on the disk before the pages and
  // the directory that point to them, so that a reader, or the file after
  // the writer was stopped, meets no pointer to what was not written.
  pool.flush(*mode == 2, io, dbfile::FlushOrder::FilePageDescending);
}

QN_EXPORT void CLOSBK() {
  int16_t mode = 1;
  CLOSBX(&mode);
}

QN_EXPORT void ZBINS() {
  for (uint32_t i = 1; i <= bins::MAX_BUFFERS; ++i) {
    bins::PAGE_NUMBER.at(i).put(0);
    bins::BUFFER_AGE.at(i).put(0);
    bins::BUFFER_FILE.at(i).put(0);
  }
  std::memset(bins::CHANGED_PAGES.ptr(), 0, bins::CHANGED_PAGES.len);
}

QN_EXPORT void CLOTST() {
  int16_t mode = 2;
  CLOSBX(&mode);
}

QN_EXPORT void READBK(const int16_t* file, const int32_t* page, uint8_t* buffer) {
  int16_t f = *file;
  int32_t n = *page;
  if (!dbfile::valid_page(n)) {
    filsts::POOL_RETURN_CODE.put(1);
    failure_report(msgno::PAGE_READ_ERROR, f, n);
    BDEXIT();
    return;
  }
  // A page that looks damaged is read again before it is called so:
  // another process changing the file may have been writing it as it
  // was read (its writes go out highest page first, so what a reader can
  // reach is whole, but a page read at the moment of its write may not
  // be).  Damage that stays through the reads is real.
  const bool placed = valid_file(f) && std::memcmp(filctl::name_type_mode(f).ptr(), kSortFile, 8) != 0;
  int16_t function = 2;
  int32_t rc = 1;
  for (int attempt = 1;; ++attempt) {
    rc = 1;
    BASEXP(&function, &n, &f, buffer, &rc);
    const bool pool_message = rc >= kFirstPoolMessage && rc <= kLastPoolMessage;
    const bool looks_damaged = rc != 0 ? !pool_message && last_get_short() : placed && !dbfile::in_place(buffer, n);
    if (!looks_damaged || attempt == kDamagedReadTries) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(kDamagedReadPauseMs));
  }
  filsts::POOL_RETURN_CODE.put(rc);
  int16_t word = dbfile::OWNER_WORD.get(buffer);
  if (word == 0) word = filsts::DEFAULT_PAGE_WORD.get();
  int16_t b = filsts::CHOSEN_BUFFER.get();
  if (f != 1 && b >= 1 && b <= int16_t(bins::MAX_BUFFERS)) bins::PAGE_OWNER_WORD.at(b).put(word);
  count_io(f);
  if (rc != 0) {
    if (rc >= kFirstPoolMessage && rc <= kLastPoolMessage) {
      int32_t message = rc - kPoolMessageShift;
      currnt::MESSAGE_NUMBER.put(message);
      currnt::ERROR_FLAG.put(1);
      ERRMSG(&message);
      return;
    }
    // A file that ends inside or before the page was cut short: damage,
    // not a failure of the disk.
    failure_report(last_get_short() ? msgno::PAGE_DAMAGED : msgno::PAGE_READ_ERROR, f, n);
    BDEXIT();
    return;
  }
  // A page that names another page as its own was moved, overwritten or
  // never written where it was read: its pointers cannot be followed.
  if (placed && !dbfile::in_place(buffer, n)) {
    filsts::POOL_RETURN_CODE.put(1);
    failure_report(msgno::PAGE_DAMAGED, f, n);
    BDEXIT();
    return;
  }
  filctl::OPEN_STATE.at(f).put(1);
  if (dbfile::enciphered(buffer) && f != 1 && !served_remotely(f)) page_cipher(buffer, false);
}

QN_EXPORT void WRITBK(const int16_t* file, const int32_t* page, uint8_t* buffer) {
  int16_t f = *file;
  int32_t n = *page;
  for (;;) {
    if (!dbfile::valid_page(n) || !valid_file(f)) {
      filsts::POOL_RETURN_CODE.put(2);
      failure_report(msgno::PAGE_WRITE_ERROR, f, n);
      BDEXIT();
      return;
    }
    if (filctl::READ_ONLY.at(f).get() == 1) {
      filsts::POOL_RETURN_CODE.put(3);
      ERRMSG(&msgno::FILE_READ_ONLY);
      BDEXIT();
      return;
    }
    int32_t rc = 1;
    if (dbfile::enciphered(buffer) && f != 1) {
      // Enciphered on the way to the disk only: the cache keeps the page
      // plain.
      page_cipher(buffer, true);
      char name[filctl::NAME_TYPE_MODE_BYTES + filctl::REMOTE_NODE_BYTES];
      std::memcpy(name, filctl::name_type_mode(f).ptr(), sizeof name);
      BASPUT(&n, name, buffer, &rc);
      page_cipher(buffer, false);
    } else {
      int16_t function = 1;
      BASEXP(&function, &n, &f, buffer, &rc);
    }
    filsts::POOL_RETURN_CODE.put(rc);
    count_io(f);
    if (rc == 0) {
      filctl::OPEN_STATE.at(f).put(2);
      return;
    }
    if (rc == 2 && last_put_failure() == PutFailure::DiskFull && disk_full_dialog_available()) {
      std::string path = report_path_of(file_name(f).c_str());
      path.erase(path.find_last_not_of(' ') + 1);
      if (disk_full_dialog(path) == 0) continue;
      // Return to DOS: the engine ends, with the page and its file named.
      failure_report(msgno::PAGE_WRITE_ERROR, f, n);
      BDEXIT();
      return;
    }
    if (rc == 2 && last_put_failure() == PutFailure::InUse) {
      // Another process holds the file (said already): nothing is written.
      BDEXIT();
      return;
    }
    failure_report(msgno::PAGE_WRITE_ERROR, f, n);
    if (rc == 3) term::write_line(kReadOnlyLine, int(sizeof kReadOnlyLine - 1));
    if (rc == 2 && last_put_error() != 0) {
      const std::string reason = " " + reason_text(last_put_error());
      term::write_line(reason.data(), int(reason.size()));
    }
    BDEXIT();
    return;
  }
}

QN_EXPORT void DAMGBK(const int16_t* file, const int32_t* page) {
  failure_report(msgno::PAGE_DAMAGED, *file, *page);
  BDEXIT();
}

QN_EXPORT void BASBK(const int16_t* file, const int32_t*) {
  int16_t f = *file;
  if (!valid_file(f)) return;
  BASCLO(file_name(f).c_str());
  filctl::OPEN_STATE.at(f).put(0);
}

namespace {

void cipher_range(const uint8_t* key, const uint8_t* input, const int16_t* length,
                  uint8_t* output) {
  int16_t n = length ? *length : 0;
  if (n <= 0 || key == nullptr || input == nullptr || output == nullptr) return;
  dbfile::cipher(dbfile::key_of(key), input, uint32_t(n), output);
}

}  // namespace

QN_EXPORT void ENCIPH(const uint8_t* key, const uint8_t* input, const int16_t* length,
                      uint8_t* output, int16_t* length_out) {
  cipher_range(key, input, length, output);
  if (length_out) *length_out = (length && *length > 0) ? *length : 0;
}

QN_EXPORT void DECIPH(const uint8_t* key, const uint8_t* input, const int16_t* length,
                      uint8_t* output, int16_t* length_out) {
  ENCIPH(key, input, length, output, length_out);
}

QN_EXPORT void ENCIPF(uint8_t*, const uint8_t* input, const int16_t* length, uint8_t* output,
                      const uint8_t* key) {
  cipher_range(key, input, length, output);
}

QN_EXPORT void DECIPF(uint8_t* work, const uint8_t* input, const int16_t* length,
                      uint8_t* output, const uint8_t* key) {
  ENCIPF(work, input, length, output, key);
}
