// The module loader.  A module NAME is the shared library
// lib<name in lower case>.so in the installation's module directory; the
// names "QNCORE", "QNCORE.DLL" and "qncore.dll" all mean it (a printer
// driver is named with ".DRV" the same way).  Nothing is
// ever loaded from the current directory or from a path given in data: a
// module name must be 1 to 8 letters, digits or underscores.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "qn/api.h"
#include "qn/code.h"

namespace qn::mod {

using hmodule = uint16_t;

// The module name of a text ("qncore.dll" -> "QNCORE"); empty when the
// text is not a valid module name.
QN_API std::string normalize(const char* name);

// The installation's module directory (where libqnplatform.so lies), with
// no trailing slash.
QN_API const std::string& dir();

// Loads a module once (later loads count up) and returns its handle, 0
// when the name is not valid or the library cannot be loaded.
QN_API hmodule load(const char* name);

// The handle of a module already loaded, 0 otherwise.
QN_API hmodule handle(const char* name);

// Releases one load; the module is forgotten when the count reaches 0.
QN_API bool release(hmodule h);

// Entry by name: the exact name first, then its upper-case form.
QN_API void* sym(hmodule h, const char* name);
// The same entry as a code handle (0 when absent).
QN_API code::handle proc(hmodule h, const char* name);

// Entry by ordinal: the entry that the module's ordinal table (QN_ORDINAL,
// qn/api.h) numbers so; nullptr when the table has no such number or the
// entry it names is not exported.
QN_API void* sym_ordinal(hmodule h, uint16_t ordinal);
// The name the module's ordinal table gives the number; empty when none.
QN_API std::string ordinal_name(hmodule h, uint16_t ordinal);

// Full path of the module's file (the program's for a program module).
QN_API std::string file_name(hmodule h);
std::string name_of(hmodule h);
// GetModuleFileName as a DOS caller reads it: the upper-case DOS path of
// the module's file (the drive mapping of qn/dosname.h); empty when the
// handle names no module.
QN_API std::string dos_file_name(hmodule h);

// SetErrorMode: keeps the word and returns the one it replaces (there
// are no critical-error boxes to suppress).
QN_API uint16_t set_error_mode(uint16_t mode);

// The running program announces itself under its module name, so that a
// look-up of that name finds it (the desktop main program is "WQUARN").
QN_API hmodule register_program(const char* name, const char* path);

// User libraries (the FUSE= option) load from the module directory and
// from the directories that key Directories of section [FUSE] of
// WQUARN.INI names: absolute native directories separated by ";"
// (relative entries are ignored).  Never from the current directory.
std::vector<std::string> user_dirs();

// Loads the user library lib<name>.so (name as for load()): from
// directory when it is given, which must then be the module directory or
// one of user_dirs() (compared as real paths); otherwise from the module
// directory or else the first user directory that holds it.  A library
// already loaded under that name is counted up.  0 when the name or the
// directory is refused or no file is found.
QN_API hmodule load_user(const char* name, const std::string& directory = std::string());

// The names of the functions a shared library file exports: the defined
// global or weak functions of default visibility in its ELF dynamic
// symbol table, in table order.  False when the file is not a readable
// ELF shared object.
QN_API bool exported_functions(const std::string& path, std::vector<std::string>* names);

// Why the last load failed.
QN_API const std::string& last_error();

// Why the last load failed when the module is there: memory or file
// descriptors ran out (so the module is not "missing").
enum class Shortage { None, Memory, Descriptors };
QN_API Shortage last_shortage();

}  // namespace qn::mod
