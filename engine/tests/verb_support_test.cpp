// The FILE clause of a verb (FILPRE) when it names the file whose
// description is in force: the description is reused, and the record
// after the last described field gets its position from that field.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "options_fixture.h"
#include "qn/blocks/bins.h"
#include "qn/blocks/currnt.h"
#include "qn/blocks/filctl.h"
#include "qn/blocks/filsts.h"
#include "qn/blocks/funcm.h"
#include "qn/blocks/passcm.h"
#include "qn/blocks/recdes.h"
#include "qn/verb_numbers.h"

namespace {

using namespace qn;

struct FilePrefix : optest::Engine {
  void SetUp() override {
    optest::Engine::SetUp();
    start_host();
  }

  // The command line "FILE CAR" with the file CAR open as file 1 and its
  // description in force.
  void file_clause_for_the_current_description(int32_t first_segment_record) {
    const std::string line = "FILE CAR";
    std::memset(currnt::COMMAND_LINE.ptr(), ' ', currnt::COMMAND_LINE.len);
    std::memcpy(currnt::COMMAND_LINE.ptr(), line.data(), line.size());
    currnt::SCAN_POSITION.put(0);
    currnt::CHARS_LEFT.put(static_cast<int16_t>(line.size()));
    std::memcpy(filctl::file_name(1).ptr(), "CAR     ", 8);
    std::memcpy(recdes::DESCRIPTION_NAME.ptr(), "CAR     ", 8);
    recdes::OWN_FIELDS.put(1);
    recdes::FIRST_SEGMENT_RECORD.put(first_segment_record);
    funcm::VERB.put(verbs::TABLE);
  }
};

TEST_F(FilePrefix, TheRecordAfterTheLastFieldFollowsIt) {
  struct Case {
    const char* what;
    int32_t first_segment_record;  // the last field is descriptor first + 1
    int16_t last_position, last_words;
    int16_t expected;  // the position of the descriptor after it
  } cases[] = {
      // position + 4 x words + 12, on a 4-byte boundary
      {"after a field of 5 words at 100", 2, 100, 5, 132},
      {"rounded up to a multiple of 4", 2, 101, 5, 136},
      {"after an empty field at 0", 1, 0, 0, 12},
      // The first descriptor as the last field: its own words count, never
      // the bytes of the block's header before it.
      {"after the only field", 0, 40, 2, 60},
  };
  for (const Case& c : cases) {
    file_clause_for_the_current_description(c.first_segment_record);
    const uint32_t last = uint32_t(c.first_segment_record) + 1;
    std::memcpy(recdes::REQUESTED_NAME.ptr(), "ZZZZZZZZ", 8);
    recdes::SOURCE_MODE.put(0x7F7F7F7F);
    recdes::FIELD_POSITION.at(last).put(c.last_position);
    recdes::FIELD_WORDS.at(last).put(c.last_words);
    recdes::FIELD_POSITION.at(last + 1).put(0x0444);
    core<void()>("FILPRE")();
    EXPECT_EQ(currnt::ERROR_FLAG.get(), 0) << c.what;
    EXPECT_EQ(filsts::CURRENT_FILE.get(), 1) << c.what << ": the description is reused";
    EXPECT_EQ(recdes::FIELD_POSITION.at(last + 1).get(), c.expected) << c.what;
    EXPECT_EQ(recdes::FIELD_POSITION.at(last).get(), c.last_position) << c.what << ": the last field stays";
  }
}

}  // namespace
