// The initialisation module.
#include "qn/qnstart.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qn/blocks/currnt.h"
#include "qn/blocks/funcm.h"
#include "qn/chain.h"
#include "qn/library.h"
#include "qn/module.h"
#include "qn/verb_file.h"

// Supplies the user's name as a fixed eight-byte field and loads the verb table from a file in the
// module directory. PCINIT checks the whole file in memory before it touches the shared table, so
// a failed start leaves the old words in place and shows only as a pop-up and ERROR_FLAG set to 1.
QN_ENGINE_LIBRARY(QNSTART)

namespace {

// Pop-ups go through the command engine's POPWIN, bound by name: the
// engine links against this module, so it cannot link back.
void popup(const char* text) {
  using PopwinFn = void(const char*);
  if (auto* popwin = qn::host::bind<PopwinFn>("POPWIN", "QNCORE")) popwin(text);
}

void fail(const char* text) {
  popup(text);
  qn::currnt::ERROR_FLAG.put(1);
}

}  // namespace

QN_EXPORT void GETUSRNM(uint8_t* name) {
  if (name == nullptr) return;
  std::string user;
  if (const passwd* pw = getpwuid(geteuid()); pw != nullptr && pw->pw_name != nullptr) user = pw->pw_name;
  // The environment counts only when the password database gives no name; USER goes before
  // LOGNAME, and an empty variable is passed over.
  if (user.empty())
    for (const char* var : {"USER", "LOGNAME"})
      if (const char* v = std::getenv(var); v != nullptr && *v != 0) {
        user = v;
        break;
      }
  // Blanks go in first and no terminating zero follows: "bob" becomes "BOB" and five blanks.
  std::memset(name, ' ', 8);
  for (size_t i = 0; i < user.size() && i < 8; ++i)
    name[i] = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(user[i])));
}

QN_EXPORT void PCINIT() {
  namespace vf = qn::verbfile;
  std::ifstream in(qn::mod::dir() + "/" + vf::kFileName, std::ios::binary);
  if (!in) {
    fail(" Qrnverb.bin: FILE NOT FOUND");
    return;
  }
  std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || !vf::valid(f.data(), static_cast<uint32_t>(f.size()))) {
    fail(" Qrnverb.bin: FILE IS DAMAGED");
    return;
  }
  std::memcpy(qn::funcm::VERB_TABLE.ptr(), f.data() + vf::kWordsAt, vf::kVerbs * vf::kWidth);
}
