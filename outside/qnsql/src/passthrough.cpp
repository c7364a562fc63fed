// SQL <interface> <statement>: one statement handed to the interface's
// driver as it stands (the rest of the line, or, when the line ends after
// the interface word, the lines that follow up to END).  A statement with
// result columns prints the column names, then the rows, then message
// 1354 with the number of rows:
//
//         EMPID  LNAME                 SALARY  HIRED
//             1  SMITH                1234.50  1995-06-15
//    (QRN1354) NUMBER OF ROWS : 1
//
// Columns are two blanks apart, numbers right- and texts left-aligned, each
// in the widest of its name, its type's width (INTEGER 11, SMALLINT 6,
// DECIMAL(p,s) p + 2, CHAR(n) n, DATE 10, floats 21) and its longest
// value.  Every value but a SMALLINT's is read as the database writes it,
// so numbers show exactly (a DECIMAL with at least its scale's digits), a
// wide one whole; a value longer than its room in the row buffer shows
// cut, ending in "...", and message 1426 names its column.  A NULL shows
// ".", a value the driver could not convert "*".  A statement the
// database refuses shows message 1400 with the database's own text;
// nothing of a refused statement is run.  The trace (stream 4) shows each
// statement and its answer.
#include "passthrough.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qn/adapt/environment.h"
#include "qn/adapt/message_ranges.h"
#include "qn/adapt/messages.h"
#include "qn/adapt/routing.h"
#include "qn/bytes.h"
#include "qn/code.h"
#include "qn/mem.h"
#include "qn/message_numbers.h"
#include "qn/qnodbc.h"
#include "qn/sql/sqlda.h"
#include "qn/sql/stmt_buffer.h"
#include "qn/terminal.h"
#include "session_block.h"
#include "sql_trace.h"

