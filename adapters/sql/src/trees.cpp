// Expression trees of computed fields: TREPOL reads a Polish (postfix)
// token string into 40-byte nodes and marks each node with the union of
// what its subtree holds, which decides whether the field can be written
// as SQL (qn::sql::cd::translatable).
//
// The token string: kTokenBytes per token (qn/sql/context.h); an operation
// takes as many of the nodes before it as its operand count says.  An IF
// (with its THEN, ELSE and end marks) is never translated: its string
// becomes one node that says so.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qn/adapt/conversion.h"
#include "qn/adapt/trace.h"
#include "qn/mem.h"
#include "qn/sql/context.h"

namespace {

namespace cd = qn::sql::cd;
using qn::farptr;

// Goes into the status word when the tree would pass the size limit; the other failures in TREPOL
// store -1, so a caller can tell the two apart.
constexpr int32_t kTooBig = -5;
// Compared with >=, so 800 nodes (800 x 40 = 32,000 bytes) still fit, while 801 (32,040 bytes) are
// refused.
constexpr uint32_t kTreeLimit = 32001;

// Operand counts by operation code (-1: a leaf or never an inner node).
int operands(int op, const uint8_t* tk) {
  // Indexed by operation code. TREPOL links operands just for counts above 0, so a code with 0,
  // such as 9 or 48, becomes a leaf exactly like one with -1. The zeros at 29 and 30 are not used,
  // because the token itself carries the count for those two.
  static const int kCounts[53] = {
      -1, -1, -1, -1, -1, -1, -1, -1, -1, 0,  -1, 1, 2, 2, 2, 2, 1, 2, 1, 1, 1, 1, -1, 1, 1, 1, 1,
      2,  2,  0,  0,  2,  2,  2,  2,  2,  2,  2,  2, 2, 2, 2, 2, 1, -1, -1, -1, -1, 0, 2, -1, 2, -1};
  // The token holds the count less one: a stored 1 means two operands, the shape TREPOL looks for
  // when it marks a good edit.
  if (op == 29) return cd::TK_EDIT_OPERANDS.get(tk) + 1;
  if (op == 30) return cd::TK_VALUE_OFFSET.get(tk) + 1;  // a user function's count at word 6
  return op >= 0 && op < 53 ? kCounts[op] : -1;
}

// Gives the flags a node has through its own operation. TREPOL ORs in the flags of its operands,
// so what is returned here reaches every ancestor up to the root. EDIT (29) returns 0 because its
// flag depends on its operands and is chosen in TREPOL.
uint32_t own_flags(int op) {
  switch (op) {
    case 30: return cd::AG_USERFUN;
    case 48: return cd::AG_DECODE;
    case 23: case 24: case 25: case 26: return cd::AG_DATE_EXPR;
    case 11: return cd::AG_DATE_FORMAT;
    case 17: case 18: case 19: case 20: return cd::AG_NASTY;
    case 27: case 28: return cd::AG_MINMAX;
    case 31: return cd::AG_WEAK_CONCAT;
    case 32: return cd::AG_STRONG_CONCAT;
    case 33: case 34: case 35: case 36: case 37: case 38: return cd::AG_RELATION;
    case 39: case 40: case 51: return cd::AG_RELATION | cd::AG_LIKE;
    case 2: case 9: case 22: case 49: case 50: return cd::AG_BAD;
    default: return 0;
  }
}

bool is_if(int op) { return op >= 44 && op <= 47; }

const char* kNames[53] = {
    "UNKNOWN",  "DEFFLD",   "EXITIMMED", "KEYTABFLD", "LOCVERB",  "GLOBVERB", "UNUSED6",  "UNUSED7",
    "CONSTANT", "PRESENCE", "UNUSED10",  "DATFMT",    "ADD",      "SUBTRACT", "MULTIPLY", "DIVIDE",
    "UMINUS",   "EXP",      "LOG",       "SQRT",      "TRUNCINT", "ABSVAL",   "NOOPEND",  "MDY",
    "YMD",      "DMY",      "DAYSINCE",  "MIN",       "MAX",      "EDIT",     "USERFUN",  "WEAKCONC",
    "STRCONC",  "EQUAL",    "NEQUAL",    "LESSTHAN",  "GREATERTHN", "LESSEQU", "GREATEQU", "CONTAINS",
    "OMITS",    "AND",      "OR",        "NOT",       "IF",       "THEN",     "ELSE",     "EOP3",
    "DECODE",   "FRLCELL",  "RLOCATE",   "LIKE",      "GSLASH"};
const char* kOptionNames[8] = {"Has Decode", "Has Edit", "Revisited", "Baserel", "Vanished", "Visited", "Iffable",
                               "Lazy or"};  // bits 24 to 31
// Entry k names bit 10 + k: "Date format" at 2 is bit 12 and "If then else" at 21 is bit 31. The
// two empty names keep the places of bits 10 and 11, so entries cannot be removed without shifting
// the rest.
const char* kAggregateNames[22] = {"", "", "Date format", "like expression", "good edit", "strong concat", "no tree",
                                   "min or max", "mixed rels", "self-referent", "has decode", "has edit", "bad stuff",
                                   "Weak Concat", "If subtree", "Relation", "Compiled", "Nasty math",
                                   "Date expression", "Substr", "User function", "If then else"};  // bits 10 to 31

std::string far_text(farptr f) {
  char s[16];
  std::snprintf(s, sizeof s, "%04X:%04X", qn::fpsel(f), qn::fpoff(f));
  return s;
}

// Bits without a name are left out, and each name found is followed by a comma: 03000000 with the
// option names gives "Has Decode,Has Edit,".
std::string flag_names(uint32_t v, int first_bit, const char* const* names, int count) {
  std::string out;
  for (int k = 0; k < count; ++k)
    if (names[k][0] && (v & (1u << (first_bit + k)))) out += std::string(names[k]) + ",";
  return out;
}

// The tree on trace file 5, depth first, three blanks a level.
void dump_node(farptr tree, farptr n, int depth, farptr descriptors) {
  // Both the node and its token must be reachable; if either is not, this branch of the dump ends
  // without a line.
  const uint8_t* nd = qn::mem::ptr(n, cd::kNodeBytes);
  const uint8_t* tk = nd ? qn::mem::ptr(cd::ND_TOKEN.get(nd), cd::kTokenBytes) : nullptr;
  if (!nd || !tk) return;
  const int w = depth * 3;
  // Positions count from 1 and follow token order: a node 80 bytes into the tree is position 3.
  // Zero is left free to mean "no child" in the lines below.
  const int pos = int((n - tree) / cd::kNodeBytes) + 1;
  const int op = cd::TK_OP.get(tk);
  _PRINTF5("%*ssubtree is at pos %d, loc %s\n", w, "", pos, far_text(n).c_str());
  _PRINTF5("%*sPolish       is at %s\n", w, "", far_text(cd::ND_VALUES.get(nd)).c_str());
  _PRINTF5("%*sPolish token is at %s\n", w, "", far_text(cd::ND_TOKEN.get(nd)).c_str());
  _PRINTF5("%*snode type is %s\n", w, "", op < 53 ? kNames[op] : "UNKNOWN");
  const uint32_t opt = cd::ND_OPTIONS.get(nd), agg = cd::ND_AGGREGATE.get(nd);
  _PRINTF5("%*sopt flag  is %08X,%s\n", w, "", opt, flag_names(opt, 24, kOptionNames, 8).c_str());
  _PRINTF5("%*saggr flag is %08X,%s\n", w, "", agg, flag_names(agg, 10, kAggregateNames, 22).c_str());
  if (op >= 1 && op <= 5) {
    const int f = cd::TK_FIELD.get(tk);
    char name[13] = "            ";
    // Field numbers start at 1, so field 1 has its descriptor at offset 0. Field 0, or a missing
    // descriptor area, leaves the name blank.
    if (const uint8_t* d = descriptors && f > 0 ? qn::mem::ptr(descriptors + uint32_t(f - 1) * cd::kDescriptorBytes, 12) : nullptr)
      std::memcpy(name, d, 12);
    _PRINTF5("%*sfield num  is %d\n", w, "", f);
    _PRINTF5("%*sfield name is %12.12s\n", w, "", name);
    _PRINTF5("%*sfield type is %d\n", w, "", cd::ND_TYPE.get(nd));
  } else if (op == 8) {
    const int len = cd::TK_LENGTH_LESS_1.get(tk) + 1;
    // A constant's token holds no value, just an offset into the string's value area and the
    // length less one.
    const uint8_t* v = qn::mem::ptr(qn::mem::add(cd::ND_VALUES.get(nd), cd::TK_VALUE_OFFSET.get(tk)), uint32_t(len));
    _PRINTF5("%*sconst type is %d\n", w, "", cd::TK_TYPE.get(tk));
    _PRINTF5("%*sconst len  is %d\n", w, "", len);
    if (v) {
      const int type = cd::TK_TYPE.get(tk);
      if (type == 1 && len >= 4) _PRINTF5("%*sValue is %08X\n", w, "", qn::ld<uint32_t>(v));
      else if (type == 3 && len >= 8) {
        // A double as its high word, then its low word.
        constexpr qn::At<uint32_t> LOW{0}, HIGH{4};
        // The high word is stored second but printed first, so 1.0 reads 3FF0000000000000.
        _PRINTF5("%*sValue is %08X%08X\n", w, "", HIGH.get(v), LOW.get(v));
      }
      else if (len <= 16) _PRINTF5("%*sValue is %*.*s\n", w, "", len, len, reinterpret_cast<const char*>(v));
      else _PRINTF5("%*sValue is %16.16s\n", w, "", reinterpret_cast<const char*>(v));
    }
  }
  _PRINTF5("%*sdata type represented by node is %08x\n", w, "", cd::ND_TYPE.get(nd));
  _PRINTF5("%*sdata subtype represented by node is %08x\n", w, "", cd::ND_SUBTYPE.get(nd));
  const farptr child = cd::ND_CHILD.get(nd), sibling = cd::ND_SIBLING.get(nd);
  _PRINTF5("%*sleft child is pos %d, loc %s\n", w, "", child ? int((child - tree) / cd::kNodeBytes) + 1 : 0,
           far_text(child).c_str());
  _PRINTF5("%*sright child is pos %d, loc %s\n", w, "", sibling ? int((sibling - tree) / cd::kNodeBytes) + 1 : 0,
           far_text(sibling).c_str());
  // The operands of a node form a chain: the child link gives the first, and sibling links give
  // the others from left to right.
  for (farptr c = child; c;) {
    dump_node(tree, c, depth + 1, descriptors);
    const uint8_t* cn = qn::mem::ptr(c, cd::kNodeBytes);
    c = cn ? cd::ND_SIBLING.get(cn) : 0;
  }
}

// TREPOL passes field 0, so the heading shows a blank name; the descriptors still serve to name
// the field nodes below it.
void dump(farptr tree, farptr root, farptr descriptors, int field) {
  _PRINTF5("%s\n", std::string(28, '+').c_str());
  char name[13] = "            ";
  if (const uint8_t* d = descriptors && field > 0 ? qn::mem::ptr(descriptors + uint32_t(field - 1) * cd::kDescriptorBytes, 12) : nullptr)
    std::memcpy(name, d, 12);
  _PRINTF5("tree built for field %12.12s\n", name);
  dump_node(tree, root, 0, descriptors);
}

}  // namespace

