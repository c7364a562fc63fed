// Keyed matches whatever the order of the transactions: a MODIFY load in
// random key order gives the file the same load in key order gives (the
// same instances in the same chain order, the same statistics), for keys
// of each format compared as the walk compares them, for a segment
// sorted high to low, for one whose key field has an index, and for a
// child segment under many parents; includes and deletes in one run are
// matched again at once; and while a run changes the file no other
// process may change it.  The files are read back through the local
// database engine's example program (hlidemo).
//
// A match finds its place without walking the chain from its head: a
// random-order load reads only a few pages of the file for each
// transaction (the fault library fails a read past that bound, which the
// walk of every chain from its head passes at once in a file larger than
// the engine's page pool).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "quarn_run.h"

using namespace qn::e2e;

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Room for the data: each instance carries a long text, so that a few
// thousand instances fill more pages than the engine's page pool holds.
constexpr const char* kFiller = "FIELDNAME=FILL, ALIAS=F, FORMAT=A60,$\n";

struct Place {
  std::string dir = temp_dir();
  std::string windir = temp_dir();
  std::string log() const { return windir + "/reads.log"; }
};

// Reads of the data file past `bound` fail (and are logged).
std::vector<std::string> read_bound(const Place& p, const std::string& file, long bound) {
  return {std::string("LD_PRELOAD=") + QN_FAULT_LIBRARY, "QN_FAULT_CALLS=pread", "QN_FAULT_PATH=" + file,
          "QN_FAULT_AFTER=" + std::to_string(bound), "QN_FAULT_ERRNO=EIO", "QN_FAULT_LOG=" + p.log()};
}

Result quarn(const Place& p, const std::string& typed, std::vector<std::string> env = {}) {
  Invocation r;
  r.cwd = p.dir;
  r.windir = p.windir;
  r.args = {"NOMENU"};
  r.input = typed;
  r.env = std::move(env);
  r.timeout_seconds = 240;
  return run(r);
}

// Every line hlidemo lists for the master (instances in walk order and
// the counts under each parent).
std::string listing(const Place& p, const std::string& master) {
  Invocation r;
  r.cwd = p.dir;
  r.windir = p.windir;
  r.program = QN_HLIDEMO;
  r.args = {master};
  const Result res = run(r);
  EXPECT_EQ(res.status, 0) << res.out << res.err;
  return res.out;
}

std::vector<std::string> lines_starting(const std::string& text, const std::string& lead) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (l.rfind(lead, 0) == 0) out.push_back(l);
  return out;
}

// What one list of keys has that the other has not, for a failure's
// message.
std::string difference(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  std::string out;
  for (const std::string& k : got)
    if (!std::binary_search(want.begin(), want.end(), k)) out += " +" + k;
  for (const std::string& k : want)
    if (!std::binary_search(got.begin(), got.end(), k)) out += " -" + k;
  return out;
}

// The statistics a run ends with.
std::vector<std::string> statistics(const std::string& out) {
  std::vector<std::string> s = lines_starting(out, " TRANSACTIONS:");
  for (const std::string& l : lines_starting(out, " SEGMENTS:")) s.push_back(l);
  return s;
}

std::vector<int> shuffled(int n, unsigned seed) {
  std::vector<int> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[size_t(i)] = i;
  std::mt19937 g(seed);
  std::shuffle(v.begin(), v.end(), g);
  return v;
}

constexpr const char* kLoad = "MATCH K\nON NOMATCH INCLUDE\nON MATCH REJECT\nEND\n";

}  // namespace

