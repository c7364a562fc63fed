// The file finder's directory search (dirscan.h).
#include "dirscan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "qn/dosname.h"

namespace qn::desk {

// Resolves a DOS pattern to a native directory and a wildcard, filters the directory's names, and
// reads the status of the matches relative to one open descriptor. The hits are then sorted and
// moved to out. Since out is cleared first, false leaves it empty, while true with an empty out
// means that nothing matched.
bool normal_files(std::string_view dos_pattern, std::vector<dos::Entry>* out) {
  out->clear();
  dos::Resolved r = dos::resolve(dos_pattern, dos::Want::Pattern);
  if (r.error != 0 || r.pattern.empty() || r.device != dos::Device::None) return false;
  std::vector<std::string> names;
  if (!dos::directory_names(r.native, &names)) return false;
  const int dir = ::open(r.native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  const uid_t me = ::geteuid();
  struct Keyed {
    std::string key;
    dos::Entry entry;
  };
  std::vector<Keyed> found;
  for (std::string& n : names) {
    if (!dos::match(r.pattern, n)) continue;
    struct stat st;
    // A name that vanished since the listing is passed over. Links are followed, so a link to a
    // regular file counts.
    if (::fstatat(dir, n.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    // Read-only as the DOS attribute says it: the owner's write bit, or
    // for another user's file whether this process may write it.
    bool read_only = st.st_uid == me ? (st.st_mode & S_IWUSR) == 0 : ::faccessat(dir, n.c_str(), W_OK, 0) != 0;
    Keyed k;
    k.key = n;
    for (char& c : k.key)
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    k.entry.attr = read_only ? dos::ATTR_READONLY : 0;
    k.entry.size = uint64_t(st.st_size);
    k.entry.mtime = st.st_mtime;
    k.entry.name = std::move(n);
    found.push_back(std::move(k));
  }
  ::close(dir);
  std::sort(found.begin(), found.end(), [](const Keyed& a, const Keyed& b) {
    // A.TXT and a.txt share a key; the real name settles their order.
    return a.key != b.key ? a.key < b.key : a.entry.name < b.entry.name;
  });
  out->reserve(found.size());
  for (Keyed& k : found) out->push_back(std::move(k.entry));
  return true;
}

}  // namespace qn::desk
