// Generated items made from the computed fields of the engine's compiled
// statements (the core chain of COMPUTE blocks), and their SQL text.
#include <cstring>

#include "qn/blocks/bins.h"
#include "qn/expr_chain.h"
#include "qn/iaddr.h"
#include "translator_fixture.h"

namespace {

using qn::farptr;
using qn::ld;
using qn::st;
using qn::test::FieldDef;
using qn::test::Request;
namespace cd = qn::sql::cd;
namespace mem = qn::mem;
namespace stmt = qn::sql::stmt;
namespace xc = qn::exprchain;

// The defaults let a bare operator be written as its op alone. A field of 0 means that no field
// number is stored, and constant is read only for OP_CONSTANT.
struct Token {
  uint8_t op, type = 1, length = 4;
  int16_t field = 0;
  int32_t constant = 0;
};

// A core chain of compiled COMPUTE statements, put in place of the
// engine's for the test's life.
class CoreChain {
 public:
  // The engine's chain head is kept here and put back before the blocks are freed, so CORE_CHAIN
  // does not point into freed memory after the test.
  CoreChain() : saved_(qn::bins::CORE_CHAIN.get()) {}
  ~CoreChain() {
    qn::bins::CORE_CHAIN.put(saved_);
    for (farptr b : blocks_) mem::free(qn::fpsel(b));
  }
  // target = the tokens, then END.
  void compute(int16_t target, std::vector<Token> tokens) {
    // END is added before the count is taken, so it gets its own token, value slot and list entry
    // like the others.
    tokens.push_back({xc::OP_END});
    const uint32_t count = uint32_t(tokens.size());
    // These offsets count from the operation area, not from the block. The four tokens ID, 2,
    // multiply and END give 16 value bytes. The closing list has count + 1 = 5 two-byte entries,
    // and OP_LIST_LAST points at the fifth, at list + 8.
    const uint32_t first = xc::OP_HEADER_BYTES, values = first + xc::TOKEN_BYTES * count;
    const uint32_t value_bytes = 4 * count, list = values + value_bytes;
    const uint32_t size = xc::OP_AREA + list + 2 * (count + 1);
    const farptr b = Request::alloc(size);
    uint8_t* blk = mem::at(b, size);
    std::memset(blk, 0, size);
    xc::BLOCK_SIZE.set(blk, uint16_t(size));
    xc::BLOCK_KIND.set(blk, xc::kStatementBlock);
    xc::STATEMENT_KIND.set(blk, 1);
    uint8_t* op = blk + xc::OP_AREA;
    xc::TARGET_FIELD.set(op, target);
    xc::FIRST_TOKEN.set(op, uint16_t(first));
    xc::TOKEN_COUNT.set(op, uint16_t(count));
    xc::VALUE_AREA.set(op, uint16_t(values));
    xc::VALUE_AREA_BYTES.set(op, uint16_t(value_bytes));
    xc::OP_LIST_LAST.set(op, uint16_t(list + 2 * count));
    for (uint32_t k = 0; k < count; ++k) {
      uint8_t* t = op + first + xc::TOKEN_BYTES * k;
      xc::TOKEN_OP.set(t, tokens[k].op);
      xc::TOKEN_TYPE.set(t, tokens[k].type);
      xc::TOKEN_LENGTH_LESS_ONE.set(t, uint8_t(tokens[k].length - 1));
      if (tokens[k].op == xc::OP_CONSTANT) {
        // The offset counts from the value area and follows the token's place, so a constant in
        // second place lies at 4. Slots of other tokens stay zero.
        xc::TOKEN_VALUE_OFFSET.set(t, uint16_t(4 * k));
        st<int32_t>(op + values + 4 * k, tokens[k].constant);
      }
      if (tokens[k].field) xc::TOKEN_FIELD.set(t, tokens[k].field);
    }
    // Blocks chain in the order compiled.
    if (blocks_.empty()) qn::bins::CORE_CHAIN.put(IADDR(b));
    else xc::NEXT_BLOCK.set(mem::at(blocks_.back(), 4), IADDR(b));
    // Added only after linking, because back() must still be the previous block there. The newest
    // block's NEXT_BLOCK stays 0 from the memset and ends the chain.
    blocks_.push_back(b);
  }

