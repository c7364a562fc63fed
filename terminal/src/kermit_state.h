// What the Kermit sources share inside QWTERM: the file handling the
// procedures call and the packet layer's notices.
#pragma once
#include <cstdint>
#include <string>

#include "qn/kermit.h"

namespace qn::term::kermit {

// The packet layer's flag that rpack set the type to T.
bool last_read_timed_out();

// File handling (kermit_file.cpp).
namespace file {
// First or next file of the local file spec, found and opened.
bool open_first();
bool find_first_only();
bool open_next();
const std::string& found_name();
// Encodes the next data field into packet(); false at end of file.
bool next_data();
void reset_read();
// Opens the received file under its final name; false after the texts
// and the E packet.
bool open_received(const std::string& received);
// Decodes packet data into the staging area and writes it out.
bool take_data(const uint8_t* data, int len);
bool flush_staging();
bool append_ctrl_z();
void close_send();
void close_received(bool discard);
}  // namespace file

// Sends an E packet carrying `text` (the check type in force unless given).
void send_error(const std::string& text, int check = 0);

}  // namespace qn::term::kermit
