// The hot screen's line store: the report lines the hot screen shows, kept
// in chunks of whole lines, and the names of the files it keeps them in.
//
// A chunk's text block is its lines as they lie on disk:
//
//     | line 1 bytes | CR LF | line 2 bytes | CR LF | ... | line n | CR LF |
//
// A chunk read from the work file keeps its byte range there (offset and
// size); a chunk made from appended lines lives in memory until it is
// pushed out, then in a swap file of its own holding exactly its block.
// The chunk holding the line asked for is the current chunk; its lines are
// the active line list, where appended lines land.  Only the chunks within
// three places of the current one are held in memory (seven at most).
//
// What holds:
// - positions 1 to the line count give the lines in the order they were
//   read and appended, whatever chunks were pushed out and read back;
// - a line read from a file ends at CR LF; a Ctrl-Z ends the text; a last
//   line without CR LF is kept; a line longer than a read block is kept
//   whole in a chunk of its own;
// - every file the store makes (a fresh work file, swap files) is created
//   exclusively with mode 0600, never through a symbolic link, and is gone
//   after Close; a named work file is only read.
// Decisions where the description leaves it open:
// - the work file stays open from Open to Close, so a chunk read back
//   comes from the file that was read even when it is renamed meanwhile;
//   a read that still fails gives the chunk's lines as empty lines, their
//   count and places kept, and a log line;
// - a work file that cannot be created leaves the store in memory; a
//   chunk whose swap file cannot be written stays in memory (no line is
//   lost; the seven-chunk bound gives way only on a failing disk);
// - counts are 32-bit throughout: more than 65,535 lines keep their
//   places (no count is taken modulo 65,536); the longest line stops at
//   65,535.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qn::hot {

// A new file name of the store-file rule: the current directory, "\HOT",
// five digits of the time and the extension (".HOT" when empty), e.g.
// "C:\WORK\HOT12345.HOT".  The file is created empty, exclusively, with
// mode 0600; when the name is taken the next number is tried.  Empty when
// no file can be made.  *native gets the native path when given.
std::string MakeStoreFile(const std::string& ext = ".HOT", std::string* native = nullptr);

// The full DOS path of a name relative to the current drive and directory.
std::string FullPath(const std::string& name);
// The short file name rule: drive letter and colon, a directory of
// backslashes, points and name characters, a name of 1 to 8 and an
// extension of 0 to 3 name characters.
bool IsValidShortName(const std::string& name);
bool FileExists(const std::string& name);

class HotLineStore {
 public:
  HotLineStore() = default;
  ~HotLineStore();
  HotLineStore(const HotLineStore&) = delete;
  HotLineStore& operator=(const HotLineStore&) = delete;

  // Opens the store: with a name and fresh = false on that file (created
  // empty when missing); with a name and fresh = true on a fresh work file,
  // the name kept for display; with an empty name on a fresh work file.
  // False when no work file could be had (the store then works in memory).
  bool Open(const std::string& name, bool fresh);
  // Deletes a temporary work file and every swap file; empties the store.
  void Close();

  int32_t LineCount() const { return tot_lines_; }
  bool isValidPos(int32_t p) const { return p >= 1 && p <= tot_lines_; }
  // The line at position p (1-based), null for an invalid position.  Valid
  // until the next call that moves or changes the store.
  const std::string* GetLine(int32_t p);
  // The line at p, p moved to p + 1 (or 0 past the end).
  const std::string* StepForward(int32_t& p);
  const std::string* StepBackward(int32_t& p);
  // Appends a line; the new line count.
  int32_t Append(std::string line);

  uint16_t LongestLine() const { return longest_; }
  uint32_t TotalSize() const { return total_size_; }
  const std::string& DisplayName() const { return display_; }
  const std::string& WorkFileName() const { return work_; }
  bool NoFinalCrLf() const { return no_final_crlf_; }

  // What the store holds now, for tests of its memory rule.
  size_t ChunkCount() const { return chunks_.size(); }
  size_t LoadedChunks() const;
  size_t MostLoaded() const { return most_loaded_; }
  std::vector<std::string> SwapFiles() const;
  const std::string& WorkFileNative() const { return work_native_; }

 private:
  struct Chunk {
    std::string block;           // m_lpBuffer: lines each followed by CR LF
    uint32_t lines = 0;          // lines in the chunk
    uint32_t saved_size = 0;     // block length when it was swapped out
    bool loaded = false;
    bool listed = false;
    std::string swap_native;     // the chunk's swap file, empty when none
    bool dirty = false;          // holds lines in no file yet
    int64_t file_offset = -1;    // where its text begins in the work file
    uint32_t file_size = 0;      // bytes of its text in the work file
    bool crlf_added = false;     // a CR LF was added after the file's last line
    // The length of each line of a chunk made from appended lines, so that
    // a line holding CR LF bytes reads back as the one line it was; empty
    // for a chunk read from the file, whose lines end at each CR LF.
    std::vector<uint32_t> lengths;
  };

  void read_work_file();
  void make_current(size_t c);
  void locate(int32_t p);
  void flush_list();
  void rebalance();
  void load(Chunk& c);
  void unload(Chunk& c);
  void destroy(Chunk& c);
  void fill_list(Chunk& c);
  uint32_t lines_of(size_t k) const;
  void note_loaded();

  static constexpr size_t kNone = 32763;

  int work_fd_ = -1;
  std::string display_;
  std::string work_;
  std::string work_native_;
  std::vector<Chunk> chunks_;
  size_t current_ = kNone;
  int32_t chunk_start_line_ = 0;  // chunkStartLine
  std::vector<std::string> list_;  // the active line list
  int32_t tot_lines_ = 0;          // m_totLines
  uint32_t list_bytes_ = 0;
  bool list_modified_ = false;
  uint16_t longest_ = 0;
  uint32_t total_size_ = 0;
  bool temporary_ = false;
  bool no_final_crlf_ = false;
  size_t most_loaded_ = 0;
};

}  // namespace qn::hot
