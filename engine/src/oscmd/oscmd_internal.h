// Shared by the built-in operating-system commands: the print step with
// its paging and redirection, text helpers, file identities, the wildcard
// rule for destination names, and the outside entries the commands call.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qn::oscmd {

// ---- output ------------------------------------------------------------------

enum Paging { PAGING_OFF = 0, PAGING_MORE = 1, PAGING_PAUSE = 2 };

// Starts a command: paging off, line counter 0, no redirection.
void reset_output();
// Takes the redirection out of the text: a ">" ends the command's own text;
// ">>" and a name opens that file to write at its end (creating it when it
// is missing), ">" and a name creates it.  False, with the reason shown,
// when the file cannot be opened.
bool take_redirection(std::string& text);
// Closes the redirection file (at the end of every command).
void end_output();
void set_paging(Paging mode);
// Formatted text through the print step: every completed line is printed
// (paged on the console, or written to the redirection file with CR LF).
void print(const char* format, ...) __attribute__((format(printf, 1, 2)));
// One line through the print step.
void print_line(std::string_view line);
// A terminal line that is never redirected or paged by the print step
// (TYPE pages its own way).
void console_line(std::string_view line);
// Writes a question without a line end and reads the answer from the
// keyboard module's line editor; false when no line can be read.
bool ask(const char* question, std::string* answer);
// Waits for a key (the keyboard module's GETKEY); false without one.
bool wait_key();
// Output of the running command did not reach its file (the redirection
// file or a file that SYSPRINT names): the command has failed.
bool output_lost();
// Says on the console that output was lost (a line of the command's
// failure), whatever the output is bound to; the run's exit status then
// says so.
void console_failure(const std::string& text);
// The break request is pending.
bool break_pending();

// ---- texts -------------------------------------------------------------------

std::string upper(std::string_view s);
std::string trim(std::string_view s);
// The first blank-delimited word of a text and what follows it.
std::string first_word(std::string_view s, std::string* rest = nullptr);
bool has_wild(std::string_view s);
// The last component of a DOS path and the directory before it (with its
// trailing "\" or ":"; empty for a bare name).
std::string name_part(std::string_view path);
std::string dir_part(std::string_view path);

// ---- files -------------------------------------------------------------------

// The identity of an existing file or directory; ok false when the path
// does not lead to one (or names a device).
struct FileId {
  bool ok = false;
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileId& o) const { return ok && o.ok && dev == o.dev && ino == o.ino; }
};
FileId identity(std::string_view dos_path);
bool is_directory(std::string_view dos_path);
// The names (not paths) of the entries of a DOS pattern's directory that
// match it: ordinary files, and directories when dirs is set (never "."
// or "..").  Sizes 64-bit.
struct Match {
  std::string name;
  bool dir = false;
  uint64_t size = 0;
  time_t mtime = 0;
};
std::vector<Match> matches(std::string_view dos_pattern, bool dirs);

// The destination name the wildcard rule makes from a pattern for a source
// name (COPY and RENAME).
std::string wildcard_name(std::string_view pattern, std::string_view source);

// ---- commands (each: the text after the command word) -----------------------

bool cmd_copy(std::string text);
// COPY on a text of its own with its reports switched off (TYPE's
// redirections).
bool copy_quietly(const std::string& text);
bool cmd_type(std::string text);
bool cmd_dir(std::string text);
bool cmd_delete(std::string text);
bool cmd_rename(std::string text);
bool cmd_chdir(std::string text);
bool cmd_mkdir(std::string text);
bool cmd_rmdir(std::string text);
bool cmd_25lines(std::string text);
bool cmd_43lines(std::string text);

}  // namespace qn::oscmd
