// The registry of compiled procedures held in memory (QRCOMP), the
// release of one procedure's memory (_FREE_MODIFY_MEMORY) and the field
// rebuild after a load.
//
// A node keeps copies of the fixed COMMON areas, HEADCM and the memory
// context of a loaded procedure; its engine memory blocks stay where the
// load put them and belong to the node until it is freed.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "qn/blocks/bins.h"
#include "qn/blocks/crtstr.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/headcm.h"
#include "qn/blocks/levcm.h"
#include "qn/blocks/parms.h"
#include "qn/blocks/penvir.h"
#include "qn/blocks/recdes.h"
#include "qn/bytes.h"
#include "qn/commons.h"
#include "qn/core_memory.h"
#include "qn/dosmem.h"
#include "qn/expr_chain.h"
#include "qn/field_names.h"
#include "qn/iaddr.h"
#include "qn/mem.h"
#include "qn/ntm_name.h"
#include "qn/qualified_names.h"
#include "qn/share_module.h"
#include "qnm_layout.h"
#include "store.h"

namespace qn::compiled {

namespace {

using namespace qn::qnm;
namespace ec = qn::exprchain;

// Keeps a doubly linked list of nodes, one segment each, for compiled procedures held in memory.
// Registering copies the live areas into a node's slots, and taking over copies them back. Engine
// memory blocks are not copied: the node owns them, so both paths zero the live POOL_CHAIN, and
// freeing a node releases the blocks through the addresses in its own copies. The field rebuild
// re-enters added fields and checks that the statements still fit them. QRCOMP offers the list by
// operation number. An empty list has a head of 0.
farptr head = 0;
// The node the last registration made (0 once it is freed).
farptr last_registered = 0;

uint8_t* node_bytes(farptr node) { return mem::at(node, NODE_BYTES); }
// Slots are 14 bytes from offset 36, so slot 8 starts at 36 + 112 = 148, and the tenth ends at
// 176, where the forms pointer lies.
uint8_t* slot(farptr node, uint32_t i) { return node_bytes(node) + NODE_SLOTS + SLOT_BYTES * i; }

struct Live {
  Blk block;
  uint32_t off;
  uint16_t size;
};
// Slots 0-6 and 8 in order; slot 7 is HEADCM.
Live live_area(uint32_t i) {
  // Index 7 must not be asked for here: it would fall to the default and yield the memory context.
  // Callers handle the HEADCM slot first.
  switch (i) {
    case 0: return {Blk::CTLSTR, 0, 4096};
    // The sizes of slots 1 and 2 are repeated as 2606 and 1856 where the copies are mapped for
    // release, so they have to change together.
    case 1: return {Blk::CRTSTR, 0, 2606};
    case 2: return {Blk::PARMS, 0, 1856};
    case 3: return {Blk::LOGMSG, 0, 120};
    case 4: return {Blk::GTEST, 0, 3636};
    case 5: return {Blk::LEVCM, levcm::USED_SEGMENTS.off, uint16_t(levcm::USED_SEGMENTS.len)};
    case 6: return {Blk::RECDES, recdes::FILE_AND_SUFFIX.off, uint16_t(recdes::FILE_AND_SUFFIX.len)};
    default: return {Blk::BINS, bins::MEMORY_CONTEXT.off, uint16_t(bins::MEMORY_CONTEXT.len)};
  }
}

std::string node_file_name(farptr node) {
  const uint8_t* n = node_bytes(node);
  size_t len = 0;
  while (len < NODE_FILE_NAME_BYTES && n[NODE_FILE_NAME + len] != 0) ++len;
  return std::string(reinterpret_cast<const char*>(n + NODE_FILE_NAME), len);
}

bool same_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  // The cast keeps bytes above 127 from reaching toupper as negative values, which it does not
  // accept.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(uint8_t(a[i])) != std::toupper(uint8_t(b[i]))) return false;
  return true;
}

// The search runs from the oldest node to the newest, because append adds at the end.
farptr find(const std::string& file_name) {
  for (farptr n = head; n != 0; n = NODE_NEXT.get(node_bytes(n)))
    if (same_name(node_file_name(n), file_name)) return n;
  return 0;
}

farptr tail() {
  farptr t = head;
  while (t != 0 && NODE_NEXT.get(node_bytes(t)) != 0) t = NODE_NEXT.get(node_bytes(t));
  return t;
}

farptr append() {
  uint16_t sel = 0;
  if (DOSALLOCSEG(uint16_t(NODE_BYTES), &sel, 0) != 0) return 0;
  const farptr node = mkfp(sel, 0);
  // Zero is the empty state of every field: no neighbour, no copy, no forms record and an empty
  // name.
  std::memset(node_bytes(node), 0, NODE_BYTES);
  const farptr t = tail();
  if (t == 0) head = node;
  else {
    NODE_NEXT.set(node_bytes(t), node);
    NODE_PREVIOUS.set(node_bytes(node), t);
  }
  return node;
}

// Empty slots are skipped and a freed one is zeroed, so this also serves a node that was only
// partly filled.
void free_copies(farptr node) {
  for (uint32_t i = 0; i < kUsedSlots; ++i) {
    uint8_t* s = slot(node, i);
    const farptr copy = SLOT_COPY.get(s);
    if (copy == 0) continue;
    if (i == kHeadcmSlot) {
      // HEADCM can span several segments. Their selectors lie 1 << kHugeShift apart, and each one
      // is freed.
      for (uint16_t k = 0; k < SLOT_SEGMENTS.get(s); ++k) DOSFREESEG(uint16_t(fpsel(copy) + (k << mem::kHugeShift)));
    } else {
      DOSFREESEG(fpsel(copy));
    }
    SLOT_COPY.set(s, 0);
  }
}

void unlink_node(farptr node) {
  uint8_t* n = node_bytes(node);
  const farptr prev = NODE_PREVIOUS.get(n), next = NODE_NEXT.get(n);
  if (prev != 0) NODE_NEXT.set(node_bytes(prev), next);
  else head = next;
  if (next != 0) NODE_PREVIOUS.set(node_bytes(next), prev);
  // Forgetting the node here keeps rename_last_registered from writing into a freed segment.
  if (node == last_registered) last_registered = 0;
  // Freed last, since the links above are read and changed through this segment.
  DOSFREESEG(fpsel(node));
}

void free_node(farptr node) {
  // Must be as long as the memory context, because free_modify_memory copies MEMORY_CONTEXT.len
  // bytes back out of it.
  uint8_t saved[20];
  uint8_t* ctx_slot = slot(node, kContextSlot);
  const farptr ctx_copy = SLOT_COPY.get(ctx_slot);
  bool differ = false;
  if (ctx_copy != 0) {
    const uint8_t* copy = mem::at(ctx_copy, bins::MEMORY_CONTEXT.len);
    // The blocks have to be released under the context they were allocated in, so the node's
    // context is put in place first. If it differs from the live one, the live one is restored
    // afterwards. If they are equal, nothing is restored and the changes made by the release stay.
    differ = std::memcmp(copy, bins::MEMORY_CONTEXT.ptr(), sizeof saved) != 0;
    std::memcpy(saved, bins::MEMORY_CONTEXT.ptr(), sizeof saved);
    std::memcpy(bins::MEMORY_CONTEXT.ptr(), copy, sizeof saved);
  }
  // These are the node's own copies of CRTSTR and PARMS, so the addresses released are this
  // procedure's and the live areas keep theirs.
  const farptr crt = SLOT_COPY.get(slot(node, 1)), prm = SLOT_COPY.get(slot(node, 2));
  if (crt != 0 && prm != 0)
    free_modify_memory(mem::at(crt, 2606), mem::at(prm, 1856), differ ? saved : nullptr);
  // This has to wait until free_modify_memory is done, since that works on the copies.
  free_copies(node);
  // The forms module's records: two blocks each, then the record.
  for (farptr r = NODE_FORMS.get(node_bytes(node)), guard = 0; r != 0 && guard < 100000; ++guard) {
    const uint8_t* rec = mem::at(r, 12);
    // The link is read before the record's segment is freed. The guard ends the walk if the chain
    // should loop.
    const farptr next = FORMS_NEXT.get(rec);
    if (FORMS_FIRST.get(rec)) DOSFREESEG(fpsel(FORMS_FIRST.get(rec)));
    if (FORMS_SECOND.get(rec)) DOSFREESEG(fpsel(FORMS_SECOND.get(rec)));
    DOSFREESEG(fpsel(r));
    r = next;
  }
  unlink_node(node);
}

// An engine name (name 8, type 8, mode) as a file name: NAME.QNM.
std::string file_name_of(const uint8_t* engine_name) {
  std::string name(reinterpret_cast<const char*>(engine_name), ntmrec::NAME_BYTES);
  std::string type(reinterpret_cast<const char*>(engine_name + ntmrec::TYPE), ntmrec::TYPE_BYTES);
  // Cuts at the first blank. A name that fills all eight bytes has none, and substr then keeps it
  // whole.
  name = name.substr(0, name.find(' '));
  type = type.substr(0, type.find(' '));
  std::string out = name + "." + type;
  // Two full parts would make 17 characters. The cut to 12 matches the room in a node, which keeps
  // one byte for the NUL.
  return out.substr(0, NODE_FILE_NAME_BYTES - 1);
}

std::string c_text(const char* p, size_t most) {
  size_t n = 0;
  while (n < most && p[n] != 0) ++n;
  return std::string(p, n);
}

// Answers 1 only when a single named node was freed. A leading asterisk empties the list from the
// tail and answers 0, as does a name not found.
int free_by_name(const std::string& name) {
  if (!name.empty() && name[0] == '*') {
    while (farptr t = tail()) free_node(t);
    return 0;
  }
  const farptr n = find(name);
  if (n == 0) return 0;
  free_node(n);
  return 1;
}

}  // namespace

