// BRWDFLT, BRWCFGR, BRWCFGW: BROWSE's settings and the file QNBRWORK.CFG
// that keeps them between runs.  The file lies where the engine keeps its
// work files: its name takes the mode of ENVIR byte 36.  It is written
// whole into a new file that is then renamed over the old one, so that a
// full disk or a failed write leaves the old settings as they were.
#include <cstring>
#include <string>

#include "front_internal.h"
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
