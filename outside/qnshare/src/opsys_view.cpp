// VIEW HOT file (verb 91): the file's lines on the hot screen, through
// QNVIEWSV as the engine's report output reaches it: LAUNCHHOT, one
// ADDTOHOT per line, the title from the file's name, HSEOR.  The file is
// only read; the hot screen keeps its lines in a store file of its own.
#include "opsys_view.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "hot_lines.h"
#include "qn/blocks/currnt.h"
#include "qn/dosname.h"
#include "qn/log.h"
#include "qn/message_numbers.h"
#include "qn/messages.h"
#include "qn/module.h"
#include "qn/scanner.h"
#include "qn/terminal.h"

namespace qn::share {
namespace {

std::string word() {
  PCNEXTB();
  const int32_t n = currnt::WORD_LENGTH.get();
  if (n <= 0) return {};
  return std::string(reinterpret_cast<const char*>(currnt::CURRENT_WORD.ptr()), size_t(n));
}

void fail(int32_t number, const std::string& w) {
  uint8_t* cw = currnt::CURRENT_WORD.ptr();
  std::memset(cw, ' ', currnt::CURRENT_WORD.len);
  const size_t n = w.size() < currnt::CURRENT_WORD.len ? w.size() : currnt::CURRENT_WORD.len;
  std::memcpy(cw, w.data(), n);
  currnt::WORD_LENGTH.put(static_cast<int32_t>(n));
  currnt::MESSAGE_NUMBER.put(number);
  ERRMSG(&number);
  currnt::ERROR_FLAG.put(1);
}

bool read_file(const std::string& dos_name, std::string* out) {
  const dos::Resolved r = dos::resolve(dos_name, dos::Want::Existing);
  if (r.error != 0 || r.device != dos::Device::None || r.is_dir) return false;
  const int fd = ::open(r.native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    out->append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return ok;
}

}  // namespace

bool view_hot() {
  uint8_t verb_word[8];
  std::memcpy(verb_word, currnt::CURRENT_WORD.ptr(), sizeof verb_word);
  const std::string kind = word();
  std::string upper = kind;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (upper != "HOT") {
    // Not ours: the word goes back and the verb's word is as it was.
    if (!kind.empty()) {
      const int16_t n = static_cast<int16_t>(kind.size());
      int16_t status = 0;
      UNNEXT(&n, reinterpret_cast<const uint8_t*>(kind.data()), &status);
    }
    std::memcpy(currnt::CURRENT_WORD.ptr(), verb_word, sizeof verb_word);
    return false;
  }
  const std::string name = word();
  currnt::CURRENT_WORD.ptr()[0] = 0;
  if (name.empty()) {
    fail(msgno::NOT_FOUND, "");
    return true;
  }
  std::string text;
  if (!read_file(name, &text)) {
    fail(msgno::NOT_FOUND, name);
    return true;
  }
  using LaunchFn = void (*)(const uint8_t*);
  using AddFn = void (*)(const int16_t*, const uint8_t*, const int16_t*);
  using TitleFn = void (*)(const char*);
  using EndFn = void (*)();
  const mod::hmodule h = mod::load("QNVIEWSV");
  auto launch = h ? reinterpret_cast<LaunchFn>(mod::sym(h, "LAUNCHHOT")) : nullptr;
  auto add = h ? reinterpret_cast<AddFn>(mod::sym(h, "ADDTOHOT")) : nullptr;
  auto title = h ? reinterpret_cast<TitleFn>(mod::sym(h, "SETHOTTITLE")) : nullptr;
  auto end = h ? reinterpret_cast<EndFn>(mod::sym(h, "HSEOR")) : nullptr;
  if (!launch || !add || !title || !end) {
    log::write("QNSHARE: VIEW HOT: QNVIEWSV cannot be had; no hot screen");
    return true;
  }
  launch(nullptr);
  const int16_t go = 1;
  std::string record;
  for (const std::string& line : hot_lines(text)) {
    // A record: the carriage-control byte, then the line, in pieces the
    // 16-bit length can carry.
    size_t at = 0;
    do {
      const size_t piece = line.size() - at < 32766 ? line.size() - at : 32766;
      record.assign(1, ' ');
      record.append(line, at, piece);
      const int16_t length = static_cast<int16_t>(record.size());
      add(&length, reinterpret_cast<const uint8_t*>(record.data()), &go);
      at += piece;
    } while (at < line.size());
  }
  const dos::Resolved r = dos::resolve(name, dos::Want::Existing);
  std::string shown = r.dos.empty() ? name : r.dos;
  const size_t slash = shown.find_last_of('\\');
  if (slash != std::string::npos) shown = shown.substr(slash + 1);
  title(shown.c_str());
  end();
  return true;
}

}  // namespace qn::share