// Works on the areas it is handed, either a node's copies or those of an outside caller. Each
// address is zeroed after its release, so a second call on the same areas finds nothing to free. A
// null ctx leaves the live memory context as the releases left it.
void free_modify_memory(uint8_t* crt, uint8_t* parms, const uint8_t* ctx) {
  int32_t rc = 0;
  auto word = [](uint8_t* area, uint32_t off) { return ld<int32_t>(area + off); };
  auto clear = [](uint8_t* area, uint32_t off) { st<int32_t>(area + off, 0); };
  if (word(crt, crtstr::POOL_CHAIN.off) != 0) {
    int32_t chain = word(crt, crtstr::POOL_CHAIN.off);
    FREESP(&chain);
    clear(crt, crtstr::POOL_CHAIN.off);
  }
  if (int32_t a = word(crt, crtstr::MODIFY_BLOCK_ADDRESS.off)) {
    int32_t size = word(crt, crtstr::MODIFY_BLOCK_SIZE.off);
    // A block with no positive size is not released; its address is only forgotten.
    if (size > 0) YFRECR(&size, &a, &rc);
    clear(crt, crtstr::MODIFY_BLOCK_ADDRESS.off);
    clear(crt, crtstr::MODIFY_BLOCK_SIZE.off);
  }
  clear(crt, crtstr::CASE_TABLE_ADDRESS.off);
  // Offsets of address and size in pairs. Both blocks go back through CFRECR, while the others use
  // YFRECR or PFRECR, so a pair belongs here only if CFRECR takes its block.
  const uint32_t pools[][2] = {{crtstr::RECORD_BLOCK_ADDRESS.off, crtstr::RECORD_BLOCK_SIZE.off},
                               {crtstr::TYPE_POOL_ADDRESS.off, crtstr::TYPE_POOL_SIZE.off}};
  for (const auto& p : pools) {
    if (int32_t a = word(crt, p[0])) {
      int32_t size = word(crt, p[1]);
      if (size > 0) CFRECR(&size, &a, &rc);
      clear(crt, p[0]);
      clear(crt, p[1]);
    }
  }
  if (word(parms, parms::FORM_LIST_SIZE.off) != 0 && word(parms, parms::FORM_LIST_ADDRESS.off) != 0) {
    int32_t a = word(parms, parms::FORM_LIST_ADDRESS.off), size = word(parms, parms::FORM_LIST_SIZE.off);
    YFRECR(&size, &a, &rc);
    clear(parms, parms::FORM_LIST_ADDRESS.off);
    clear(parms, parms::FORM_LIST_SIZE.off);
  }
  if (int32_t a = word(crt, crtstr::HOLD_TABLE_ADDRESS.off)) {
    int32_t size = word(crt, crtstr::HOLD_TABLE_SIZE.off);
    if (size > 0) PFRECR(&size, &a, &rc);
    // Cleared too: a later HOLD would otherwise reuse the released block.
    clear(crt, crtstr::HOLD_TABLE_ADDRESS.off);
    clear(crt, crtstr::HOLD_TABLE_SIZE.off);
  }
  const int16_t nine = 9;
  RLCSA(reinterpret_cast<const uint8_t*>("        "), &nine, &nine);
  // Comes last, because the releases above need the context the blocks belong to.
  if (ctx) std::memcpy(bins::MEMORY_CONTEXT.ptr(), ctx, bins::MEMORY_CONTEXT.len);
}

