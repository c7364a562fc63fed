// The editor's paged text buffer TVirtFile and the file-name helpers the
// frame uses.
//
// The text is a list of chunks, each a run of whole lines as they lie on
// disk (every line ended by CR LF).  The chunk that holds the line being
// worked on is unpacked into the current lines; the chunks within three
// places of it stay in memory (the chunk window), the others are dropped
// and read back on demand: from their byte range of the source file while
// unchanged, from a private spill file (mode 0600, created exclusively)
// once changed.  Save writes the chunks in order to the target, after
// moving an existing target to its ".BAK" name.
//
// Lines are numbered from 1; a line's text never holds the CR LF that
// ends it.  Reading stops at the first 0x1A byte; a line ended by LF alone
// is read as if ended by CR LF; the file written by Save ends with one
// 0x1A.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qn::edit {

// The absolute DOS path of a name ("C:\WORK\SALES.QEX"), relative to the
// current drive and directory.
std::string FullPath(const std::string& name);
// True for a name whose full path is drive, directory, a base of 1 to 8
// and an extension of 0 to 3 allowed characters.
bool IsValidDosPath(const std::string& name);
bool FileExists(const std::string& name);
bool IsReadOnly(const std::string& name);
// The full path of the name with its extension replaced (".BAK" when ext
// is null or empty).
std::string BackupName(const std::string& name, const char* ext = nullptr);
// A new file of a name no other file has ("kwe" and five hexadecimal
// digits), created empty with mode 0600 in the directory TMP names, else
// in the current directory; "" when none can be made.
std::string TempName();

// A spill file: created exclusively (never through a symbolic link) with
// mode 0600, or opened as existing; closed when it goes.
class TTempFile {
 public:
  enum Mode : uint16_t { kOpen = 0, kCreate = 2 };
  TTempFile(const std::string& native, Mode mode);
  ~TTempFile();
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;
  bool ok() const { return fd_ >= 0; }
  // Writes the bytes from offset 0; false when any write fails.
  bool LoadThis(const std::string& bytes);
  // Reads the whole file; false when it cannot be read.
  bool ReadAll(std::string& out);

 private:
  int fd_ = -1;
};

class TVirtFile {
 public:
  TVirtFile();
  ~TVirtFile();
  TVirtFile(const TVirtFile&) = delete;
  TVirtFile& operator=(const TVirtFile&) = delete;

  void Reset();
  // Loads the file (a new temporary name when name is empty); false, after
  // message 16454, when it exists but cannot be read.
  bool Load(const std::string& name, bool delete_on_close);
  // Writes the text to name (which becomes the display name) or, with
  // null, to the display name.  False, after message 16453, when the file
  // could not be written whole: the text stays in the buffer and the old
  // file under its ".BAK" name.
  bool Save(const std::string* name = nullptr);

  const std::string& GetFileName() const { return display_; }
  const std::string& GetSourceName() const { return source_; }
  int32_t GetLineCount() const { return total_; }
  bool IsValidLine(int32_t n) const { return n >= 1 && n <= total_; }
  // The line's text, valid until the next call that changes or moves the
  // buffer; null for a line that does not exist.
  const std::string* GetLine(int32_t n);
  const std::string* GetNextLine(int32_t& n);
  const std::string* GetPrevLine(int32_t& n);
  int32_t NextLineNumber(int32_t n) const { return n < total_ ? n + 1 : 0; }
  const std::string* GetLastLine();
  void SetLine(int32_t n, std::string text);
  int32_t InsertLineBefore(int32_t n, std::string text);
  int32_t InsertLineAfter(int32_t n, std::string text);
  int32_t AppendLine(std::string text);
  // Unlinks line n and hands its text back.
  std::string DeleteLine(int32_t n);
  std::string RemoveFirstLine();
  uint16_t GetLongestLine() const { return longest_; }
  uint32_t GetByteCount() const;

  // What the buffer holds now, for tests of its memory rule.
  size_t chunk_count() const { return chunks_.size(); }
  size_t loaded_chunks() const;
  std::vector<std::string> spill_files() const;

 private:
  struct Chunk {
    std::string bytes;               // whole lines, each ended by CR LF
    uint32_t lines = 0;              // lines in bytes (or in the cache)
    bool loaded = true;              // bytes (or the cache) hold the text
    bool unpacked = false;           // the current lines are this chunk's
    bool bytes_current = false;      // bytes were rebuilt from the cache
    std::string spill;               // native name of the spill file
    bool modified = false;           // differs from its source range
    int64_t source_offset = -1;      // the range in the source file
    uint32_t source_length = 0;      // 0: no range
    std::vector<std::string> cache;  // the lines packed from the current lines
  };
  enum class Change { Set, Insert, Delete };

  void make_current(size_t k);
  size_t locate(int32_t n);
  size_t locate_for_insert(int32_t n);
  void pack();
  void rebalance(Change change, int32_t n);
  void merge(size_t a, size_t b);
  bool load_chunk(Chunk& c);
  void release(Chunk& c);
  void rebuild(Chunk& c);
  bool chunk_text(Chunk& c, std::string& out);
  bool read_source(const Chunk& c, std::string& out) const;
  void drop_spill(Chunk& c);
  uint32_t lines_of(size_t k) const;
  void note_longest(size_t length);
  void changed_line(const std::string& text, int sign);
  bool save_failed(int fd, const std::string& native);

  std::string display_;
  std::string source_;
  std::vector<Chunk> chunks_;
  size_t current_ = kNone;
  int32_t first_line_ = 0;
  std::vector<std::string> lines_;  // the current lines
  bool dirty_ = false;
  uint32_t characters_ = 0;
  int32_t total_ = 0;
  uint16_t longest_ = 0;
  uint32_t bytes_ = 0;  // line lengths plus 2 per line
  bool delete_on_close_ = false;
  bool last_unterminated_ = false;

  static constexpr size_t kNone = 32763;
};

}  // namespace qn::edit
