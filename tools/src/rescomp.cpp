// The resource compiler (rescomp.h).
#include "rescomp.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "qn/dialog.h"
#include "qn/win.h"

namespace qn::tools {
namespace {

struct Kind {
  const char* word;
  const char* name;  // the qn::dlg::Kind
  bool addressed;    // needs an id of its own
};

const Kind kKinds[] = {
    {"button", "Button", true},     {"default", "DefaultButton", true}, {"label", "Label", false},
    {"droplist", "DropList", true}, {"combo", "Combo", true},           {"edit", "Edit", true},
    {"listbox", "ListBox", true},   {"radio", "Radio", true},           {"check", "Check", true},
    {"groupbox", "GroupBox", false}, {"static", "Static", false},
};

struct Style {
  const char* word;
  uint32_t bits;
};

const Style kStyles[] = {
    {"visible", win::WS_VISIBLE},     {"tabstop", win::WS_TABSTOP},       {"group", win::WS_GROUP},
    {"disabled", win::WS_DISABLED},   {"vscroll", win::WS_VSCROLL},       {"notify", dlg::LBS_NOTIFY},
    {"multisel", dlg::LBS_MULTIPLESEL}, {"readonly", dlg::ES_READONLY}, {"password", dlg::ES_PASSWORD},
    {"hidden", 0},
};

// The words of one line: bare words and quoted texts (with \n, \t, \r,
// \\, \" and \xHH), a "#" outside quotes starting a comment.
struct Word {
  std::string text;
  bool quoted = false;
};

bool split(std::string_view line, std::vector<Word>* words, std::string* error) {
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '#') break;
    Word w;
    if (c == '"') {
      w.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char d = line[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d != '\\') {
          w.text += d;
          continue;
        }
        if (i >= line.size()) break;
        char e = line[i++];
        switch (e) {
          case 'n': w.text += '\n'; break;
          case 't': w.text += '\t'; break;
          case 'r': w.text += '\r'; break;
          case '\\': w.text += '\\'; break;
          case '"': w.text += '"'; break;
          case 'x': {
            if (i + 2 > line.size() || !isxdigit(uint8_t(line[i])) || !isxdigit(uint8_t(line[i + 1]))) {
              *error = "\\x needs two hexadecimal digits";
              return false;
            }
            w.text += char(std::stoi(std::string(line.substr(i, 2)), nullptr, 16));
            i += 2;
            break;
          }
          default:
            *error = std::string("unknown escape \\") + e;
            return false;
        }
      }
      if (!closed) {
        *error = "a text without its closing quote";
        return false;
      }
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#')
        w.text += line[i++];
    }
    words->push_back(std::move(w));
  }
  return true;
}

bool number(const Word& w, long lo, long hi, long* v) {
  if (w.quoted || w.text.empty() || w.text.size() > 6) return false;
  for (char c : w.text)
    if (c < '0' || c > '9') return false;
  *v = std::stol(w.text);
  return *v >= lo && *v <= hi;
}

std::string c_text(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

struct Control {
  long id;
  std::string kind;
  std::string text;
  long x, y, cx, cy;
  uint32_t style;
};

// A numbered data resource (RCDATA): its bytes in the order its lines
// give them.
struct Data {
  long number;
  std::string bytes;
  int line;
};

struct Dialog {
  std::string name;
  long number;
  std::string caption;
  long cx, cy;
  std::string font;
  long point = 0;
  std::vector<Control> controls;
  int line;
};

bool module_name(const std::string& s) {
  if (s.empty() || s.size() > 8) return false;
  for (char c : s)
    if (!(isalnum(uint8_t(c)) || c == '_')) return false;
  return true;
}

}  // namespace