// Answers the new node, or 0 when memory runs out. If the node itself cannot be allocated, an
// older entry of the same name survives; if a later copy fails, that entry is already gone.
uint32_t register_procedure(const std::string& file_name, const uint8_t* header_master) {
  const farptr node = append();
  if (node == 0) return 0;
  std::memcpy(node_bytes(node) + NODE_MASTER, header_master, NODE_MASTER_BYTES);
  // The new node has no name yet, so the search passes it by and reaches the older entry. Storing
  // the name first would not change which is found, but the test against node also covers an empty
  // file name.
  if (const farptr older = find(file_name); older != 0 && older != node) free_node(older);
  std::memcpy(node_bytes(node) + NODE_FILE_NAME, file_name.data(), std::min<size_t>(file_name.size(), NODE_FILE_NAME_BYTES - 1));
  bool complete = true;
  for (uint32_t i = 0; i < kUsedSlots && complete; ++i) {
    uint8_t* s = slot(node, i);
    if (i == kHeadcmSlot) {
      const int32_t used = std::max<int32_t>(headcm::BYTES_IN_USE.get(), 0);
      // Rounds up to whole 64K segments with at least one: 0 and 65536 bytes give 1, 65537 bytes
      // give 2.
      const uint16_t c = uint16_t(std::max<int32_t>(1, (used + 65535) / 65536));
      uint16_t sel = 0;
      if (DOSALLOCHUGE(c, 0, &sel, c, 0) != 0) {
        complete = false;
        break;
      }
      SLOT_COPY.set(s, mkfp(sel, 0));
      SLOT_LIVE.set(s, block_far(Blk::HEADCM));
      // A length of 65536 does not fit 16 bits, so HEADCM's extent is kept as a segment count
      // instead.
      SLOT_SIZE.set(s, 0);
      SLOT_SEGMENTS.set(s, c);
      for (uint16_t k = 0; k < c; ++k)
        std::memcpy(mem::at(mkfp(uint16_t(sel + (k << mem::kHugeShift)), 0), 65536),
                    mem::at(mkfp(uint16_t(fpsel(block_far(Blk::HEADCM)) + (k << mem::kHugeShift)), 0), 65536), 65536);
      continue;
    }
    const Live l = live_area(i);
    uint16_t sel = 0;
    if (DOSALLOCSEG(l.size, &sel, 0) != 0) {
      complete = false;
      break;
    }
    // Recorded at once, so that free_copies can find this segment if a later slot fails.
    SLOT_COPY.set(s, mkfp(sel, 0));
    SLOT_LIVE.set(s, mem::add(block_far(l.block), l.off));
    SLOT_SIZE.set(s, l.size);
    std::memcpy(mem::at(mkfp(sel, 0), l.size), block_ptr(l.block, l.off, l.size), l.size);
  }
  // The live POOL_CHAIN is still set here, so the engine blocks stay with the live areas. Using
  // free_node would release them as well.
  if (!complete) {
    // A node without all its areas is never kept.
    free_copies(node);
    unlink_node(node);
    return 0;
  }
  // The copied CRTSTR now holds the chain. Leaving it in the live area too would let the same
  // blocks be released twice.
  crtstr::POOL_CHAIN.put(0);
  last_registered = node;
  return node;
}

