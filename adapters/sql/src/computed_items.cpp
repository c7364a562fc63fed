// The context's generated items: one per computed field of the request,
// made from the compiled statements on the engine's core chain (each
// block a COMPUTE with its target field and its Polish tokens, ended by
// the END token).  A field with a single statement gets the statement's
// expression tree and goes into the SQL when the tree can be written there;
// a field computed by an IF, or by more than one statement (its value then
// depends on the order the engine runs them in), stays with the engine.
#include <cstring>
#include <vector>

#include "qn/blocks/bins.h"
#include "qn/expr_chain.h"
#include "qn/iaddr.h"
#include "qn/mem.h"
#include "qn/sql/context.h"
#include "qn/sql/env_fields.h"
#include "report.h"

QN_EXPORT int32_t TREPOL(uint32_t status_fp, uint32_t polish, int32_t count, uint32_t values,
                         uint32_t descriptors, uint32_t tree_out, uint32_t nodes_out);

namespace qn::sql::cd {
farptr alloc_zero(uint32_t n);
void release(farptr fp);
}  // namespace qn::sql::cd

namespace {

using namespace qn;
using namespace qn::sql::cd;
namespace xc = qn::exprchain;

// The chain's statement blocks, in chain order; a chain that loops or
// names no segment ends there.
struct Statement {
  int32_t field;
  farptr tokens;  // the first token
  int32_t count;  // tokens before the END
  farptr values;  // the statement's value area
};

constexpr uint32_t kMaxBlocks = 4096;

std::vector<Statement> statements() {
  std::vector<Statement> out;
  std::vector<uint32_t> seen;
  uint32_t address = bins::CORE_CHAIN.get();
  while (address != 0 && seen.size() < kMaxBlocks) {
    if ((address >> 16) >= qn::ia::count()) break;
    for (uint32_t s : seen)
      if (s == address) return out;
    seen.push_back(address);
    uint32_t far = 0;
    IADDR24(&address, &far);
    const uint8_t* head = mem::ptr(far, xc::OP_AREA + xc::OP_HEADER_BYTES);
    if (head == nullptr) break;
    const uint32_t size = xc::BLOCK_SIZE.get(head);
    const uint8_t* blk = size >= xc::OP_AREA + xc::OP_HEADER_BYTES ? mem::ptr(far, size) : nullptr;
    if (blk == nullptr) break;
    address = xc::NEXT_BLOCK.get(blk);
    if (xc::BLOCK_KIND.get(blk) != xc::kStatementBlock || xc::STATEMENT_KIND.get(blk) != 1) continue;
    const uint8_t* op = blk + xc::OP_AREA;
    const int32_t field = xc::TARGET_FIELD.get(op);
    if (field <= 0) continue;
    Statement st{field, 0, 0, 0};
    const uint32_t first = xc::FIRST_TOKEN.get(op), count = xc::TOKEN_COUNT.get(op);
    const uint32_t op_bytes = size - xc::OP_AREA;
    // A statement that only defines its field has no tokens; one whose
    // tokens overrun the block, or that does not end with END, gets no tree.
    if (xc::OP_LIST_LAST.get(op) != 0 && count >= 2 && first + xc::TOKEN_BYTES * count <= op_bytes &&
        xc::VALUE_AREA.get(op) + xc::VALUE_AREA_BYTES.get(op) <= op_bytes &&
        xc::TOKEN_OP.get(op + first + xc::TOKEN_BYTES * (count - 1)) == xc::OP_END) {
      st.tokens = far + xc::OP_AREA + first;
      st.count = int32_t(count - 1);
      st.values = far + xc::OP_AREA + xc::VALUE_AREA.get(op);
    }
    out.push_back(st);
  }
  return out;
}

}  // namespace

QN_EXPORT int32_t _CDPOL(uint32_t ctx) {
  uint8_t* cx = ctx ? mem::ptr(ctx, kContextBytes) : nullptr;
  if (cx == nullptr) return 0;
  // A list made before is replaced.
  if (farptr old = CTX_ITEMS.get(cx)) {
    for (uint32_t k = 0; k < CTX_ITEM_COUNT.get(cx); ++k)
      if (uint8_t* it = mem::ptr(old + k * kItemBytes, kItemBytes)) {
        release(IT_TEXT.get(it));
        release(IT_COLS.get(it));
        if (IT_BITS.get(it) & kOwnTree) release(IT_TREE.get(it));
      }
    release(old);
  }
  CTX_ITEMS.set(cx, 0);
  CTX_ITEM_COUNT.set(cx, 0);
  CTX_ITEMS_SQL.set(cx, 0);
  CTX_ITEMS_ENGINE.set(cx, 0);

  // One item per computed field, in the order first computed.
  const std::vector<Statement> all = statements();
  std::vector<int32_t> fields, uses;
  std::vector<const Statement*> only;
  for (const Statement& s : all) {
    size_t k = 0;
    while (k < fields.size() && fields[k] != s.field) ++k;
    if (k == fields.size()) {
      fields.push_back(s.field);
      uses.push_back(0);
      only.push_back(&s);
    }
    ++uses[k];
  }
  const uint32_t n = uint32_t(fields.size());
  if (n == 0) return 0;
  const farptr items = alloc_zero((n + 1) * kItemBytes);
  if (items == 0) {
    qn::sql::report(qn::sql::kInterfaceTranslator, 1, 7);
    return 0;
  }
  CTX_ITEMS.set(cx, items);
  CTX_ITEM_COUNT.set(cx, n);
  const uint32_t envfp = CTX_ENV.get(cx);
  uint8_t* env = envfp ? mem::ptr(envfp, sql::env::kBlockBytes) : nullptr;
  const uint16_t switches = env ? sql::env::TRANSLATOR_SWITCHES.get(env) : 0;
  uint8_t* fi = CTX_FIELD_INFO.get(cx) ? mem::ptr(CTX_FIELD_INFO.get(cx), kFieldInfoBytes) : nullptr;
  const uint32_t descriptors = fi ? FI_DESCRIPTORS.get(fi) : 0;
  const farptr out = alloc_zero(12);
  uint32_t in_sql = 0;
  for (uint32_t k = 0; k < n; ++k) {
    uint8_t* it = mem::at(items + k * kItemBytes, kItemBytes);
    IT_NUMBER.set(it, uint32_t(fields[k]));
    const Statement& s = *only[k];
    if (uses[k] != 1 || s.tokens == 0 || out == 0) continue;
    if (TREPOL(out, s.tokens, s.count, s.values, descriptors, out + 4, out + 8) <= 0) continue;
    const farptr root = ld<uint32_t>(mem::at(out + 4, 4));
    uint8_t* node = root ? mem::ptr(root, kNodeBytes) : nullptr;
    if (node == nullptr) continue;
    IT_TREE.set(it, root);
    IT_BITS.set(it, uint8_t(IT_BITS.get(it) | 0x01 | kOwnTree));
    const bool sql = translatable(ND_AGGREGATE.get(node), switches);
    IT_STATE.set(it, sql ? 1 : 0);
    in_sql += sql ? 1 : 0;
  }
  release(out);
  CTX_ITEMS_SQL.set(cx, in_sql);
  CTX_ITEMS_ENGINE.set(cx, n - in_sql);
  return int32_t(n);
}
