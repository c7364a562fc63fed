// hostxfer: the host side of the terminal session's line transfer, run
// with its standard input and output on the line (a pty slave).
//
//   hostxfer ft NAME FILE [--nk N]   sends FILE's lines to the PC as NAME
//   hostxfer fr NAME FILE [--nk N]   asks the PC for NAME, writes it to FILE
//   hostxfer kt NAME                 the PC receives NAME by Kermit (gkermit -T -s NAME)
//   hostxfer kr NAME                 the PC sends NAME by Kermit (gkermit -T -r)
//   hostxfer kv NAME, kb NAME        the same in binary (gkermit -i)
//   hostxfer raw TEXT                writes TEXT and a CR LF, then reads answers
//
// Each request starts with the marker "[[" at the start of a line.  Frames
// are "+", a 4-digit length, records of a 4-digit length and shift-coded
// characters, "+" and the 4-digit byte sum of the length and the records.
// The host writes the records' length in its frames; the PC writes it
// plus 4, and this peer holds the PC to that.  --nk N answers the first N
// good frames (fr) with "NK".  A log of what was sent and received goes to stderr.
// Exit status: 0 done, 1 refused ("<<FA"), 2 a protocol fault, 3 usage.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The shift code: PC byte -> set (0, 1, 2; -1 not representable) and code.
struct Code {
  int set = -1;
  char code = 0;
};
Code code_of(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) return {0, static_cast<char>(c)};
  if (c == '\t') return {0, ' '};
  if (c >= 'a' && c <= 'z') return {1, static_cast<char>(c - 'a' + 'A')};
  if (c >= '!' && c <= '/') return {2, static_cast<char>(c - '!' + 'A')};
  if (c >= ':' && c <= '?') return {2, static_cast<char>(c - ':' + 'P')};
  if (c == '@') return {2, 'Z'};
  const char* five = "[\\]^_";
  if (const char* p = std::strchr(five, c); p && c) return {2, static_cast<char>('1' + (p - five))};
  if (c == '`') return {2, '0'};
  const char* four = "{|}~";
  if (const char* p = std::strchr(four, c); p && c) return {2, static_cast<char>('6' + (p - four))};
  return {};
}

std::string encode(const std::string& line) {
  static const char prefix[] = ".*+";
  std::string out;
  int set = 0;
  for (const unsigned char c : line) {
    if (c == ' ') {
      out += ' ';
      continue;
    }
    const Code k = code_of(c);
    if (k.set < 0) {
      set = -1;
      continue;
    }
    if (k.set != set) out += prefix[k.set];
    set = k.set;
    out += k.code;
  }
  return out;
}

std::string decode(const std::string& text) {
  std::string out;
  int set = 0;
  for (const char ch : text) {
    if (ch == ' ') { out += ' '; continue; }
    if (ch == '.') { set = 0; continue; }
    if (ch == '*') { set = 1; continue; }
    if (ch == '+') { set = 2; continue; }
    for (int b = 1; b < 256; ++b) {
      const Code k = code_of(static_cast<unsigned char>(b));
      if (k.set == set && k.code == ch && b != '\t') {
        out += static_cast<char>(b);
        break;
      }
    }
  }
  return out;
}

unsigned sum(const std::string& s) {
  unsigned n = 0;
  for (const char c : s) n += static_cast<unsigned char>(c);
  return n % 10000;
}

std::string four(size_t n) {
  char b[8];
  std::snprintf(b, sizeof b, "%04zu", n % 10000);
  return b;
}

void log(const std::string& what, const std::string& text) {
  std::fprintf(stderr, "%s %s\n", what.c_str(), text.c_str());
  std::fflush(stderr);
}

void put(const std::string& s) {
  log("sent", s);
  const std::string line = s + "\r\n";
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(1, line.data() + done, line.size() - done);
    if (n <= 0) std::exit(2);
    done += static_cast<size_t>(n);
  }
}

// One line from the PC (ended by CR), within `seconds`; false on time-out.
bool get(std::string* line, int seconds = 30) {
  line->clear();
  for (;;) {
    pollfd p{0, POLLIN, 0};
    if (::poll(&p, 1, seconds * 1000) <= 0) return false;
    char c;
    if (::read(0, &c, 1) != 1) return false;
    if (c == '\r') {
      log("got", *line);
      return true;
    }
    if (c != '\n') *line += c;
  }
}