void rename_last_registered(const std::string& file_name) {
  if (last_registered == 0) return;
  const farptr node = last_registered;
  // The search restarts from the head after each free, because the freed node's link is gone. It
  // ends when the first match is the node itself.
  for (farptr older = find(file_name); older != 0 && older != node; older = find(file_name)) free_node(older);
  uint8_t* n = node_bytes(node) + NODE_FILE_NAME;
  // Clears the whole field, so a shorter name leaves no end of the longer one behind and stays
  // NUL-terminated.
  std::memset(n, 0, NODE_FILE_NAME_BYTES);
  std::memcpy(n, file_name.data(), std::min<size_t>(file_name.size(), NODE_FILE_NAME_BYTES - 1));
}

// Answers 0 before anything is copied if the name is unknown or HEADCM cannot be enlarged. The
// node stays in the list and keeps its copies.
uint32_t take_over(const std::string& file_name) {
  const farptr node = find(file_name);
  if (node == 0) return 0;
  uint8_t* hs = slot(node, kHeadcmSlot);
  const uint16_t c = SLOT_SEGMENTS.get(hs);
  if (SLOT_COPY.get(hs) != 0 && c > 0) {
    int32_t units = c, rc = 0;
    const int32_t used = std::max<int32_t>(headcm::BYTES_IN_USE.get(), 0);
    // Enlarges the live HEADCM when its bytes in use cover fewer segments than the copy: 40000
    // bytes count as 1, so a copy of 2 asks for 2. It must precede the copying, which writes whole
    // segments.
    if ((used + 65535) / 65536 < c) RESZHEADCM(&units, &rc);
    if (rc != 0) return 0;
  }
  for (uint32_t i = 0; i < kUsedSlots; ++i) {
    uint8_t* s = slot(node, i);
    const farptr copy = SLOT_COPY.get(s);
    if (copy == 0) continue;
    if (i == kHeadcmSlot) {
      for (uint16_t k = 0; k < SLOT_SEGMENTS.get(s); ++k)
        std::memcpy(mem::at(mkfp(uint16_t(fpsel(block_far(Blk::HEADCM)) + (k << mem::kHugeShift)), 0), 65536),
                    mem::at(mkfp(uint16_t(fpsel(copy) + (k << mem::kHugeShift)), 0), 65536), 65536);
      continue;
    }
    // The target is worked out afresh from live_area; the address kept in SLOT_LIVE is not used.
    const Live l = live_area(i);
    std::memcpy(block_ptr(l.block, l.off, l.size), mem::at(copy, l.size), l.size);
  }
  penvir::KEEP_IN_MEMORY.put(1);
  // Copying CRTSTR back brought the chain with it, but the node still owns those blocks, so the
  // live area must not keep it.
  crtstr::POOL_CHAIN.put(0);
  return node;
}