namespace qn::sql {

namespace {

namespace da = qn::sql::sqlda;
namespace env = qn::adapt::env;
namespace ty = qn::sql::sqltype;

constexpr uint32_t kRowBufferLimit = 65535;

// One output line; a long one goes out in pieces, each but the last
// with the carriage control "+" (no new line after it), so that a wide
// value is shown whole.
void line(const std::string& text) {
  constexpr size_t kPiece = 4000;
  std::string rest = text;
  while (!rest.empty() && rest.back() == ' ') rest.pop_back();
  do {
    const bool last = rest.size() <= kPiece;
    const std::string out = (last ? " " : "+") + rest.substr(0, kPiece);
    rest.erase(0, std::min(rest.size(), kPiece));
    const int16_t n = int16_t(out.size());
    int16_t rc = 0;
    TERMOT(&n, reinterpret_cast<const uint8_t*>(out.data()), &rc);
  } while (!rest.empty());
}


// The driver's calls on one statement slot.
struct Driver {
  env::DriverFn* fn;
  uint32_t block;
  int32_t entry;
  Held words{16};
  int32_t call(int32_t op, uint32_t arg) {
    uint8_t* w = words.p;
    STATUS.set(w, odbc::kEnvironmentCall);
    SECOND.set(w, 0);
    OPERATION.set(w, op);
    ARGUMENT.set(w, arg);
    const uint32_t f = words.fp;
    fn(0, f + STATUS.off, f + SECOND.off, uint32_t(entry), 0, 0, 0, 0, f + OPERATION.off, f + ARGUMENT.off,
       block, 0, 0, 0, 0);
    return STATUS.get(w);
  }
  int32_t second() { return SECOND.get(words.p); }
  // The four words the call names by address.
  static constexpr At<int32_t> STATUS{0};
  static constexpr At<int32_t> SECOND{4};
  static constexpr At<int32_t> OPERATION{8};
  static constexpr At<uint32_t> ARGUMENT{12};
};

uint32_t data_bytes(uint16_t type, uint16_t len) {
  switch (type) {
    case ty::DECIMAL: return (len >> 8) / 2 + 1;
    case ty::LONG_VARCHAR: return 2u + len;
    case ty::GRAPHIC: return 2u * len;
    default: return std::max<uint32_t>(len, 1);
  }
}

bool numeric(uint16_t type) {
  return type == ty::INTEGER || type == ty::SMALLINT || type == ty::DECIMAL || type == ty::FLOAT;
}

size_t type_width(uint16_t type, uint16_t len) {
  switch (type) {
    case ty::INTEGER: return 11;
    case ty::SMALLINT: return 6;
    case ty::DECIMAL: return (len >> 8) + 2u;
    case ty::DATE: return 10;
    case ty::FLOAT: return 21;
    case ty::CHAR: return len;
    default: return 0;  // long texts: their longest value
  }
}

// A decimal text with at least `scale` digits after its point ("1234.5"
// of a DECIMAL(9,2) is "1234.50"); a text that is no plain decimal number
// stays as it is.
std::string with_scale(std::string t, int scale) {
  size_t i = t[0] == '-' || t[0] == '+' ? 1 : 0;
  const size_t digits = i;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
  if (i == digits && (i >= t.size() || t[i] != '.')) return t;
  size_t have = 0;
  if (i < t.size() && t[i] == '.') {
    size_t k = i + 1;
    while (k < t.size() && std::isdigit(static_cast<unsigned char>(t[k]))) ++k;
    if (k != t.size()) return t;
    have = k - i - 1;
  } else if (i != t.size()) {
    return t;
  } else if (scale > 0) {
    t += '.';
  }
  if (int(have) < scale) t.append(size_t(scale) - have, '0');
  return t;
}

// A value read as the database's text (a LONG VARCHAR entry) shown for
// its column's type; `cut` when the text did not fit its room.
std::string shown_text(uint16_t type, uint16_t len, const uint8_t* d, int16_t ind, bool* cut) {
  if (ind == -1) return ".";
  if (ind == -2) return "*";
  std::string t(reinterpret_cast<const char*>(d + 2), ld<uint16_t>(d));
  *cut = ind > 0;
  if (*cut) return t + "...";
  if (type == ty::DECIMAL && !t.empty()) return with_scale(t, len & 0xFF);
  return t;
}

std::string value_text(uint16_t type, uint16_t len, const uint8_t* d, int16_t ind) {
  if (ind == -1) return ".";
  if (ind == -2) return "*";
  char s[64];
  switch (type) {
    case ty::INTEGER: std::snprintf(s, sizeof s, "%d", ld<int32_t>(d)); return s;
    case ty::SMALLINT: std::snprintf(s, sizeof s, "%d", ld<int16_t>(d)); return s;
    case ty::FLOAT:
      std::snprintf(s, sizeof s, "%.15G", len == 4 ? double(ld<float>(d)) : ld<double>(d));
      return s;
    case ty::DECIMAL: {
      const int p = len >> 8, scale = len & 0xFF, bytes = p / 2 + 1, digits = 2 * bytes - 1;
      std::string ds;
      for (int k = 0; k < digits; ++k) ds += char('0' + (k % 2 == 0 ? d[k / 2] >> 4 : d[k / 2] & 0xF));
      const bool neg = (d[bytes - 1] & 0xF) == 0xD || (d[bytes - 1] & 0xF) == 0xB;
      std::string ip = ds.substr(0, size_t(digits - scale)), fp = ds.substr(size_t(digits - scale));
      const size_t nz = ip.find_first_not_of('0');
      ip = nz == std::string::npos ? "0" : ip.substr(nz);
      return (neg ? "-" : "") + ip + (scale ? "." + fp : "");
    }
    case ty::LONG_VARCHAR: return std::string(reinterpret_cast<const char*>(d + 2), ld<uint16_t>(d));
    case ty::GRAPHIC: return std::string(reinterpret_cast<const char*>(d), 2u * len);
    default: {
      std::string t(reinterpret_cast<const char*>(d), len);
      while (!t.empty() && t.back() == ' ') t.pop_back();
      return t;
    }
  }
}

std::string aligned(const std::string& s, size_t width, bool right) {
  if (s.size() >= width) return s;
  return right ? std::string(width - s.size(), ' ') + s : s + std::string(width - s.size(), ' ');
}

// The statement: the rest of the line, or the lines up to END.
std::string statement_text(std::string_view rest) {
  std::string text(rest);
  while (!text.empty() && text.front() == ' ') text.erase(text.begin());
  if (!text.empty()) return text;
  for (;;) {
    uint8_t buf[256] = {};
    int16_t n = 0, status = 0;
    TERMIN(&n, buf, &status);
    if (status != 0) break;
    std::string l(reinterpret_cast<const char*>(buf), size_t(std::clamp<int16_t>(n, 0, 255)));
    while (!l.empty() && (l.back() == ' ' || l.back() == '\r' || l.back() == '\n')) l.pop_back();
    std::string word = l.substr(l.find_first_not_of(' ') == std::string::npos ? l.size() : l.find_first_not_of(' '));
    std::string up = word;
    for (char& c : up) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (up == "END") break;
    if (!text.empty()) text += ' ';
    text += l;
  }
  return text;
}

void run(Driver& d, uint32_t block, const std::string& text) {
  // The statement goes through a statement buffer: one that would not hold
  // it is refused (2502) and nothing runs.
  const uint32_t buf = _QSSTMCRT(block);
  if (buf == 0) {
    _NTCERR(adapt::kServicesInterface, 1, adapt::services_message(msgno::ADAPTER_NO_STORAGE), 0, nullptr, 0, nullptr);
    return;
  }
  // Text past the buffer's room is refused there (2502) and never runs.
  const size_t room = qn::sql::stmt::kTextBytes - 1;
  Held chunk(uint32_t(std::clamp<size_t>(text.size(), 1, room)));
  uint32_t lw = 0;
  if (chunk.p) {
    std::memcpy(chunk.p, text.data(), std::min(text.size(), room));
    _QSSTMM(buf, chunk.fp, int32_t(std::min(text.size(), room)));
    if (text.size() > room) _QSSTMM(buf, chunk.fp, 1);
    Held out(8);
    lw = out.p ? _QSSTMSQL(buf, 1, 0, out.fp, out.fp + 4) : 0;
    if (lw) {
      const uint32_t copy = ld<uint32_t>(out.p);
      auto done = [&] { mem::free(fpsel(copy)); };
      uint8_t* env_block = mem::ptr(block, env::kBlockBytes);
      const bool tracing = trace::on();
      if (tracing) trace::statement(text);
      if (d.call(odbc::kPrepare, lw) != 0 || d.call(odbc::kExecute, 0) != 0) {
        if (tracing) trace::refused(block);
        _QSERR2(0, " ", 0, env_block, 0);
        done();
        _QSSTMDST(buf);
        return;
      }
      done();
      d.call(odbc::kDescribe, 0);
      const int32_t ncols = d.second();
      if (ncols <= 0 && tracing) trace::answer("DONE");
      if (ncols > 0) {
        const uint32_t da_fp = _QSALCSDA(ncols);
        uint8_t* h = da_fp ? mem::ptr(da_fp, da::bytes_for(uint32_t(ncols))) : nullptr;
        if (h == nullptr || d.call(odbc::kDescribe, da_fp) != 0) {
          if (da_fp) mem::free(fpsel(da_fp));
          _NTCERR(adapt::kServicesInterface, 1, adapt::services_message(msgno::ADAPTER_NO_STORAGE), 0, nullptr, 0,
                  nullptr);
          d.call(odbc::kClose, 0);
          _QSSTMDST(buf);
          return;
        }
        // Every column but a SMALLINT (a truth value among them) is read
        // as the database's text, in an equal share of the row buffer.
        std::vector<uint16_t> type(static_cast<size_t>(ncols)), declared(static_cast<size_t>(ncols));
        const uint32_t share = std::clamp<uint32_t>((kRowBufferLimit - 64) / uint32_t(ncols) - 6, 64, 32000);
        for (int32_t k = 0; k < ncols; ++k) {
          uint8_t* e = h + da::entry_at(uint32_t(k));
          type[size_t(k)] = da::SQLTYPE.get(e);
          declared[size_t(k)] = da::SQLLEN.get(e);
          if (type[size_t(k)] != ty::SMALLINT) {
            da::SQLTYPE.set(e, ty::LONG_VARCHAR);
            da::SQLLEN.set(e, uint16_t(share));
          }
        }
        // The row buffer: each column its indicator and its data.
        std::vector<uint32_t> at(static_cast<size_t>(ncols));
        uint32_t size = 0;
        for (int32_t k = 0; k < ncols; ++k) {
          const uint8_t* e = h + da::entry_at(uint32_t(k));
          at[size_t(k)] = size;
          size += 2 + data_bytes(da::SQLTYPE.get(e), da::SQLLEN.get(e));
          size += size & 1;
        }
        if (size > kRowBufferLimit) {
          const std::string n = std::to_string(size);
          _NTCERR(adapt::kServicesInterface, 1, adapt::services_message(msgno::ADAPTER_NO_STORAGE), int32_t(n.size()),
                  n.data(), 0, nullptr);
          mem::free(fpsel(da_fp));
          d.call(odbc::kClose, 0);
          _QSSTMDST(buf);
          return;
        }
        Held row(size);
        for (int32_t k = 0; k < ncols; ++k) {
          uint8_t* e = h + da::entry_at(uint32_t(k));
          da::INDICATOR.set(e, row.fp + at[size_t(k)]);
          da::DATA.set(e, row.fp + at[size_t(k)] + 2);
        }
        std::vector<std::vector<std::string>> rows;
        std::vector<bool> cut(static_cast<size_t>(ncols));
        int32_t r = 0;
        while ((r = d.call(odbc::kFetch, da_fp)) == 0) {
          std::vector<std::string> cells;
          for (int32_t k = 0; k < ncols; ++k) {
            const uint8_t* e = h + da::entry_at(uint32_t(k));
            const uint8_t* value = row.p + at[size_t(k)] + 2;
            const int16_t ind = ld<int16_t>(row.p + at[size_t(k)]);
            if (da::SQLTYPE.get(e) == ty::LONG_VARCHAR) {
              bool was_cut = false;
              cells.push_back(shown_text(type[size_t(k)], declared[size_t(k)], value, ind, &was_cut));
              if (was_cut) cut[size_t(k)] = true;
            } else {
              cells.push_back(value_text(da::SQLTYPE.get(e), da::SQLLEN.get(e), value, ind));
            }
          }
          rows.push_back(std::move(cells));
        }
        if (tracing) {
          if (r == odbc::kNoMoreRows) trace::answer(std::to_string(rows.size()) + (rows.size() == 1 ? " ROW" : " ROWS"));
          else trace::refused(block);
        }
        if (r != odbc::kNoMoreRows) _QSERR2(0, " ", 0, env_block, 0);
        std::vector<size_t> width(static_cast<size_t>(ncols));
        std::vector<bool> right(static_cast<size_t>(ncols));
        std::string header;
        std::vector<std::string> names(static_cast<size_t>(ncols));
        for (int32_t k = 0; k < ncols; ++k) {
          const uint8_t* e = h + da::entry_at(uint32_t(k));
          const uint16_t t = type[size_t(k)];
          std::string name(reinterpret_cast<const char*>(e + da::NAME), da::NAME_LENGTH.get(e));
          while (!name.empty() && name.back() == ' ') name.pop_back();
          for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
          size_t w = std::max(name.size(), type_width(t, declared[size_t(k)]));
          for (const auto& cells : rows) w = std::max(w, cells[size_t(k)].size());
          width[size_t(k)] = w;
          right[size_t(k)] = numeric(t);
          header += (k ? "  " : "") + aligned(name, w, numeric(t));
          names[size_t(k)] = name;
        }
        line(header);
        for (const auto& cells : rows) {
          std::string l;
          for (int32_t k = 0; k < ncols; ++k) l += (k ? "  " : "") + aligned(cells[size_t(k)], width[size_t(k)], right[size_t(k)]);
          line(l);
        }
        for (int32_t k = 0; k < ncols; ++k)
          if (cut[size_t(k)]) {
            const std::string number = std::to_string(k + 1);
            _NTCERR(adapt::kSqlInterface, 1, adapt::sql_message(msgno::SQL_VALUE_CUT), int32_t(number.size()),
                    number.data(), int32_t(names[size_t(k)].size()), names[size_t(k)].data());
          }
        if (r == odbc::kNoMoreRows) {
          // The row count shows as the message line itself, its leading
          // blank included.
          const std::string n = std::to_string(rows.size());
          char formatted[adapt::kOutBuffer] = {};
          int32_t length = 0;
          _NTCERRX(adapt::kSqlInterface, adapt::sql_message(msgno::ROW_COUNT), int32_t(n.size()), n.data(), 0, nullptr,
                   formatted, &length);
          std::string shown(formatted, size_t(std::clamp<int32_t>(length, 0, adapt::kMessageBuffer)));
          if (shown.empty() || shown[0] != ' ') shown.insert(shown.begin(), ' ');
          line(shown);
        }
        d.call(odbc::kClose, 0);
        mem::free(fpsel(da_fp));
      }
    }
  }
  _QSSTMDST(buf);
}

}  // namespace

bool passthrough(int32_t row, std::string_view rest) {
  uint32_t block = environment_block(row);
  if (block == 0) {
    _NTCERR(adapt::kServicesInterface, 1, adapt::services_message(msgno::ADAPTER_NO_STORAGE), 0, nullptr, 0, nullptr);
    return true;
  }
  uint8_t* environment = mem::ptr(block, env::kBlockBytes);
  auto* fn = environment ? code::as<env::DriverFn>(env::DRIVER.get(environment)) : nullptr;
  if (fn == nullptr) return false;  // an interface without a driver runs no statements
  const std::string text = statement_text(rest);
  if (text.empty()) return true;
  int32_t entry = 0;
  if (_QSENVRU(0, &block, 0, 2, row, 0, &entry) != 0) {
    _NTCERR(adapt::kServicesInterface, 1, adapt::services_message(msgno::ADAPTER_NO_STORAGE), 0, nullptr, 0, nullptr);
    return true;
  }
  Driver d{fn, block, entry};
  if (d.words.p) run(d, block, text);
  _QSENVRU(0, &block, 0, 3, row, 0, &entry);
  return true;
}

}  // namespace qn::sql
