// The reader's input layer: a master file read through a stream converted
// from OEM to ANSI with carriage returns made blanks, or an array of lines
// read as if each line were followed by a blank and a line feed, with the
// library-wide tail array that receives the END line and what follows it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qn/codepage.h"
#include "qn/meta.h"
#include "meta_tail.h"

namespace qn::meta {

CStringArray& tail_array() {
  static CStringArray tail;
  return tail;
}

}  // namespace qn::meta

QN_EXPORT int _PARNANSI(int c) {
  c &= 0xFF;
  if (c == 0x7F) return 0;
  if (c < 128) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return 'A';
    if (c >= '0' && c <= '9') return '1';
    return c;
  }
  // The Windows classification of the ANSI set above 127: its letters, and
  // the superscript digits as the other alphanumeric characters.
  if (c == 0x8A || c == 0x8C || c == 0x8E || c == 0x9A || c == 0x9C || c == 0x9E || c == 0x9F || c == 0xAA ||
      c == 0xB5 || c == 0xBA || (c >= 0xC0 && c != 0xD7 && c != 0xF7))
    return 'A';
  if (c == 0xB2 || c == 0xB3 || c == 0xB9) return '1';
  return c;
}

QN_EXPORT void* _OPENFILETOPARSE(const char* name) {
  qn::meta::tail_array().RemoveAll();
  if (!name) return nullptr;
  return std::fopen(name, "rb");
}

QN_EXPORT size_t _OEMTOANSIREAD(char* buffer, size_t size, size_t count, void* stream) {
  if (!stream || !buffer) return 0;
  size_t n = std::fread(buffer, size, count, static_cast<FILE*>(stream));
  size_t bytes = n * size;
  qn::cp::oem_to_ansi(buffer, buffer, bytes);
  for (size_t i = 0; i < bytes; ++i)
    if (buffer[i] == '\r') buffer[i] = ' ';
  return n;
}

QN_EXPORT size_t _ANSITOOEMWRITE(const char* buffer, size_t size, size_t count, void* stream) {
  if (!stream || !buffer) return 0;
  std::string oem(buffer, size * count);
  qn::cp::ansi_to_oem(oem.data(), oem.data(), oem.size());
  return std::fwrite(oem.data(), size, count, static_cast<FILE*>(stream));
}

QN_EXPORT int _CLOSEPARSEDFILE(void* stream) { return stream ? std::fclose(static_cast<FILE*>(stream)) : 0; }

QN_EXPORT void* _STRINGARRAYOPEN(const char* name) {
  if (!name) return nullptr;
  auto* lines = reinterpret_cast<CStringArray*>(std::strtoull(name, nullptr, 10));
  if (!lines) return nullptr;
  auto* parsed = new CStringArray;
  CStringArray& tail = qn::meta::tail_array();
  bool at_end = false;
  for (int i = 0; i < lines->GetSize(); ++i) {
    const CString& line = lines->GetAt(i);
    if (!at_end && line == "END") at_end = true;
    if (at_end) tail.Add(line);
    else parsed->Add(line + " \n");
  }
  return parsed;
}

QN_EXPORT size_t _STRINGARRAYREAD(char* buffer, size_t size, size_t count, void* array) {
  auto* lines = static_cast<CStringArray*>(array);
  if (!lines || !buffer) return 0;
  size_t want = size * count, moved = 0;
  while (moved < want && lines->GetSize() > 0) {
    CString& front = lines->ElementAt(0);
    size_t n = std::min(want - moved, size_t(front.GetLength()));
    std::memcpy(buffer + moved, front.c_str(), n);
    moved += n;
    if (n == size_t(front.GetLength())) lines->RemoveAt(0);
    else front = front.Mid(int(n));
  }
  return moved;
}

QN_EXPORT size_t _STRINGARRAYWRITE(const char*, size_t size, size_t count, void*) { return size * count; }

QN_EXPORT int _STRINGARRAYCLOSE(void* array) {
  delete static_cast<CStringArray*>(array);
  return 0;
}