// Answers false when a field cannot be entered under its compiled number, or when a statement's
// field, jump or offset lies out of range. By then fields may already have been entered.
bool rebuild_fields() {
  bins::WORD_584.put(0);
  uint8_t qrcurrent[12];
  std::memset(qrcurrent, ' ', sizeof qrcurrent);
  std::memcpy(qrcurrent, "QRCURRENT", 9);
  // What a parse in this run added begins with QRCURRENT, which it enters
  // first: the description goes back to the fields before it.
  {
    const int32_t direction = 1, first = 1, count = recdes::FIELD_COUNT.get();
    const int32_t at = count > 0 ? RLKP12(&direction, &first, &count, qrcurrent) : 0;
    // With 10 own fields, QRCURRENT at 11 and a count of 14, the count goes back to 10. A
    // QRCURRENT among the own fields is left alone.
    if (at > recdes::OWN_FIELDS.get()) recdes::FIELD_COUNT.put(at - 1);
  }
  recdes::ADDED_FIELDS.put(0);
  auto enter = [](const uint8_t* name, const uint8_t* format) {
    const int32_t before = recdes::FIELD_COUNT.get(), segment = 0;
    const uint8_t flag = 0;
    // The flag is shared, so an old value would pass for a failure of SETFLD. Success also needs
    // the count to grow by exactly one.
    currnt::ERROR_FLAG.put(0);
    SETFLD(name, format, &segment, &flag);
    if (currnt::ERROR_FLAG.get() != 0 || recdes::FIELD_COUNT.get() != before + 1) return 0;
    recdes::ADDED_FIELDS.put(recdes::ADDED_FIELDS.get() + 1);
    return before + 1;
  };
  {
    const int32_t direction = 1, first = 1, count = recdes::FIELD_COUNT.get();
    if (count <= 0 || RLKP12(&direction, &first, &count, qrcurrent) <= 0)
      if (enter(qrcurrent, reinterpret_cast<const uint8_t*>("I4      ")) == 0) return false;
  }
  uint32_t block = bins::CORE_CHAIN.get();
  for (int n = 0; block != 0 && n < 1 << 20; ++n) {
    const uint8_t* b = ia::ptr(block, ec::OP_AREA + ec::OP_HEADER_BYTES);
    const uint8_t* op = b + ec::OP_AREA;
    if ((ec::FLAGS.get(op) & ec::kAddedField) != 0 && ec::FIELD_ENTRIES.get(op) > 0) {
      const uint8_t* e = ia::ptr(block + ec::OP_AREA + ec::FIELD_ENTRY_AREA, ec::FIELD_ENTRY_BYTES);
      const int32_t number = enter(e + ec::ENTRY_NAME, e + ec::ENTRY_FORMAT);
      // Statements refer to fields by number, so a field that lands on another number would make
      // them use the wrong one.
      if (number == 0 || number != ec::TARGET_FIELD.get(op)) return false;
    }
    block = ec::NEXT_BLOCK.get(b);
  }
  currnt::ERROR_FLAG.put(0);
  // Every field the statements name must now exist.
  const int32_t fields = recdes::FIELD_COUNT.get();
  for (block = bins::CORE_CHAIN.get(); block != 0;) {
    const uint8_t* b = ia::ptr(block, ec::OP_AREA + ec::OP_HEADER_BYTES);
    const uint8_t* op = b + ec::OP_AREA;
    if (ec::TARGET_FIELD.get(op) > fields || ec::TARGET_FIELD.get(op) < 0) return false;
    const uint16_t first = ec::FIRST_TOKEN.get(op), count = ec::TOKEN_COUNT.get(op);
    const uint16_t size = ec::BLOCK_SIZE.get(b);
    // Added up in 32 bits, so large 16-bit values cannot wrap round. It must come before the loop,
    // which reads the tokens in this range.
    if (uint32_t(first) + uint32_t(count) * ec::TOKEN_BYTES + ec::OP_AREA > size) return false;
    for (uint16_t t = 0; t < count; ++t) {
      const uint8_t* tok = ia::ptr(block + ec::OP_AREA + first + ec::TOKEN_BYTES * t, ec::TOKEN_BYTES);
      const uint8_t code = ec::TOKEN_OP.get(tok);
      if ((code == ec::OP_FIELD || code == ec::OP_DB_FIELD) &&
          (ec::TOKEN_FIELD.get(tok) < 1 || ec::TOKEN_FIELD.get(tok) > fields))
        return false;
      // A jump equal to count is allowed: it leads just past the last token.
      if ((code == ec::OP_THEN || code == ec::OP_ELSE) && (ec::TOKEN_JUMP.get(tok) < 0 || ec::TOKEN_JUMP.get(tok) > count))
        return false;
      // The constant's offset counts from the value area, and that counts from the operation area,
      // so both bases are added before comparing with the block size.
      if (code == ec::OP_CONSTANT &&
          uint32_t(ec::TOKEN_VALUE_OFFSET.get(tok)) + ec::VALUE_AREA.get(op) + ec::OP_AREA > size)
        return false;
    }
    if (uint32_t(ec::VALUE_AREA.get(op)) + ec::VALUE_AREA_BYTES.get(op) + ec::OP_AREA > size) return false;
    block = ec::NEXT_BLOCK.get(b);
  }
  return true;
}

}  // namespace qn::compiled

