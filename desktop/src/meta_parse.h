// QWMETA's master-file reader: the scanner with its value layer and the
// grammar over its tokens, building the parse tree the model builder walks.
#pragma once
#include <memory>
#include <string>
#include <vector>

namespace qn::meta {

// Node kinds in the numbering the reader and the model builder share.
enum Kind {
  K_Accept, K_DbaCode, K_DbaPart, K_DbaSpec, K_DefSpec, K_FilSpec, K_FldBlok, K_FldSpec, K_QrnSpec,
  K_GrpSpec, K_LvlSpec, K_MfdSpec, K_SegSpec,
  K_AcceptEmpty, K_AcceptFind, K_AcceptFlt, K_AcceptIdn, K_AcceptInt, K_AcceptList, K_AcceptRange,
  K_AcceptStr, K_AcceptWrd, K_Actual, K_Alias, K_Crfile, K_Crkey, K_Crseg, K_DbaAccs, K_DbaName,
  K_DbaRest, K_DbaUser, K_DbaValu, K_DefBdy, K_DefFld, K_DefFmt, K_DefTxt, K_DefWth, K_Desc,
  K_Encrypt, K_End, K_Field, K_FileName, K_Format, K_Help, K_Index, K_LastField, K_Location,
  K_Missing, K_NoValue, K_Occurs, K_Parent, K_Position, K_SegName, K_SrcFld, K_SuffName, K_Title,
  K_TrgFile, K_TrgFld,
  K_stS, K_stU, K_stSH, K_stKU, K_stKM, K_stKL, K_stKLU, K_stDKU, K_stDKM, K_stDKL, K_stDKLU,
  K_stAny, K_stBlank, K_stWierd,
};

struct Node {
  int kind;
  std::string text;
  std::vector<std::unique_ptr<Node>> children;
  Node* add(int k, std::string t = {}) {
    children.push_back(std::make_unique<Node>(Node{k, std::move(t), {}}));
    return children.back().get();
  }
  const Node* find(int k) const {
    for (const auto& c : children)
      if (c->kind == k) return c.get();
    return nullptr;
  }
};

// Parses the text (ANSI, lines ended by a line feed); the root node
// (kind K_MfdSpec) on success, else null with the reports in the log
// (none with `quiet`: the writer's trial reads of what it would write).
std::unique_ptr<Node> parse_text(const std::string& text, bool quiet = false);

}  // namespace qn::meta
