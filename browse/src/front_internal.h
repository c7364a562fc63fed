// What the parts of the BROWSE front end share inside QNRECBRW.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "front_config.h"
#include "front_form.h"

namespace qn::browse::front {

// The entry of a list of QNRECBRW.BIN; empty while the file is not loaded.
std::string text(int list, int entry);
bool texts_loaded();
// The entries of a list.
std::vector<std::string> list_texts(int list);
// The browse-form keywords of the loaded file.
FormKeywords form_keywords();
// The browse form read last.
FormRead& last_form();

Settings& settings();

// A message box that waits for a key, while BROWSE has the screen; false
// (nothing shown) when it has not.
bool show_box(const std::string& t);

}  // namespace qn::browse::front