using namespace qn;
using namespace qn::compiled;

// Operations 2, 6 and 8 take a file name as text, while 3, 7 and 9 take an engine name of name and
// type. Unknown operations and null names where one is needed answer 0.
QN_EXPORT uint32_t QRCOMP(const int16_t* operation, const void* name) {
  const char* text = static_cast<const char*>(name);
  switch (*operation) {
    case 0: return head;
    case 1: return append();
    case 2: return text ? find(c_text(text, 13)) : 0;
    case 3: return text ? find(file_name_of(reinterpret_cast<const uint8_t*>(text))) : 0;
    case 4: return tail();
    case 5:
      if (!text) return 0;
      // The address is freed only if it is found in the list, so one that was already freed is not
      // touched again. The return follows at once because n's link is gone.
      for (farptr n = head; n != 0; n = NODE_NEXT.get(node_bytes(n)))
        if (n == mem::far(text)) {
          free_node(n);
          return 1;
        }
      return 0;
    case 6: return text ? uint32_t(free_by_name(c_text(text, 13))) : 0;
    case 7:
      if (!text) return 0;
      if (text[0] == '*') return uint32_t(free_by_name("*"));
      return uint32_t(free_by_name(file_name_of(reinterpret_cast<const uint8_t*>(text))));
    case 8:
    case 9: {
      if (!text) return 0;
      uint8_t* buf = reinterpret_cast<uint8_t*>(const_cast<char*>(text));
      // The name has to be looked up before the buffer is blanked, since the same buffer carries
      // the key in and the master name out. The caller must supply 13 writable bytes for operation
      // 8 and 18 for operation 9.
      const farptr n = *operation == 8 ? find(c_text(text, 13)) : find(file_name_of(buf));
      if (n == 0) return 0;
      std::memset(buf, ' ', *operation == 8 ? 13 : 18);
      std::memcpy(buf, node_bytes(n) + NODE_MASTER, NODE_MASTER_BYTES);
      return mem::add(n, NODE_MASTER);
    }
    default: return 0;
  }
}

QN_EXPORT void _FREE_MODIFY_MEMORY(uint32_t crt, uint32_t parms, uint32_t ctx) {
  // Both areas are required, and without them nothing is released. A zero ctx only means that no
  // context is put back.
  if (crt == 0 || parms == 0) return;
  free_modify_memory(mem::at(crt, 2606), mem::at(parms, 1856), ctx ? mem::at(ctx, 20) : nullptr);
}
