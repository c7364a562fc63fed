// The compiled-procedure store's pieces that the registry shares: the
// procedure's file name and the areas a registry node copies.
#pragma once
#include <cstdint>
#include <string>

namespace qn::compiled {

// NAME.QNM from the 8-character name at BINS 792.
std::string procedure_file_name();

// The registry (registry.cpp).
// Registers the live procedure under the file name after a load from its
// file; header_master is bytes 0-7 of the file's header.  Returns the
// node's far pointer (0 when nothing was registered).
uint32_t register_procedure(const std::string& file_name, const uint8_t* header_master);
// Copies a registered procedure back over the live areas; the node's far
// pointer or 0 when it is not held or cannot be taken over.
uint32_t take_over(const std::string& file_name);

// LOAD QNM ... AS: the node registered last takes the file name (an older
// node of that name is freed).
void rename_last_registered(const std::string& file_name);

// The field rebuild after a load: the fields the procedure added are
// entered again, in the order the parse entered them.  False when the
// numbers they get differ from those the procedure uses.
bool rebuild_fields();

// Releases one procedure's memory blocks (the CRTSTR- and PARMS-shaped
// areas that describe them) and puts ctx, when given, back as the memory
// context.
void free_modify_memory(uint8_t* crt, uint8_t* parms, const uint8_t* ctx);

}  // namespace qn::compiled
