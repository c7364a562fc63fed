// What the facade's sources share: QWDESK's resource texts, the paths of
// an application file and the temporary tool procedure.
#pragma once
#include <cstdint>
#include <string>

#include "qn/afx.h"

namespace qn::desk {

// String id of QWDESK's string table; "String Not In Resource Table"
// when it has none.
std::string resource_text(uint16_t id);

// The three resolved directories of an application file read with the
// file-name rule on (a file that cannot be read gives empty ones).
struct ApplicationPaths {
  std::string task, data, quarn;
};
ApplicationPaths application_paths(const char* applicationFile);

// The name with the temporary directory in front (QRNTEMP, else TEMP;
// neither: the bare name).
std::string temp_dir_path(const char* name);

// Writes the lines, each ended by CR LF and converted to OEM, into the
// file of that DOS name: created (or emptied) as the user's own file
// (mode 0600), never through a symbolic link.  False when it cannot be
// created or written whole.
bool write_tool_procedure(const std::string& dos_name, const CStringArray& lines);

}  // namespace qn::desk
