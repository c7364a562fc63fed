// Running one Kermit operation: the request block a caller hands over,
// the session's Kermit working directory around it, the transfer set-up
// and the dispatch to the four procedures.
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "kermit_state.h"
#include "qn/bytes.h"
#include "qn/dosname.h"
#include "qn/kermit_request.h"
#include "qn/mem.h"
#include "qn/term_record.h"
#include "qn/zrahost.h"

namespace qn::term {
namespace kermit {
namespace {

// The far address of the session record; 0 means none, and the operation then runs in the current
// directory.
uint32_t g_session = 0;
std::string g_last_message;

// A null or unreadable address gives the same empty string as an empty text, so the callers test
// for one case only.
std::string text_at(uint32_t far) {
  std::string_view t;
  if (far == 0 || !mem::text_at(far, &t)) return std::string();
  return std::string(t);
}

}  // namespace

void set_session_record(uint32_t record) { g_session = record; }
void set_binary_mode(uint8_t binary) { transfer().binary = binary; }
const std::string& last_message() { return g_last_message; }

// The text centred in a framed box on the terminal screen.
void message_box(const std::string& text) {
  g_last_message = text;
  // 74 characters and the frame make 78 columns, which leaves one free on each side. A text of 10
  // makes the box 14 wide, starting at column 33. last_message keeps the whole text.
  const std::string shown = text.substr(0, 74);
  const int width = static_cast<int>(shown.size()) + 4;
  const int left = (80 - width) / 2, top = 10;
  const std::string rule = "+" + std::string(static_cast<size_t>(width - 2), '-') + "+";
  const std::string middle = "| " + shown + " |";
  VIOWRTCHARSTR(rule.c_str(), static_cast<uint16_t>(rule.size()), top, static_cast<uint16_t>(left), 0);
  VIOWRTCHARSTR(middle.c_str(), static_cast<uint16_t>(middle.size()), top + 1, static_cast<uint16_t>(left), 0);
  VIOWRTCHARSTR(rule.c_str(), static_cast<uint16_t>(rule.size()), top + 2, static_cast<uint16_t>(left), 0);
}

void kermit_setup(int16_t parity, int16_t ctrl_z, int16_t, int16_t, int16_t) {
  parity_flag() = parity ? 1 : 0;
  // With parity only seven bits pass the line, so bytes from 128 up need a prefix character.
  // Without parity qbin keeps its value.
  if (parity) params().qbin = '&';
  transfer().ctrl_z = static_cast<uint8_t>(ctrl_z ? 1 : 0);
  transfer().retry_limit = 5;
  transfer().init_limit = 15;
  // This comes last because the room for data depends on the qbin prefix set above.
  recompute_data_room();
}

// Returns 1 only for an operation outside 3 to 6. A 0 says that the procedure ran, not that it
// succeeded; null names are passed on as empty ones.
int16_t kermit_dispatch(int16_t operation, const char* first, const char* second) {
  if (operation < 3 || operation > 6) return 1;
  transfer().result = 0;
  const char* a = first ? first : "";
  const char* b = second ? second : "";
  const int la = static_cast<int>(std::strlen(a)), lb = static_cast<int>(std::strlen(b));
  switch (operation) {
    case 3: kermit_send(a, la, b, lb); break;
    case 4: kermit_receive(a, la, b, lb); break;
    case 5: kermit_get(a, la, b, lb); break;
    default: kermit_finish(); break;
  }
  return 0;
}

}  // namespace kermit

int16_t kermit_request(uint32_t block) {
  using namespace kermit;
  uint8_t* b = mem::ptr(block, kreq::kBytes);
  if (!b) return 0;
  const uint16_t operation = ld<uint16_t>(b + kreq::kOperation);
  const int16_t ctrl_z = ld<int16_t>(b + kreq::kCtrlZ);
  const int16_t parity = ld<int16_t>(b + kreq::kParity);
  const std::string local = text_at(ld<uint32_t>(b + kreq::kLocalName));
  const std::string remote = text_at(ld<uint32_t>(b + kreq::kRemoteName));

  // The working directory of the session, for the operation only.
  const int saved_drive = dos::current_drive();
  const std::string saved_dir = dos::full_current_dir();
  const bool have_saved = !saved_dir.empty();
  // The directory is changed only when the old one is known and can be put back.
  if (have_saved && g_session) {
    std::string dir = text_at(mem::add(g_session, termrec::WORKING_DIRECTORY));
    if (!dir.empty()) {
      // A trailing separator is cut, except in a root: "C:\KERMIT\" becomes "C:\KERMIT", while
      // "C:\" stays, as "C:" would mean the drive's current directory.
      if (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/') && dir[dir.size() - 2] != ':')
        dir.pop_back();
      if (dir.size() >= 2 && dir[1] == ':')
        DOSSELECTDISK(static_cast<uint16_t>(std::toupper(static_cast<unsigned char>(dir[0])) - 'A' + 1));
      DOSCHDIR(dir.c_str(), 0);
    }
  }
  switch (operation) {
    case kreq::SEND:
      kermit_setup(parity, ctrl_z, 0, 1, 1);
      if (local.empty()) break;  // the text table's first request text goes here
      // One remote name cannot serve several files, so a wildcard drops it.
      if (local.find('*') != std::string::npos) kermit_dispatch(3, local.c_str(), "");
      else kermit_dispatch(3, local.c_str(), remote.c_str());
      break;
    case kreq::RECEIVE:
      kermit_setup(parity, ctrl_z, 0, 1, 1);
      // The order is the reverse of a send: the remote name first, then the local one.
      kermit_dispatch(4, remote.c_str(), local.c_str());
      break;
    case kreq::GET:
      kermit_setup(parity, ctrl_z, 0, 1, 1);
      if (remote.empty()) break;  // the text table's second request text goes here
      if (remote.find('*') != std::string::npos) kermit_dispatch(5, remote.c_str(), "");
      else kermit_dispatch(5, remote.c_str(), local.c_str());
      break;
    case kreq::FINISH:
      kermit_setup(parity, ctrl_z, 1, 1, 1);
      kermit_dispatch(6, "", "");
      break;
    default:
      break;
  }
  // Each case leaves by break and not by return, so this point is reached after every operation.
  // The drive comes first here as well.
  if (have_saved) {
    DOSSELECTDISK(static_cast<uint16_t>(saved_drive));
    DOSCHDIR(saved_dir.c_str(), 0);
  }
  return 0;
}

}  // namespace qn::term
