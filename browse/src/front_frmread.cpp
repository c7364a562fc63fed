// FRMREAD: a browse form read from its file into the front end's field
// entries and the field map SCAN shows; the screen text and the form
// options are kept for the page drawing and the editors.  The entries stay
// in the front end's own memory: the engine's page buffers are not lent
// out for them, so that a form read never overwrites a cached page.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "front_internal.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/oscom.h"
#include "qn/blocks/penvir.h"
#include "qn/blocks/recdes.h"
#include "qn/browse_front.h"
#include "qn/dftable.h"
#include "qn/dosname.h"
#include "qn/fieldfmt.h"
#include "qn/message_numbers.h"
#include "qn/messages.h"
#include "qn/field_names.h"
#include "qn/primitives.h"
#include "qn/terminal.h"
#include "qn/textfile.h"

namespace qn::browse::front {

FormRead& last_form() {
  static FormRead f;
  return f;
}

}  // namespace qn::browse::front

namespace {

using namespace qn;

// The next word of the command line, used up; empty when none is left.
std::string next_operand() {
  const int capacity = int(currnt::LINE_AREA.len);
  int pos = std::clamp<int>(currnt::SCAN_POSITION.get(), 0, capacity);
  int left = std::clamp<int>(currnt::CHARS_LEFT.get(), 0, capacity - pos);
  const char* line = reinterpret_cast<const char*>(currnt::LINE_AREA.ptr());
  while (left > 0 && (line[pos] == ' ' || line[pos] == ',')) ++pos, --left;
  std::string w;
  while (left > 0 && line[pos] != ' ' && line[pos] != ',') w.push_back(line[pos++]), --left;
  currnt::SCAN_POSITION_32.put(pos);
  currnt::CHARS_LEFT_32.put(left);
  return w;
}

std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(uint8_t(c)));
  return s;
}

// Shows a form's refusal: in a box while BROWSE has the screen, else as
// a terminal line.
void refuse(const std::string& t) {
  if (!qn::browse::front::show_box(t)) {
    const int16_t n = int16_t(t.size());
    int16_t status = 0;
    TERMOT(&n, reinterpret_cast<const uint8_t*>(t.data()), &status);
  }
}

}  // namespace

// Form `form_no` of the browse-form file: with a negative number the file
// comes from the command's operands ("WITH name", "WITH NOTHING" for no
// form, "CANCEL"), else it is the file's own name with type BRC.
QN_EXPORT int32_t FRMREAD(const int16_t* form_no, const uint8_t* file_name, uint8_t* field_map,
                          const int16_t* map_length) {
  using namespace qn;
  using namespace qn::browse::front;
  if (field_map && map_length && *map_length > 0) std::memset(field_map, 0, size_t(*map_length));
  FormRead& form = last_form();
  form = FormRead{};
  uint8_t name[20];
  std::memset(name, ' ', sizeof name);
  std::memcpy(name, file_name, 8);
  std::memcpy(name + 8, "BRC     * ", 10);
  int16_t number = form_no ? *form_no : 0;
  if (number < 0) {
    number = 0;
    std::string w = next_operand();
    const bool with = !w.empty() && upper(w) == upper(text(11, 33));
    if (with) w = next_operand();
    if (w.empty()) {
      if (with) return -4;
    } else if (w.size() == 6 && upper(w) == upper(text(11, 34))) {
      return -2;
    } else if (w.size() == 7 && upper(w) == upper(text(11, 35))) {
      return -3;
    } else {
      // NAME or NAME.TYPE; the type is BRC when none is given.
      const size_t dot = w.find('.');
      const std::string n = upper(w.substr(0, dot)), type = dot == std::string::npos ? std::string() : upper(w.substr(dot + 1));
      std::memset(name, ' ', 16);
      std::memcpy(name, n.data(), std::min<size_t>(n.size(), 8));
      std::memcpy(name + 8, type.empty() ? "BRC" : type.data(), type.empty() ? 3 : std::min<size_t>(type.size(), 8));
    }
  }
  char dos[64] = {};
  std::vector<std::string> lines;
  if (NTM2DOS(name, dos) == 0 && dos[0] != 0)
    if (const dos::Resolved r = dos::resolve(dos, dos::Want::Existing); r.error == 0 && r.device == dos::Device::None)
      qn::textfile::read_lines(r.native, &lines);
  const int rows = penvir::SCREEN_ROWS.get() > 0 ? penvir::SCREEN_ROWS.get() : 25;
  const int columns = penvir::SCREEN_COLUMNS.get() > 0 ? penvir::SCREEN_COLUMNS.get() : 80;
  FieldLookup lookup = [](std::string_view n) {
    FieldInfo f;
    if (n.empty() || n.size() > 66) return f;
    int16_t length = int16_t(n.size()), context = 0;
    int32_t field = 0;
    FLDNAM(&length, reinterpret_cast<const uint8_t*>(n.data()), &field, &context);
    if (field <= 0 || uint32_t(field) > recdes::MAX_DESCRIPTORS) return f;
    int16_t type = 0, internal = 0, display = 0, written = 0, decimals = 0;
    FSIZE(block_ptr(Blk::RECDES, recdes::descriptor_offset(uint32_t(field)) + recdes::DESCRIPTOR_FORMAT, 8), &type,
          &internal, &display, &written, &decimals);
    f.found = true;
    f.field = field;
    f.length = display > 0 ? display : 1;
    f.segment = recdes::FIELD_SEGMENT.at(uint32_t(field)).get();
    return f;
  };
  form = read_form(lines, number, rows - 6, columns, form_keywords(), lookup, pc_attribute);
  if (form.result == -2) {
    std::string t = " " + text(11, 26);
    if (!form.bad_name.empty()) t += ": " + form.bad_name;
    else if (form.bad_line > 0) t += ": line " + std::to_string(form.bad_line);
    refuse(t);
    oscom::BREAK.put(1);
    return -2;
  }
  if (form.result == 0) {
    // The fields of one segment stand together: a segment met again
    // after another one refuses the form.
    std::vector<int> seen;
    int current = 0;
    for (const FieldEntry& e : form.fields) {
      if (e.segment == current) continue;
      current = e.segment;
      if (std::find(seen.begin(), seen.end(), current) != seen.end()) {
        form.result = -2;
        int32_t n = msgno::FORM_SEGMENT_SPLIT, length = 0;
        uint8_t buffer[128] = {};
        ERRFSC(&n, reinterpret_cast<char*>(buffer), &length);
        refuse(std::string(reinterpret_cast<const char*>(buffer), size_t(std::clamp<int32_t>(length, 0, 127))));
        oscom::BREAK.put(1);
        return -2;
      }
      seen.push_back(current);
    }
  }
  for (const FieldEntry& e : form.fields) {
    if (field_map && map_length && (e.field - 1) / 8 < *map_length) {
      const int16_t bit = int16_t(e.field);
      ONEBIT(&bit, field_map);
    }
  }
  return form.result;
}
