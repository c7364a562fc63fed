// DOS names on a Linux file system: drives, current directories, path
// resolution both ways, devices and wildcard matching.
//
// Conventions:
// - Drive letters A to Z map to native directories, read from section
//   [Drives] of WQUARN.INI in the Windows directory: one key per letter,
//   its value an absolute native directory ("D=/srv/quarn").  C: is "/"
//   unless the settings map it elsewhere; a drive without a key (or with a
//   relative value) is not mapped.  Drive numbers count from 1 = A.
// - Each drive has its own current directory.  At first use the current
//   drive and its directory come from the process's working directory: the
//   drive whose root covers it most closely, the rest of the path as its
//   current directory.  Other drives start at their root.  The process's
//   own working directory is never changed.
// - In DOS texts "\" separates components; "/" is accepted as well.
//   "." and ".." are taken lexically and never climb above a drive's root.
//   A single trailing "." on a name is dropped ("REPORT." is REPORT).
// - Every component of a path is found without regard to case (ASCII
//   letters only): an existing "Report.TXT" is found as REPORT.TXT.  An
//   exact match wins over others; among several matches that differ only
//   in case the first in byte order is taken.  A new file takes the name
//   exactly as the caller gives it.
// - CON, NUL, PRN, AUX, LPT1-LPT9 and COM1-COM9 are devices, recognised as
//   the last component of a path in any existing directory, with or
//   without an extension or a trailing colon ("NUL.TXT", "PRN:").
// - Wildcards follow the DOS 8.3 rules, applied to the part before and the
//   part after a name's last "." (the base and the extension, "." and ".."
//   have no extension): in each part "?" matches one character or the end
//   of the part, "*" matches the rest of the part, other characters match
//   without regard to case.  So "*.*" matches every name and "*" only names
//   without an extension.
// - Result codes are the DOS/OS/2 error numbers of qn/dosfile.h.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qn/api.h"

namespace qn::dos {

inline constexpr int kDrives = 26;

// Reads the drive settings again and starts from the process's working
// directory once more (for tests that change the settings).
QN_API void reload_drives();

// True when drive (1 = A) maps to a native directory.
QN_API bool drive_mapped(int drive);
// The native root of a drive, empty when it is not mapped.
QN_API std::string drive_root(int drive);
// Bit n - 1 set for every mapped drive n (bit 0 = A).
QN_API uint32_t drive_map();

QN_API int current_drive();
// Makes drive the current one; false (and nothing changes) when it is not
// mapped.
QN_API bool select_drive(int drive);

// The current directory of a drive (0 = the current drive) without drive
// letter, colon and leading backslash: "" for the root, "QUARN\DATA" else.
QN_API std::string current_dir(int drive = 0);
// The same as a full DOS path: "C:\" or "C:\QUARN\DATA".
QN_API std::string full_current_dir(int drive = 0);

// Changes the current directory of the path's drive (the current drive
// when it names none) to an existing directory.  0, 3 when the directory
// does not exist, 15 when the drive is not mapped.
QN_API uint16_t change_dir(std::string_view dos_path);

enum class Device { None, Con, Nul, Prn, Aux, Lpt, Com };

// The device a path component names, Device::None for a plain name.
QN_API Device device_of(std::string_view component);

// What a resolution is for.
enum class Want {
  Existing,   // a file or directory that must exist (2 when the last part is missing)
  Create,     // the directories must exist; the last part may be new
  Directory,  // an existing directory (3 otherwise)
  Pattern,    // the directories must exist; the last part is a wildcard pattern
};

struct Resolved {
  uint16_t error = 0;            // 0, or 2, 3, 15
  Device device = Device::None;  // set when the last part names a device
  int drive = 0;                 // 1 = A
  std::string native;            // the native path (Pattern: its directory)
  std::string dos;               // the full DOS path with the names as found
  std::string pattern;           // Pattern: the last part
  bool exists = false;           // the last part exists (always for Existing)
  bool is_dir = false;           // ... and is a directory
};

// Resolves a DOS path (absolute, drive-relative or relative to the current
// directory) to a native path.
QN_API Resolved resolve(std::string_view dos_path, Want want);

// The absolute DOS path of a text without looking at the file system:
// "X:\A\B".  Sets *error to 15 for an unmapped drive (the path is still
// returned).
QN_API std::string absolute(std::string_view dos_path, uint16_t* error = nullptr);

// The DOS path of a native path ("C:\HOME\X" for "/home/X" when C: is
// "/"): the drive whose root covers the path most closely, its lowest
// letter on a tie.  Empty when no mapped drive covers the path.
QN_API std::string to_dos(const std::string& native);

bool has_wildcards(std::string_view text);
// DOS wildcard match of a name (one component) against a pattern.
QN_API bool match(std::string_view pattern, std::string_view name);
// Case-blind equality of two names under the same rules (ASCII letters).
QN_API bool same_name(std::string_view a, std::string_view b);

// Splits a search-path list: entries are separated by ";", and a ":" that
// is not a drive letter's colon also separates (so native lists such as
// "/usr/bin:/bin" work).  Empty entries are dropped.
QN_API std::vector<std::string> split_list(std::string_view list);

// Joins a DOS directory and a name with one backslash between them.
QN_API std::string join(std::string_view dir, std::string_view name);

// The names in a native directory, "." and ".." left out, in the order
// the directory gives them; false when the directory cannot be read.
// While a listing pass is open a directory is read once and its names are
// used again for every later look-up in it; the names are dropped when
// the pass closes, so a look-up after it reads the directory afresh.
QN_API bool directory_names(const std::string& native_dir, std::vector<std::string>* names);

// A listing pass (see directory_names): for a run of look-ups that makes
// no file, such as the start-up's search for its own files.  Passes may
// nest; the kept names go when the outermost one closes.
class QN_API ListingPass {
 public:
  ListingPass();
  ~ListingPass();
  ListingPass(const ListingPass&) = delete;
  ListingPass& operator=(const ListingPass&) = delete;
};
// Drops the listings an open pass keeps (after the pass made a file); the
// next look-up reads its directory again.
QN_API void forget_listings();

}  // namespace qn::dos