// TREPOL (far address of the status word, far address of the token string,
// number of tokens, far address of the string's value area, far address of
// the field descriptors, far address to receive the tree, far address to
// receive the number of nodes) -> number of nodes, 0 on failure (both
// results cleared).
QN_EXPORT int32_t TREPOL(uint32_t status_fp, uint32_t polish, int32_t count, uint32_t values,
                         uint32_t descriptors, uint32_t tree_out, uint32_t nodes_out) {
  uint8_t* status = status_fp ? qn::mem::ptr(status_fp, 4) : nullptr;
  uint8_t* to = tree_out ? qn::mem::ptr(tree_out, 4) : nullptr;
  uint8_t* no = nodes_out ? qn::mem::ptr(nodes_out, 4) : nullptr;
  // Every failure goes through here so that the status is set and no old tree address or node
  // count is left with the caller. Each of the three result addresses may be 0.
  auto fail = [&](int32_t why) {
    if (status) qn::st<int32_t>(status, why);
    if (to) qn::st<uint32_t>(to, 0);
    if (no) qn::st<uint32_t>(no, 0);
    return 0;
  };
  if (status) qn::st<int32_t>(status, 0);
  uint8_t* tokens = count > 0 ? qn::mem::ptr(polish, uint32_t(count) * cd::kTokenBytes) : nullptr;
  if (tokens == nullptr) return fail(-1);
  bool has_if = false;
  // The whole string is searched before anything is allocated, since a single IF mark anywhere
  // changes the node count from one per token to one in all.
  for (int32_t k = 0; k < count; ++k) has_if = has_if || is_if(cd::TK_OP.get(tokens + k * cd::kTokenBytes));
  const int32_t nodes = has_if ? 1 : count;
  if (uint64_t(nodes) * cd::kNodeBytes >= kTreeLimit) return fail(kTooBig);
  // Leaf child links, the last sibling link of a chain and the option word are not stored below,
  // yet the dump reads them, so the block has to come zeroed.
  const uint16_t sel = qn::mem::alloc(uint32_t(nodes) * cd::kNodeBytes);
  if (sel == 0) return fail(-1);
  const farptr tree = qn::mkfp(sel, 0);
  auto node = [&](int32_t n) { return qn::mem::at(tree + uint32_t(n) * cd::kNodeBytes, cd::kNodeBytes); };
  if (has_if) {
    uint8_t* root = node(0);
    cd::ND_TOKEN.set(root, polish);
    cd::ND_VALUES.set(root, values);
    cd::ND_AGGREGATE.set(root, cd::AG_IF | cd::AG_IF_SUBTREE);
  } else {
    // Holds the numbers of nodes still waiting for a parent. Node k belongs to token k, and
    // operands precede their operation, so a child is complete by the time its parent reads it.
    std::vector<int32_t> stack;
    for (int32_t k = 0; k < count; ++k) {
      const uint8_t* tk = tokens + k * cd::kTokenBytes;
      const int op = cd::TK_OP.get(tk);
      uint8_t* nd = node(k);
      cd::ND_TOKEN.set(nd, polish + uint32_t(k) * cd::kTokenBytes);
      cd::ND_VALUES.set(nd, values);
      const int want = operands(op, tk);
      uint32_t flags = own_flags(op);
      uint16_t type = cd::TK_TYPE.get(tk), subtype = 0;
      // An integer constant with a date code counts as a date: type 11, with the code as its
      // subtype.
      if (op == 8 && type == 1 && cd::TK_DATE_CODE.get(tk)) type = 11, subtype = cd::TK_DATE_CODE.get(tk);
      if (op >= 1 && op <= 5 && op != 2 && descriptors) {
        int16_t t = 0, dec = 0, len = 0;
        const uint16_t field = cd::TK_FIELD.get(tk);
        // Makes sure the field's own descriptor can be reached before _NTFORM is handed the array
        // up to that field. Otherwise the node keeps the type from its token.
        if (field && qn::mem::ptr(descriptors + uint32_t(field - 1) * cd::kDescriptorBytes, cd::kDescriptorBytes)) {
          _NTFORM(qn::mem::ptr(descriptors, uint32_t(field) * cd::kDescriptorBytes), field, 0, &t, &dec, &len);
          type = uint16_t(t);
          if (t == 11) subtype = uint16_t(dec);
        }
      }
      if (want > 0) {
        // An operation with fewer nodes before it than it needs fails the whole string; the block
        // is freed here because no address has been handed out yet.
        if (stack.size() < size_t(want)) {
          qn::mem::free(sel);
          return fail(-1);  // the string does not read as a tree
        }
        const size_t first = stack.size() - size_t(want);
        bool date_operand = false;
        for (size_t j = first; j < stack.size(); ++j) {
          uint8_t* child = node(stack[j]);
          cd::ND_PARENT.set(child, tree + uint32_t(k) * cd::kNodeBytes);
          // For the tokens A, B, ADD the third node gets A as its child, A gets B as its sibling,
          // and both get the third node as parent.
          if (j == first) cd::ND_CHILD.set(nd, tree + uint32_t(stack[j]) * cd::kNodeBytes);
          else cd::ND_SIBLING.set(node(stack[j - 1]), tree + uint32_t(stack[j]) * cd::kNodeBytes);
          flags |= cd::ND_AGGREGATE.get(child);
          date_operand = date_operand || cd::ND_TYPE.get(child) == 11;
        }
        // Date arithmetic marks its date operands.
        if ((op == 12 || op == 13) && date_operand)
          for (size_t j = first; j < stack.size(); ++j)
            if (cd::ND_TYPE.get(node(stack[j])) == 11) {
              cd::ND_AGGREGATE.set(node(stack[j]), cd::ND_AGGREGATE.get(node(stack[j])) | cd::AG_DATE_OPERAND);
              // The child received this mark after its flags were merged above, so the parent must
              // add it separately or the ancestors would miss it.
              flags |= cd::AG_DATE_OPERAND;
            }
        // An EDIT of a field with a constant mask is one SUBSTR text.
        if (op == 29) {
          // The test for two operands comes first, as it guards the read of the second one: an
          // EDIT with a single operand has no entry at first + 1.
          const bool good = want == 2 && cd::TK_OP.get(qn::mem::at(cd::ND_TOKEN.get(node(stack[first + 1])), 1)) == 8;
          flags |= good ? cd::AG_GOOD_EDIT : cd::AG_EDIT;
        }
        stack.resize(first);
        // The result type replaces the token's: arithmetic, MIN and MAX give type 3, while
        // comparisons and AND, OR, NOT give type 1.
        if ((op >= 12 && op <= 17) || op == 27 || op == 28) type = 3;
        if (op >= 33 && op <= 43) type = 1;
      }
      cd::ND_AGGREGATE.set(nd, flags);
      cd::ND_TYPE.set(nd, type);
      cd::ND_SUBTYPE.set(nd, subtype);
      stack.push_back(k);
    }
    // A complete expression leaves one node. Two fields with no operation after them would leave
    // two, and the string is refused.
    if (stack.size() != 1) {
      qn::mem::free(sel);
      return fail(-1);
    }
    // The root is the last node: move nothing, hand its address.
    dump(tree, tree + uint32_t(stack.back()) * cd::kNodeBytes, descriptors, 0);
    // The caller gets the root, not the start of the block, but both share one selector. The block
    // stays allocated on success, so freeing it falls to the caller.
    if (to) qn::st<uint32_t>(to, tree + uint32_t(stack.back()) * cd::kNodeBytes);
    if (no) qn::st<uint32_t>(no, uint32_t(nodes));
    return nodes;
  }
  if (to) qn::st<uint32_t>(to, tree);
  if (no) qn::st<uint32_t>(no, uint32_t(nodes));
  return nodes;
}
