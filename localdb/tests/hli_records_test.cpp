// The HLI's retrieval and change commands through libqndbeng.so's exports,
// as a user program gives them: INP, DEL and CHA, FST and NEX, FSP and NXP
// along the stored order (a damaged chain among them), NXK, NXD through a
// field's index, a reference number's many instances in one call, two
// FCBs and two programs on one file, a full disk, the save area between
// calls and the repairs of a look-up.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dbeng_support.h"
#include "qn/dbeng/frame.h"
#include "qn/dbeng/hli.h"
#include "qn/mem.h"
#include "under_faults.h"
#include "qndbeng.h"
#include "hli_fixture.h"

using namespace dbeng_test;
using namespace hli_test;

TEST_F(Hli, InstancesAddedAreFoundAgainAfterAReopen) {
  {
    qn_fcb& f = fcb();
    ASSERT_EQ(open(f, 3, QN_HLI_CREATE), QN_HLI_OK);
    std::string customer = pad("CUSTOMER", 8), orders = pad("ORDERS", 8), system = pad("SYSTEM", 8);
    int32_t option = 0;
    for (int32_t k : {30, 10, 20}) {
      Answer a;
      a.custno(k);
      a.cname("C" + std::to_string(k));
      a.ordno(k);
      ASSERT_EQ(command("INP ", f, 5, a.bytes, customer.data()), QN_HLI_OK) << k;
      EXPECT_EQ(std::string(f.newseg, 8), customer);
      int32_t six = 6;
      lib().ct1(&six, "INP ", &f, a.bytes, orders.data(), &option, nullptr, nullptr, nullptr, nullptr, nullptr);
      EXPECT_EQ(f.status, QN_HLI_OK) << "an order under the customer just added";
    }
    Answer dup;
    dup.custno(20);
    option = 2;
    int32_t six = 6;
    lib().ct1(&six, "INP ", &f, dup.bytes, customer.data(), &option, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(f.status, QN_HLI_DUPLICATE);
    std::string nosuch = pad("NOSUCH", 8);
    EXPECT_EQ(command("INP ", f, 5, dup.bytes, nosuch.data()), QN_HLI_BAD_SEGMENT);

    // Change the name of customer 10 and delete customer 20 with its order.
    Answer a;
    int32_t five = 5;
    lib().ct1(&five, "FST ", &f, a.bytes, customer.data(), system.data(), nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(f.status, QN_HLI_OK);
    ASSERT_EQ(a.custno(), 10);
    std::string rel = pad("", 4) + pad("EQ", 4) + pad("", 12);
    Answer changed;
    changed.cname("RENAMED");
    auto cha = [&](const std::string& relations, int32_t nfields) {
      int32_t nine = 9;
      lib().ct1(&nine, "CHA ", &f, a.bytes, customer.data(), nullptr, &nfields, const_cast<char*>(relations.data()),
                changed.bytes, nullptr, nullptr);
      return f.status;
    };
    EXPECT_EQ(cha(pad("", 4) + pad("LT", 4) + pad("", 12), 5), QN_HLI_BAD_RELATION);
    EXPECT_EQ(cha(pad("", 20), 5), QN_HLI_BAD_PAGE) << "no field marked";
    EXPECT_EQ(cha(rel, 0), QN_HLI_CHA_COUNT);
    EXPECT_EQ(cha(rel, 6), QN_HLI_CHA_TOO_MANY);
    EXPECT_EQ(cha(rel, 5), QN_HLI_OK);
    lib().ct1(&five, "NEX ", &f, a.bytes, customer.data(), system.data(), nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(a.custno(), 20);
    EXPECT_EQ(command("DEL ", f, 3, customer.data()), QN_HLI_OK);
    EXPECT_EQ(command("DEL ", f, 3, nosuch.data()), QN_HLI_BAD_SEGMENT);
    ASSERT_EQ(command("CLO ", f, 2), QN_HLI_OK);
  }
  qn_fcb& r = fcb("SHOP", "READER", "");
  ASSERT_EQ(open(r, 2), QN_HLI_OK);
  std::string customer = pad("CUSTOMER", 8), orders = pad("ORDERS", 8), system = pad("SYSTEM", 8);
  Answer a;
  EXPECT_EQ(command("INP ", r, 5, a.bytes, customer.data()), QN_HLI_NO_RIGHTS) << "read rights refuse updates";
  std::vector<int32_t> keys;
  int32_t five = 5;
  const char* word = "FST ";
  for (int n = 0; n < 10; ++n, word = "NEX ") {
    lib().ct1(&five, word, &r, a.bytes, customer.data(), system.data(), nullptr, nullptr, nullptr, nullptr, nullptr);
    if (r.status != QN_HLI_OK) break;
    EXPECT_EQ(r.delivered, 1);
    keys.push_back(a.custno());
    EXPECT_EQ(a.cname(), pad(a.custno() == 10 ? "RENAMED" : "C" + std::to_string(a.custno()), 20));
  }
  EXPECT_EQ(r.status, QN_HLI_END_OF_CHAIN);
  EXPECT_EQ(r.delivered, 0);
  EXPECT_EQ(keys, (std::vector<int32_t>{10, 30})) << "a sorted segment in key order, 20 deleted";
  // Every order, each under its customer.
  int orders_seen = 0;
  word = "FST ";
  for (int n = 0; n < 10; ++n, word = "NEX ") {
    lib().ct1(&five, word, &r, a.bytes, orders.data(), system.data(), nullptr, nullptr, nullptr, nullptr, nullptr);
    if (r.status != QN_HLI_OK) break;
    EXPECT_EQ(a.ordno(), a.custno()) << "the order was stored with its customer's number";
    ++orders_seen;
  }
  EXPECT_EQ(orders_seen, 2) << "the deleted customer's order went with it";

  // Screening tests: one relation per layout field, values at the answer
  // offsets.
  auto screened = [&](const std::string& relations, int32_t ntest, const Answer& values) {
    std::vector<int32_t> found;
    const char* w = "FST ";
    std::string rel = relations;
    for (int n = 0; n < 10; ++n, w = "NEX ") {
      int32_t nine = 9;
      Answer out;
      lib().ct1(&nine, w, &r, out.bytes, customer.data(), system.data(), &ntest, rel.data(),
                const_cast<uint8_t*>(values.bytes), nullptr, nullptr);
      if (r.status != QN_HLI_OK) break;
      found.push_back(out.custno());
    }
    return found;
  };
  Answer v;
  v.custno(10);
  v.cname("REN");
  EXPECT_EQ(screened(pad("GT", 4) + pad("", 16), 1, v), (std::vector<int32_t>{30}));
  EXPECT_EQ(r.status, QN_HLI_END_OF_CHAIN);
  EXPECT_EQ(screened(pad("LE", 4) + pad("", 16), 1, v), (std::vector<int32_t>{10}));
  EXPECT_EQ(screened(pad("", 4) + pad("CO", 4) + pad("", 12), 1, v), (std::vector<int32_t>{10}));
  EXPECT_EQ(screened(pad("", 4) + pad("OM", 4) + pad("", 12), 1, v), (std::vector<int32_t>{30}));
  v.cname("C3$");
  EXPECT_EQ(screened(pad("", 4) + pad("EQ", 4) + pad("", 12), 1, v), (std::vector<int32_t>{30})) << "a $ mask";
  EXPECT_EQ(screened(pad("NE", 4) + pad("EQ", 4) + pad("", 12), 1, v), (std::vector<int32_t>{30}))
      << "only the first test of one asked for";
  EXPECT_EQ(screened(pad("NE", 4) + pad("EQ", 4) + pad("", 12), 2, v), (std::vector<int32_t>{30}));
  v.custno(30);
  EXPECT_EQ(screened(pad("NE", 4) + pad("EQ", 4) + pad("", 12), 2, v), (std::vector<int32_t>{}));
  EXPECT_EQ(r.status, QN_HLI_END_OF_CHAIN);
  screened(pad("XX", 4) + pad("", 16), 1, v);
  EXPECT_EQ(r.status, QN_HLI_BAD_RELATION);
  screened(pad("", 20), 1, v);
  EXPECT_EQ(r.status, QN_HLI_BAD_RELATION) << "tests asked for, none given";
  EXPECT_EQ(command("DEL ", r, 3, customer.data()), QN_HLI_NO_RIGHTS);

  // A change through read rights is refused and leaves the instance as it was.
  lib().ct1(&five, "FST ", &r, a.bytes, customer.data(), system.data(), nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(r.status, QN_HLI_OK);
  ASSERT_EQ(a.custno(), 10);
  Answer other;
  other.cname("NOT ALLOWED");
  std::string eq = pad("", 4) + pad("EQ", 4) + pad("", 12);
  int32_t nine = 9, nfields = 5;
  lib().ct1(&nine, "CHA ", &r, a.bytes, customer.data(), nullptr, &nfields, eq.data(), other.bytes, nullptr, nullptr);
  EXPECT_EQ(r.status, QN_HLI_NO_RIGHTS);
  EXPECT_EQ(command("DEL ", r, 3, customer.data()), QN_HLI_NO_RIGHTS) << "with a current instance";
  lib().ct1(&five, "FST ", &r, a.bytes, customer.data(), system.data(), nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(r.status, QN_HLI_OK);
  EXPECT_EQ(a.custno(), 10) << "not deleted";
  EXPECT_EQ(a.cname(), pad("RENAMED", 20)) << "not changed";
}

// The stored order follows the page chain of the segment: a chain word
// that leads back to its own page, beyond the file, or into a page of
// another segment ends NXP with the damage status, and nothing is
// delivered twice or from another segment's page.
TEST_F(Hli, NxpOnADamagedPageChainEndsWithTheDamageStatus) {
  std::string customer = pad("CUSTOMER", 8);
  constexpr int kCustomers = 400;
  {
    qn_fcb& f = fcb();
    ASSERT_EQ(open(f, 3, QN_HLI_CREATE), QN_HLI_OK);
    for (int32_t k = 1; k <= kCustomers; ++k) {
      Answer a;
      a.custno(k);
      a.cname("C" + std::to_string(k));
      ASSERT_EQ(command("INP ", f, 5, a.bytes, customer.data()), QN_HLI_OK) << k;
    }
    ASSERT_EQ(command("CLO ", f, 2), QN_HLI_OK);
  }
  std::string loaded;
  {
    std::ifstream in(dir.file("SHOP.QRN"), std::ios::binary);
    loaded.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_GE(loaded.size(), 6 * 4096u);
  auto word = [](const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); };
  // The customers' chain from page 1, and the first page of the orders
  // (directory entry 2).
  std::vector<uint16_t> chain{1};
  while (word(loaded, size_t(chain.back() - 1) * 4096 + 3976) != 0 && chain.size() < 20)
    chain.push_back(word(loaded, size_t(chain.back() - 1) * 4096 + 3976));
  ASSERT_GE(chain.size(), 3u);
  const uint16_t orders = word(loaded, 3970 - 40);
  const uint16_t middle = chain[1];
  struct Row {
    const char* what;
    uint16_t next;
  } rows[] = {{"its own page", middle}, {"beyond the file", 900}, {"another segment's page", orders}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::string damaged = loaded;
    const size_t at = size_t(middle - 1) * 4096 + 3976;
    damaged[at] = char(r.next & 0xFF);
    damaged[at + 1] = char(r.next >> 8);
    {
      std::ofstream out(dir.file("SHOP.QRN"), std::ios::binary | std::ios::trunc);
      out.write(damaged.data(), std::streamsize(damaged.size()));
    }
    qn_fcb& f = fcb();
    ASSERT_EQ(open(f, 2), QN_HLI_OK);
    std::set<int32_t> seen;
    const char* w = "FSP ";
    int32_t five = 5, zero = 0;
    std::string rel = pad("", 20);
    for (int n = 0; n <= kCustomers + 2; ++n, w = "NXP ") {
      Answer out;
      lib().ct1(&five, w, &f, out.bytes, customer.data(), &zero, rel.data(), nullptr, nullptr, nullptr, nullptr);
      if (f.status != QN_HLI_OK) break;
      EXPECT_TRUE(seen.insert(out.custno()).second) << "delivered twice: " << out.custno();
      EXPECT_EQ(out.cname(), pad("C" + std::to_string(out.custno()), 20));
    }
    EXPECT_EQ(f.status, QN_HLI_PAGE_DAMAGED);
    EXPECT_LT(seen.size(), size_t(kCustomers));
    EXPECT_EQ(command("CLO ", f, 2), QN_HLI_OK);
  }
}

TEST_F(Hli, FspAndNxpGiveTheInstancesInTheOrderTheyAreStored) {
  qn_fcb& f = fcb();
  ASSERT_EQ(open(f, 3, QN_HLI_CREATE), QN_HLI_OK);
  std::string customer = pad("CUSTOMER", 8), system = pad("SYSTEM", 8);
  for (int32_t k : {30, 10, 20, 40}) {
    Answer a;
    a.custno(k);
    a.cname("C" + std::to_string(k));
    ASSERT_EQ(command("INP ", f, 5, a.bytes, customer.data()), QN_HLI_OK) << k;
  }
  // The stored order, against the key order of NEX.
  auto stored = [&](int32_t ntest, const std::string& relations, const Answer& values) {
    std::vector<int32_t> keys;
    const char* word = "FSP ";
    std::string rel = relations;
    for (int n = 0; n < 10; ++n, word = "NXP ") {
      Answer out;
      int32_t seven = 7;
      lib().ct1(&seven, word, &f, out.bytes, customer.data(), &ntest, rel.data(),
                const_cast<uint8_t*>(values.bytes), nullptr, nullptr, nullptr);
      if (f.status != QN_HLI_OK) break;
      EXPECT_EQ(std::string(f.newseg, 8), customer);
      EXPECT_EQ(out.cname(), pad("C" + std::to_string(out.custno()), 20));
      keys.push_back(out.custno());
    }
    return keys;
  };
  Answer none;
  EXPECT_EQ(stored(0, pad("", 20), none), (std::vector<int32_t>{30, 10, 20, 40}));
  EXPECT_EQ(f.status, QN_HLI_END_OF_CHAIN);
  Answer v;
  v.custno(15);
  EXPECT_EQ(stored(1, pad("GT", 4) + pad("", 16), v), (std::vector<int32_t>{30, 20, 40})) << "screened";

  // An instance reached in stored order cannot be deleted; one reached by
  // NEX can.
  int32_t five = 5, zero = 0;
  Answer out;
  std::string rel = pad("", 20);
  lib().ct1(&five, "FSP ", &f, out.bytes, customer.data(), &zero, rel.data(), none.bytes, nullptr, nullptr,
            nullptr);
  ASSERT_EQ(f.status, QN_HLI_OK);
  EXPECT_EQ(command("DEL ", f, 3, customer.data()), QN_HLI_DEL_STORED_ORDER);
  lib().ct1(&five, "FST ", &f, out.bytes, customer.data(), system.data(), nullptr, nullptr, nullptr, nullptr,
            nullptr);
  ASSERT_EQ(f.status, QN_HLI_OK);
  EXPECT_EQ(command("DEL ", f, 3, customer.data()), QN_HLI_OK);
  EXPECT_EQ(stored(0, pad("", 20), none), (std::vector<int32_t>{30, 20, 40}));
  std::string nosuch = pad("NOSUCH", 8);
  lib().ct1(&five, "FSP ", &f, out.bytes, nosuch.data(), &zero, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(f.status, QN_HLI_BAD_SEGMENT);
}

TEST_F(Hli, AFileOfTheSameNameElsewhereShowsNoneOfTheFirstOnesPages) {
  std::string customer = pad("CUSTOMER", 8), system = pad("SYSTEM", 8);
  {
    qn_fcb& f = fcb();
    ASSERT_EQ(open(f, 3, QN_HLI_CREATE), QN_HLI_OK);
    Answer a;
    a.custno(5);
    ASSERT_EQ(command("INP ", f, 5, a.bytes, customer.data()), QN_HLI_OK);
    ASSERT_EQ(command("CLO ", f, 2), QN_HLI_OK);
  }
  WorkDir other;
  other.write("SHOP.MAS", kShop);
  qn_fcb& g = fcb();
  ASSERT_EQ(open(g, 3, QN_HLI_CREATE), QN_HLI_OK);
  Answer a;
  int32_t five = 5;
  lib().ct1(&five, "FST ", &g, a.bytes, customer.data(), system.data(), nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(g.status, QN_HLI_END_OF_CHAIN) << "the new file is empty";
}

TEST_F(Hli, NxkGoesBackToARememberedInstanceWithItsParents) {
  qn_fcb& f = fcb();
  ASSERT_EQ(open(f, 3, QN_HLI_CREATE), QN_HLI_OK);
  std::string customer = pad("CUSTOMER", 8), orders = pad("ORDERS", 8), system = pad("SYSTEM", 8);
  int32_t option = 0, five = 5, six = 6;
  for (int32_t k : {10, 20}) {
    Answer a;
    a.custno(k);
    a.cname("C" + std::to_string(k));
    ASSERT_EQ(command("INP ", f, 5, a.bytes, customer.data()), QN_HLI_OK);
    for (int32_t o : {1, 2}) {
      a.ordno(100 * k + o);
      lib().ct1(&six, "INP ", &f, a.bytes, orders.data(), &option, nullptr, nullptr, nullptr, nullptr, nullptr);
      ASSERT_EQ(f.status, QN_HLI_OK);
    }
  }
  // The third order (customer 20's first): its token is kept.
  Answer a;
  const char* word = "FST ";
  for (int n = 0; n < 3; ++n, word = "NEX ") {
    lib().ct1(&five, word, &f, a.bytes, orders.data(), system.data(), nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(f.status, QN_HLI_OK);
  }
  ASSERT_EQ(a.ordno(), 2001);
  char token[8];
  std::memcpy(token, f.rights, 8);
  // Elsewhere in the file, then back.
  lib().ct1(&five, "FST ", &f, a.bytes, orders.data(), system.data(), nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(a.ordno(), 1001);
  Answer back;
  lib().ct1(&five, "NXK ", &f, back.bytes, orders.data(), token, nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(f.status, QN_HLI_OK);
  EXPECT_EQ(back.ordno(), 2001);
  EXPECT_EQ(back.custno(), 20) << "the parent read again with it";
  EXPECT_EQ(back.cname(), pad("C20", 20));
  EXPECT_EQ(std::string(f.newseg, 8), orders);
  // NEX goes on from there.
  lib().ct1(&five, "NEX ", &f, a.bytes, orders.data(), system.data(), nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(f.status, QN_HLI_OK);
  EXPECT_EQ(a.ordno(), 2002);
  // A token that names no page, and a segment the file does not have.
  char nothing[8] = {};
  lib().ct1(&five, "NXK ", &f, back.bytes, orders.data(), nothing, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(f.status, QN_HLI_NO_CURRENT);
  std::string nosuch = pad("NOSUCH", 8);
  lib().ct1(&five, "NXK ", &f, back.bytes, nosuch.data(), token, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(f.status, QN_HLI_BAD_SEGMENT);
}

TEST_F(Hli, NxdFindsTheInstancesOfAKeyThroughTheFieldsIndex) {
  qn_fcb& f = fcb();
  ASSERT_EQ(open(f, 3, QN_HLI_CREATE), QN_HLI_OK);
  std::string customer = pad("CUSTOMER", 8);
  for (int32_t k : {30, 10, 20, 40}) {
    Answer a;
    a.custno(k);
    a.cname("C" + std::to_string(k));
    ASSERT_EQ(command("INP ", f, 5, a.bytes, customer.data()), QN_HLI_OK) << k;
  }
  // "key name": the instances NXD gives with a zeroed cursor until the end.
  auto nxd = [&](const std::string& field, int32_t ntest, const std::string& relations, const Answer& values) {
    std::vector<int32_t> found;
    uint8_t cursor[64] = {};
    std::string name = pad(field, 12), rel = relations;
    for (int n = 0; n < 10; ++n) {
      Answer out;
      int32_t nine = 9;
      lib().ct1(&nine, "NXD ", &f, out.bytes, customer.data(), name.data(), &ntest, rel.data(),
                const_cast<uint8_t*>(values.bytes), cursor, nullptr);
      if (f.status != QN_HLI_OK) break;
      EXPECT_EQ(std::string(f.newseg, 8), customer);
      found.push_back(out.custno());
    }
    return found;
  };
  Answer v;
  v.custno(20);
  v.cname("C20");
  EXPECT_EQ(nxd("CUSTNO", 1, pad("EQ", 4) + pad("", 16), v), (std::vector<int32_t>{20}));
  EXPECT_EQ(f.status, QN_HLI_END_OF_CHAIN);
  EXPECT_EQ(nxd("CNO", 2, pad("EQ", 4) + pad("EQ", 4) + pad("", 12), v), (std::vector<int32_t>{20})) << "by alias";
  EXPECT_EQ(nxd("CUSTNO", 2, pad("EQ", 4) + pad("NE", 4) + pad("", 12), v), (std::vector<int32_t>{}))
      << "every test applies";
  v.custno(25);
  EXPECT_EQ(nxd("CUSTNO", 1, pad("EQ", 4) + pad("", 16), v), (std::vector<int32_t>{}));
  EXPECT_EQ(f.status, QN_HLI_END_OF_CHAIN);
  // An instance reached through the index cannot be deleted.
  v.custno(10);
  EXPECT_EQ(nxd("CUSTNO", 1, pad("EQ", 4) + pad("", 16), v), (std::vector<int32_t>{10}));
  uint8_t cursor[64] = {};
  Answer out;
  int32_t nine = 9, one = 1, zero = 0;
  std::string rel = pad("EQ", 4) + pad("", 16), custno = pad("CUSTNO", 12);
  lib().ct1(&nine, "NXD ", &f, out.bytes, customer.data(), custno.data(), &one, rel.data(), v.bytes, cursor, nullptr);
  ASSERT_EQ(f.status, QN_HLI_OK);
  EXPECT_EQ(command("DEL ", f, 3, customer.data()), QN_HLI_DEL_STORED_ORDER);
  // The refusals.
  struct Refusal {
    std::string field;
    int32_t* ntest;
    int32_t status;
  };
  for (const Refusal& r : {Refusal{"CNAME", &one, QN_HLI_NOT_INDEXED}, Refusal{"NOSUCH", &one, QN_HLI_BAD_FIELD},
                           Refusal{"CUSTNO", &zero, QN_HLI_NXD_NO_TEST}}) {
    std::memset(cursor, 0, sizeof cursor);
    std::string name = pad(r.field, 12);
    lib().ct1(&nine, "NXD ", &f, out.bytes, customer.data(), name.data(), r.ntest, rel.data(), v.bytes, cursor,
              nullptr);
    EXPECT_EQ(f.status, r.status) << r.field;
  }
  // The key is the indexed field's value in the value area, also when
  // only another field of the segment carries a test.
  v.cname("C10");
  EXPECT_EQ(nxd("CUSTNO", 1, pad("", 4) + pad("EQ", 4) + pad("", 12), v), (std::vector<int32_t>{10}));
  v.cname("C20");
  EXPECT_EQ(nxd("CUSTNO", 1, pad("", 4) + pad("EQ", 4) + pad("", 12), v), (std::vector<int32_t>{}));
}

TEST_F(Hli, AReferenceNumberDeliversThatManyInstancesInOneCall) {
  qn_fcb& f = fcb();
  ASSERT_EQ(open(f, 3, QN_HLI_CREATE), QN_HLI_OK);
  std::string customer = pad("CUSTOMER", 8), system = pad("SYSTEM", 8);
  for (int32_t k : {30, 10, 20, 40}) {
    Answer a;
    a.custno(k);
    ASSERT_EQ(command("INP ", f, 5, a.bytes, customer.data()), QN_HLI_OK) << k;
  }
  const int32_t length = f.answer_length & 0xFFFF;
  ASSERT_GT(length, 0);
  std::vector<uint8_t> area(size_t(4 * (length + 8)), ' ');
  auto keys = [&](int32_t n) {
    std::vector<int32_t> k;
    for (int32_t i = 0; i < n; ++i) k.push_back(ld32(area.data() + size_t(i * (length + 8))));
    return k;
  };
  int32_t ten = 10, ref = 3, ntest = 0;
  lib().ct1(&ten, "FST ", &f, area.data(), customer.data(), system.data(), &ntest, nullptr, nullptr, nullptr, &ref);
  ASSERT_EQ(f.status, QN_HLI_OK);
  EXPECT_EQ(f.delivered, 3);
  EXPECT_EQ(f.answer_used, 3 * (length + 8));
  EXPECT_EQ(keys(3), (std::vector<int32_t>{10, 20, 30}));
  // Each instance's token follows it; the last is the FCB's.
  EXPECT_EQ(std::memcmp(area.data() + 3 * (length + 8) - 8, f.rights, 8), 0);
  // One more is there: the chain ends within the call, the position stays
  // on the last one delivered.
  lib().ct1(&ten, "NEX ", &f, area.data(), customer.data(), system.data(), &ntest, nullptr, nullptr, nullptr, &ref);
  EXPECT_EQ(f.status, QN_HLI_END_OF_CHAIN);
  EXPECT_EQ(keys(1), (std::vector<int32_t>{40}));
  // The instance delivered before the end is counted, and the bytes
  // written show one more.
  EXPECT_EQ(f.delivered, 1);
  EXPECT_EQ(f.answer_used, 1 * (length + 8) + 1);
  int32_t five = 5;
  Answer a;
  lib().ct1(&five, "NEX ", &f, a.bytes, customer.data(), system.data(), nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(f.status, QN_HLI_END_OF_CHAIN) << "40 was the last";
  EXPECT_EQ(f.delivered, 0);
  EXPECT_EQ(f.answer_used, 0);
  // More asked for than the chain holds: all of them, then the end.
  ref = 6;
  std::vector<uint8_t> wide(size_t(6 * (length + 8)), ' ');
  area.swap(wide);
  lib().ct1(&ten, "FST ", &f, area.data(), customer.data(), system.data(), &ntest, nullptr, nullptr, nullptr, &ref);
  EXPECT_EQ(f.status, QN_HLI_END_OF_CHAIN);
  EXPECT_EQ(f.delivered, 4);
  EXPECT_EQ(f.answer_used, 4 * (length + 8) + 1);
  EXPECT_EQ(keys(4), (std::vector<int32_t>{10, 20, 30, 40}));
  EXPECT_EQ(std::memcmp(area.data() + 4 * (length + 8) - 8, f.rights, 8), 0) << "the last one's token is the FCB's";
  lib().ct1(&five, "NEX ", &f, a.bytes, customer.data(), system.data(), nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(f.status, QN_HLI_END_OF_CHAIN) << "the position is the last one delivered";
  ref = 257;
  lib().ct1(&ten, "FST ", &f, area.data(), customer.data(), system.data(), &ntest, nullptr, nullptr, nullptr, &ref);
  EXPECT_EQ(f.status, QN_HLI_REF_TOO_BIG);
}

// A disk that fills up while the file is written: every call answers (a
// write failure is a status, never an end of the program), and what the
// file holds afterwards reads back whole: the instances in key order, each
// with its own name, none but those added.
TEST_F(Hli, AFullDiskWhileWritingLosesNothingWritten) {
  if (!qn::test::in_faulted_run()) {
    for (const char* after : {"QN_FAULT_AFTER=0", "QN_FAULT_AFTER=2", "QN_FAULT_AFTER=4", "QN_FAULT_AFTER=6",
                              "QN_FAULT_AFTER=9"}) {
      qn::test::TempDir logs("qndbeng-faults-", "/tmp");
      EXPECT_EQ(qn::test::rerun_under_faults({"QN_FAULT_CALLS=pwrite,write", "QN_FAULT_ERRNO=ENOSPC", after,
                                              "QN_FAULT_PATH=SHOP.QRN", "QN_FAULT_LOG=" + (logs / "log")}),
                "")
          << after;
      std::ifstream log(logs / "log");
      std::string first;
      EXPECT_TRUE(std::getline(log, first)) << after << ": the disk never filled up";
    }
    return;
  }
  const std::set<int32_t> allowed = {QN_HLI_OK, 219, QN_HLI_CREATE_FAILED, QN_HLI_NOT_STORED};
  std::string customer = pad("CUSTOMER", 8), system = pad("SYSTEM", 8);
  {
    qn_fcb& f = fcb();
    const int32_t opened = open(f, 3, QN_HLI_CREATE);
    ASSERT_TRUE(allowed.count(opened)) << opened;
    if (opened != QN_HLI_OK) return;
    for (int32_t k = 1; k <= 40; ++k) {
      Answer a;
      a.custno(k);
      a.cname("C" + std::to_string(k));
      const int32_t st = command("INP ", f, 5, a.bytes, customer.data());
      ASSERT_TRUE(allowed.count(st)) << k << ": " << st;
    }
    const int32_t closed = command("CLO ", f, 2);
    ASSERT_TRUE(allowed.count(closed)) << closed;
    if (closed != QN_HLI_OK) {
      // The FCB stays open: closing it again after the failure is a status too.
      ASSERT_TRUE(allowed.count(command("CLO ", f, 2)) || f.status == QN_HLI_NOT_OPEN);
    }
  }
  qn_fcb& r = fcb("SHOP", "READER", "");
  if (open(r, 2) != QN_HLI_OK) return;  // the first page never reached the disk
  std::vector<int32_t> keys;
  int32_t five = 5;
  const char* word = "FST ";
  for (int n = 0; n < 100; ++n, word = "NEX ") {
    Answer a;
    lib().ct1(&five, word, &r, a.bytes, customer.data(), system.data(), nullptr, nullptr, nullptr, nullptr, nullptr);
    if (r.status != QN_HLI_OK) break;
    EXPECT_EQ(a.cname(), pad("C" + std::to_string(a.custno()), 20));
    keys.push_back(a.custno());
  }
  EXPECT_TRUE(r.status == QN_HLI_END_OF_CHAIN || r.status == 322) << r.status;
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  for (int32_t k : keys) EXPECT_TRUE(k >= 1 && k <= 40) << k;
}

TEST_F(Hli, TwoWritersOnOneFileKeepItsPageChainsWhole) {
  qn_fcb& a = fcb();
  ASSERT_EQ(open(a, 3, QN_HLI_CREATE), QN_HLI_OK);
  qn_fcb& b = fcb();
  ASSERT_EQ(open(b, 3), QN_HLI_OK);
  std::string customer = pad("CUSTOMER", 8), system = pad("SYSTEM", 8);
  // Enough customers, added in turn by the two FCBs, to take many data and
  // index pages each appended by one FCB after pages the other appended.
  const int32_t n = 1200;
  for (int32_t k = 1; k <= n; ++k) {
    Answer v;
    v.custno(k % 2 ? k : n + 2 - k);
    v.cname("C" + std::to_string(v.custno()));
    ASSERT_EQ(command("INP ", k % 2 ? a : b, 5, v.bytes, customer.data()), QN_HLI_OK) << k;
  }
  ASSERT_EQ(command("CLO ", a, 2), QN_HLI_OK);
  ASSERT_EQ(command("CLO ", b, 2), QN_HLI_OK);
  qn_fcb& r = fcb("SHOP", "READER", "");
  ASSERT_EQ(open(r, 2), QN_HLI_OK);
  // Every instance in key order along the chains ...
  int32_t five = 5, expected = 1;
  const char* word = "FST ";
  for (int i = 0; i < n + 5; ++i, word = "NEX ") {
    Answer v;
    lib().ct1(&five, word, &r, v.bytes, customer.data(), system.data(), nullptr, nullptr, nullptr, nullptr, nullptr);
    if (r.status != QN_HLI_OK) break;
    ASSERT_EQ(v.custno(), expected);
    ++expected;
  }
  EXPECT_EQ(expected, n + 1);
  // ... every one on the segment's page chain, in stored order ...
  std::set<int32_t> on_pages;
  word = "FSP ";
  for (int i = 0; i < n + 5; ++i, word = "NXP ") {
    Answer v;
    int32_t seven = 7, zero = 0;
    std::string rel = pad("", 20);
    lib().ct1(&seven, word, &r, v.bytes, customer.data(), &zero, rel.data(), v.bytes, nullptr, nullptr, nullptr);
    if (r.status != QN_HLI_OK) break;
    on_pages.insert(v.custno());
  }
  EXPECT_EQ(on_pages.size(), size_t(n)) << "no page fell off the chain";
  // ... and each one found through the index.
  for (int32_t k : {1, 2, 599, 600, 601, 1199, 1200}) {
    Answer v, out;
    v.custno(k);
    uint8_t cursor[64] = {};
    int32_t nine = 9, one = 1;
    std::string name = pad("CUSTNO", 12), rel = pad("EQ", 4) + pad("", 16);
    lib().ct1(&nine, "NXD ", &r, out.bytes, customer.data(), name.data(), &one, rel.data(), v.bytes, cursor, nullptr);
    EXPECT_EQ(r.status, QN_HLI_OK) << k;
    EXPECT_EQ(out.custno(), k);
  }
}

// Pages that leave the pool are read again as the file now holds them,
// whatever another program changed between two calls: the answer shows
// the change once its page has been read again (the walks read every data
// page many times over through the nine-page pool).
TEST_F(Hli, AChangeMadeByAnotherProgramIsSeenWhenItsPageIsReadAgain) {
  qn_fcb& w = fcb();
  ASSERT_EQ(open(w, 3, QN_HLI_CREATE), QN_HLI_OK);
  std::string customer = pad("CUSTOMER", 8), system = pad("SYSTEM", 8);
  const int32_t n = 6000;
  for (int32_t k = 1; k <= n; ++k) {
    Answer v;
    v.custno(k);
    v.cname("C" + std::to_string(k));
    ASSERT_EQ(command("INP ", w, 5, v.bytes, customer.data()), QN_HLI_OK) << k;
  }
  ASSERT_EQ(command("CLO ", w, 2), QN_HLI_OK);
  qn_fcb& r = fcb("SHOP", "READER", "");
  ASSERT_EQ(open(r, 2), QN_HLI_OK);
  auto walk = [&] {
    int32_t five = 5, seen = 0;
    const char* word = "FST ";
    for (int i = 0; i < n + 5; ++i, word = "NEX ") {
      Answer v;
      lib().ct1(&five, word, &r, v.bytes, customer.data(), system.data(), nullptr, nullptr, nullptr, nullptr, nullptr);
      if (r.status != QN_HLI_OK) break;
      ++seen;
    }
    EXPECT_EQ(seen, n);
  };
  auto name_of = [&](int32_t k) {
    Answer v, out;
    v.custno(k);
    uint8_t cursor[64] = {};
    int32_t nine = 9, one = 1;
    std::string name = pad("CUSTNO", 12), rel = pad("EQ", 4) + pad("", 16);
    lib().ct1(&nine, "NXD ", &r, out.bytes, customer.data(), name.data(), &one, rel.data(), v.bytes, cursor, nullptr);
    EXPECT_EQ(r.status, QN_HLI_OK) << k;
    return out.cname();
  };
  for (int pass = 0; pass < 4; ++pass) walk();
  ASSERT_EQ(name_of(600), pad("C600", 20));

  // Another program renames customer 600 in place, in the file's bytes.
  const std::string file = dir.read("SHOP.QRN");
  ASSERT_GT(file.size(), 40 * 4096u) << "many more data pages than the pool holds";
  const std::string was = pad("C600", 20);
  const size_t at = file.find(was);
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(file.find(was, at + 1), std::string::npos);
  int fd = ::open(dir.file("SHOP.QRN").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  const std::string now = pad("Z600", 20);
  ASSERT_EQ(::pwrite(fd, now.data(), now.size(), off_t(at)), ssize_t(now.size()));
  ::close(fd);

  walk();  // every data page through the pool once more
  EXPECT_EQ(name_of(600), now);
  EXPECT_EQ(name_of(601), pad("C601", 20));
}

// Two FCBs walking one three-segment file by turns: each call of one
// loads its own position back, so neither disturbs the other, and an end
// of chain leaves each where it was.
TEST_F(Hli, TwoReadersTakingTurnsKeepTheirOwnPositions) {
  qn_fcb& w = fcb();
  ASSERT_EQ(open(w, 3, QN_HLI_CREATE), QN_HLI_OK);
  std::string customer = pad("CUSTOMER", 8), orders = pad("ORDERS", 8), system = pad("SYSTEM", 8);
  int32_t option = 0, six = 6, five = 5;
  for (int32_t k : {30, 10, 20}) {
    Answer a;
    a.custno(k);
    a.cname("C" + std::to_string(k));
    ASSERT_EQ(command("INP ", w, 5, a.bytes, customer.data()), QN_HLI_OK);
    for (int32_t o = 1; o <= 2; ++o) {
      a.ordno(100 * k + o);
      lib().ct1(&six, "INP ", &w, a.bytes, orders.data(), &option, nullptr, nullptr, nullptr, nullptr, nullptr);
      ASSERT_EQ(w.status, QN_HLI_OK);
    }
  }
  ASSERT_EQ(command("CLO ", w, 2), QN_HLI_OK);
  qn_fcb& a = fcb("SHOP", "READER", "");
  qn_fcb& b = fcb("SHOP", "READER", "");
  ASSERT_EQ(open(a, 2), QN_HLI_OK);
  ASSERT_EQ(open(b, 2), QN_HLI_OK);
  std::vector<int32_t> seen_a, seen_b;
  auto next = [&](qn_fcb& f, bool first, std::vector<int32_t>& seen) {
    Answer r;
    lib().ct1(&five, first ? "FST " : "NEX ", &f, r.bytes, orders.data(), system.data(), nullptr, nullptr, nullptr,
              nullptr, nullptr);
    if (f.status == QN_HLI_OK) seen.push_back(r.ordno());
    return f.status;
  };
  ASSERT_EQ(next(a, true, seen_a), QN_HLI_OK);
  for (int k = 0; k < 3; ++k) ASSERT_EQ(next(b, k == 0, seen_b), QN_HLI_OK);
  bool a_done = false, b_done = false;
  for (int turn = 0; turn < 20 && !(a_done && b_done); ++turn) {
    if (!a_done) a_done = next(a, false, seen_a) != QN_HLI_OK;
    if (!b_done) b_done = next(b, false, seen_b) != QN_HLI_OK;
  }
  EXPECT_EQ(a.status, QN_HLI_END_OF_CHAIN);
  EXPECT_EQ(b.status, QN_HLI_END_OF_CHAIN);
  const std::vector<int32_t> all = {1001, 1002, 2001, 2002, 3001, 3002};
  EXPECT_EQ(seen_a, all);
  EXPECT_EQ(seen_b, all);
  EXPECT_EQ(next(a, false, seen_a), QN_HLI_END_OF_CHAIN) << "the end stays the end";
  EXPECT_EQ(seen_a, all);
}

// A walker's NEX goes on as a full set-up of its walk would, whatever ran
// between its steps.  Two worlds alike: in each a walker and a writer on
// one file of the same instances; the second world's walker makes an INFO
// before each of its calls (after any command but FST and NEX a NEX sets
// its walk up in full).  Whatever runs between the steps (by the walker
// itself or by the writer) runs in both worlds, and every answer of the
// first walker is the second's.
TEST_F(Hli, ANexGoesOnAsAFullSetUpWouldWhateverRanBetweenSteps) {
  const std::string customer = pad("CUSTOMER", 8), orders = pad("ORDERS", 8), note = pad("NOTE", 8),
                    system = pad("SYSTEM", 8), nosuch = pad("NOSUCH", 8);
  std::string twin = kShop;
  twin.replace(twin.find("SHOP"), 4, "SHOQ");
  dir.write("SHOQ.MAS", twin);
  struct Result {
    int32_t status = 0, delivered = 0;
    std::string newseg;
    std::string bytes;
    bool operator==(const Result&) const = default;
  };
  // One HLICT1 call with up to eight arguments after the FCB.
  auto call = [](qn_fcb& f, const char* word, int32_t count, std::vector<void*> args) {
    args.resize(8, nullptr);
    lib().ct1(&count, word, &f, args[0], args[1], args[2], args[3], args[4], args[5], args[6], args[7]);
    return f.status;
  };
  // A retrieval step: a NEX (or FST) of a target under an anchor, with a
  // screening test when relations are given.
  struct Walk {
    const char* word;
    const std::string* target;
    const std::string* anchor;
    std::string relations = "";
    int32_t value = 0;
  };
  auto step = [&](qn_fcb& f, const Walk& w) {
    Answer out;
    Answer values;
    values.custno(w.value);
    values.ordno(w.value);
    int32_t ntest = w.relations.empty() ? 0 : 1;
    std::string rel = w.relations;
    call(f, w.word, w.relations.empty() ? 5 : 9,
         {out.bytes, const_cast<char*>(w.target->data()), const_cast<char*>(w.anchor->data()), &ntest, rel.data(),
          values.bytes});
    return Result{f.status, f.delivered, std::string(f.newseg, 8),
                  std::string(reinterpret_cast<const char*>(out.bytes), sizeof out.bytes)};
  };
  const Walk plain{"NEX ", &orders, &system};
  const std::string gt_order = pad("", 8) + pad("GT", 4) + pad("", 8);  // ORDNO GT value
  auto find_customer = [&](qn_fcb& f, int32_t k) {
    return step(f, Walk{"FST ", &customer, &system, pad("EQ", 4) + pad("", 16), k}).status;
  };
  auto add = [&](qn_fcb& f, int32_t k, int32_t order) {
    Answer a;
    a.custno(k);
    a.cname("C" + std::to_string(k));
    a.ordno(order);
    int32_t option = 0;
    call(f, "INP ", 5, {a.bytes, const_cast<char*>(customer.data())});
    call(f, "INP ", 6, {a.bytes, const_cast<char*>(orders.data()), &option});
  };
  auto rename = [&](qn_fcb& f, int32_t k) {
    find_customer(f, k);
    Answer changed;
    changed.cname("RENAMED");
    int32_t nfields = 5;
    std::string rel = pad("", 4) + pad("EQ", 4) + pad("", 12);
    call(f, "CHA ", 9,
         {changed.bytes, const_cast<char*>(customer.data()), nullptr, &nfields, rel.data(), changed.bytes});
  };
  auto remove = [&](qn_fcb& f, int32_t k) {
    find_customer(f, k);
    call(f, "DEL ", 3, {const_cast<char*>(customer.data())});
  };

  // What runs between the walker's steps, given the world's walker and
  // writer.
  struct Interlude {
    const char* what;
    std::function<void(qn_fcb& walker, qn_fcb& writer)> run;
  };
  const std::vector<Interlude> interludes = {
      {"nothing", [](qn_fcb&, qn_fcb&) {}},
      {"a NEX of another target", [&](qn_fcb& f, qn_fcb&) { step(f, Walk{"NEX ", &customer, &system}); }},
      {"a NEX under another anchor", [&](qn_fcb& f, qn_fcb&) { step(f, Walk{"NEX ", &orders, &customer}); }},
      {"a screened NEX, then plain ones",
       [&](qn_fcb& f, qn_fcb&) { step(f, Walk{"NEX ", &orders, &system, gt_order, 2001}); }},
      {"a screened NEX that finds nothing",
       [&](qn_fcb& f, qn_fcb&) { step(f, Walk{"NEX ", &orders, &system, gt_order, 999999}); }},
      {"an end of chain of another target", [&](qn_fcb& f, qn_fcb&) { step(f, Walk{"NEX ", &note, &system}); }},
      {"a refused NEX", [&](qn_fcb& f, qn_fcb&) { step(f, Walk{"NEX ", &nosuch, &system}); }},
      {"an FST of the same walk", [&](qn_fcb& f, qn_fcb&) { step(f, Walk{"FST ", &orders, &system}); }},
      {"a SAV", [&](qn_fcb& f, qn_fcb&) { call(f, "SAV ", 2, {}); }},
      {"an RD of the file's first page",
       [&](qn_fcb& f, qn_fcb&) {
         std::vector<uint8_t> page(4096);
         int32_t one = 1;
         call(f, "RD  ", 4, {page.data(), &one});
       }},
      {"an NXD",
       [&](qn_fcb& f, qn_fcb&) {
         Answer out, values;
         values.custno(20);
         int32_t ntest = 1;
         std::string rel = pad("EQ", 4) + pad("", 16), field = pad("CUSTNO", 12);
         uint8_t cursor[64] = {};
         call(f, "NXD ", 9, {out.bytes, const_cast<char*>(customer.data()), field.data(), &ntest, rel.data(),
                              values.bytes, cursor});
       }},
      {"an FSP and an NXP",
       [&](qn_fcb& f, qn_fcb&) {
         Answer out;
         int32_t ntest = 0;
         call(f, "FSP ", 5, {out.bytes, const_cast<char*>(orders.data()), &ntest});
         call(f, "NXP ", 5, {out.bytes, const_cast<char*>(orders.data()), &ntest});
       }},
      {"an NXK to the first order",
       [&](qn_fcb& f, qn_fcb&) {
         step(f, Walk{"FST ", &orders, &system});
         char token[8];
         std::memcpy(token, f.rights, 8);
         step(f, Walk{"NEX ", &customer, &system});
         Answer out;
         call(f, "NXK ", 5, {out.bytes, const_cast<char*>(orders.data()), token});
       }},
      {"a SHO of another layout",
       [&](qn_fcb& f, qn_fcb&) {
         std::string names = pad("ORDNO", 12) + pad("CUSTNO", 12) + pad("CNAME", 12);
         int32_t n = 3;
         call(f, "SHO ", 4, {names.data(), &n});
       }},
      {"the walker's own INP", [&](qn_fcb& f, qn_fcb&) { add(f, 25, 2501); }},
      {"the walker's own CHA", [&](qn_fcb& f, qn_fcb&) { rename(f, 30); }},
      {"the walker's own DEL", [&](qn_fcb& f, qn_fcb&) { remove(f, 30); }},
      {"an INP of another FCB ahead of the walk", [&](qn_fcb&, qn_fcb& b) { add(b, 25, 2501); }},
      {"a CHA of another FCB ahead of the walk", [&](qn_fcb&, qn_fcb& b) { rename(b, 30); }},
      {"a DEL of another FCB ahead of the walk", [&](qn_fcb&, qn_fcb& b) { remove(b, 30); }},
  };

  struct World {
    qn_fcb writer, walker;
  };
  // The walk kept: of a target without children, and of one with them.
  const Walk walks[] = {plain, Walk{"NEX ", &customer, &system}};
  for (size_t run = 0; run < std::size(walks) * interludes.size(); ++run) {
    const Walk& kept = walks[run / interludes.size()];
    const Interlude& in = interludes[run % interludes.size()];
    SCOPED_TRACE(std::string(in.what) + ", walking " + *kept.target);
    World worlds[2];
    for (int k = 0; k < 2; ++k) {
      const std::string name = k == 0 ? "SHOP" : "SHOQ";
      std::remove(dir.file(name + ".QRN").c_str());
      for (qn_fcb* f : {&worlds[k].writer, &worlds[k].walker}) {
        std::memset(f, ' ', sizeof *f);
        std::memcpy(f->name, pad(name, 8).data(), 8);
        std::memcpy(f->type, pad("QRN", 8).data(), 8);
        std::memcpy(f->password, pad("WRITER", 8).data(), 8);
        std::memcpy(f->rights, pad("MODIFY", 8).data(), 8);
        f->handle = 0;
      }
      ASSERT_EQ(open(worlds[k].writer, 3, QN_HLI_CREATE), QN_HLI_OK);
      // Stored out of key order, so that a walk in stored order differs.
      for (int32_t c : {30, 10, 20})
        for (int32_t o : {2, 1}) add(worlds[k].writer, c, 100 * c + o);
      ASSERT_EQ(worlds[k].writer.status, QN_HLI_OK);
      ASSERT_EQ(open(worlds[k].walker), QN_HLI_OK);
    }
    qn_fcb& a = worlds[0].walker;
    qn_fcb& c = worlds[1].walker;
    auto info = [&] {
      uint8_t out[8];
      int32_t mode = 2;
      call(c, "INFO", 5, {out, &mode});
    };
    auto both = [&](const Walk& w, const std::string& when) {
      Result ra = step(a, w);
      info();
      Result rc = step(c, w);
      EXPECT_EQ(ra, rc) << when;
      return ra;
    };
    std::vector<int32_t> seen;
    auto walk_on = [&](int steps, const std::string& when) -> int32_t {
      for (int n = 0; n < steps; ++n) {
        Result r = both(kept, when + " " + std::to_string(n));
        if (r.status != QN_HLI_OK) return r.status;
        seen.push_back(ld32(reinterpret_cast<const uint8_t*>(r.bytes.data()) + 24));
      }
      return QN_HLI_OK;
    };
    both(Walk{"FST ", kept.target, &system}, "the first instance");
    ASSERT_EQ(walk_on(2, "before"), QN_HLI_OK);
    in.run(a, worlds[0].writer);
    info();
    in.run(c, worlds[1].writer);
    EXPECT_EQ(walk_on(12, "after"), QN_HLI_END_OF_CHAIN);
    EXPECT_EQ(seen.size() > 2, true) << "the walk went on";
    for (World& w : worlds)
      for (qn_fcb* f : {&w.walker, &w.writer}) EXPECT_EQ(call(*f, "CLO ", 2, {}), QN_HLI_OK);
  }
}

// The answer area after FST and NEX: every field of a segment with a
// current instance at its layout offset, a short text blank-filled to its
// room, and the fields of a segment without one left as the caller had
// them, also where such a field follows a delivered one without a gap
// (both in the answer area and in the record).
TEST_F(Hli, AnAnswerHoldsTheFieldsOfSegmentsWithACurrentInstanceOnly) {
  dir.write("PARTS.MAS",
            "FILENAME=PARTS, SUFFIX=QRN,$\n"
            "SEGNAME=PART, SEGTYPE=S1,$\n"
            "FIELDNAME=PNO, FORMAT=I6,$\n"
            "FIELDNAME=PCODE, FORMAT=A4,$\n"
            "FIELDNAME=PNAME, FORMAT=A5,$\n"
            "SEGNAME=BIN, SEGTYPE=S1, PARENT=PART,$\n"
            "FIELDNAME=BNO, FORMAT=I6,$\n"
            "FIELDNAME=BTAG, FORMAT=A4,$\n"
            "SEGNAME=LOT, SEGTYPE=S1, PARENT=BIN,$\n"
            "FIELDNAME=LTAG, FORMAT=A8,$\n"
            "END\n"
            "DBA=SECRET,$\n"
            "PASS=WRITER, ACCESS=RW,$\n");
  // Layout: PNO 0, PCODE 4, PNAME 8 (5 bytes and 3 blanks), BNO 16,
  // BTAG 20, LTAG 24; 32 bytes in all.
  qn_fcb& f = fcb("PARTS");
  ASSERT_EQ(open(f, 3, QN_HLI_CREATE), QN_HLI_OK);
  ASSERT_EQ(f.answer_length, 32);
  const std::string part = pad("PART", 8), bin = pad("BIN", 8), lot = pad("LOT", 8), system = pad("SYSTEM", 8);
  auto i4 = [](int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  std::string in = i4(7) + "CODE" + "ABCDE..." + i4(3) + "BTAG" + "LOTTAG01";
  for (const std::string* s : {&part, &bin, &lot})
    ASSERT_EQ(command("INP ", f, 5, in.data(), const_cast<char*>(s->data())), QN_HLI_OK) << *s;
  ASSERT_EQ(command("CLO ", f, 2), QN_HLI_OK);

  qn_fcb& r = fcb("PARTS", "WRITER", "");
  ASSERT_EQ(open(r, 2), QN_HLI_OK);
  const std::string p = i4(7) + "CODE" + "ABCDE   ", b = i4(3) + "BTAG", l = "LOTTAG01";
  const struct {
    const char* word;
    const std::string* target;
    const std::string* anchor;
    std::string want;
  } steps[] = {
      {"FST ", &part, &system, p + std::string(16, '#')},
      {"FST ", &bin, &part, p + b + std::string(8, '#')},
      {"FST ", &lot, &bin, p + b + l},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(std::string(s.word) + *s.target);
    std::string area(32, '#');
    int32_t five = 5;
    lib().ct1(&five, s.word, &r, area.data(), const_cast<char*>(s.target->data()), const_cast<char*>(s.anchor->data()),
              nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(r.status, QN_HLI_OK);
    EXPECT_EQ(area, s.want);
  }
}

// An end of chain leaves the position at the last instance delivered,
// however far the walk read before it found no more: the next call goes on
// from there (its children, an FST under it, a DEL of it).
TEST_F(Hli, AnEndOfChainLeavesThePositionAtTheLastInstanceDelivered) {
  const std::string customer = pad("CUSTOMER", 8), orders = pad("ORDERS", 8), system = pad("SYSTEM", 8);
  qn_fcb& f = fcb();
  ASSERT_EQ(open(f, 3, QN_HLI_CREATE), QN_HLI_OK);
  for (int32_t k : {10, 20, 30}) {
    Answer a;
    a.custno(k);
    a.cname("C" + std::to_string(k));
    a.ordno(100 + k);
    int32_t option = 0, six = 6;
    ASSERT_EQ(command("INP ", f, 5, a.bytes, const_cast<char*>(customer.data())), QN_HLI_OK);
    lib().ct1(&six, "INP ", &f, a.bytes, const_cast<char*>(orders.data()), &option, nullptr, nullptr, nullptr,
              nullptr, nullptr);
    ASSERT_EQ(f.status, QN_HLI_OK);
  }
  // A NEX of customers, screened by CUSTNO LT limit when limit > 0.
  auto nex = [&](const char* word, int32_t limit) {
    Answer out, values;
    values.custno(limit);
    int32_t ntest = limit > 0 ? 1 : 0, count = limit > 0 ? 9 : 5;
    std::string rel = pad("LT", 4) + pad("", 16);
    lib().ct1(&count, word, &f, out.bytes, const_cast<char*>(customer.data()), const_cast<char*>(system.data()),
              &ntest, rel.data(), values.bytes, nullptr, nullptr);
    return f.status == QN_HLI_OK ? out.custno() : -f.status;
  };
  auto first_order = [&] {
    Answer out;
    int32_t five = 5;
    lib().ct1(&five, "FST ", &f, out.bytes, const_cast<char*>(orders.data()), const_cast<char*>(customer.data()),
              nullptr, nullptr, nullptr, nullptr, nullptr);
    return f.status == QN_HLI_OK ? out.ordno() : -f.status;
  };
  const struct {
    const char* what;
    int32_t limit;          // the screen of the walk (0: none)
    int32_t last;           // the last customer it delivers
  } cases[] = {
      {"a plain walk to the end", 0, 30},
      {"a screened walk that reads past its last answer", 20, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t got = nex("FST ", c.limit), last = 0;
    while (got > 0) {
      last = got;
      got = nex("NEX ", c.limit);
    }
    ASSERT_EQ(got, -QN_HLI_END_OF_CHAIN);
    EXPECT_EQ(last, c.last);
    EXPECT_EQ(first_order(), 100 + c.last) << "an FST under the customer takes the last one delivered";
    EXPECT_EQ(nex("NEX ", c.limit), -QN_HLI_END_OF_CHAIN) << "and the end stays the end";
  }
  // A DEL after an end of chain takes the last customer delivered.
  nex("FST ", 20);
  while (nex("NEX ", 20) > 0) {
  }
  ASSERT_EQ(command("DEL ", f, 3, const_cast<char*>(customer.data())), QN_HLI_OK);
  std::vector<int32_t> left;
  for (int32_t k = nex("FST ", 0); k > 0; k = nex("NEX ", 0)) left.push_back(k);
  EXPECT_EQ(left, (std::vector<int32_t>{20, 30}));
}

// The state an FCB's call leaves is its save area: after every call that
// succeeds, the area's image of the link table is the whole link table
// the blocks hold and its record image is theirs, whichever FCB ran
// before and whatever the call was; a call that fails leaves the area
// byte for byte as the FCB's last success left it.  (A save moves only the part of the
// link table that calls change, for a small file in moves of fixed size
// that take a few bytes more; this holds both to the whole block.)  The
// library's own routines are called in this process, so that its blocks
// can be read beside the area.
TEST(HliSaveArea, ASuccessLeavesTheBlocksLinkTableAndRecordImageAndAFailureLeavesTheLastSuccess) {
  using namespace qn::dbeng;
  // A one-segment file (its link table part is small) and the three-level
  // shop; both lay CUSTNO at 0 and CNAME at 4 in the answer, the shop
  // ORDNO at 24, AMOUNT at 32 and TEXT at 40.
  struct Case {
    const char* name;
    const char* master;
    std::vector<std::string> segments;  // from the root down
  };
  const Case cases[] = {
      {"one segment",
       "FILENAME=SHOP, SUFFIX=QRN,$\n"
       "SEGNAME=CUSTOMER, SEGTYPE=S1,$\n"
       "FIELDNAME=CUSTNO, ALIAS=CNO, FORMAT=I6, FIELDTYPE=I,$\n"
       "FIELDNAME=CNAME, FORMAT=A20,$\n",
       {"CUSTOMER"}},
      {"three levels", kShop, {"CUSTOMER", "ORDERS", "NOTE"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkDir dir;
    dir.write("SHOP.MAS", c.master);
    hli_reset();
    struct Fcb {
      uint8_t bytes[FCB_BYTES];
      int32_t status() const { return ld32(bytes + FCB_STATUS); }
    };
    Fcb fcbs[2];
    for (Fcb& f : fcbs) {
      std::memset(f.bytes, ' ', sizeof f.bytes);
      std::memcpy(f.bytes + FCB_NAME, pad("SHOP", 8).data(), 8);
      std::memcpy(f.bytes + FCB_NAME + 8, pad("QRN", 8).data(), 8);
      std::memcpy(f.bytes + FCB_PASSWORD, pad("WRITER", 8).data(), 8);
      std::memcpy(f.bytes + FCB_RIGHTS, pad("MODIFY", 8).data(), 8);
      std::memset(f.bytes + FCB_NEWSEG_NUMBER, 0, FCB_BYTES - FCB_NEWSEG_NUMBER);
    }
    int32_t two = 2, three = 3, create = QN_HLI_CREATE, none = 0;
    hli_open(&three, fcbs[0].bytes, &create);
    ASSERT_EQ(fcbs[0].status(), 0);
    hli_open(&two, fcbs[1].bytes, &none);
    ASSERT_EQ(fcbs[1].status(), 0);
    std::vector<std::string> seg;
    for (const std::string& n : c.segments) seg.push_back(pad(n, 8));
    const std::string system = pad("SYSTEM", 8);
    struct Row {
      uint8_t b[64] = {};
      Row(int32_t custno = 0, int32_t ordno = 0, const char* text = "") {
        std::memcpy(b, &custno, 4);
        std::memcpy(b + 4, pad("C" + std::to_string(custno), 20).data(), 20);
        std::memcpy(b + 24, &ordno, 4);
        const double amount = ordno / 4.0;
        std::memcpy(b + 32, &amount, 8);
        std::memcpy(b + 40, pad(text, 12).data(), 12);
      }
    };
    // A call that fails leaves the area as the FCB's last success left it.
    int checked = 0, failed = 0;
    std::vector<uint8_t> last_success[2];
    auto call = [&](int k, const char* word, int32_t count, std::vector<void*> args) {
      args.resize(8, nullptr);
      Fcb& f = fcbs[k];
      hli_command(&count, word, f.bytes, args.data());
      const uint32_t far = uint32_t(ld32(f.bytes + FCB_SAVE_AREA));
      const int32_t rec = ld32(f.bytes + FCB_RECORD_BYTES), bytes = ld32(f.bytes + FCB_SAVE_BYTES);
      const uint8_t* area = qn::mem::ptr(far, uint32_t(bytes));
      EXPECT_NE(area, nullptr);
      if (area == nullptr) return -1;
      if (f.status() != 0) {
        EXPECT_TRUE(std::equal(area, area + bytes, last_success[k].begin(), last_success[k].end()))
            << "a failed " << word << " of FCB " << k << " (" << f.status() << ")";
        ++failed;
        return f.status();
      }
      EXPECT_EQ(std::memcmp(area, block(LocalBlock::LINKT), 3120), 0) << word << " of FCB " << k;
      EXPECT_EQ(std::memcmp(area + SAVE_FIXED, block(LocalBlock::DATREC), size_t(rec)), 0)
          << word << " of FCB " << k;
      last_success[k].assign(area, area + bytes);
      ++checked;
      return 0;
    };
    // The areas as the opens left them.
    for (int k = 0; k < 2; ++k) {
      const uint8_t* area = qn::mem::ptr(uint32_t(ld32(fcbs[k].bytes + FCB_SAVE_AREA)),
                                         uint32_t(ld32(fcbs[k].bytes + FCB_SAVE_BYTES)));
      ASSERT_NE(area, nullptr);
      last_success[k].assign(area, area + ld32(fcbs[k].bytes + FCB_SAVE_BYTES));
    }
    int32_t option = 0;
    for (int32_t cust : {30, 10, 20, 40}) {
      Row r(cust);
      ASSERT_EQ(call(0, "INP ", 5, {r.b, seg[0].data()}), 0);
      for (size_t level = 1; level < seg.size(); ++level)
        for (int32_t o : {2, 1}) {
          Row ro(cust, 100 * cust + o, "NOTE");
          ASSERT_EQ(call(0, "INP ", 6, {ro.b, seg[level].data(), &option}), 0);
        }
    }
    Row out;
    auto step = [&](int k, const char* word, const std::string& target) {
      return call(k, word, 5, {out.b, const_cast<char*>(target.data()), const_cast<char*>(system.data())});
    };
    // Walks of every target by both FCBs in turn, each to its end.
    for (const std::string& target : seg) {
      ASSERT_EQ(step(0, "FST ", target), 0);
      ASSERT_EQ(step(1, "FST ", seg.back()), 0);
      for (int n = 0; n < 30 && step(0, "NEX ", target) == 0; ++n) step(1, "NEX ", seg.back());
      EXPECT_EQ(fcbs[0].status(), QN_HLI_END_OF_CHAIN);
    }
    // A screened walk, an NXD, a change and a deletion between walks.
    Row values(20);
    int32_t ntest = 1;
    std::string gt = pad("GT", 4) + pad("", 16);  // CUSTNO GT 20
    ASSERT_EQ(step(0, "FST ", seg[0]), 0);
    EXPECT_EQ(call(0, "NEX ", 9,
                   {out.b, seg[0].data(), const_cast<char*>(system.data()), &ntest, gt.data(), values.b}),
              0);
    Row key(20);
    std::string eq = pad("EQ", 4) + pad("", 16), field = pad("CUSTNO", 12);
    uint8_t cursor[64] = {};
    EXPECT_EQ(call(1, "NXD ", 9, {out.b, seg[0].data(), field.data(), &ntest, eq.data(), key.b, cursor}), 0);
    Row renamed(20);
    std::memcpy(renamed.b + 4, pad("RENAMED", 20).data(), 20);
    int32_t nfields = 2;
    std::string change = pad("", 4) + pad("EQ", 4);
    EXPECT_EQ(call(1, "CHA ", 9, {renamed.b, seg[0].data(), nullptr, &nfields, change.data(), renamed.b}), 0);
    EXPECT_EQ(step(0, "NEX ", seg[0]), 0);
    // Calls that fail after a success: a screened NEX that finds nothing
    // (its walk has moved the blocks on), a refused name, an NXD of a key
    // no instance holds.
    Row beyond(999999);
    EXPECT_EQ(call(0, "NEX ", 9,
                   {out.b, seg[0].data(), const_cast<char*>(system.data()), &ntest, gt.data(), beyond.b}),
              QN_HLI_END_OF_CHAIN);
    const std::string nosuch = pad("NOSUCH", 8);
    EXPECT_NE(step(0, "NEX ", nosuch), 0);
    uint8_t fresh[64] = {};
    EXPECT_EQ(call(1, "NXD ", 9, {out.b, seg[0].data(), field.data(), &ntest, eq.data(), beyond.b, fresh}),
              QN_HLI_END_OF_CHAIN);
    ASSERT_EQ(step(1, "FST ", seg[0]), 0);
    EXPECT_EQ(call(1, "DEL ", 3, {seg[0].data()}), 0);
    for (int n = 0; n < 30 && step(0, "NEX ", seg.back()) == 0; ++n) step(1, "NEX ", seg[0]);
    EXPECT_GT(checked, 15);
    EXPECT_GT(failed, 4);
    void* no_args[8] = {};
    for (Fcb& f : fcbs) {
      hli_command(&two, "CLO ", f.bytes, no_args);
      EXPECT_EQ(f.status(), 0);
    }
    hli_reset();
  }
}
// ---------------------------------------------------------------------------
// Look-ups over a file whose index was built by a load: the load leaves
// most leaves with a stale parent word (a split of an inner node does not
// touch the children that move), which each look-up's descent puts right.

namespace {

const char* kRows =
    "FILENAME=ROWS, SUFFIX=QRN,$\n"
    "SEGNAME=ROW,$\n"
    "FIELDNAME=KEY, FORMAT=A12, FIELDTYPE=I,$\n"
    "FIELDNAME=N, FORMAT=I6,$\n";

// Enough keys in order for the index's root to split once it is an
// inner node (12-byte keys: 123 to a leaf after the splits of an
// ordered load, 197 entries to an inner node).
constexpr int32_t kRowCount = 30000;

std::string row_key(int32_t k) {
  char t[16];
  std::snprintf(t, sizeof t, "K%011d", k);
  return t;
}

struct RowAnswer {
  uint8_t bytes[16];
  // The 12-character key, then the row's number.
  static constexpr uint32_t KEY = 0, NUMBER = 12;
  RowAnswer() { std::memset(bytes, ' ', sizeof bytes); }
  void set(int32_t k, int32_t n) {
    std::memcpy(bytes + KEY, row_key(k).data(), 12);
    std::memcpy(bytes + NUMBER, &n, 4);
  }
  std::string key() const { return std::string(reinterpret_cast<const char*>(bytes + KEY), 12); }
  int32_t n() const { return ld32(bytes + NUMBER); }
};

// Every index node of the file whose parent word is not the page of the
// inner node that names it as a child, by page number.
std::vector<int> stale_children(const std::string& file) {
  auto word = [&](size_t page, size_t at) {
    return int(uint8_t(file[(page - 1) * 4096 + at])) | int(uint8_t(file[(page - 1) * 4096 + at + 1])) << 8;
  };
  const size_t pages = file.size() / 4096;
  std::vector<int> parent_named(pages + 1, 0), stale;
  for (size_t p = 1; p <= pages; ++p) {
    const int marker = word(p, 0), k = word(p, 8), e = word(p, 10), used = word(p, 16);
    if ((marker != 0xFF00 && marker != 0xFF01) || k != 12 || e != 20 || used % e != 0) continue;
    for (int at = 20; at < 20 + used; at += e) {
      const int child = word(p, size_t(at + k + 4));
      if (child >= 1 && size_t(child) <= pages) parent_named[size_t(child)] = int(p);
    }
  }
  for (size_t p = 1; p <= pages; ++p)
    if (parent_named[p] != 0 && word(p, 4) != parent_named[p]) stale.push_back(int(p));
  return stale;
}

}  // namespace

struct HliRepairs : Hli {
  std::string row = pad("ROW", 8), system = pad("SYSTEM", 8);
  void SetUp() override {
    Hli::SetUp();
    dir.write("ROWS.MAS", kRows);
  }
  // Loads the rows (load mode) and writes them back: true when done.
  bool load(qn_fcb& w) {
    if (open(w, 3, QN_HLI_CREATE_LOAD) != QN_HLI_OK) return false;
    for (int32_t k = 0; k < kRowCount; ++k) {
      RowAnswer a;
      a.set(k, k);
      if (command("INP ", w, 5, a.bytes, row.data()) != QN_HLI_OK) return false;
    }
    return command("SAV ", w, 2) == QN_HLI_OK;
  }
  // The row of key k through the index: its N, or -1 when not found.
  int32_t look_up(qn_fcb& f, int32_t k) {
    RowAnswer v, out;
    v.set(k, 0);
    uint8_t cursor[64] = {};
    int32_t nine = 9, one = 1;
    std::string name = pad("KEY", 12), rel = pad("EQ", 4) + pad("", 4);
    lib().ct1(&nine, "NXD ", &f, out.bytes, row.data(), name.data(), &one, rel.data(), v.bytes, cursor, nullptr);
    return f.status == QN_HLI_OK && out.key() == row_key(k) ? out.n() : -1;
  }
  // The rows a walk delivers.
  int32_t walk(qn_fcb& f) {
    int32_t five = 5, seen = 0;
    const char* word = "FST ";
    for (int i = 0; i < kRowCount + 5; ++i, word = "NEX ") {
      RowAnswer a;
      lib().ct1(&five, word, &f, a.bytes, row.data(), system.data(), nullptr, nullptr, nullptr, nullptr, nullptr);
      if (f.status != QN_HLI_OK) break;
      ++seen;
    }
    return seen;
  }
};

// A writer's look-ups write nothing until the next write-back of the
// file: their repairs wait for it, so a run killed between two leaves the
// file as its last one wrote it, whole; a reader's look-ups never write
// the file at all; a writer's close writes every repair it made.
TEST_F(HliRepairs, ALookUpsRepairsWaitForTheCheckpointAndAReaderWritesNone) {
  ASSERT_NE(lib().open, nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    qn_fcb& w = fcb("ROWS", "", "MODIFY");
    if (!load(w)) _exit(2);
    const std::string loaded = dir.read("ROWS.QRN");
    if (stale_children(loaded).size() < 100) _exit(3);  // the case this is about
    for (int32_t k = 0; k < kRowCount; k += 7)
      if (look_up(w, k) != k) _exit(4);
    if (dir.read("ROWS.QRN") != loaded) _exit(5);  // written before the checkpoint
    ::raise(SIGKILL);
    _exit(6);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
      << "the writer's run failed at step " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);

  // The file as the killed run's last write-back left it: whole.
  const std::string after_kill = dir.read("ROWS.QRN");
  EXPECT_FALSE(stale_children(after_kill).empty());
  qn_fcb& r = fcb("ROWS", "", "");
  ASSERT_EQ(open(r, 2), QN_HLI_OK);
  EXPECT_EQ(walk(r), kRowCount);
  for (int32_t k = 0; k < kRowCount; k += 5) ASSERT_EQ(look_up(r, k), k) << k;
  ASSERT_EQ(command("CLO ", r, 2), QN_HLI_OK);
  EXPECT_EQ(dir.read("ROWS.QRN"), after_kill) << "a reader wrote the file";

  // A writer's look-ups, then its close: every repair is on the disk.
  qn_fcb& w = fcb("ROWS", "", "MODIFY");
  ASSERT_EQ(open(w, 2), QN_HLI_OK);
  for (int32_t k = 0; k < kRowCount; k += 5) ASSERT_EQ(look_up(w, k), k) << k;
  ASSERT_EQ(command("CLO ", w, 2), QN_HLI_OK);
  EXPECT_EQ(stale_children(dir.read("ROWS.QRN")), std::vector<int>{});
  qn_fcb& again = fcb("ROWS", "", "");
  ASSERT_EQ(open(again, 2), QN_HLI_OK);
  EXPECT_EQ(walk(again), kRowCount);
  EXPECT_EQ(look_up(again, kRowCount - 1), kRowCount - 1);
}

// While this program holds the file for change no other can change it,
// and the file's change watch is not asked; once its writer has closed,
// a change another program makes is seen by its reader as soon as the
// page is read again.
TEST_F(HliRepairs, AChangeOfAnotherProgramIsSeenOnceTheWriterHasClosed) {
  ASSERT_NE(lib().open, nullptr);
  qn_fcb& w = fcb("ROWS", "", "MODIFY");
  ASSERT_TRUE(load(w));
  qn_fcb& r = fcb("ROWS", "", "");
  ASSERT_EQ(open(r, 2), QN_HLI_OK);
  // Every page read more than once: the image cache holds them.
  for (int pass = 0; pass < 3; ++pass) ASSERT_EQ(walk(r), kRowCount);
  ASSERT_EQ(look_up(r, 600), 600);
  ASSERT_EQ(command("CLO ", w, 2), QN_HLI_OK);

  const pid_t child = ::fork();
  if (child == 0) {
    // Another program: it takes the file for change and renumbers row 600.
    qn_fcb& other = fcb("ROWS", "", "MODIFY");
    if (open(other, 2) != QN_HLI_OK || look_up(other, 600) != 600) _exit(2);
    RowAnswer v;
    v.set(600, 6006);
    std::string rel = pad("", 4) + pad("EQ", 4);
    int32_t nine = 9, two = 2;
    lib().ct1(&nine, "CHA ", &other, nullptr, row.data(), nullptr, &two, rel.data(), v.bytes, nullptr, nullptr);
    if (other.status != QN_HLI_OK) _exit(3);
    _exit(command("CLO ", other, 2) == QN_HLI_OK ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << WEXITSTATUS(status);

  ASSERT_EQ(walk(r), kRowCount);  // every page through the pool again
  EXPECT_EQ(look_up(r, 600), 6006);
  EXPECT_EQ(look_up(r, 601), 601);
}

// A reader whose file is watched waits for its own input (a pipe, as a
// program fed by another reads it: a poll, then a line at a time) while
// another program changes the file between its lines: every change posts
// a completion to the watch's ring, which the kernel delivers while the
// reader waits; each wait goes on and gets its line, none ends early or
// fails, and the reader then sees every change.
TEST_F(HliRepairs, AReaderWaitingForItsInputWhileAnotherProgramChangesTheFileGetsEveryLine) {
  ASSERT_NE(lib().open, nullptr);
  qn_fcb& w = fcb("ROWS", "", "MODIFY");
  ASSERT_TRUE(load(w));
  ASSERT_EQ(command("CLO ", w, 2), QN_HLI_OK);
  qn_fcb& r = fcb("ROWS", "", "");
  ASSERT_EQ(open(r, 2), QN_HLI_OK);
  for (int pass = 0; pass < 3; ++pass) ASSERT_EQ(walk(r), kRowCount);  // watched, its pages kept
  constexpr int kChanges = 12;
  int lines[2];
  ASSERT_EQ(::pipe(lines), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(lines[0]);
    qn_fcb& other = fcb("ROWS", "", "MODIFY");
    if (open(other, 2) != QN_HLI_OK) _exit(2);
    for (int i = 0; i < kChanges; ++i) {
      if (look_up(other, 600 + i) != 600 + i) _exit(3);
      RowAnswer v;
      v.set(600 + i, 7000 + i);
      std::string rel = pad("", 4) + pad("EQ", 4);
      int32_t nine = 9, two = 2;
      lib().ct1(&nine, "CHA ", &other, nullptr, row.data(), nullptr, &two, rel.data(), v.bytes, nullptr, nullptr);
      if (other.status != QN_HLI_OK) _exit(4);
      // The line comes a little after the change, so that the reader is
      // waiting when the change is told.
      ::usleep(20000);
      const std::string line = std::to_string(i) + "\n";
      if (::write(lines[1], line.data(), line.size()) != ssize_t(line.size())) _exit(5);
      ::usleep(20000);
    }
    _exit(command("CLO ", other, 2) == QN_HLI_OK ? 0 : 6);
  }
  ::close(lines[1]);
  FILE* in = ::fdopen(lines[0], "r");
  ASSERT_NE(in, nullptr);
  std::vector<int> got;
  char text[32];
  for (;;) {
    pollfd ready{lines[0], POLLIN, 0};
    const int polled = ::poll(&ready, 1, -1);
    ASSERT_EQ(polled, 1) << "the poll ended early: " << std::strerror(errno);
    if (!std::fgets(text, sizeof text, in)) break;
    got.push_back(std::atoi(text));
  }
  EXPECT_FALSE(std::ferror(in)) << "a read of the input failed: " << std::strerror(errno);
  std::fclose(in);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << WEXITSTATUS(status);
  std::vector<int> all(kChanges);
  for (int i = 0; i < kChanges; ++i) all[size_t(i)] = i;
  EXPECT_EQ(got, all);
  for (int i = 0; i < kChanges; ++i) EXPECT_EQ(look_up(r, 600 + i), 7000 + i) << i;
  EXPECT_EQ(look_up(r, 600 + kChanges), 600 + kChanges);
}
