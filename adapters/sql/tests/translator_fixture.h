// Test support for the translator: a request as an interface module builds
// it — an environment block, field information with column names, the
// missing-value table, a table context — and screening tests with their
// values packed into a value area the way the screening reader packs them.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qn/bytes.h"
#include "qn/mem.h"
#include "qn/sql/context.h"
#include "qn/sql/env_fields.h"
#include "qn/sql/stmt_buffer.h"

// Drives the translator from end to end for a test. The Request constructor allocates and links
// the blocks a table context points to, then opens the context over them. add_test() queues tests
// in memory; where() turns the queue into the context's test list, has it analysed and merged, and
// returns the finished predicate text. in_sql(), merged() and parameters() read what where() left
// in the context, so they must come after it. Far pointers passed through own() are released by
// the destructor.
QN_EXPORT uint32_t _QSALCSDA(int32_t n);
QN_EXPORT int32_t _QSAPNSDA(uint32_t da, uint32_t entries, int32_t n, uint32_t field_info);
QN_EXPORT void _QSSDAFX(uint32_t first, int32_t n, uint32_t base, uint32_t segment);
QN_EXPORT int32_t _QSGBUFL(uint32_t list);
QN_EXPORT int32_t _QSQN2SQL(uint32_t missing, int32_t n, uint32_t entries, uint32_t record,
                            uint32_t rowbuf, uint32_t envfp);

namespace qn::test {

namespace cd = qn::sql::cd;

struct FieldDef {
  std::string name;
  uint32_t type;    // 1 integer, 3 double, 4 packed, 6 text, 11 date
  uint32_t length;  // internal length
  uint32_t decimals;
};

class Request {
 public:
  explicit Request(const std::vector<FieldDef>& fields) : fields_(fields) {
    env_ = own(alloc(sql::env::kBlockBytes));
    uint8_t* e = mem::at(env_, sql::env::kBlockBytes);
    // LIKE is the one optional translation switched on here; a test that needs another sets the
    // switches through env() before it asks for text.
    sql::env::TRANSLATOR_SWITCHES.set(e, sql::env::TR_LIKE);
    sql::env::HOST_VARIABLE_STYLE.set(e, 1);
    sql::env::DATE_STYLE.set(e, 0x02);
    sql::env::DECIMAL_POINT.set(e, 0x01);
    sql::env::NOT_EQUAL_FORM.set(e, 2);
    uint32_t n = static_cast<uint32_t>(fields.size());
    header_ = own(alloc(8));
    st<uint32_t>(mem::at(header_, 8) + 4, n);
    descriptors_ = own(alloc(cd::kDescriptorBytes * n));
    std::string names;
    for (uint32_t k = 0; k < n; ++k) {
      std::string entry(8, '\0');
      // Each name entry is an 8-byte head, with the field number from 1 at byte 0 and the name
      // length at byte 4, followed by the name itself without padding. A first field "NAME" takes
      // 12 bytes, so the second entry starts at offset 12.
      st<uint16_t>(entry.data(), static_cast<uint16_t>(k + 1));
      st<uint16_t>(entry.data() + 4, static_cast<uint16_t>(fields[k].name.size()));
      names += entry + fields[k].name;
    }
    names_ = own(alloc(static_cast<uint32_t>(names.size())));
    std::memcpy(mem::at(names_, static_cast<uint32_t>(names.size())), names.data(), names.size());
    info_ = own(alloc(cd::kFieldInfoBytes));
    uint8_t* fi = mem::at(info_, cd::kFieldInfoBytes);
    cd::FI_HEADER.set(fi, header_);
    cd::FI_DESCRIPTORS.set(fi, descriptors_);
    cd::FI_NAMES.set(fi, names_);
    cd::FI_NAMES_LENGTH.set(fi, static_cast<uint32_t>(names.size()));
    // Thirteen 8-byte slots, one per storage type. missing_entry() counts types from 1, so type 1
    // is at offset 0 and the date type 11 at offset 80.
    missing_ = own(alloc(8 * 13));
    values_ = own(alloc(60000));
    verbs_ = own(alloc(cd::kVerbBytes * 4));
    verb_ref_ = own(alloc(4));
    // The context gets the address of this cell, which in turn holds the verb table's address.
    // Tests fill verbs through verb() and verb_format() after construction, in the same blocks the
    // context was opened on.
    st<uint32_t>(mem::at(verb_ref_, 4), verbs_);
    verb_formats_ = own(alloc(cd::kVerbBytes * 4));
    ctx_ = _CDTAB(0, 0, env_, missing_, info_, verb_ref_, 0, verb_formats_, 0, 0, 0, 0);
  }
  ~Request() {
    // The context goes first, while the blocks it was built over still exist; the owned
    // allocations follow.
    _CDCLU(ctx_);
    for (farptr fp : owned_) mem::free(fpsel(fp));
    if (statement_) mem::free(fpsel(statement_));
  }