// Waits for a line that holds `want`; "<<FA" instead ends with 1.
bool wait_for(const std::string& want) {
  std::string l;
  while (get(&l)) {
    if (l.find("<<FA") != std::string::npos) std::exit(1);
    if (l.find(want) != std::string::npos) return true;
  }
  return false;
}

void raw_line() {
  termios t;
  if (::tcgetattr(0, &t) == 0) {
    ::cfmakeraw(&t);
    ::tcsetattr(0, TCSANOW, &t);
  }
}

int host_sends(const std::string& name, const std::string& file, int nk) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return 3;
  put("[[FT " + name);
  if (!wait_for("<<HSER")) return 2;
  std::string line, data;
  std::vector<std::string> frames;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string e = encode(line);
    if (!data.empty() && data.size() + 4 + e.size() > 200) {
      frames.push_back(data);
      data.clear();
    }
    data += four(e.size()) + e;
  }
  if (!data.empty()) frames.push_back(data);
  for (const std::string& d : frames) {
    const std::string body = four(d.size()) + d;
    for (int tries = 0;; ++tries) {
      put("+" + body + "+" + four(sum(body)));
      std::string a;
      if (!get(&a)) return 2;
      if (a.find("AK") != std::string::npos) break;
      if (tries > nk + 9) return 2;
    }
  }
  put("ET");
  std::string a;
  get(&a, 10);
  return a.find("ET") != std::string::npos ? 0 : 2;
}

int host_receives(const std::string& name, const std::string& file, int nk) {
  put("[[FR " + name);
  if (!wait_for("<<OKER")) return 2;
  std::ofstream out(file, std::ios::binary);
  std::string l;
  int refused = 0;
  while (get(&l)) {
    if (l == "ET") {
      put("DONE");
      std::string closing;
      get(&closing, 10);  // the PC's empty line
      return closing.empty() ? 0 : 2;
    }
    if (l.empty() || l[0] != '+') continue;
    const size_t last = l.rfind('+');
    bool good = last >= 5 && last + 5 == l.size();
    if (good) {
      const std::string body = l.substr(1, last - 1);
      good = std::to_string(sum(body)) == std::to_string(std::atoi(l.c_str() + last + 1)) &&
             static_cast<size_t>(std::atoi(l.substr(1, 4).c_str())) == body.size();  // records + 4
    }
    if (!good) {
      log("fault", l);
      put("NK");
      continue;
    }
    if (refused < nk) {
      ++refused;
      put("NK");
      continue;
    }
    for (size_t at = 5; at + 4 <= last;) {
      const size_t n = static_cast<size_t>(std::atoi(l.substr(at, 4).c_str()));
      out << decode(l.substr(at + 4, n)) << '\n';
      at += 4 + n;
    }
    put("AK");
  }
  return 2;
}

int kermit(const std::string& pair, const std::string& name) {
  put("[[" + pair + " " + name);
  if (!wait_for("[[KERM")) return 2;
  if (pair == "KT" || pair == "KV") {
    std::string p = name;
    execlp("gkermit", "gkermit", pair == "KV" ? "-is" : "-Ts", p.c_str(), static_cast<char*>(nullptr));
  } else {
    execlp("gkermit", "gkermit", pair == "KB" ? "-ir" : "-Tr", static_cast<char*>(nullptr));
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 3;
  raw_line();
  const std::string mode = argv[1], name = argv[2];
  int nk = 0;
  for (int i = 3; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--nk") == 0) nk = std::atoi(argv[i + 1]);
  if (mode == "ft" && argc >= 4) return host_sends(name, argv[3], nk);
  if (mode == "fr" && argc >= 4) return host_receives(name, argv[3], nk);
  if (mode == "kt") return kermit("KT", name);
  if (mode == "kv") return kermit("KV", name);
  if (mode == "kr") return kermit("KR", name);
  if (mode == "kb") return kermit("KB", name);
  if (mode == "raw") {
    put(name);
    std::string l;
    while (get(&l, 10)) {
    }
    return 0;
  }
  return 3;
}