// The same keys loaded in key order and in random order give the same
// instances in the same order and the same statistics; the random load
// says once that the transactions are not in key order, and reads a few
// pages a transaction.  Integers and packed numbers include negative
// ones, so the chain's order is the order the walk compares in (signed
// for integers, byte by byte for packed numbers and dates), which is the
// order both loads must find.
TEST(ModifyKeyOrder, ARandomOrderLoadGivesTheFileOfTheLoadInKeyOrder) {
  constexpr int n = 5000;
  struct Case {
    const char* name;
    const char* segtype;
    const char* key;    // the key field's definition
    const char* extra;  // more of the master
    std::function<std::string(int)> value;
  } cases[] = {
      {"alpha", "S1", "FORMAT=A8", "",
       [](int i) {
         char b[16];
         std::snprintf(b, sizeof b, "K%07d", i * 7);
         return std::string(b);
       }},
      {"integer", "S1", "FORMAT=I9", "", [](int i) { return std::to_string(i * 13 - n * 6); }},
      {"packed", "S1", "FORMAT=P9.2", "",
       [](int i) {
         char b[24];
         std::snprintf(b, sizeof b, "%d.%02d", i * 3 - n, i % 100);
         return std::string(b);
       }},
      {"date", "S1", "FORMAT=YYMD", "",
       [](int i) {
         char b[16];
         std::snprintf(b, sizeof b, "%04d%02d%02d", 1900 + i / 336, i / 28 % 12 + 1, i % 28 + 1);
         return std::string(b);
       }},
      {"high to low", "SH1", "FORMAT=A8", "",
       [](int i) {
         char b[16];
         std::snprintf(b, sizeof b, "H%07d", i);
         return std::string(b);
       }},
      {"indexed key", "S1", "FORMAT=A8, FIELDTYPE=I", "",
       [](int i) {
         char b[16];
         std::snprintf(b, sizeof b, "X%07d", i);
         return std::string(b);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string master = std::string("FILENAME=KEYS, SUFFIX=QRN,$\nSEGNAME=ROW, SEGTYPE=") + c.segtype +
                               ",$\nFIELDNAME=K, ALIAS=K, " + c.key + ",$\n" + kFiller + c.extra;
    std::string in_order, random_order;
    for (int i = 0; i < n; ++i) in_order += c.value(i) + ",F" + std::to_string(i) + ",$\n";
    for (int i : shuffled(n, 45)) random_order += c.value(i) + ",F" + std::to_string(i) + ",$\n";
    const std::string head = "CREATE FILE KEYS\nMODIFY FILE KEYS\nFREEFORM K FILL\n" + std::string(kLoad);

    Place sorted, random;
    write_file(sorted.dir + "/KEYS.MAS", master);
    write_file(random.dir + "/KEYS.MAS", master);
    const Result a = quarn(sorted, head + in_order + "END\nFIN\n");
    const Result b = quarn(random, head + random_order + "END\nFIN\n", read_bound(random, "KEYS.QRN", 5L * n));
    ASSERT_EQ(a.status, 0) << a.out.substr(0, 2000);
    ASSERT_EQ(b.status, 0) << b.out.substr(b.out.size() > 3000 ? b.out.size() - 3000 : 0);
    EXPECT_EQ(read_file(random.log()), "") << "the random load read more pages than a few a transaction";
    EXPECT_EQ(statistics(a.out), statistics(b.out));
    EXPECT_TRUE(has(statistics(b.out).front(), "ACCEPTED=  5000  REJECTED=     0")) << statistics(b.out).front();
    EXPECT_TRUE(has(b.out, "(QRN10068) WARNING: TRANSACTIONS ARE NOT IN KEY ORDER"));
    const std::string listed = listing(random, "KEYS");
    EXPECT_EQ(listing(sorted, "KEYS"), listed);
    EXPECT_EQ(lines_starting(listed, "ROW ").size(), size_t(n) + 1);  // and the count
  }
}

// A child segment under many parents: each parent's chain is found
// through its own index, the parents themselves too.
TEST(ModifyKeyOrder, ChildrenUnderManyParentsInRandomOrder) {
  const std::string master =
      "FILENAME=TREE, SUFFIX=QRN,$\n"
      "SEGNAME=TOP, SEGTYPE=S1,$\nFIELDNAME=PKEY, ALIAS=PK, FORMAT=A6,$\n"
      "SEGNAME=KID, SEGTYPE=S1, PARENT=TOP,$\nFIELDNAME=CKEY, ALIAS=CK, FORMAT=I6,$\n"
      "FIELDNAME=FILL, ALIAS=F, FORMAT=A60,$\n";
  constexpr int parents = 40, children = 150;
  std::vector<std::pair<int, int>> rows;
  for (int p = 0; p < parents; ++p)
    for (int k = 0; k < children; ++k) rows.emplace_back(p, k);
  auto line = [](std::pair<int, int> r) {
    char b[64];
    std::snprintf(b, sizeof b, "P%05d,%d,F%d,$\n", r.first, r.second * 3, r.first * 1000 + r.second);
    return std::string(b);
  };
  std::string in_order, random_order;
  for (const auto& r : rows) in_order += line(r);
  std::mt19937 g(7);
  std::shuffle(rows.begin(), rows.end(), g);
  for (const auto& r : rows) random_order += line(r);
  const std::string head =
      "CREATE FILE TREE\nMODIFY FILE TREE\nFREEFORM PKEY CKEY FILL\nMATCH PKEY\nON NOMATCH INCLUDE\n"
      "ON MATCH CONTINUE\nMATCH CKEY\nON NOMATCH INCLUDE\nON MATCH REJECT\nEND\n";
  Place sorted, random;
  write_file(sorted.dir + "/TREE.MAS", master);
  write_file(random.dir + "/TREE.MAS", master);
  const Result a = quarn(sorted, head + in_order + "END\nFIN\n");
  const Result b = quarn(random, head + random_order + "END\nFIN\n", read_bound(random, "TREE.QRN", 5L * 6000));
  ASSERT_EQ(a.status, 0) << a.out.substr(0, 2000);
  ASSERT_EQ(b.status, 0) << b.out.substr(b.out.size() > 3000 ? b.out.size() - 3000 : 0);
  EXPECT_EQ(read_file(random.log()), "") << "the random load read more pages than a few a transaction";
  EXPECT_EQ(statistics(a.out), statistics(b.out));
  EXPECT_TRUE(has(statistics(b.out).back(), "INPUT=  6040")) << statistics(b.out).back();
  const std::string listed = listing(random, "TREE");
  EXPECT_EQ(listing(sorted, "TREE"), listed);
  EXPECT_EQ(lines_starting(listed, "KID ").size(), size_t(parents * children) + 1);  // and the count
}

// In one run, in random order: known keys deleted and new keys included,
// then the same keys again, each match finding what the run made of the
// chain a moment before (a deleted key is not there and is included
// again; an added one is there and is deleted again).  The file holds
// what the run's own steps say, in key order.
TEST(ModifyKeyOrder, IncludesAndDeletesOfOneRunAreMatchedAtOnce) {
  Place p;
  write_file(p.dir + "/KEYS.MAS",
             std::string("FILENAME=KEYS, SUFFIX=QRN,$\nSEGNAME=ROW, SEGTYPE=S1,$\nFIELDNAME=K, ALIAS=K, FORMAT=A8,$\n") +
                 kFiller);
  constexpr int n = 6000;
  auto key = [](int i) {
    char b[16];
    std::snprintf(b, sizeof b, "K%07d", i);
    return std::string(b);
  };
  // The even keys are loaded first.
  std::string load = "CREATE FILE KEYS\nMODIFY FILE KEYS\nFREEFORM K FILL\n" + std::string(kLoad);
  for (int i = 0; i < n; i += 2) load += key(i) + ",L,$\n";
  ASSERT_EQ(quarn(p, load + "END\nFIN\n").status, 0);

  // A key met once changes its state; met twice it is back as it was.
  std::vector<int> first, twice;
  std::set<int> present;
  for (int i = 0; i < n; i += 2) present.insert(i);
  for (int i : shuffled(n, 3)) {
    if (i % 3 == 0) first.push_back(i);
    if (i % 9 == 0) twice.push_back(i);
  }
  std::string typed = "MODIFY FILE KEYS\nFREEFORM K FILL\nMATCH K\nON NOMATCH INCLUDE\nON MATCH DELETE\nEND\n";
  int deleted = 0, input = 0;
  for (const std::vector<int>* pass : {&first, &twice}) {
    for (int i : *pass) {
      typed += key(i) + ",T,$\n";
      if (present.erase(i)) ++deleted;
      else present.insert(i), ++input;
    }
  }
  const Result r = quarn(p, typed + "END\nFIN\n", read_bound(p, "KEYS.QRN", 5L * long(first.size() + twice.size())));
  ASSERT_EQ(r.status, 0) << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
  EXPECT_EQ(read_file(p.log()), "") << "the run read more pages than a few a transaction";
  char expected[96];
  std::snprintf(expected, sizeof expected, " SEGMENTS:     INPUT=%6d  UPDATED =     0  DELETED =%6d", input, deleted);
  ASSERT_FALSE(statistics(r.out).empty()) << r.out.substr(0, 2000);
  EXPECT_EQ(statistics(r.out).back(), expected);

  std::vector<std::string> want;
  for (int i : present) want.push_back(key(i));
  std::vector<std::string> got;
  for (const std::string& l : lines_starting(listing(p, "KEYS"), "ROW      "))
    if (!has(l, " under ")) got.push_back(l.substr(9, 8));
  EXPECT_EQ(got, want) << difference(got, want);
}

// While a MODIFY run changes the file (its index of the keys built, its
// transactions in random order), another process cannot change it: a
// second MODIFY and a user program with update rights are refused at
// their open.  The run goes on matching the keys it stored and those it
// found, and the file holds what it did.
TEST(ModifyKeyOrder, NoOtherProcessChangesTheFileWhileARunUsesItsIndex) {
  Place p;
  const std::string master =
      std::string("FILENAME=KEYS, SUFFIX=QRN,$\nSEGNAME=ROW, SEGTYPE=S1,$\nFIELDNAME=K, ALIAS=K, FORMAT=A8,$\n") +
      kFiller;
  write_file(p.dir + "/KEYS.MAS", master);
  std::string load = "CREATE FILE KEYS\nMODIFY FILE KEYS\nFREEFORM K FILL\n" + std::string(kLoad);
  constexpr int n = 12000;
  for (int i = 0; i < n; i += 2) load += "K" + std::to_string(1000000 + i) + ",L,$\n";
  ASSERT_EQ(quarn(p, load + "END\nFIN\n").status, 0);
  // Odd keys included, some even ones deleted, in random order: the
  // first part, then (after the other processes' tries) the rest.
  std::string part1, part2;
  std::set<int> present;
  for (int i = 0; i < n; i += 2) present.insert(i);
  int step = 0;
  for (int i : shuffled(n, 11)) {
    if (i % 4 == 1 || i % 8 == 0) {
      (step++ < 800 ? part1 : part2) += "K" + std::to_string(1000000 + i) + ",T,$\n";
      if (!present.erase(i)) present.insert(i);
    }
  }
  const std::vector<std::string> bound = read_bound(p, "KEYS.QRN", 5L * step);

  // The run's transactions come from a pipe the test holds: it waits for
  // more after the first part.
  int in[2];
  ASSERT_EQ(pipe(in), 0);
  const std::string out_path = p.dir + "/run.out";
  const pid_t run_pid = fork();
  if (run_pid == 0) {
    dup2(in[0], 0);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(out, 2);
    close(in[0]);
    close(in[1]);
    if (chdir(p.dir.c_str()) != 0) _exit(126);
    setenv("QUARN_WINDIR", p.windir.c_str(), 1);
    for (const std::string& e : bound) setenv(e.substr(0, e.find('=')).c_str(), e.substr(e.find('=') + 1).c_str(), 1);
    const std::string quarn_path = std::string(QUARN_DIR) + "/quarn";
    execl(quarn_path.c_str(), quarn_path.c_str(), "NOMENU", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  signal(SIGPIPE, SIG_IGN);
  auto type = [&](const std::string& text) {
    size_t put = 0;
    while (put < text.size()) {
      const ssize_t w = ::write(in[1], text.data() + put, text.size() - put);
      if (w <= 0) break;
      put += size_t(w);
    }
  };
  type("MODIFY FILE KEYS\nFREEFORM K FILL\nMATCH K\nON NOMATCH INCLUDE\nON MATCH DELETE\nEND\n" + part1 +
       "MARK,M,$\n");
  bool waiting = false, ended = false;
  int status = -1;
  for (int i = 0; i < 24000 && !waiting && !ended; ++i) {
    waiting = has(read_file(out_path), ">MARK");
    ended = !waiting && waitpid(run_pid, &status, WNOHANG) == run_pid;
    if (!waiting && !ended) usleep(10000);
  }
  if (!waiting && !ended) {
    kill(run_pid, SIGKILL);
    waitpid(run_pid, &status, 0);
  }
  ASSERT_TRUE(waiting) << read_file(out_path).substr(read_file(out_path).size() > 2000 ? read_file(out_path).size() - 2000 : 0);
  present.insert(-1);  // MARK itself is included

  const Result second = quarn(p, "MODIFY FILE KEYS\nFREEFORM K FILL\n" + std::string(kLoad) + "K9999999,S,$\nEND\nFIN\n");
  EXPECT_TRUE(has(second.out, "(QRN243) DATABASE FILE IN USE BY ANOTHER PROCESS:")) << second.out;
  EXPECT_FALSE(has(second.out, "TRANSACTIONS: TOTAL")) << second.out;
  Invocation user;
  user.cwd = p.dir;
  user.windir = p.windir;
  user.program = QN_HLIDEMO;
  user.args = {"KEYS"};
  user.input = "ROW K8888888 USER\n";
  const Result program = run(user);
  EXPECT_TRUE(has(program.out, "open: status 243")) << program.out;

  type(part2 + "END\nFIN\n");
  close(in[1]);
  for (int i = 0; i < 24000; ++i) {
    if (waitpid(run_pid, &status, WNOHANG) == run_pid) break;
    usleep(10000);
    if (i == 23999) {
      kill(run_pid, SIGKILL);
      waitpid(run_pid, &status, 0);
    }
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(out_path).substr(0, 2000);
  EXPECT_EQ(read_file(p.log()), "") << "the run read more pages than a few a transaction";

  std::vector<std::string> want;
  for (int i : present) want.push_back(i < 0 ? "MARK    " : "K" + std::to_string(1000000 + i));
  std::sort(want.begin(), want.end());
  std::vector<std::string> got;
  for (const std::string& l : lines_starting(listing(p, "KEYS"), "ROW      "))
    if (!has(l, " under ")) got.push_back(l.substr(9, 8));
  EXPECT_EQ(got, want) << difference(got, want);
}