  uint8_t* env() { return mem::at(env_, sql::env::kBlockBytes); }
  // The request's file block names the interface row of its SUFFIX.
  void set_interface_row(int32_t row) {
    farptr fb = own(alloc(600));
    st<int32_t>(mem::at(fb, 600) + 300, row);
    cd::CTX_FILE_BLOCK.set(mem::at(ctx_, cd::kContextBytes), fb);
  }
  farptr env_fp() const { return env_; }
  farptr ctx() const { return ctx_; }
  farptr field_info() const { return info_; }
  farptr missing() const { return missing_; }
  farptr values() const { return values_; }
  const FieldDef& field(uint32_t f) const { return fields_[f - 1]; }
  uint8_t* missing_entry(uint32_t type) { return mem::at(missing_ + (type - 1) * 8, 8); }
  uint8_t* verb(uint32_t k) { return mem::at(verbs_ + k * cd::kVerbBytes, cd::kVerbBytes); }
  uint8_t* verb_format(uint32_t k) { return mem::at(verb_formats_ + k * cd::kVerbBytes, cd::kVerbBytes); }

  // A test on field f with the given values, each in the field's internal
  // form (a contains / omits value is the typed text).
  void add_test(uint32_t f, uint32_t relation, const std::vector<std::string>& values, bool host) {
    // Nothing reaches the context yet. The values are packed afresh by each where(), so tests can
    // be added between two calls.
    tests_.push_back({f, relation, values, host});
  }
  void clear_tests() {
    tests_.clear();
    fill_ = 0;
  }

  // Builds the context's test list, analyses it and writes the predicates;
  // the statement's finished text, or "" when it was refused.
  std::string where(const std::string& prefix = "") {
    fill_ = 0;
    uint8_t* c = mem::at(ctx_, cd::kContextBytes);
    // A second where() replaces the list of the first. The parameter block of each old test is
    // released before the array that holds its address.
    if (farptr old = cd::CTX_TESTS.get(c)) {
      for (uint32_t k = 0; k < cd::CTX_TEST_COUNT.get(c); ++k)
        if (farptr p = cd::TS_PARAMS.get(mem::at(old + k * cd::kTestBytes, cd::kTestBytes))) mem::free(fpsel(p));
      mem::free(fpsel(old));
    }
    farptr tests = tests_.empty() ? 0 : alloc(cd::kTestBytes * static_cast<uint32_t>(tests_.size()));
    cd::CTX_TESTS.set(c, tests);
    cd::CTX_TEST_COUNT.set(c, static_cast<uint32_t>(tests_.size()));
    for (size_t k = 0; k < tests_.size(); ++k) {
      const Test& t = tests_[k];
      uint8_t* e = mem::at(tests + k * cd::kTestBytes, cd::kTestBytes);
      const FieldDef& fd = field(t.field);
      cd::TS_FIELD.set(e, t.field);
      cd::TS_RELATION.set(e, t.relation);
      cd::TS_TYPE.set(e, fd.type);
      cd::TS_DECIMALS.set(e, fd.decimals);
      cd::TS_VALUE_COUNT.set(e, static_cast<uint32_t>(t.values.size()));
      cd::TS_VALUE_LENGTH.set(e, fd.length);
      cd::TS_FLAGS.set(e, cd::F_TAKEN | (t.host ? cd::F_HOST : 0));
      bool contains = t.relation == 9 || t.relation == 10;
      for (size_t j = 0; j < t.values.size(); ++j) {
        // Each value starts at an even offset. After a 5-byte value at 0 the next one starts at 6,
        // not 5.
        fill_ += fill_ & 1;
        uint8_t* at = mem::at(values_ + fill_, fd.length + 2);
        // Taken before the length word is skipped, so for relations 9 and 10 the address is that
        // of the length word, not of the text.
        if (j == 0) cd::TS_VALUES.set(e, values_ + fill_);
        if (contains) {
          // The word holds the typed length less 1. "MIT" for a 10-byte field is stored as 2, then
          // the text padded to 10 bytes, and fill_ moves on by 12 in all. An empty text has no
          // valid form here.
          st<uint16_t>(at, static_cast<uint16_t>(t.values[j].size() - 1));
          at += 2;
          fill_ += 2;
        }
        // Short text is padded with blanks and long text is cut at the field's length. Binary
        // values such as int_value() fill their 4 bytes completely, so no blank is left in them.
        std::memset(at, ' ', fd.length);
        std::memcpy(at, t.values[j].data(), std::min<size_t>(t.values[j].size(), fd.length));
        fill_ += fd.length;
      }
      // Runs once the entry and its values are complete, because the analysis works from the
      // entry's fields.
      cd::analyse_test(ctx_, e);
    }
    // Merging combines separate tests, such as F <= 10 and F >= 5 into one BETWEEN, so it must
    // wait until the whole list has been analysed.
    if (!tests_.empty()) cd::merge_ranges(ctx_, tests, static_cast<uint32_t>(tests_.size()));
    farptr buf = _QSSTMCRT(env_);
    _QSSTMC(buf, own(text(prefix)));
    _CDIFRL(ctx_, 0, buf, 1, fpoff(values_), fpsel(values_));
    farptr out = own(alloc(8));
    // The previous statement is owned here and not through own(), since each call replaces it.
    // Clearing the pointer keeps the destructor from freeing it twice when this call yields no
    // statement.
    if (statement_) mem::free(fpsel(statement_));
    statement_ = 0;
    uint32_t lw = _QSSTMSQL(buf, 1, 0, out, out + 4);
    std::string s;
    if (lw) {
      uint16_t n = ld<uint16_t>(mem::at(lw, 2));
      // The returned address is that of a 16-bit length, with the text 2 bytes further on. An
      // empty statement still asks for a span of one byte, but copies none.
      s.assign(reinterpret_cast<char*>(mem::at(lw + 2, n ? n : 1)), n);
      statement_ = ld<uint32_t>(mem::at(out, 4));
    }
    _QSSTMDST(buf);
    return s;
  }

