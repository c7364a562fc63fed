// BRWDFLT, BRWCFGR, BRWCFGW: BROWSE's settings and the file QNBRWORK.CFG
// that keeps them between runs.  The file lies where the engine keeps its
// work files: its name takes the mode of ENVIR byte 36.  It is written
// whole into a new file that is then renamed over the old one, so that a
// full disk or a failed write leaves the old settings as they were.
// BRWSETM carries out the items of the options menu that set them.
#include <algorithm>
#include <cstring>
#include <string>

#include "front_internal.h"
#include "front_step.h"
#include "qn/blocks/envir.h"
#include "qn/blocks/penvir.h"
#include "qn/browse_front.h"
#include "qn/dftable.h"
#include "qn/dosname.h"
#include "qn/textfile.h"

namespace qn::browse::front {

Settings& settings() {
  static Settings s;
  return s;
}

namespace {

// The host path of QNBRWORK.CFG; empty when it cannot be formed.
std::string settings_path(bool create) {
  uint8_t name[20];
  std::memcpy(name, "QNBRWORKCFG     * ", 18);
  std::memcpy(name + 16, envir::SORT_DIRECTORY_MODE.ptr(), 2);
  name[18] = name[19] = ' ';
  if (name[16] == 0) name[16] = '*';
  if (name[17] == 0) name[17] = ' ';
  char dos[64] = {};
  if (NTM2DOS(name, dos) != 0 || dos[0] == 0) return {};
  const dos::Resolved r = dos::resolve(dos, create ? dos::Want::Create : dos::Want::Existing);
  return r.error == 0 && r.device == dos::Device::None ? r.native : std::string();
}

std::vector<std::string> names() { return list_texts(10); }

}  // namespace

}  // namespace qn::browse::front

namespace qn::browse::front::step {

// The options menu's item `item`: a setting turned over, the value lists'
// mode chosen from a list, or the defaults put back; -3 keeps the menu
// open, 288 (the colours) closes it.
int BRWSETM(int item) {
  Settings& c = settings();
  int16_t* flag = nullptr;
  switch (item) {
    case 0: flag = &c.default_relation; break;
    case 1: {
      const int k = pick_list(text(11, 19), {text(8, 0), text(8, 1), text(8, 2)}, {true, true, true},
                              std::clamp<int>(c.value_list_mode, 0, 2));
      if (k >= 0) c.value_list_mode = int16_t(k);
      return -3;
    }
    case 3: flag = &c.allow_key_change; break;
    case 4: flag = &c.edit_on_display; break;
    case 5: flag = &c.keep_case; break;
    case 6: flag = &c.show_markers; break;
    case 7: flag = &c.keep_values; break;
    case 9: flag = &c.confirm_changes; break;
    case 10: flag = &c.save_settings; break;
    case 11: return 288;
    case 13: BRWDFLT(); return -3;
    default: return -3;
  }
  *flag = int16_t(*flag == 0);
  return -3;
}

}  // namespace qn::browse::front::step

QN_EXPORT void BRWDFLT() {
  using namespace qn;
  browse::front::set_defaults(browse::front::settings(), penvir::BROWSE_KEEP_CASE.get(),
                              penvir::BROWSE_VALUE_LISTS.get());
}

QN_EXPORT void BRWCFGR() {
  using namespace qn::browse::front;
  BRWDFLT();
  const std::string path = settings_path(false);
  if (path.empty()) return;
  std::vector<std::string> lines;
  // A missing file, or one that cannot be read, leaves the defaults.
  if (!qn::textfile::read_lines(path, &lines)) return;
  apply_lines(settings(), names(), lines);
}

QN_EXPORT int32_t BRWCFGW() {
  using namespace qn::browse::front;
  const std::vector<std::string> n = names();
  if (n.size() != size_t(Settings::kCount) || n[0].empty()) return 1;
  const std::string path = settings_path(true);
  if (path.empty()) return 1;
  return qn::textfile::write_lines(path, settings_lines(settings(), n)) ? 0 : 1;
}
