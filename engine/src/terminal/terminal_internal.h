// Terminal input and output's view of the file layer: the devices and
// flags of the DF entries it consults, record output, the capture buffer
// of error texts and the hot-screen mark.
#pragma once
#include <cstdint>
#include <string>

namespace qn::term {

using EditFn = int16_t(uint8_t*, int16_t*, const int16_t*);
// QNKEYIN's line editor, nullptr without the module.
EditFn* line_editor();
// Room the line editor may fill: 80 characters and a carriage return.
inline constexpr int keyin_line_room = 96;

// Device letter of a ddname's entry ('T' terminal, 'N' pipe ...).
char device_of(const char* ddname);
char sysin_device();
// SYSIN's upper-case flag.
bool sysin_upper_case();
// The DOS path of a ddname's entry ("" when it is not defined).
std::string dos_path(const char* ddname);
// The print-job flag of a ddname's entry.
void set_print_job(const char* ddname, bool on);
// Writes one record to a ddname.
void write_record(const char* ddname, int16_t length, const uint8_t* text, int16_t* rc);
// Reads one record of a ddname into the buffer; false when it could not
// be opened.
bool read_record(const char* ddname, int16_t* length, uint8_t* buffer);

// The last line TERMIN gave (without its padding).
const std::string& last_line();

// Terminal output gathered as an error text while TERMOT_ERROR runs.
void capture_start();
std::string capture_text();
void capture_stop();

// Terminal lines also go to the hot screen while it is open.
void set_hot_screen(bool on);

}  // namespace qn::term