  // Whether test k went into the SQL.
  bool in_sql(size_t k) {
    uint8_t* c = mem::at(ctx_, cd::kContextBytes);
    uint8_t* e = mem::at(cd::CTX_TESTS.get(c) + k * cd::kTestBytes, cd::kTestBytes);
    // A test folded into another one does not count as being in the SQL, even if its F_SQL flag is
    // set. k counts from 0 in the order of the add_test() calls.
    return (cd::TS_FLAGS.get(e) & cd::F_SQL) && !(cd::TS_FLAGS.get(e) & cd::F_MERGED);
  }
  bool merged(size_t k) {
    uint8_t* c = mem::at(ctx_, cd::kContextBytes);
    uint8_t* e = mem::at(cd::CTX_TESTS.get(c) + k * cd::kTestBytes, cd::kTestBytes);
    return cd::TS_FLAGS.get(e) & cd::F_MERGED;
  }

  // The parameter SQLDA of the last where(), its values moved out of the
  // value area into a row buffer; 0 when there are no parameters.
  farptr parameters() {
    farptr list = _CDGACTF(ctx_, 0);
    if (list == 0) return 0;
    own(list);
    // The parameter list opens with its count, and its entries start at byte 8.
    uint32_t n = ld<uint32_t>(mem::at(list, 4));
    farptr da = own(_QSALCSDA(static_cast<int32_t>(n)));
    _QSAPNSDA(da, list + 8, static_cast<int32_t>(n), info_);
    farptr row = own(alloc(static_cast<uint32_t>(_QSGBUFL(list)) + 16));
    // The variables follow the SQLDA's 16-byte header. They are pointed into the row's segment
    // from offset 0, the same row that the next call fills with the converted values.
    _QSSDAFX(da + 16, static_cast<int32_t>(n), 0, fpsel(row));
    _QSQN2SQL(missing_, static_cast<int32_t>(n), list + 8, values_, row, env_);
    return da;
  }

  // Every allocation has a segment of its own and starts at offset 0, so the segment part alone is
  // enough to free it.
  static farptr alloc(uint32_t n) { return mkfp(mem::alloc(n), 0); }
  static farptr text(const std::string& s) { return mem::copy_text(s); }
  // Allocations of this request, freed with it.
  farptr own(farptr fp) {
    // Handing the pointer back lets a call be wrapped around an allocation. A block must be
    // registered once and not freed elsewhere, as the destructor frees each entry.
    owned_.push_back(fp);
    return fp;
  }

 private:
  struct Test {
    uint32_t field, relation;
    std::vector<std::string> values;
    bool host;
  };
  std::vector<FieldDef> fields_;
  std::vector<Test> tests_;
  // Offset of the next free byte in values_. where() resets it, so the values of one list have to
  // fit the 60,000 bytes together.
  uint32_t fill_ = 0;
  farptr env_ = 0, header_ = 0, descriptors_ = 0, names_ = 0, info_ = 0, missing_ = 0, values_ = 0,
         verbs_ = 0, verb_ref_ = 0, verb_formats_ = 0, ctx_ = 0, statement_ = 0;
  std::vector<farptr> owned_;
};

// The 4-byte internal form of an integer, also used for dates, which are stored as day counts.
inline std::string int_value(int32_t v) {
  std::string s(4, '\0');
  st<int32_t>(s.data(), v);
  return s;
}

}  // namespace qn::test