ResourceResult compile_resources(std::string_view source) {
  ResourceResult r;
  auto fail = [&r](int line, const std::string& text) { r.errors.push_back({line, text}); };
  std::string module;
  std::map<long, std::string> strings;
  std::vector<Dialog> dialogs;
  std::set<std::string> names;
  std::set<long> numbers;
  Dialog* open = nullptr;
  std::vector<Data> datas;
  std::set<long> data_numbers;
  Data* open_data = nullptr;
  int no = 0;
  size_t at = 0;
  while (at <= source.size()) {
    size_t end = source.find('\n', at);
    if (end == std::string_view::npos) end = source.size();
    std::string_view line = source.substr(at, end - at);
    at = end + 1;
    ++no;
    std::vector<Word> w;
    std::string error;
    if (!split(line, &w, &error)) {
      fail(no, error);
      continue;
    }
    if (w.empty()) {
      if (end == source.size()) break;
      continue;
    }
    const std::string& head = w[0].text;
    if (module.empty() && head != "module") {
      fail(no, "the source starts with its module line");
      module = "?";
    }
    if (open_data) {
      // Inside a data resource: text "T" SIZE (the text, a NUL, blanks to
      // SIZE bytes), word N (16 bits, little-endian), zero SIZE, or end.
      long n = 0;
      if (head == "end" && w.size() == 1) {
        open_data = nullptr;
      } else if (head == "text" && w.size() == 3 && w[1].quoted && number(w[2], 1, 65535, &n)) {
        if (w[1].text.size() + 1 > size_t(n)) fail(no, "the text and its NUL do not fit in " + w[2].text + " bytes");
        else open_data->bytes += w[1].text + '\0' + std::string(size_t(n) - w[1].text.size() - 1, ' ');
      } else if (head == "word" && w.size() == 2 && number(w[1], 0, 65535, &n)) {
        open_data->bytes += char(n & 0xFF);
        open_data->bytes += char((n >> 8) & 0xFF);
      } else if (head == "zero" && w.size() == 2 && number(w[1], 1, 65535, &n)) {
        open_data->bytes += std::string(size_t(n), '\0');
      } else {
        fail(no, "inside data: text \"T\" SIZE, word N, zero SIZE or end");
      }
      if (end == source.size()) break;
      continue;
    }
    if (head == "data") {
      long n = 0;
      if (open) fail(no, "a data resource inside a dialog");
      else if (w.size() != 2 || !number(w[1], 1, 65535, &n)) fail(no, "data NUMBER, the number 1 to 65535");
      else if (!data_numbers.insert(n).second) fail(no, "data " + w[1].text + " is given twice");
      else {
        datas.push_back({n, std::string(), no});
        open_data = &datas.back();
      }
    } else if (head == "module") {
      if (!module.empty()) fail(no, "a second module line");
      else if (w.size() != 2 || !module_name(w[1].text)) fail(no, "module NAME: 1 to 8 letters, digits or _");
      else module = w[1].text;
    } else if (head == "string") {
      long id;
      if (open) fail(no, "a string inside a dialog");
      else if (w.size() != 3 || !number(w[1], 1, 65535, &id) || !w[2].quoted)
        fail(no, "string NUMBER \"text\", the number 1 to 65535");
      else if (strings.count(id)) fail(no, "string " + w[1].text + " is given twice");
      else if (w[2].text.size() > 255) fail(no, "string " + w[1].text + " is over 255 bytes");
      else strings[id] = w[2].text;
    } else if (head == "dialog") {
      long number_value, cx, cy, point = 0;
      bool shaped = (w.size() == 6 || w.size() == 9) && !w[1].quoted && number(w[2], 0, 65535, &number_value) &&
                    w[3].quoted && number(w[4], 1, 1000, &cx) && number(w[5], 1, 1000, &cy);
      if (shaped && w.size() == 9)
        shaped = w[6].text == "font" && !w[6].quoted && w[7].quoted && number(w[8], 1, 72, &point);
      if (open) {
        fail(no, "a dialog inside a dialog (its end line is missing)");
      } else if (!shaped) {
        fail(no, "dialog NAME NUMBER \"caption\" CX CY [font \"face\" POINT]");
      } else {
        Dialog d{w[1].text, number_value, w[3].text, cx, cy, w.size() == 9 ? w[7].text : "", point, {}, no};
        std::string upper;
        for (char c : d.name) upper += char(toupper(uint8_t(c)));
        if (!names.insert(upper).second) fail(no, "dialog " + d.name + " is given twice");
        if (d.number != 0 && !numbers.insert(d.number).second) fail(no, "dialog number " + w[2].text + " is given twice");
        dialogs.push_back(std::move(d));
        open = &dialogs.back();
      }
    } else if (head == "end") {
      if (!open) fail(no, "an end line without its dialog");
      else if (open->controls.empty()) fail(no, "dialog " + open->name + " has no controls");
      open = nullptr;
    } else {
      const Kind* kind = nullptr;
      for (const Kind& k : kKinds)
        if (head == k.word) kind = &k;
      Control c{};
      if (!kind) {
        fail(no, "unknown line: " + head);
        continue;
      }
      if (!open) {
        fail(no, "a control outside a dialog");
        continue;
      }
      if (w.size() < 7 || !number(w[1], 0, 65535, &c.id) || !w[2].quoted || !number(w[3], 0, 1000, &c.x) ||
          !number(w[4], 0, 1000, &c.y) || !number(w[5], 0, 1000, &c.cx) || !number(w[6], 0, 1000, &c.cy)) {
        fail(no, std::string(head) + " ID \"text\" X Y CX CY [styles], places 0 to 1000 dialog units");
        continue;
      }
      c.kind = kind->name;
      c.text = w[2].text;
      bool hidden = false;
      for (size_t i = 7; i < w.size(); ++i) {
        const Style* s = nullptr;
        for (const Style& st : kStyles)
          if (w[i].text == st.word && !w[i].quoted) s = &st;
        if (!s) fail(no, "unknown style " + w[i].text);
        else if (!s->bits) hidden = true;
        else c.style |= s->bits;
      }
      if (w.size() > 7 && !hidden) c.style |= win::WS_VISIBLE;
      if (kind->addressed && c.id == 0) fail(no, std::string(head) + " needs an id");
      if (c.x + c.cx > open->cx || c.y + c.cy > open->cy)
        fail(no, "control " + w[1].text + " lies outside dialog " + open->name);
      for (const Control& other : open->controls)
        if (c.id != 0 && other.id == c.id) fail(no, "control id " + w[1].text + " is used twice in " + open->name);
      open->controls.push_back(std::move(c));
    }
    if (end == source.size()) break;
  }
  if (open) fail(open->line, "dialog " + open->name + " has no end line");
  if (open_data) fail(open_data->line, "data " + std::to_string(open_data->number) + " has no end line");
  for (const Data& d : datas)
    if (d.bytes.empty()) fail(d.line, "data " + std::to_string(d.number) + " has no bytes");
  if (module.empty()) fail(0, "no module line");
  if (!r.errors.empty()) return r;

  std::string& o = r.source;
  o += "// Generated by qnresc from the resource source: do not edit.\n";
  o += "#include <cstddef>\n#include <cstdint>\n\n#include \"qn/dialog.h\"\n#include \"qn/resource.h\"\n\nnamespace {\n\n";
  if (!strings.empty()) {
    o += "const qn::res::String kStrings[] = {\n";
    for (const auto& [id, text] : strings) o += "    {" + std::to_string(id) + ", " + c_text(text) + "},\n";
    o += "};\nconst qn::res::StringTable strings(" + c_text(module) + ", kStrings);\n\n";
  }
  for (size_t i = 0; i < dialogs.size(); ++i) {
    o += "const qn::dlg::Control kDialog" + std::to_string(i) + "[] = {\n";
    for (const Control& c : dialogs[i].controls) {
      char style[16];
      std::snprintf(style, sizeof style, "0x%08Xu", c.style);
      o += "    {" + std::to_string(c.id) + ", qn::dlg::Kind::" + c.kind + ", " +
           (c.text.empty() ? std::string("nullptr") : c_text(c.text)) + ", " + std::to_string(c.x) + ", " +
           std::to_string(c.y) + ", " + std::to_string(c.cx) + ", " + std::to_string(c.cy) + ", " + style + "},\n";
    }
    o += "};\n";
  }
  if (!dialogs.empty()) {
    o += "\nconst qn::dlg::Template kTemplates[] = {\n";
    for (size_t i = 0; i < dialogs.size(); ++i) {
      const Dialog& d = dialogs[i];
      o += "    {" + c_text(d.name) + ", " + c_text(d.caption) + ", kDialog" + std::to_string(i) + ", " +
           std::to_string(d.controls.size()) + ", " + std::to_string(d.number) + ", " + std::to_string(d.cx) +
           ", " + std::to_string(d.cy) + ", " + (d.font.empty() ? std::string("nullptr") : c_text(d.font)) +
           ", " + std::to_string(d.point) + "},\n";
    }
    o += "};\nconst qn::dlg::TemplateTable templates(" + c_text(module) + ", kTemplates);\n";
  }
  for (const Data& d : datas) {
    const std::string n = std::to_string(d.number);
    o += "\nconst uint8_t kData" + n + "[] = {";
    for (size_t i = 0; i < d.bytes.size(); ++i) {
      if (i % 16 == 0) o += "\n   ";
      o += " " + std::to_string(uint8_t(d.bytes[i])) + ",";
    }
    o += "\n};\nconst qn::res::DataResource data" + n + "(" + c_text(module) + ", " + n + ", kData" + n + ");\n";
  }
  o += "\n}  // namespace\n";
  return r;
}

}  // namespace qn::tools
