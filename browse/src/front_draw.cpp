// FRMBUILD, FRMDRAW, FRMBLANK, FRMFREE: the BROWSE display form.  The
// field nodes are built from SCAN's layout line and widths (placed by the
// browse form when one was read, else laid out automatically), the frame
// and a page of the form drawn on the virtual screen, and the values
// blanked or taken from a record line.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "front_step.h"

namespace qn::browse::front::step {

void frame() {
  State& s = st();
  std::string top(size_t(columns()), ' ');
  const std::string left = text(11, 8), centre = text(11, 22);
  top.replace(1, left.size(), left);
  if (!centre.empty() && int(centre.size()) < columns()) top.replace((size_t(columns()) - centre.size()) / 2, centre.size(), centre);
  std::string name = s.file_name;
  const size_t slash = name.find_last_of("/\\:");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  const size_t dot = name.find('.');
  if (dot != std::string::npos) name = name.substr(0, dot);
  const std::string right = name.empty() ? std::string() : text(11, 7) + name;
  if (right.size() + 1 < top.size()) top.replace(top.size() - right.size() - 1, right.size(), right);
  text_at(0, 0, top, s.title);
  for (int r = 1; r < rows() - 1; ++r) text_at(r, 0, std::string(size_t(columns()), ' '), s.normal);
  status_line(st().positioned ? std::string() : " " + text(11, 3));
}

void FRMDRAW(int page) {
  State& s = st();
  if (page < 0) page = s.page;
  s.page = page;
  Grid g = blank_grid(rows(), columns(), s.normal);
  paint_page(s.nodes, s.has_form ? &last_form() : nullptr, page, g, s.normal);
  for (int r = 1; r < rows() - 1; ++r) write_row(r, 0, g[size_t(r)]);
  if (settings().key_line) status_line(" " + text(11, 12));
  s.last_drawn = page;
}

int last_page() {
  int p = 0;
  for (const Node& n : st().nodes) p = std::max(p, n.page);
  return p;
}

// Every value blanked, the flags and relations cleared; then page `page`
// drawn (-1: the current one) when `draw` is set.
void FRMBLANK(bool draw, int page) {
  for (Node& n : st().nodes) {
    n.value.assign(size_t(std::max(n.width, 0)), ' ');
    n.flags &= 1;
    n.relation = 0;
  }
  if (draw) FRMDRAW(page);
}

// The nodes and their values released: no form is shown until the next
// layout builds one.
void FRMFREE() { st().nodes.clear(); }

// The nodes of SCAN's layout line and widths.
bool FRMBUILD(const uint8_t* layout, int count, const uint8_t* widths) {
  State& s = st();
  FRMFREE();
  int pos = 0;
  for (int i = 0; widths[i] != 0 && pos < count && i < 1024; ++i) {
    Node n;
    n.width = widths[i];
    int kind = layout[pos];
    if (kind >= '0' && kind <= '9') kind -= '0';
    n.kind = kind;
    n.line_pos = pos + 1;
    n.field_no = size_t(i) < shown_fields().size() ? shown_fields()[size_t(i)] : 0;
    std::string name;
    for (int k = pos + 1; k < count && k <= pos + std::min(n.width, 12) && layout[k] > ' '; ++k)
      name.push_back(char(layout[k]));
    n.name = name;
    n.attr2 = s.normal;
    n.attr = s.reverse;
    n.label_attr = s.normal;
    n.value.assign(size_t(n.width), ' ');
    n.lines = lines_needed(n.width, int(name.size()), columns());
    s.nodes.push_back(n);
    pos += n.width + 1;
  }
  const FormRead& f = last_form();
  s.has_form = f.result == 0 && !f.fields.empty();
  if (s.has_form) {
    // The form's entries, in its order, place the nodes of their fields;
    // the display order becomes the form's.
    std::vector<Node> ordered;
    std::vector<bool> used(s.nodes.size(), false);
    for (const FieldEntry& e : f.fields)
      for (size_t k = 0; k < s.nodes.size(); ++k) {
        if (used[k] || s.nodes[k].field_no != e.field) continue;
        Node n = s.nodes[k];
        n.row = e.row;
        n.col = e.column;
        n.page = e.page;
        n.label_row = -1;
        n.flags = uint8_t((n.flags & ~1) | (e.flags & 1));
        if (e.attribute != 255) {
          n.attr = uint8_t(e.attribute);
          n.attr2 = 255;
        }
        used[k] = true;
        ordered.push_back(n);
        break;
      }
    if (!ordered.empty()) {
      s.nodes = ordered;
      return true;
    }
    s.has_form = false;
  }
  auto_layout(s.nodes, columns(), rows() - 6);
  return !s.nodes.empty();
}

void take_values(const uint8_t* line, int length) {
  for (Node& n : st().nodes)
    for (int k = 0; k < n.width; ++k) {
      const int at = n.line_pos + k;
      n.value[size_t(k)] = at < length ? char(line[at]) : ' ';
    }
}

}  // namespace qn::browse::front::step
