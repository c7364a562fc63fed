// What the HLI tests share: the library's two entries found by name as a
// user program finds them, the SHOP master with its three segments and
// its passwords, FCBs made, opened and given commands, and the answer area
// of the default layout.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dbeng_support.h"
#include "qndbeng.h"

namespace hli_test {

using namespace dbeng_test;

// Loads the library at run time and gives tests a fixture that calls it through the entries it
// finds. SetUp checks the first entry and writes the master; a test then takes a block from fcb(),
// passes it to open() and then to command(), which both return the status left in it. TearDown
// closes the blocks still open.
inline int32_t ld32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

struct Library {
  void* handle = nullptr;
  decltype(&::HLIOPN) open = nullptr;
  decltype(&::HLICT1) ct1 = nullptr;
  // If the load fails, both entries stay null and SetUp's assertion stops the test.
  Library() {
    handle = ::dlopen(QNDBENG_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return;
    open = reinterpret_cast<decltype(open)>(::dlsym(handle, "HLIOPN"));
    ct1 = reinterpret_cast<decltype(ct1)>(::dlsym(handle, "HLICT1"));
  }
};
inline Library& lib() {
  static Library l;
  return l;
}

// CUSTNO alone has FIELDTYPE=I, so NXD can search by it but refuses CNAME as not indexed.
inline const char* kShop =
    "FILENAME=SHOP, SUFFIX=QRN,$\n"
    "SEGNAME=CUSTOMER, SEGTYPE=S1,$\n"
    "FIELDNAME=CUSTNO, ALIAS=CNO, FORMAT=I6, FIELDTYPE=I,$\n"
    "FIELDNAME=CNAME, FORMAT=A20,$\n"
    "SEGNAME=ORDERS, SEGTYPE=S1, PARENT=CUSTOMER,$\n"
    "FIELDNAME=ORDNO, FORMAT=I6,$\n"
    "FIELDNAME=AMOUNT, FORMAT=D12.2,$\n"
    "SEGNAME=NOTE, PARENT=ORDERS,$\n"
    "FIELDNAME=TEXT, FORMAT=A12,$\n"
    "END\n"
    "DBA=SECRET,$\n"
    "PASS=READER, ACCESS=U,$\n"
    "PASS=WRITER, ACCESS=RW,$\n";

struct Hli : ::testing::Test {
  WorkDir dir;
  // Held by pointer so that references from fcb() stay valid when a later call grows the vector.
  std::vector<std::unique_ptr<qn_fcb>> fcbs;

  void SetUp() override {
    ASSERT_NE(lib().open, nullptr) << ::dlerror();
    dir.write("SHOP.MAS", kShop);
  }
  void TearDown() override {
    for (auto& f : fcbs)
      if (f->handle != 0 && f->status != QN_HLI_NOT_OPEN) command("CLO ", *f, 2);
  }
  qn_fcb& fcb(const std::string& name = "SHOP", const std::string& password = "WRITER",
              const std::string& rights = "MODIFY") {
    fcbs.push_back(std::make_unique<qn_fcb>());
    qn_fcb& f = *fcbs.back();
    std::memset(&f, ' ', sizeof f);
    std::memcpy(f.name, pad(name, 8).data(), 8);
    std::memcpy(f.type, pad("QRN", 8).data(), 8);
    std::memcpy(f.password, pad(password, 8).data(), 8);
    std::memcpy(f.rights, pad(rights, 8).data(), 8);
    std::memcpy(f.userid, pad("TESTER", 8).data(), 8);
    // The blank fill would leave 0x20202020 here, and TearDown would try to close an FCB that was
    // never opened.
    f.handle = 0;
    return f;
  }
  // Callers that pass a mode raise count to 3, as in open(f, 3, QN_HLI_CREATE).
  int32_t open(qn_fcb& f, int32_t count = 2, int32_t mode = 0) {
    lib().open(&count, nullptr, &f, &mode);
    return f.status;
  }
  // Takes at most two arguments after the FCB; longer commands call ct1 directly.
  int32_t command(const char* word, qn_fcb& f, int32_t count, void* a4 = nullptr, void* a5 = nullptr) {
    lib().ct1(&count, word, &f, a4, a5, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    return f.status;
  }
};

// The answer area of the default layout: CUSTNO at 0, CNAME at 4, ORDNO
// at 24, AMOUNT at 32, TEXT at 40.
struct Answer {
  // TEXT's offset 40 plus its 12 bytes gives 52.
  uint8_t bytes[52];
  static constexpr uint32_t CUSTNO = 0, CNAME = 4, ORDNO = 24;
  // A number not yet set reads as 0x20202020, not 0.
  Answer() { std::memset(bytes, ' ', sizeof bytes); }
  void custno(int32_t v) { std::memcpy(bytes + CUSTNO, &v, 4); }
  int32_t custno() const { return ld32(bytes + CUSTNO); }
  void cname(const std::string& t) { std::memcpy(bytes + CNAME, pad(t, 20).data(), 20); }
  // Keeps trailing blanks, so compare with pad(text, 20).
  std::string cname() const { return std::string(reinterpret_cast<const char*>(bytes + CNAME), 20); }
  void ordno(int32_t v) { std::memcpy(bytes + ORDNO, &v, 4); }
  int32_t ordno() const { return ld32(bytes + ORDNO); }
};

}  // namespace hli_test
