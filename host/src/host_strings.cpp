// QNHOST's string table.
#include "qn/host_strings.h"

#include "qn/msgbox.h"
#include "qn/resource.h"

namespace {

const qn::res::String kStrings[] = {
    {20507, "Error Message..."},
    {20509, "DosAllocHuge Failed"},
    {20510, "Unable to DosReallocSeg"},
    {20511, "DosAllocSeq Failed"},
    {20512, "Shared segments are not but a dream!"},
};

const qn::res::StringTable table("QNHOST", kStrings);

}  // namespace

namespace qn::host {

std::string res_string(uint16_t id, const char* fallback) {
  const char* s = res::string("QNHOST", id);
  return s ? s : (fallback ? fallback : "");
}

void error_box(uint16_t id, const char* fallback) {
  std::string text = res_string(id, fallback);
  ui::message_box(0, text.c_str(), "Error", ui::MB_OK | ui::MB_ICONSTOP);
}

}  // namespace qn::host
