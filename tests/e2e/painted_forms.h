// Browse forms as the screen designer's PAINT writer saves them: the
// designer's tests hold the writer to these texts, and the end-to-end
// tests open each in BROWSE.  The master has EMP_ID (A6), LAST_NAME (A12)
// and SALARY (D10.2).
#pragma once

namespace qn::e2e::painted {

// Text, a field, a field shown only, a row in colour with a turnaround
// field of its own colours, blank rows between.
inline constexpr const char* kFieldsAndColours =
    "FORM START 1 \r\n"
    "\"<.W. <1>Employee number <EMP_ID><25>\"\r\n"
    "\" \"\r\n"
    "\"<17><D.LAST_NAME><30>\"\r\n"
    "\" \"\r\n"
    "\"<.HYB. <1>Monthly pay<.W.<12> <17><.HWRT.SALARY><29>\"\r\n"
    "-*\r\n"
    "END\r\n";

// A row that goes on in a second file line, and a row further down.
inline constexpr const char* kLongRows =
    "FORM START 1 \r\n"
    "\"<.W. <1>-----------------------------------------------------------------<0X>\r\n"
    "<66>-----Number\"\r\n"
    "\"  <EMP_ID><11>\"\r\n"
    "\" \"\r\n"
    "\" \"\r\n"
    "\" \"\r\n"
    "\" \"\r\n"
    "\"Far down\"\r\n"
    "-*\r\n"
    "END\r\n";

}  // namespace qn::e2e::painted
