// The access-description reader: see qn/adapt/access_description.h.
#include "qn/adapt/access_description.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "qn/adapt/message_ranges.h"
#include "qn/dftable.h"
#include "qn/mem.h"
#include "qn/message_numbers.h"
#include "qn/recio.h"
#include "qn/virtfile.h"
#include "report.h"

namespace acx = qn::adapt::acx;
using qn::adapt::services_message;

namespace {

struct Keyword {
  int32_t group;
  std::string word;  // 12 characters
  int32_t longest, offset;
};

struct Reader {
  std::vector<Keyword> keywords;
  uint32_t env = 0;
  int32_t buffer_size = 0;
  bool marked = false;
  bool ended = false;     // the records are all read
  bool refused = false;  // a record was too long: nothing more is read
  int32_t next_record = 1;  // the next record to read (from 1)
  std::vector<std::string> pending;  // records read, not yet parsed
  std::vector<int32_t> pending_numbers;
};

std::string padded(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

// The short form of a file-type word.
std::string short_type(std::string type) {
  type = padded(type.substr(0, 8), 8);
  static const char* const kMap[][2] = {{"MASTER  ", "MAS     "}, {"QRNEXEC ", "QEX     "},
                                        {"QRNSQL  ", "ACX     "}, {"ERRORS  ", "ERR     "},
                                        {"HOLDACC ", "ACX     "}};
  for (const auto& m : kMap)
    if (type == m[0]) return m[1];
  return type;
}

// Room for any record the engine's readers can hand back: ERRGET and PREGET
// give at most a text record of 512 bytes, GETREC a record as long as its
// file's record length (a 16-bit count).  The engine's readers take no
// length, so the buffer is as large as any of them may fill.
constexpr size_t kReadRoom = 32768;
// The longest record a description may hold; a longer one is refused, never
// cut, so that no part of it is taken for an entry.
constexpr int kLongestRecord = 256;

void report_error(int status, const std::string& token, int32_t record);
std::string trim(const std::string& s);

// The next record of the description (80 columns); false at its end, and
// false after a record longer than kLongestRecord, which is reported with
// its record number and marks the reader refused.
bool read_record(Reader* r, std::string* record) {
  if (r->refused || r->ended) return false;
  const uint8_t* e = qn::mem::ptr(r->env, acx::kEnvBytes);
  if (e == nullptr) return false;
  std::vector<uint8_t> buffer(kReadRoom, 0);
  int16_t length = 0;
  if (acx::ENV_KIND.get(e) == 2) {
    const int32_t n = r->next_record;
    PREGET(&n, e + acx::ENV_NAME, buffer.data(), &length);
    if (length <= 0) {
      r->ended = true;
      return false;
    }
  } else {
    int16_t flag = 0;
    QFDEF(e + acx::ENV_DDNAME, &flag);
    if (flag == 0) return false;
    int16_t rc = 0;
    GETREC(&length, e + acx::ENV_DDNAME, buffer.data(), &rc);
    // The end of the ddname's file is a record of length 0 (an empty line
    // reads as one blank); the file is closed then, and a further GETREC
    // would open it again at its start.
    if (rc != 0 || length <= 0) {
      r->ended = true;
      return false;
    }
  }
  const int32_t number = r->next_record++;
  record->assign(reinterpret_cast<const char*>(buffer.data()), size_t(std::clamp<int>(length, 0, int(kReadRoom))));
  while (!record->empty() && (record->back() == '\r' || record->back() == '\n')) record->pop_back();
  if (record->size() > size_t(kLongestRecord)) {
    r->refused = true;
    report_error(qn::adapt::services_message(qn::msgno::ACX_RECORD_TOO_LONG), trim(record->substr(0, 20)), number);
    record->clear();
    return false;
  }
  *record = padded(record->substr(0, acx::kRecordColumns), acx::kRecordColumns);
  return true;
}

// The next record that is no comment; false at the end.
bool next_line(Reader* r, std::string* record, int32_t* number) {
  while (true) {
    if (!r->pending.empty()) {
      *record = r->pending.front();
      *number = r->pending_numbers.front();
      r->pending.erase(r->pending.begin());
      r->pending_numbers.erase(r->pending_numbers.begin());
    } else {
      *number = r->next_record;
      if (!read_record(r, record)) return false;
    }
    if ((*record)[0] != '*') return true;
  }
}

std::string trim(const std::string& s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

void report_error(int status, const std::string& token, int32_t record) {
  char number[16];
  std::snprintf(number, sizeof number, "%d", int(record));
  const std::string t = token.substr(0, 20);
  qn::adapt::svc::report(qn::adapt::svc::kServices, 3, status, t.empty() ? std::string("$") : t, number);
}

}  // namespace

QN_EXPORT int32_t _ENVCRTF(uint32_t* place, const char* name, const char* type) {
  if (place == nullptr) return -1;
  *place = 0;
  const uint16_t sel = qn::mem::alloc(acx::kEnvBytes);
  if (sel == 0) return -1;
  const uint32_t block = qn::mkfp(sel, 0);
  uint8_t* b = qn::mem::ptr(block, acx::kEnvBytes);
  std::memset(b, ' ', acx::ENV_KIND.off);
  const std::string n = padded(name ? std::string(name, strnlen(name, 8)) : std::string(), 8);
  const std::string t = padded(type ? std::string(type, strnlen(type, 8)) : std::string(), 8);
  if (n.find_first_not_of(' ') != std::string::npos) {
    acx::ENV_KIND.set(b, 2);
    std::memcpy(b + acx::ENV_NAME, n.data(), 8);
    std::memcpy(b + acx::ENV_TYPE, short_type(t).data(), 8);
    std::memcpy(b + acx::ENV_MODE, "* ", 2);
  } else {
    acx::ENV_KIND.set(b, 1);
    std::memcpy(b + acx::ENV_DDNAME, t.data(), 8);
  }
  *place = block;
  return 0;
}

QN_EXPORT void _ENVDELF(uint32_t* place) {
  if (place == nullptr || *place == 0) return;
  qn::mem::free(qn::fpsel(*place));
  *place = 0;
}

QN_EXPORT void NTPROP(const uint8_t* keywords, const int32_t* count, const uint8_t* name, const int32_t*,
                      void** context, int32_t* buffer_size, int32_t* status) {
  if (status) *status = -1;
  if (context) *context = nullptr;
  if (keywords == nullptr || count == nullptr || name == nullptr || context == nullptr || *count < 0) return;
  auto* r = new (std::nothrow) Reader;
  if (r == nullptr) {
    if (status) *status = -2;
    return;
  }
  for (int32_t i = 0; i < *count; ++i) {
    const uint8_t* k = keywords + acx::kKeywordBytes * uint32_t(i);
    r->keywords.push_back({acx::KW_GROUP.get(k), std::string(reinterpret_cast<const char*>(k + acx::KW_WORD), acx::kWordBytes),
                           std::max(acx::KW_LONGEST.get(k), 0), std::max(acx::KW_OFFSET.get(k), 0)});
  }
  // Groups whose entries all give offset 0 are laid out one after another.
  for (size_t i = 0; i < r->keywords.size();) {
    size_t j = i;
    bool zero = true;
    while (j < r->keywords.size() && r->keywords[j].group == r->keywords[i].group) zero &= r->keywords[j++].offset == 0;
    if (zero) {
      int32_t at = 0;
      for (size_t k = i; k < j; ++k) r->keywords[k].offset = at, at += r->keywords[k].longest;
    }
    i = j;
  }
  for (const Keyword& k : r->keywords) r->buffer_size = std::max(r->buffer_size, k.offset + k.longest);
  if (_ENVCRTF(&r->env, reinterpret_cast<const char*>(name), reinterpret_cast<const char*>(name + 8)) != 0) {
    delete r;
    if (status) *status = -2;
    return;
  }
  std::string first;
  const int32_t number = r->next_record;
  if (!read_record(r, &first)) {
    // A first record refused as too long has been reported: the description
    // is refused, not taken as missing.
    if (r->refused && status) *status = services_message(qn::msgno::ACX_RECORD_TOO_LONG);
    _ENVDELF(&r->env);
    delete r;
    return;
  }
  const std::string mark = first.substr(acx::MARKER, 4);
  if (mark == acx::kMarker || mark == acx::kMarkerSwapped) {
    r->marked = true;
    first.replace(67, 12, 12, ' ');
  }
  r->pending.push_back(first);
  r->pending_numbers.push_back(number);
  *context = r;
  if (buffer_size) *buffer_size = r->buffer_size;
  if (status) *status = 0;
}

QN_EXPORT void NTPRRD(void* const* context, uint8_t* values, int32_t* group, int32_t* status) {
  if (status) *status = 2;
  Reader* r = context ? static_cast<Reader*>(*context) : nullptr;
  if (r == nullptr || values == nullptr) return;
  std::memset(values, ' ', size_t(r->buffer_size));
  std::vector<bool> given(r->keywords.size(), false);
  int entry_group = -1;
  int last = -1;      // table index of the last keyword given a value
  int waiting = -1;   // a keyword read, its value not yet
  bool any = false;   // a token of this entry was read
  int error = 0;
  std::string error_token;
  int32_t error_record = 0;
  std::string record;
  int32_t number = 0;
  bool done = false;
  while (!done && next_line(r, &record, &number)) {
    size_t at = 0;
    while (at < record.size()) {
      const size_t d = record.find_first_of("=,$", at);
      const std::string raw = record.substr(at, d == std::string::npos ? std::string::npos : d - at);
      const char delimiter = d == std::string::npos ? 0 : record[d];
      at = d == std::string::npos ? record.size() : d + 1;
      const std::string token = trim(raw);
      if (delimiter == 0 && token.empty()) break;  // the rest of the record: the entry goes on
      if (error == 0) {
        auto fail = [&](int e, const std::string& t) {
          error = e;
          error_token = t;
          error_record = number;
        };
        if (token.find(' ') != std::string::npos) {
          fail(services_message(qn::msgno::ACX_TOKEN_OUT_OF_PLACE), token);
        } else if (delimiter == '=') {
          const std::string word = padded(token, acx::kWordBytes);
          int k = -1;
          for (size_t i = 0; i < r->keywords.size(); ++i)
            if (r->keywords[i].word == word) k = int(i);
          if (k < 0) fail(services_message(qn::msgno::ACX_UNKNOWN_KEYWORD), token);
          else if (waiting >= 0)
            fail(services_message(qn::msgno::ACX_KEYWORD_WITHOUT_VALUE), trim(r->keywords[size_t(waiting)].word));
          else if (entry_group >= 0 && r->keywords[size_t(k)].group != entry_group)
            fail(services_message(qn::msgno::ACX_KEYWORD_OF_OTHER_KIND), token);
          else if (given[size_t(k)]) fail(services_message(qn::msgno::ACX_KEYWORD_TWICE), token);
          else {
            if (entry_group < 0) entry_group = r->keywords[size_t(k)].group;
            waiting = k;
          }
        } else if (!token.empty() || waiting >= 0 || delimiter == ',') {
          int k = waiting;
          if (!any) {
            fail(services_message(qn::msgno::ACX_ENTRY_BEGINS_WITH_VALUE), token);
          } else if (k < 0) {
            k = last + 1;
            if (k >= int(r->keywords.size()) || r->keywords[size_t(k)].group != entry_group || given[size_t(k)]) {
              fail(services_message(qn::msgno::ACX_VALUE_WITHOUT_KEYWORD), token);
              k = -1;
            }
          }
          if (error == 0 && k >= 0) {
            const Keyword& kw = r->keywords[size_t(k)];
            if (int32_t(token.size()) > kw.longest) {
              fail(services_message(qn::msgno::ACX_VALUE_TOO_LONG), token);
            } else {
              std::memcpy(values + kw.offset, token.data(), token.size());
              given[size_t(k)] = true;
              last = k;
              waiting = -1;
            }
          }
        }
        any = true;
      }
      if (delimiter == '$') {
        if (error == 0 && waiting >= 0) {
          error = 139;
          error_token = trim(r->keywords[size_t(waiting)].word);
          error_record = number;
        }
        done = true;
        break;
      }
    }
  }
  if (r->refused) {
    // A record too long to read (reported when it was met) ends the
    // description: the entry it was part of is not handed back.
    if (status) *status = services_message(qn::msgno::ACX_RECORD_TOO_LONG);
    return;
  }
  if (!any && !done) {
    r->ended = true;
    return;  // status 2
  }
  if (group) *group = entry_group;
  if (error != 0) {
    report_error(error, error_token, error_record);
    if (!done) report_error(services_message(qn::msgno::ACX_NO_END_AFTER_ERROR), error_token, error_record);
    if (status) *status = error;
    return;
  }
  if (!done) {
    // The description ended inside an entry: no "$" closes it.
    report_error(services_message(qn::msgno::ACX_NO_END_AFTER_ERROR), "$", number);
    if (status) *status = services_message(qn::msgno::ACX_NO_END_AFTER_ERROR);
    return;
  }
  if (status) *status = r->marked ? 2 : 0;
}

QN_EXPORT void NTPRCL(void** context) {
  if (context == nullptr || *context == nullptr) return;
  Reader* r = static_cast<Reader*>(*context);
  _ENVDELF(&r->env);
  delete r;
  *context = nullptr;
}

namespace qn::adapt::acx {

namespace {

// A value without its leading and trailing blanks, in capitals.
std::string upper_trimmed(const uint8_t* p, size_t n) {
  while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == 0)) --n;
  size_t from = 0;
  while (from < n && p[from] == ' ') ++from;
  std::string s(reinterpret_cast<const char*>(p) + from, n - from);
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

}  // namespace

bool read_table_records(const std::string& file, std::vector<TableRecord>* out) {
  out->clear();
  constexpr int32_t kWords = 3;
  constexpr int32_t kValueBytes = 32;
  static const char* const kNames[kWords] = {"SEGNAME", "TABLENAME", "KEYS"};
  uint8_t keywords[kKeywordBytes * kWords] = {};
  for (int32_t i = 0; i < kWords; ++i) {
    uint8_t* k = keywords + kKeywordBytes * uint32_t(i);
    KW_GROUP.set(k, 1);
    std::memset(k + KW_WORD, ' ', kWordBytes);
    std::memcpy(k + KW_WORD, kNames[i], std::strlen(kNames[i]));
    KW_LONGEST.set(k, kValueBytes);
    KW_OFFSET.set(k, 0);
  }
  uint8_t name[18];
  std::memset(name, ' ', sizeof name);
  std::memcpy(name, file.data(), std::min<size_t>(file.size(), 8));
  std::memcpy(name + 8, "ACX", 3);
  std::memcpy(name + 16, "*1", 2);
  const int32_t count = kWords, unused = 0;
  void* context = nullptr;
  int32_t size = 0, status = 0;
  NTPROP(keywords, &count, name, &unused, &context, &size, &status);
  const int32_t too_long = services_message(msgno::ACX_RECORD_TOO_LONG);
  if (status == too_long) return false;
  if (status != 0 || context == nullptr) return true;
  std::vector<uint8_t> values(size_t(std::max(size, kWords * kValueBytes)), ' ');
  for (;;) {
    int32_t group = 0;
    std::fill(values.begin(), values.end(), uint8_t(' '));
    NTPRRD(&context, values.data(), &group, &status);
    if (status != 0) break;
    TableRecord r{upper_trimmed(values.data(), kValueBytes), upper_trimmed(values.data() + kValueBytes, kValueBytes),
                  upper_trimmed(values.data() + 2 * kValueBytes, kValueBytes)};
    if (!r.table.empty()) out->push_back(r);
  }
  NTPRCL(&context);
  return status != too_long;
}

}  // namespace qn::adapt::acx
