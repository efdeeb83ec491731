/*
 * Turns CDT block IDs and block copies into console texts for the analyser.
 * Tools_Tape_CDT_Block_Name gives a fixed line per ID. Tools_Tape_Describe_CDT_Block reads each
 * field at its offset in the block through Fields, so a short copy gives zeros instead of reading
 * past its end. Both texts end their lines with "\r\n".
 */
#include "app/tape_codec/cdt_describe.h"

#include "app/tape_codec/codec_text.h"

using tape_codec::Hex;

namespace {

// Separator line placed around the size line and after several descriptions.
const std::string D = "-----------------------------------------\r\n";

// Fields of the copy, 0 past its end.
struct Fields {
  const uint8_t* Block;
  uint32_t Size;
  uint32_t Byte(uint32_t at) const { return at < Size ? Block[at] : 0; }
  uint32_t U16(uint32_t at) const { return Byte(at) | (Byte(at + 1) << 8); }
  uint32_t U24(uint32_t at) const { return U16(at) | (Byte(at + 2) << 16); }
};

std::string N(uint32_t value) { return std::to_string(value); }

// The size is printed in decimal and in four hexadecimal digits, between two separators.
std::string Size_Block(uint32_t size) {
  return D + "Total Size : " + N(size) + " bytes ( #" + Hex(size, 4) + " )\r\n" + D;
}

std::string Data_Line(uint32_t length) {
  return "DATA  : " + N(length) + " octets ( #" + Hex(length, 4) + " )\r\n";
}

}  // namespace

std::string Tools_Tape_CDT_Block_Name(uint8_t id) {
  switch (id) {
    case 0x10: return "ID 0x10 : Standard Speed Data Block\r\n";
    case 0x11: return "ID 0x11 : Turbo Speed Data Block\r\n";
    case 0x12: return "ID 0x12 : Pure Tone\r\n";
    case 0x13: return "ID 0x13 : Pulse Sequence \r\n";
    case 0x14: return "ID 0x14 : Pure Data Block\r\n";
    case 0x15: return "ID 0x15 : Direct Recording Block\r\n";
    case 0x20: return "ID 0x20 : Pause\r\n";
    case 0x21: return "ID 0x21 : Group Start\r\n";
    case 0x22: return "ID 0x22 : Group End\r\n";
    case 0x30: return "ID 0x30 : Text Description\r\n";
    default: return "ID 0x?? : ID non reconnue\r\n";
  }
}

std::string Tools_Tape_Describe_CDT_Block(const uint8_t* block, uint32_t size) {
  // A null or empty copy gives an empty string, so block[0] is only read when there is a byte.
  if (block == nullptr || size == 0) return {};
  const Fields f{block, size};
  const uint8_t id = block[0];
  std::string t;
  switch (id) {
    case 0x10:
      t = " -- BLOC 0x10 :  Standard  Speed Data Block --\r\n";
      t += " ---------------------------------------------\r\n";
      // Offsets count from the ID byte: the pause is at bytes 1-2 and the data length at bytes
      // 3-4.
      t += "Pause après ce block : " + N(f.U16(1)) + " ms\r\n";
      t += "Longueur du bloc DATA : " + N(f.U16(3)) + " octets ( #" + Hex(f.U16(3), 4) + " )\r\n";
      break;
    case 0x11:
      t = "BLOC 0x11  :  Turbo Speed Data Block\r\n" + Size_Block(size);
      t += "Length of PILOT Pulse       : " + N(f.U16(1)) + "\r\n";
      t += "Length of SYNC First pulse  : " + N(f.U16(3)) + "\r\n";
      t += "Length of SYNC Second pulse : " + N(f.U16(5)) + "\r\n";
      t += "Length of ZERO bit pulse    : " + N(f.U16(7)) + "\r\n";
      t += "Length of ONE bit pulse     : " + N(f.U16(9)) + "\r\n";
      t += "Length of PILOT tone        : " + N(f.U16(11)) + "\r\n";
      t += "Used bits in last byte      : " + N(f.Byte(13)) + "\r\n";
      t += "Pause after this block      : " + N(f.U16(14)) + "ms\r\n";
      // The turbo block's data length is the 24-bit field at byte 16, after fifteen bytes of
      // timing fields.
      t += D + Data_Line(f.U24(16));
      break;
    case 0x12:
      t = "BLOC 0x12  :  Pure Tone\r\n" + Size_Block(size);
      t += "Length of one Pulse         : " + N(f.U16(1)) + "\r\n";
      t += "Number of Pulses            : " + N(f.U16(3)) + "\r\n";
      t += D;
      break;
    case 0x13: {
      t = "BLOC 0x13  :  Pulse Sequence\r\n" + Size_Block(size);
      const uint32_t count = f.Byte(1);
      t += "Number of Pulse         : " + N(count) + "\r\n";
      t += "Pulse Length            : \r\n";
      // A pulse is listed only when both of its bytes lie inside the copy. With count 5 and size
      // 8, pulses 0..2 end at bytes 3, 5 and 7 and are shown; pulse 3 would end at byte 9 and is
      // cut. Each value is followed by "-".
      for (uint32_t i = 0; i < count && 2 + 2 * i + 1 < size; ++i) t += N(f.U16(2 + 2 * i)) + "-";
      t += "\r\n" + D;
      break;
    }
    case 0x14:
      t = "BLOC 0x14  :  Pure Data Block\r\n" + Size_Block(size);
      t += "Length of ZERO bit pulse    : " + N(f.U16(1)) + "\r\n";
      t += "Length of ONE bit pulse     : " + N(f.U16(3)) + "\r\n";
      t += "Used bits in last byte      : " + N(f.Byte(5)) + "\r\n";
      t += "Pause after this block      : " + N(f.U16(6)) + "ms\r\n";
      // The pure data block's 24-bit length is at byte 8, after its ten header bytes.
      t += D + Data_Line(f.U24(8));
      break;
    case 0x15:
      t = "BLOC 0x15  :  Direct Recording Block\r\n" + Size_Block(size);
      t += "Numbre of T-States per sample : " + N(f.U16(1)) + "\r\n";
      t += "Pause after this block        :  " + N(f.U16(3)) + "\r\n";
      t += "Used bits in last byte      : " + N(f.Byte(5)) + "\r\n";
      t += D + Data_Line(f.U24(6));
      break;
    case 0x20:
      t = "BLOC 0x20 :  Pause\r\n" + Size_Block(size);
      t += "Pause duration : " + N(f.U16(1)) + " ms\r\n";
      break;
    case 0x21: t = "BLOC 0x21 :  Group Start\r\n" + D; break;
    case 0x22: t = "BLOC 0x22 :  Group End\r\n" + D; break;
    // Any other ID, 0x30 included, gets the unrecognised line.
    default: t = " -- Bloc 0x" + Hex(id) + " : ID non reconnue -- \r\n"; break;
  }
  return t;
}
