// The files the facade makes and reads: the temporary tool procedure
// QRNTOOL1.QEX: text lines ended by CR LF, in the OEM character set, the
// user's own file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "qn/finder.h"
#include "qn/dosname.h"
#include "qn/log.h"
#include "quarn_facade_internal.h"

namespace qn::desk {

std::string temp_dir_path(const char* name) {
  CDOSENV env;
  CString full(name);
  env.PREPENDTEMPDIRPATH(full);
  return full.str();
}

namespace {

bool write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool write_tool_procedure(const std::string& dos_name, const CStringArray& lines) {
  dos::Resolved r = dos::resolve(dos_name, dos::Want::Create);
  if (r.error != 0 || r.device != dos::Device::None || r.is_dir) {
    log::writef("QWDESK: %s cannot be made (DOS error %u)", dos_name.c_str(), unsigned(r.error));
    return false;
  }
  // Never through a link another user may have put in a shared temporary
  // directory; a file left from an earlier run is emptied and made the
  // user's own again.
  int fd = ::open(r.native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    log::writef("QWDESK: %s cannot be made: %s", dos_name.c_str(), std::strerror(errno));
    return false;
  }
  bool ok = ::fchmod(fd, 0600) == 0;
  std::string text;
  for (int i = 0; i < lines.GetSize(); ++i) {
    CString line = lines.GetAt(i);
    line.AnsiToOem();
    text += line.str();
    text += "\r\n";
  }
  ok = write_all(fd, text) && ok;
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    log::writef("QWDESK: %s could not be written whole", dos_name.c_str());
    ::unlink(r.native.c_str());
  }
  return ok;
}

}  // namespace qn::desk
