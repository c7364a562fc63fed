// The trace streams through their exports: a ddname defined with FILEDEF
// catches the records of its stream; texts are cut into 79-character
// records; an undefined ddname opens nothing; a trace file that cannot be
// written is reported by the file layer and the engine goes on.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "adapter_fixture.h"
#include "qn/adapt/trace.h"
#include "under_faults.h"

using namespace qn;

namespace {

struct AdapterTrace : adapt_test::Adapter {
  // FILEDEF ddname DISK name type, as OPCALL takes the command's words.
  void filedef(const std::string& ddname, const std::string& name, const std::string& type,
               std::vector<std::string> options = {" "}) {
    std::vector<uint8_t> list;
    std::vector<std::string> words = {"FILEDEF", ddname, "DISK", name, type};
    words.insert(words.end(), options.begin(), options.end());
    words.push_back("????????");
    for (std::string w : words) {
      w.resize(8, ' ');
      list.insert(list.end(), w.begin(), w.end());
    }
    int32_t rc = -1;
    core<void(const uint8_t*, int32_t*)>("OPCALL")(list.data(), &rc);
    ASSERT_EQ(rc & 0xFFFF, 0);
  }
  void close(const char* ddname8) { core<void(const uint8_t*, const void*)>("CLOSE")(reinterpret_cast<const uint8_t*>(ddname8), nullptr); }
  // The records of a text file: lines ended by CR LF, up to the closing
  // end-of-file mark.
  std::vector<std::string> records(const std::string& file) {
    std::ifstream in(dir + "/" + file, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!all.empty() && all.back() == '\x1A') all.pop_back();
    std::vector<std::string> out;
    size_t at = 0;
    while (at < all.size()) {
      size_t end = all.find("\r\n", at);
      if (end == std::string::npos) end = all.size();
      out.push_back(all.substr(at, end - at));
      at = end + 2;
    }
    return out;
  }
  // The records of a file of fixed records: n bytes each, no line ends.
  std::vector<std::string> fixed_records(const std::string& file, size_t n) {
    std::ifstream in(dir + "/" + file, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!all.empty() && all.back() == '\x1A') all.pop_back();
    std::vector<std::string> out;
    for (size_t at = 0; at < all.size(); at += n) out.push_back(all.substr(at, n));
    return out;
  }
  // A record as the stream writes it: 79 characters.
  static std::string record(const std::string& text) {
    std::string r = " " + text;
    r.resize(79, ' ');
    return r;
  }
  // The same in a file of variable records, which drops trailing blanks.
  static std::string line(const std::string& text) {
    std::string r = " " + text;
    r.erase(r.find_last_not_of(' ') + 1);
    return r;
  }
};

}  // namespace

TEST_F(AdapterTrace, AFiledefCatchesTheStreamAndTextsBecomeRecordsOf79Characters) {
  // Fixed records keep every character of the 79.
  filedef("FSTRACE4", "T4", "TXT", {"*", "(RECFM", "F", "LRECL", "79"});
  ASSERT_EQ(ADAPT(_NTTROP)(4), 1);
  std::string text;
  for (int i = 0; i < 20; ++i) text += "0123456789";
  EXPECT_EQ(ADAPT(_PRINTF4)("%s", text.c_str()), 200);
  EXPECT_EQ(ADAPT(_PRINTF4)("%c\n\n%c", 'A', 'B'), 4);
  EXPECT_EQ(ADAPT(_PRINTF4)("%s\n", "ENDS WITH A NEWLINE"), 20);
  // Closing the streams is the engine's; after _NTTRCL the stream writes on.
  ADAPT(_NTTRCL)();
  EXPECT_EQ(ADAPT(_PRINTF4)("%d rows", 12), 7);
  EXPECT_EQ(ADAPT(_PRINTF4)("%s", ""), 0) << "nothing formatted, nothing written";
  close("FSTRACE4");
  const std::vector<std::string> expected = {
      record(text.substr(0, 78)), record(text.substr(78, 78)), record(text.substr(156)),
      record("A"), record(""), record("B"), record("ENDS WITH A NEWLINE"), record("12 rows"),
  };
  EXPECT_EQ(fixed_records("T4.TXT", 79), expected);
  EXPECT_EQ(record(text.substr(156)).find_last_not_of(' '), 44u) << "44 characters after the blank";
}

TEST_F(AdapterTrace, EachStreamHasItsDdnameAndAnUndefinedOneOpensNothing) {
  filedef("FSTRACE", "T0", "TXT");
  filedef("FSTRACE5", "T5", "TXT");  // variable records
  EXPECT_EQ(ADAPT(_NTTROP)(0), 1) << "FSTRACE and a trailing blank";
  EXPECT_EQ(ADAPT(_NTTROP)(5), 1);
  for (int32_t n : {1, 2, 3, 4, 6, -1, 10}) EXPECT_EQ(ADAPT(_NTTROP)(n), 0) << n;
  ADAPT(_PRINTF0)("zero");
  ADAPT(_PRINTF5)("five");
  close("FSTRACE ");
  close("FSTRACE5");
  EXPECT_EQ(records("T0.TXT"), std::vector<std::string>{line("zero")});
  EXPECT_EQ(records("T5.TXT"), std::vector<std::string>{line("five")});
}

TEST_F(AdapterTrace, ATraceFileThatCannotBeWrittenIsReportedAndTheEngineGoesOn) {
  if (!qn::test::in_faulted_run()) {
    EXPECT_EQ(qn::test::rerun_under_faults({"QN_FAULT_CALLS=write", "QN_FAULT_PATH=T3.TXT", "QN_FAULT_ERRNO=28"}),
              "");
    return;
  }
  filedef("FSTRACE3", "T3", "TXT");
  const std::string shown = output_of([&] {
    EXPECT_EQ(ADAPT(_NTTROP)(3), 1);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(ADAPT(_PRINTF3)("line %03d of the trace", i), 21);
    close("FSTRACE3");
  });
  EXPECT_NE(shown.find("Error writing file"), std::string::npos) << shown;
  EXPECT_NE(shown.find("T3.TXT"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Error writing file"), shown.rfind("Error writing file")) << "reported once: " << shown;
}