 private:
  uint32_t saved_;
  std::vector<farptr> blocks_;
};

const std::vector<FieldDef> kFields = {{"ID", 1, 4, 0}, {"AMT", 1, 4, 0}};

TEST(ComputedItems, EachComputedFieldIsAnItemAndOnlySingleTranslatableOnesGoToSql) {
  Request r(kFields);
  CoreChain chain;
  chain.compute(3, {{xc::OP_FIELD, 1, 4, 1}, {xc::OP_CONSTANT, 1, 4, 0, 2}, {xc::OP_MULTIPLY}});
  // Computed twice: its value depends on the order the engine runs them.
  chain.compute(4, {{xc::OP_FIELD, 1, 4, 2}});
  chain.compute(4, {{xc::OP_FIELD, 1, 4, 1}});
  // An IF never goes into the SQL.
  chain.compute(5, {{xc::OP_FIELD, 1, 4, 1},
                    {xc::OP_CONSTANT, 1, 4, 0, 1},
                    {xc::OP_GT},
                    {xc::OP_THEN},
                    {xc::OP_CONSTANT, 1, 4, 0, 7},
                    {xc::OP_ELSE},
                    {xc::OP_CONSTANT, 1, 4, 0, 8},
                    {xc::OP_END_IF}});
  // Four statements give three items, since both statements for field 4 share one.
  ASSERT_EQ(_CDPOL(r.ctx()), 3);
  uint8_t* c = mem::at(r.ctx(), cd::kContextBytes);
  EXPECT_EQ(cd::CTX_ITEMS_SQL.get(c), 1u);
  EXPECT_EQ(cd::CTX_ITEMS_ENGINE.get(c), 2u);
  // Item 4, computed twice, has no tree. Item 5 has one, yet its IF gives it the same relation 1
  // as item 4. Only item 3 has relation 0, matching the counts of one SQL item and two engine
  // items.
  struct Want {
    int32_t item, has_tree, relation;
  } wants[] = {{3, 1, 0}, {4, 0, 1}, {5, 1, 1}};
  for (const Want& w : wants) {
    EXPECT_EQ(_CDCON(w.item, r.ctx()), w.has_tree) << w.item;
    EXPECT_EQ(_CDREL(w.item, r.ctx()), w.relation) << w.item;
  }

  farptr buf = _QSSTMCRT(r.env_fp());
  ASSERT_EQ(_CDGEN(r.ctx(), buf, 1), 0);
  _QSSTMINI(buf);
  // Fields 4 and 5 are asked for as well, to show that they add nothing to the text.
  for (int32_t f : {3, 4, 5}) _CDGFLD(r.ctx(), buf, f, 0, 0);
  uint8_t* b = mem::at(buf, 16);
  const std::string text(reinterpret_cast<char*>(mem::at(stmt::TEXT_START.get(b), 1)),
                         stmt::APPEND_POINT.get(b) - stmt::TEXT_START.get(b));
  EXPECT_EQ(text, "((ID * 2))") << "only the single translatable field has SQL text";
  _QSSTMDST(buf);

  // Made again, the list is replaced, not added to.
  EXPECT_EQ(_CDPOL(r.ctx()), 3);
  EXPECT_EQ(cd::CTX_ITEMS_SQL.get(c), 1u);
}

TEST(ComputedItems, NoComputedFieldsMakeNoItems) {
  Request r(kFields);
  CoreChain chain;
  EXPECT_EQ(_CDPOL(r.ctx()), 0);
  EXPECT_EQ(cd::CTX_ITEMS.get(mem::at(r.ctx(), cd::kContextBytes)), 0u);
}

}  // namespace
