/*
 * Turns one scanner word into a FieldItem. The word is tested in a fixed order: group end, lone
 * slash, then the words without a slash, then a field name with a date form or a format after the
 * slash. Names go through FLDNAM, numbers through CHARCV and date forms through the keyword
 * tables. A date form is also written into the field's descriptor in the shared record
 * description, while the other kinds touch only the returned item. Refusals go through one helper,
 * which reports the message and returns an Error item.
 */
#include "field_item.h"

#include <cstring>
#include <string>

#include "qn/blocks/currnt.h"
#include "qn/blocks/recdes.h"
#include "qn/bytes.h"
#include "qn/field_names.h"
#include "qn/message_numbers.h"
#include "qn/messages.h"
#include "qn/numread.h"
#include "qn/primitives.h"

namespace qn::modify {

namespace {

// The returned item keeps its default kind, Error. The error flag is put up after REPAIR, so it
// stands at 1 whatever REPAIR left in it.
FieldItem refuse() {
  int32_t n = msgno::INVALID_FIELD_FORMAT;
  currnt::MESSAGE_NUMBER.put(n);
  REPAIR(&n);
  currnt::ERROR_FLAG.put(1);
  return {};
}

// A run of decimal digits as a number; -1 when the text is not one.
int32_t number(std::string_view digits) {
  // Nine digits at most, since 999999999 fits an int32_t and a tenth digit might not.
  if (digits.empty() || digits.size() > 9) return -1;
  for (char c : digits)
    if (kDigits.find(c) == std::string_view::npos) return -1;
  // rc starts at 1, so the text counts as a number only if CHARCV itself sets 0.
  int16_t len = int16_t(digits.size()), kind = 1, rc = 1, decimals = 0;
  int32_t value = 0, unused = 0;
  CHARCV(&len, reinterpret_cast<const uint8_t*>(digits.data()), &value, &kind, &rc, &unused, &decimals);
  return rc == 0 ? value : -1;
}

// The key is cut or blank-filled to the entry width. Because of the cut, callers check the length
// first: YYMDX would otherwise be found as YYMD.
int lookup_padded(const KeywordTable& table, std::string_view text) {
  std::string key(text.substr(0, size_t(table.width)));
  key.resize(size_t(table.width), ' ');
  return lookup(table, reinterpret_cast<const uint8_t*>(key.data()));
}

// The field the name means; beyond the file's own fields the added
// fields are found by name or alias.
int32_t find_field(std::string_view name) {
  if (name.empty() || name.size() > 66) return 0;
  int16_t len = int16_t(name.size()), context = 0;
  int32_t field = 0;
  FLDNAM(&len, reinterpret_cast<const uint8_t*>(name.data()), &field, &context);
  if (field <= 0) return 0;
  // FLDNAM's number is kept unless an exact search of the blank-padded names, from field 1 on,
  // finds another. A name longer than NAME_BYTES could not equal an entry and skips the search.
  if (field > recdes::OWN_FIELDS.get() && name.size() <= recdes::NAME_BYTES) {
    std::string key(name);
    key.resize(recdes::NAME_BYTES, ' ');
    int16_t stride = recdes::DESCRIPTOR_BYTES, key_length = recdes::NAME_BYTES;
    int16_t count = int16_t(recdes::FIELD_COUNT.get());
    int32_t found = LKPA(recdes::field_name(1).ptr(), &stride, &key_length, &count,
                         reinterpret_cast<const uint8_t*>(key.data()));
    if (found > 0) field = found;
  }
  return field;
}

void put_word(int32_t field, uint32_t at, int16_t value) {
  st<int16_t>(recdes::descriptor(uint32_t(field)).ptr() + at, value);
}

}  // namespace

// A word with ")" anywhere in it is a GroupEnd, whatever else it holds, because that test comes
// first.
FieldItem parse_field_item(std::string_view word) {
  while (!word.empty() && word.back() == ' ') word.remove_suffix(1);
  FieldItem item;
  if (word.empty()) return refuse();
  if (word.front() == ')' || word.find(')') != std::string_view::npos) {
    item.kind = ItemKind::GroupEnd;
    return item;
  }
  // Must come before the split at the slash, where a lone "/" would leave an empty field name and
  // be refused.
  if (word == "/") {
    item.kind = ItemKind::NextRecord;
    return item;
  }
  size_t slash = word.find('/');
  if (slash == std::string_view::npos) {
    if (word == ".TX.") {
      item.kind = ItemKind::Text;
      return item;
    }
    if (word == "C") {
      item.kind = ItemKind::Column;
      return item;
    }
    if (word.front() == '(') {
      // "(12" gives 12; "(" alone gives -1 and "(0" gives 0, and both are refused.
      item.length = number(word.substr(1));
      if (item.length <= 0) return refuse();
      item.kind = ItemKind::Count;
      return item;
    }
    // X5 is a skip of 5 even if a field bears that name. X0 or XAB fails the number test and goes
    // on to the field look-up.
    if (word.front() == 'X' && word.size() > 1 && number(word.substr(1)) > 0) {
      item.kind = ItemKind::Skip;
      item.length = number(word.substr(1));
      return item;
    }
    // "X-n": n columns back.
    if (word.size() > 2 && word[0] == 'X' && word[1] == '-' && number(word.substr(2)) > 0) {
      item.kind = ItemKind::Skip;
      // A negative length means backwards: "X-3" gives -3.
      item.length = -number(word.substr(2));
      return item;
    }
    item.field = find_field(word);
    if (item.field <= 0) return refuse();
    item.kind = ItemKind::Field;
    return item;
  }

  item.field = find_field(word.substr(0, slash));
  if (item.field <= 0) return refuse();
  std::string_view form = word.substr(slash + 1);
  // The tests below read the form's first character, so an empty form has to stop here.
  if (form.empty()) return refuse();

  // D and C are both date letters and format letters. Forms such as D8 or C10 therefore enter this
  // block, match no date form and fall through to the format test.
  if (form.find_first_of(kDateLetters) != std::string_view::npos) {
    if (form == "DATE" || form == "CDATE") {
      item.kind = ItemKind::Date;
      item.date = true;
      item.current_date = form.front() == 'C';
      // The same code that YYMD has as the first entry of the full date orders.
      item.date_code = 1;
      put_word(item.field, kInputDateWord1, 1);
      put_word(item.field, kInputDateWord2, 4);
      recdes::FIELD_FLAGS.at(uint32_t(item.field)).put(
          int16_t(uint16_t(recdes::FIELD_FLAGS.at(uint32_t(item.field)).get()) | kFullDateFlag));
      return item;
    }
    int code = form.size() <= 4 ? lookup_padded(kFullDateOrders, form) : 0;
    bool partial = false;
    // The partial table compares two characters only, so a longer form such as YMX would pass for
    // YM without this limit.
    if (code == 0 && form.size() <= 2) {
      code = lookup_padded(kPartialDateForms, form);
      partial = code > 0;
    }
    if (code > 0) {
      item.kind = ItemKind::Date;
      item.date = true;
      item.date_code = code;
      item.partial_date = partial;
      // The code takes the first date word's low byte.
      *(recdes::descriptor(uint32_t(item.field)).ptr() + kInputDateWord1) = uint8_t(code);
      uint16_t flags = uint16_t(recdes::FIELD_FLAGS.at(uint32_t(item.field)).get());
      // Both flags are cleared before one is set, so a form given earlier for the same field
      // leaves no second flag behind.
      flags = uint16_t((flags & ~(kFullDateFlag | kPartialDateFlag)) | (partial ? kPartialDateFlag : kFullDateFlag));
      recdes::FIELD_FLAGS.at(uint32_t(item.field)).put(int16_t(flags));
      return item;
    }
  }

  // A format letter and a length; decimals after a point are the field's
  // own business and are not read here.
  if (kFormatLetters.find(form.front()) == std::string_view::npos) return refuse();
  // For P9.2 the digits are "9.2": the 2 is checked as a number and dropped, and the length
  // becomes 9. "F8." is refused because nothing follows the point.
  std::string_view digits = form.substr(1);
  size_t point = digits.find('.');
  if (point != std::string_view::npos) {
    if (number(digits.substr(point + 1)) < 0) return refuse();
    digits = digits.substr(0, point);
  }
  item.length = number(digits);
  if (item.length <= 0) return refuse();
  item.kind = ItemKind::Format;
  item.format = form.front();
  return item;
}

FieldItem read_field_item() {
  int32_t length = currnt::WORD_LENGTH.get();
  // The length is held between 0 and the size of the word area, so the copy stays within it. The
  // item keeps no view of the copy, which ends with this call.
  if (length < 0) length = 0;
  if (length > int32_t(currnt::CURRENT_WORD.len)) length = int32_t(currnt::CURRENT_WORD.len);
  std::string word(reinterpret_cast<const char*>(currnt::CURRENT_WORD.ptr()), size_t(length));
  return parse_field_item(word);
}

}  // namespace qn::modify
