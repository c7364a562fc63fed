// Painted blocks in their files: the locator, the block list and the safe
// rewrite (block.h).
#include "block.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "block_read.h"
#include "frame.h"
#include "memory.h"
#include "messages.h"
#include "qn/blocks/crtstr.h"
#include "qn/clib.h"
#include "qn/dosname.h"
#include "qn/log.h"

namespace qn::design {

namespace {

// Finds the painted blocks of an open file and exchanges one of them for new text by writing the
// whole file anew. locate_blocks turns the source stream into a chain of nodes with byte offsets.
// begin_rewrite then copies what lies before the current block, write_block_line adds the new
// lines, and finish_rewrite copies the rest and puts the result in place. These calls need that
// order, because they share the streams, the current node and write_failed through blocks(). A
// failed write is only noted in write_failed; finish_rewrite acts on it.
constexpr uint16_t kBlockWords = 509, kPaintWords = 527;
constexpr uint16_t kSaveChanged = 75, kAppendChanged = 96;
// At this size _FGETS takes at most 199 characters. block_read.cpp uses the same figure, so the
// locator and the row reader divide a longer line at the same points.
constexpr int kLineChars = 200;
// The head and the tail go over in pieces through one work buffer, never
// the file whole; 512-byte pieces made a large procedure's save several
// times slower than copying it, so the buffer is larger.
constexpr uint32_t kCopyPiece = 64 * 1024;
// _MKTEMP replaces the six X in place, so they have to stay at the end of the name.
constexpr char kTempName[] = "PAXXXXXX";

// The message is looked up once and its pointer kept in held; a lookup that gave 0 is tried again
// at the next call.
std::string keyword(farptr& held, uint16_t number, int k) {
  if (held == 0) held = find_message(number);
  return block_line(held, k);
}

// Stops at the first zero byte or after n bytes, so a field filled to its last byte needs no
// terminator.
std::string text_of(const uint8_t* p, size_t n) {
  size_t k = 0;
  while (k < n && p[k] != 0) ++k;
  return std::string(reinterpret_cast<const char*>(p), k);
}

// Clearing the field first leaves nothing of a longer old value behind, and copying at most n - 1
// bytes keeps the last byte zero. n must be at least 1, as n - 1 would wrap round at 0.
void put_text(uint8_t* p, size_t n, const std::string& s) {
  std::memset(p, 0, n);
  std::memcpy(p, s.data(), std::min(s.size(), n - 1));
}

// The length is tested before the field is touched, so a refused path leaves the previous one in
// place.
bool store_path(const Bytes<Blk::CRTSTR>& field, const std::string& path, const char* code, const char* what) {
  if (path.size() > crtstr::DESIGN_PATH_MAX) {
    log::writef("QNDESIGN: %s refused, longer than %u characters: %s", what, crtstr::DESIGN_PATH_MAX, path.c_str());
    msg_file_error(code);
    return false;
  }
  put_text(field.ptr(), field.len, path);
  return true;
}

farptr node_next(farptr n) { return blocknode::NEXT.get(mem::at(n, blocknode::BYTES)); }

farptr new_node() { return allocate(blocknode::BYTES); }

// Setting the handle to 0 makes a second call do nothing. The result of _FCLOSE is dropped here,
// so finish_rewrite closes the temporary itself to see it.
void close_stream(farptr& s) {
  if (s != 0) _FCLOSE(s);
  s = 0;
}

// The native path of a DOS path, for the link and rename only the host's
// file services lack.
bool native_of(const std::string& dos_path, dos::Want want, std::string& native) {
  const dos::Resolved r = dos::resolve(dos_path, want);
  if (r.error != 0 || r.device != dos::Device::None || r.is_dir) return false;
  native = r.native;
  return true;
}

// The start test of the locator: a keyword line that is no comment, no
// quoted row and no type line.
bool starts_block(const std::string& line) {
  if (line.empty()) return false;
  BlockFiles& b = blocks();
  bool keyword_line = false;
  if (rpaint_mode()) {
    // An empty keyword has to be ruled out first: find with an empty string succeeds on every
    // line, and a missing message would then make ordinary lines start blocks.
    const std::string k3 = keyword_509(3);
    keyword_line = !k3.empty() && line.find(k3) != std::string::npos;
  } else {
    const std::string k1 = keyword_509(1), k2 = keyword_509(2);
    keyword_line = (!k1.empty() && line.find(k1) != std::string::npos) ||
                   (!k2.empty() && line.find(k2) != std::string::npos);
  }
  if (!keyword_line) return false;
  // Kept for write_block_line, which puts the '-' back in front of the rows while this is set.
  b.dash_form = line[0] == '-';
  if (line.compare(0, 2, "-*") == 0) return false;
  if (b.dash_form ? (line.size() > 1 && line[1] == '"') : line[0] == '"') return false;
  if (line.compare(0, 5, "-TYPE") == 0) return false;
  return true;
}

bool quoted_row(const std::string& line) {
  return (!line.empty() && line[0] == '"') || (line.size() > 1 && line[1] == '"');
}

// Reads lines counting them; the position of each taken before its read.
struct Scanner {
  farptr stream;
  int32_t line_number = 0;
  int32_t position = 0;
  int32_t counted_before = 0;
  bool next(std::string& line) {
    // The read below skips blank lines before it returns one, so this position lies in front of
    // them. A START taken from it includes the blank lines above the block, while an END taken
    // from it leaves them to the file's tail.
    position = _FTELL(stream);
    counted_before = line_number;
    return read_text_line_counted(line, kLineChars, stream, &line_number) == 1;
  }
  // The line is read (and counted) again.
  void back() {
    _FSEEK(stream, position, 0);
    line_number = counted_before;
  }
};

// Appends the bytes from `from` up to, but not including, `to`, or up to the end of the file when
// to_end is set and `to` is ignored. Copying 0 to 100000 takes one piece of 65536 bytes and one of
// 34464. Without a source, as for a new file, nothing is copied and nothing counts as failed.
void copy_bytes(uint32_t from, uint32_t to, bool to_end) {
  BlockFiles& b = blocks();
  if (b.source == 0 || b.target == 0) return;
  if (_FSEEK(b.source, int32_t(from), 0) != 0) {
    b.write_failed = true;
    return;
  }
  static uint8_t piece[kCopyPiece];
  uint32_t at = from;
  while (to_end || at < to) {
    const size_t want = to_end ? kCopyPiece : std::min<uint32_t>(kCopyPiece, to - at);
    const size_t got = _FREAD(piece, 1, want, b.source);
    if (got == 0) break;
    if (_FWRITE(piece, 1, got, b.target) != got) b.write_failed = true;
    at += uint32_t(got);
  }
  if (_FERROR(b.source)) b.write_failed = true;
}

// The whole of one file copied to another, every write and the close
// checked; a copy not made whole is deleted.
bool copy_file(const std::string& from, const std::string& to) {
  const farptr in = _FOPEN(from.c_str(), "rb+");
  if (in == 0) return false;
  const farptr out = _FOPEN(to.c_str(), "wb+");
  if (out == 0) {
    _FCLOSE(in);
    return false;
  }
  bool ok = true;
  uint8_t piece[kCopyPiece];
  for (size_t got; (got = _FREAD(piece, 1, kCopyPiece, in)) > 0;)
    if (_FWRITE(piece, 1, got, out) != got) ok = false;
  if (_FERROR(in)) ok = false;
  _FCLOSE(in);
  // Buffered bytes may reach the disk only at the flush or the close, so a full disk can first
  // show here; both results count.
  if (_FFLUSH(out) != 0) ok = false;
  if (_FCLOSE(out) != 0) ok = false;
  if (!ok) _UNLINK(to.c_str());
  return ok;
}

// The temporary deleted, the target as it was, code 003.
int fail_temporary() {
  BlockFiles& b = blocks();
  close_stream(b.source);
  if (b.target != 0) _FCLOSE(b.target);
  b.target = 0;
  const std::string temp = text_of(crtstr::DESIGN_TEMP_PATH.ptr(), crtstr::DESIGN_TEMP_PATH.len);
  if (!temp.empty()) _UNLINK(temp.c_str());
  b.write_failed = false;
  msg_file_error("003");
  return 0;
}

}  // namespace

BlockFiles& blocks() {
  static BlockFiles state;
  return state;
}

// The streams have to be dealt with before the assignment, which sets their handles to 0 and would
// leave the files open. The node chain, the loaded messages and the held line are forgotten as
// well and are made or looked up again when next needed.
void reset_blocks() {
  // Streams still open are closed, an unfinished temporary deleted.
  abandon_rewrite();
  blocks() = BlockFiles{};
}

void close_block_files() { abandon_rewrite(); }

std::string keyword_509(int k) { return keyword(blocks().keywords_509, kBlockWords, k); }
std::string keyword_527(int k) { return keyword(blocks().keywords_527, kPaintWords, k); }

std::string target_path() { return text_of(crtstr::DESIGN_TARGET_PATH.ptr(), crtstr::DESIGN_TARGET_PATH.len); }

// C:\QN\MASK.QEX gives MASK.QEX. A path without a separator is returned whole, and one that ends
// in a separator gives an empty name.
std::string name_part(const std::string& path) {
  const size_t cut = path.find_last_of("\\:/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool set_target_path(const std::string& path, const char* code) {
  if (!store_path(crtstr::DESIGN_TARGET_PATH, path, code, "file name")) return false;
  // The title is cut for display only.
  put_text(crtstr::DESIGN_TITLE.ptr(), crtstr::DESIGN_TITLE.len, name_part(path));
  return true;
}

bool set_save_as_path(const std::string& path, const char* code) {
  return store_path(crtstr::DESIGN_SAVE_AS_PATH, path, code, "file name");
}

// The search for the dot starts at the name, so dots in directory names do not count:
// C:\A.B\MASK.V1.QEX becomes C:\A.B\MASK.BAK.
std::string backup_path(const std::string& path) {
  const size_t name = path.size() - name_part(path).size();
  const size_t dot = path.find('.', name);
  return (dot == std::string::npos ? path : path.substr(0, dot)) + ".BAK";
}

// Gives 0 only when no head exists yet. An index beyond the chain gives its last node, and a
// negative one gives the head.
farptr block_at(int index) {
  farptr n = blocks().head;
  for (int i = 0; n != 0 && i < index; ++i) {
    const farptr next = node_next(n);
    if (next == 0) break;
    n = next;
  }
  return n;
}

// The outer loop looks for a line that starts a block and gives it a node; the inner loop reads on
// until something ends the block and then sets END. A line that ends a block by starting the next
// one is handed back through Scanner::back, so that the outer loop meets it again with the same
// line number. Without an open source the count is 0 and so is the result. current and index are
// left to the caller.
int locate_blocks() {
  BlockFiles& b = blocks();
  if (b.head == 0) {
    b.head = new_node();
    blocknode::FIRST_LINE.set(mem::at(b.head, blocknode::BYTES), -1);
  }
  if (!b.scanned) {
    uint8_t* h = mem::at(b.head, blocknode::BYTES);
    blocknode::PREVIOUS.set(h, 0);
    blocknode::NEXT.set(h, 0);
    b.scanned = true;
  }
  keyword_509(1);
  b.count = 0;
  const bool rpaint = rpaint_mode();
  const std::string end_word = keyword_509(5), end3 = end_word.substr(0, 3), opening = keyword_509(8), mover = keyword_509(4);
  Scanner s{b.source};
  if (b.source == 0) return 0;
  _FSEEK(b.source, 0, 0);
  farptr node = 0;
  std::string line;
  bool at_eof = false;
  while (!at_eof) {
    // Step 2: a line that starts a block.
    bool found = false;
    while (s.next(line))
      if (starts_block(line)) {
        found = true;
        break;
      }
    if (!found) break;
    // Step 3: the node of the block.
    ++b.count;
    if (node == 0) {
      node = b.head;
    } else if (b.scan_complete && node_next(node) != 0) {
      // A later scan writes over the existing nodes in order and allocates only beyond the last.
      // If it finds two blocks where there were three, the third node stays linked with its old
      // offsets, so count, not the chain's length, tells how many nodes are valid.
      node = node_next(node);
    } else {
      const farptr fresh = new_node();
      uint8_t* f = mem::at(fresh, blocknode::BYTES);
      blocknode::PREVIOUS.set(f, node);
      blocknode::NEXT.set(f, node_next(node));
      blocknode::NEXT.set(mem::at(node, blocknode::BYTES), fresh);
      node = fresh;
    }
    uint8_t* n = mem::at(node, blocknode::BYTES);
    blocknode::START.set(n, uint32_t(s.position));
    blocknode::FIRST_LINE.set(n, s.line_number);
    blocknode::END.set(n, 0);
    blocknode::MOVED_START.set(n, 0);
    blocknode::OPENING.set(n, 0);
    bool opening_part = true;
    bool first_after = true;
    while (true) {
      // Step 4.
      if (!s.next(line)) {
        // At the end of the file the position was taken before the failed read, so trailing blank
        // lines stay outside the block.
        blocknode::END.set(mem::at(node, blocknode::BYTES), uint32_t(s.position));
        at_eof = true;
        break;
      }
      n = mem::at(node, blocknode::BYTES);
      // Step 5.
      if (starts_block(line)) {
        blocknode::END.set(n, uint32_t(s.position));
        s.back();
        break;
      }
      // Step 6.
      if (rpaint && first_after && opening_part) {
        const bool opens = !opening.empty() && line.compare(0, opening.size(), opening) == 0;
        blocknode::OPENING.set(n, opens ? 1 : 0);
        if (!opens && line[0] == '"') opening_part = false;
      }
      // Step 7.
      bool ends = false;
      // Outside RPAINT mode the first line that is neither a quoted row nor a -* comment ends the
      // block. line[0] needs no length test, since the reader never returns an empty line.
      if (!rpaint)
        ends = !(line[0] == '"' || line.compare(0, 2, "-\"") == 0 || line.compare(0, 2, "-*") == 0);
      else
        ends = opening_part && end3.size() == 3 && line.compare(0, 3, end3) == 0;
      if (ends) {
        blocknode::END.set(n, uint32_t(s.position));
        s.back();
        break;
      }
      // A report block whose opening part is over ends with its end
      // keyword line, which the reader stops at and the writer writes
      // again; what follows it is the file's own and stays in the tail.
      if (rpaint && !opening_part && !end_word.empty() && line.compare(0, end_word.size(), end_word) == 0) {
        blocknode::END.set(n, uint32_t(_FTELL(b.source)));
        break;
      }
      // Step 8.
      if (rpaint && !mover.empty() && line.compare(0, mover.size(), mover) == 0) {
        // What lies between the keyword line and this one now comes before START, so replacing the
        // block copies it over unchanged with the head.
        blocknode::START.set(n, uint32_t(s.position));
        blocknode::FIRST_LINE.set(n, s.line_number);
        blocknode::MOVED_START.set(n, 1);
        opening_part = false;
      }
      // Step 9: a quoted row, perhaps over several lines.
      if (quoted_row(line)) {
        // In RPAINT mode this switches the end test: from here on the whole of keyword 5 must
        // match, no longer just its first three characters.
        if (blocknode::MOVED_START.get(n) != 0 || first_after) opening_part = false;
        // The search for the closing quote has to begin after the opening one, which is at index 0
        // in "AB and at index 1 in -"AB.
        const size_t skip = line[0] == '"' ? 1 : 2;
        if (line.find('"', skip) == std::string::npos) {
          // Each further read moves s.position, so the start of the row is kept. If no closing
          // quote turns up, the block ends before this row and the row goes to the tail.
          const int32_t row_at = s.position;
          bool closed = false;
          while (s.next(line))
            if (line.find('"') != std::string::npos) {
              closed = true;
              break;
            }
          if (!closed) {
            blocknode::END.set(mem::at(node, blocknode::BYTES), uint32_t(row_at));
            at_eof = true;
            break;
          }
        }
      }
      first_after = false;
    }
  }
  b.scan_complete = true;
  return b.count > 0 ? 1 : 0;
}

// Closes the source first and opens it again from the target path once the temporary exists.
// Wherever no temporary could be made, its stored path is emptied, so that a later clean-up finds
// no name to delete.
int begin_rewrite() {
  BlockFiles& b = blocks();
  close_stream(b.source);
  b.write_failed = false;
  const std::string target = target_path();
  // The temporary goes into the target's directory: all up to the last
  // separator, blanks in directory names included.
  char temp[128];
  const std::string pattern = target.substr(0, target.size() - name_part(target).size()) + kTempName;
  if (!store_path(crtstr::DESIGN_TEMP_PATH, pattern, "003", "temporary file name")) return 0;
  std::snprintf(temp, sizeof temp, "%s", pattern.c_str());
  if (_MKTEMP(temp) == nullptr) {
    put_text(crtstr::DESIGN_TEMP_PATH.ptr(), crtstr::DESIGN_TEMP_PATH.len, "");
    msg_file_error("003");
    return 0;
  }
  put_text(crtstr::DESIGN_TEMP_PATH.ptr(), crtstr::DESIGN_TEMP_PATH.len, temp);
  b.target = _FOPEN(temp, "wb+");
  if (b.target == 0) {
    put_text(crtstr::DESIGN_TEMP_PATH.ptr(), crtstr::DESIGN_TEMP_PATH.len, "");
    msg_file_error("003");
    return 0;
  }
  // A new file has no old text: source stays 0, and finish_rewrite skips the tail for the same
  // reason.
  if (b.new_file) return 1;
  b.source = _FOPEN(target.c_str(), "rb+");
  if (b.source == 0) {
    // The empty temporary is of no use to anyone.
    close_stream(b.target);
    _UNLINK(temp);
    msg_file_error("004");
    return 0;
  }
  const farptr cur = b.current != 0 ? b.current : b.head;
  uint32_t upto = 0;
  if (cur != 0) {
    const uint8_t* n = mem::at(cur, blocknode::BYTES);
    // For a block at offsets 400 to 900, replacing copies bytes 0 to 399 and appending copies 0 to
    // 899. finish_rewrite goes on from 900 in both cases, so only the replaced block is left out.
    upto = b.append ? blocknode::END.get(n) : blocknode::START.get(n);
  }
  copy_bytes(0, upto, false);
  return 1;
}

int write_block_line(const std::string& text) {
  BlockFiles& b = blocks();
  if (b.target == 0) return 1;
  // In the dash form "AB" is written as -"AB", but a comment already begins with its own dash and
  // would otherwise get two.
  const bool prefix = !rpaint_mode() && b.dash_form && text.compare(0, 2, "-*") != 0;
  std::string line(prefix ? 1 : 0, '-');
  line.append(text).append("\r\n");
  if (_FWRITE(line.data(), 1, line.size(), b.target) != line.size()) b.write_failed = true;
  return 1;
}

// Deletes the temporary only while its stream is open. After finish_rewrite has closed it, target
// is 0 and a call here removes no file.
void abandon_rewrite() {
  BlockFiles& b = blocks();
  close_stream(b.source);
  if (b.target != 0) {
    _FCLOSE(b.target);
    b.target = 0;
    const std::string temp = text_of(crtstr::DESIGN_TEMP_PATH.ptr(), crtstr::DESIGN_TEMP_PATH.len);
    if (!temp.empty()) _UNLINK(temp.c_str());
  }
}

int finish_rewrite() {
  BlockFiles& b = blocks();
  if (!b.new_file && b.source != 0) {
    const farptr cur = b.current != 0 ? b.current : b.head;
    copy_bytes(cur != 0 ? blocknode::END.get(mem::at(cur, blocknode::BYTES)) : 0, 0, true);
  }
  if (b.write_failed) return fail_temporary();
  close_stream(b.source);
  if (b.target != 0) {
    const int flushed = _FFLUSH(b.target);
    // The close runs even after a failed flush, and target is set to 0 before fail_temporary,
    // which would otherwise close the stream a second time.
    const int closed = _FCLOSE(b.target);
    b.target = 0;
    if (flushed != 0 || closed != 0) return fail_temporary();
  }
  const std::string temp = text_of(crtstr::DESIGN_TEMP_PATH.ptr(), crtstr::DESIGN_TEMP_PATH.len);
  if (b.save_mode == kSaveAs) {
    // The target path may change only now, with the old file's tail already copied, because
    // begin_rewrite opened the source under the old path. The backup and the rename below work on
    // the new one.
    const std::string as = text_of(crtstr::DESIGN_SAVE_AS_PATH.ptr(), crtstr::DESIGN_SAVE_AS_PATH.len);
    set_target_path(as, "005");
  }
  const std::string target = target_path();
  const std::string backup = backup_path(target);
  std::string native_target, native_backup, native_temp;
  const bool have_target = _ACCESS(target.c_str(), 0) == 0;
  // The old backup goes; the old target takes its name too (a second link),
  // so the target is never missing.
  if (have_target) {
    if (!native_of(backup, dos::Want::Create, native_backup) ||
        !native_of(target, dos::Want::Existing, native_target)) {
      msg_file_error("005");
      return 0;
    }
    // link fails when the new name already exists, so the old backup has to be removed first.
    if (_ACCESS(backup.c_str(), 0) == 0 && _UNLINK(backup.c_str()) != 0) {
      msg_file_error("005");
      return 0;
    }
    if (::link(native_target.c_str(), native_backup.c_str()) != 0) {
      // A file system without hard links gets a copy of the old text.
      const int why = errno;
      const bool unsupported = why == EPERM || why == ENOTSUP || why == EOPNOTSUPP || why == EMLINK;
      if (!unsupported || !copy_file(target, backup)) {
        log::writef("QNDESIGN: backup %s of %s not made: %s", backup.c_str(), target.c_str(), std::strerror(why));
        msg_file_error("005");
        return 0;
      }
    }
  }
  if (!native_of(temp, dos::Want::Existing, native_temp) ||
      !native_of(target, have_target ? dos::Want::Existing : dos::Want::Create, native_target) ||
      ::rename(native_temp.c_str(), native_target.c_str()) != 0) {
    log::writef("QNDESIGN: %s not renamed to %s", temp.c_str(), target.c_str());
    msg_file_error("006");
    return 0;
  }
  put_text(crtstr::DESIGN_TEMP_PATH.ptr(), crtstr::DESIGN_TEMP_PATH.len, "");
  return 1;
}

// Cancelling returns before the source is closed, so the stream stays as it was. A save that
// fails, or a missing writer, gives 0 like a declined save.
int leave_block(int (*save)()) {
  BlockFiles& b = blocks();
  if (run().modified) {
    const int answer = ask_question(b.append ? kAppendChanged : kSaveChanged, 5);
    if (answer < 0) return -1;
    if (answer == 1) {
      const int saved = save != nullptr ? save() : 0;
      return saved == 1 ? 1 : 0;
    }
    // After a declined append that followed a forward move the index goes back one block, from 2
    // to 1 for example; it never falls below 0.
    if (b.append && b.forward_move && b.index > 0) --b.index;
  }
  close_stream(b.source);
  return 0;
}

}  // namespace qn::design
