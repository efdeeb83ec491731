// The CDT analyser's texts for CDT blocks: a one-line name per block ID for its block
// list, and a description of one block's fields shown beside its dump.
#pragma once

#include <cstdint>
#include <string>

// "ID 0x11 : Turbo Speed Data Block\r\n" and the like; "ID 0x?? : ID non reconnue\r\n"
// for an ID the codec does not know.
std::string Tools_Tape_CDT_Block_Name(uint8_t id);

// The description of a block copy of `size` bytes (ID byte first). Fields that lie past
// the copy read as 0; a pulse list is cut at the copy's end.
std::string Tools_Tape_Describe_CDT_Block(const uint8_t* block, uint32_t size);
