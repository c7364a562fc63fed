// FRMREAD: a browse form read from its file into the front end's field
// entries and the field map SCAN shows; the screen text and the form
// options are kept for the page drawing and the editors.  The entries stay
// in the front end's own memory: the engine's page buffers are not lent
// out for them, so that a form read never overwrites a cached page.
#include <cstring>
#include <string>

#include "front_internal.h"
#include "qn/blocks/oscom.h"
#include "qn/blocks/penvir.h"
#include "qn/blocks/recdes.h"
#include "qn/browse_front.h"
#include "qn/dftable.h"
#include "qn/dosname.h"
#include "qn/fieldfmt.h"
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

QN_EXPORT int32_t FRMREAD(const int16_t* form_no, const uint8_t* file_name, uint8_t* field_map,
                          const int16_t* map_length) {
  using namespace qn;
  using namespace qn::browse::front;
  if (field_map && map_length && *map_length > 0) std::memset(field_map, 0, size_t(*map_length));
  FormRead& form = last_form();
  form = FormRead{};
  uint8_t name[20];
  std::memcpy(name, file_name, 8);
  std::memcpy(name + 8, "BRC     * ", 10);
  name[18] = name[19] = ' ';
  char dos[64] = {};
  std::vector<std::string> lines;
  if (NTM2DOS(name, dos) == 0 && dos[0] != 0)
    if (const dos::Resolved r = dos::resolve(dos, dos::Want::Existing); r.error == 0 && r.device == dos::Device::None)
      qn::textfile::read_lines(r.native, &lines);
  const int rows = penvir::SCREEN_ROWS.get() > 0 ? penvir::SCREEN_ROWS.get() : 25;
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
  form = read_form(lines, form_no ? *form_no : 0, rows - 6, form_keywords(), lookup, pc_attribute);
  if (form.result == -2) {
    std::string t = " " + text(11, 26);
    if (!form.bad_name.empty()) t += ": " + form.bad_name;
    else if (form.bad_line > 0) t += ": line " + std::to_string(form.bad_line);
    const int16_t n = int16_t(t.size());
    int16_t status = 0;
    TERMOT(&n, reinterpret_cast<const uint8_t*>(t.data()), &status);
    oscom::BREAK.put(1);
    return -2;
  }
  for (const FieldEntry& e : form.fields) {
    if (field_map && map_length && (e.field - 1) / 8 < *map_length) {
      const int16_t bit = int16_t(e.field);
      ONEBIT(&bit, field_map);
    }
  }
  return form.result;
}
