// Small files of every format the program reads, built here: the seeds that show the
// readers the parts the test data does not hold (FM tracks, weak sectors, every tape
// block, cartridge chunks of odd sizes...), and the reference media that sit in drive B
// and in the deck while the entry points check that a refused file changes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

struct Seed {
  std::string Name;
  std::vector<uint8_t> Bytes;
};

// An extended DSK of two tracks of nine 512-byte sectors (the drive-B reference).
std::vector<uint8_t> Small_DSK();
// A WAV holding one short file as the firmware saves it (the deck's reference).
std::vector<uint8_t> Small_WAV();
// A file of no bytes at a quick speed, a sixth of Small_WAV's samples (the deck's
// reference tape, loaded again after every tape an entry takes).
std::vector<uint8_t> Quick_WAV();
// A cartridge of two banks (the reference cartridge).
std::vector<uint8_t> Small_CPR();

// The first `tracks` tracks of a disk image (every side), its header saying so: a real
// disk cut down to a seed of libFuzzer's corpus. The image as it is when it holds no more
// tracks or its header cannot be read.
std::vector<uint8_t> First_Tracks_DSK(const std::vector<uint8_t>& image, uint32_t tracks);
std::vector<uint8_t> First_Tracks_HFE(const std::vector<uint8_t>& image, uint32_t tracks);

// Built seeds of each reader.
std::vector<Seed> Built_DSK();
std::vector<Seed> Built_HFE();
std::vector<Seed> Built_IPF();
std::vector<Seed> Built_CDT();
std::vector<Seed> Built_WAV();
std::vector<Seed> Built_CPR();
std::vector<Seed> Built_AMSDOS();
// A snapshot written by the core (with and without media) and one of MEM chunks.
std::vector<Seed> Built_SNA();
// The chip records of internal-data images (a running and a fresh machine).
std::vector<Seed> Built_Internal_Data();

}  // namespace fuzz
