// QNHOST's string table.
#include "qn/host_strings.h"

#include <cstdio>

#include "qn/msgbox.h"
#include "qn/resource.h"

namespace {

// The interrupt dialog computes some of these numbers: the label of counter n is 20482 + n, and
// the format of statistics group g is 20526 + g. Those runs must stay in order, and each format
// must take exactly four unsigned longs.
const qn::res::String kStrings[] = {
    // Labels of the statistics counters 1 to 15 in the interrupt dialog.
    {20483, "Records:\t\t"},
    {20484, "Lines:\t\t"},
    {20485, "Stats4:\t"},
    {20486, "Base I/O:\t\t"},
    {20487, "Reads:\t\t"},
    {20488, "Transactions:\t"},
    {20489, "Accepts:\t\t"},
    {20490, "Input:\t\t"},
    {20491, "Changed:\t\t"},
    {20492, "Deleted:\t"},
    {20493, "No Match:\t"},
    {20494, "Duplicates:\t"},
    {20495, "Format:\t\t"},
    {20496, "Invalid:\t"},
    {20497, "Rejects:\t"},
    {20507, "Error Message..."},
    {20509, "DosAllocHuge Failed"},
    {20510, "Unable to DosReallocSeg"},
    {20511, "DosAllocSeq Failed"},
    {20512, "Shared segments are not but a dream!"},
    // The interrupt dialog's switching buttons and its boxes.
    {20518, "Set More Off"},
    {20519, "Set More On"},
    {20520, "Enable Typing"},
    {20521, "Disable Typing"},
    {20522, "Do you really want to Quit QUARN?"},
    {20523, "Quarn Current NON-Zero Statistics"},
    {20524, " Current NON-Zero Statistics"},
    {20525, "NO NON-ZERO STATS"},
    // The statistics box: four groups of four counters.
    {20526, "RECORDS  = %08lu\nLINES    = %08lu\nSTATS4   = %08lu\nBASEIO   = %08lu\n"},
    {20527, "READS    = %08lu\nTRANS    = %08lu\nACCEPTS  = %08lu\nINPUT    = %08lu\n"},
    {20528, "CHANGED  = %08lu\nDELETED  = %08lu\nNOMATCH  = %08lu\nDUPLS    = %08lu\n"},
    {20529, "FORMAT   = %08lu\nINVALID  = %08lu\nREJECTS  = %08lu\nSORTIO   = %08lu\n"},
};

const qn::res::StringTable table("QNHOST", kStrings);

}  // namespace

namespace qn::host {

// The quiet lookup: a missing string gives the fallback, or empty text when that is null, and no
// box appears.
std::string res_string(uint16_t id, const char* fallback) {
  const char* s = res::string("QNHOST", id);
  return s ? s : (fallback ? fallback : "");
}

// Returns 1 when the string exists and 0 when not. A text longer than the buffer is cut and still
// ends in a NUL; with a null buffer the text is not copied.
int load_res_string(uint16_t id, char* buf, int size, const char* where) {
  const char* s = res::string("QNHOST", id);
  if (s != nullptr) {
    if (buf && size > 0) {
      // Copied through "%s" because some strings are formats themselves; their "%08lu" must arrive
      // unchanged.
      std::snprintf(buf, static_cast<size_t>(size), "%s", s);
    }
    return 1;
  }
  if (buf && size > 0) std::snprintf(buf, static_cast<size_t>(size), "%s", "Resource string not found!");
  ui::message_box(0, where ? where : "WINCALL - GetResString()", "Can't load string resource!",
                  ui::MB_OK | ui::MB_ICONSTOP);
  return 0;
}

std::string res_text(uint16_t id, const char* where) {
  // Longer strings are cut to 511 characters. A missing one comes back as the "not found" text,
  // after the box has been shown.
  char buf[512];
  load_res_string(id, buf, sizeof buf, where);
  return buf;
}

void error_box(uint16_t id, const char* fallback) {
  // Uses the quiet lookup, so a missing string does not bring up a second box.
  std::string text = res_string(id, fallback);
  ui::message_box(0, text.c_str(), "Error", ui::MB_OK | ui::MB_ICONSTOP);
}

}  // namespace qn::host
