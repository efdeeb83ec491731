// The disk and tape halves of the entry points: each file goes the whole way a user's
// file goes (load, use, write back), and the state around it is checked after a refusal.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Core.h"
#include "core/disk/raw_tracks.h"
#include "core/media/cdt.h"
#include "core/media/tape.h"
#include "core/util.h"
#include "tests/fuzz/builders.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzz {

namespace {

// ---- Drive B's reference disk ------------------------------------------------------------------

struct DriveSnapshot {
  const uint8_t* Image = nullptr;
  uint32_t Size = 0;
  uint8_t Tracks = 0, Sides = 0;
  uint64_t Track_Hash = 0;

  static DriveSnapshot Of(uint32_t drive) {
    DriveSnapshot s;
    s.Image = Disk_Geometry.Drive_Image[drive];
    s.Size = Disk_Geometry.Drive_Image_Size[drive];
    s.Tracks = Disk_Geometry.Drive_Tracks[drive];
    s.Sides = Disk_Geometry.Drive_Sides[drive];
    s.Track_Hash = Hash(Disk_Track_Bytes(drive, 0, 0), Disk_Track_Capacity);
    s.Track_Hash = Hash(Disk_Track_Bytes(drive, 0, 1), Disk_Track_Capacity, s.Track_Hash);
    if (s.Image != nullptr) s.Track_Hash = Hash(s.Image, s.Size, s.Track_Hash);
    return s;
  }
  bool operator==(const DriveSnapshot& o) const {
    return Image == o.Image && Size == o.Size && Tracks == o.Tracks && Sides == o.Sides && Track_Hash == o.Track_Hash;
  }
};

DiskLoadRequest* Request(uint32_t drive, const uint8_t* data, uint32_t size) {
  static DiskLoadRequest request;
  std::memset(&request, 0, sizeof request);
  request.Drive = drive;
  const char16_t name[] = u"FUZZ.IMG";
  std::memcpy(request.File_Name, name, sizeof name);
  request.File_Bytes = data;
  request.File_Size = size;
  return &request;
}

const DriveSnapshot& Drive_B_Reference() {
  static DriveSnapshot reference = [] {
    static const std::vector<uint8_t> image = Small_DSK();
    DiskInfo info;
    Check(Core_Disk_Load_DSK_File(Request(1, image.data(), static_cast<uint32_t>(image.size())), &info) == 1,
          "the reference disk loads into drive B");
    return DriveSnapshot::Of(1);
  }();
  return reference;
}

using Loader = int32_t (*)(const DiskLoadRequest*, DiskInfo*);

Loader Loader_Of(Disk_Format format) {
  switch (format) {
    case Disk_Format::DSK: return Core_Disk_Load_DSK_File;
    case Disk_Format::HFE: return Core_Disk_Load_HFE_File;
    default: return Core_Disk_Load_IPF_File;
  }
}

bool Info_Cleared(const DiskInfo& info) {
  if (info.Image != nullptr || info.Image_Size != 0 || info.Tracks != 0 || info.Sides != 0) return false;
  for (uint32_t i = 0; i < 500; ++i) {
    if (info.File_Name[i] != 0) return false;
  }
  return true;
}

// ---- The deck's reference tape -------------------------------------------------------------------

struct DeckSnapshot {
  const uint8_t* Image = nullptr;
  uint32_t Image_Size = 0;
  uint32_t Data_Size = 0;
  uint32_t Inserted = 0;
  uint32_t Position = 0;
  uint32_t Length = 0;
  std::string First_Label;
  uint64_t Name_Hash = 0;

  static DeckSnapshot Of() {
    DeckSnapshot s;
    s.Image = Tape_Deck.Tape_Image;
    s.Image_Size = Tape_Deck.Tape_Image_Size;
    s.Data_Size = Tape_Deck.Tape_Data_Size;
    s.Inserted = Tape_Deck.Tape_Inserted;
    s.Position = Tape_Deck.Position;
    s.Length = Tape_Deck.Length;
    s.First_Label = Tape_Deck.Analysis.Blocks[0].Label;
    s.Name_Hash = Hash(Tape_Deck.Tape_File_Name, sizeof Tape_Deck.Tape_File_Name);
    return s;
  }
  bool operator==(const DeckSnapshot& o) const {
    return Image == o.Image && Image_Size == o.Image_Size && Data_Size == o.Data_Size && Inserted == o.Inserted &&
           Position == o.Position && Length == o.Length && First_Label == o.First_Label && Name_Hash == o.Name_Hash;
  }
};

TapeLoadRequest* Tape_Request(const uint8_t* data, uint32_t size, const char16_t* name) {
  static TapeLoadRequest request;
  std::memset(&request, 0, sizeof request);
  for (uint32_t i = 0; name[i] != 0 && i < 999; ++i) request.File_Name[i] = name[i];
  request.File_Bytes = data;
  request.File_Size = size;
  return &request;
}

void Insert_Reference_Tape() {
  static const std::vector<uint8_t> wav = Quick_WAV();
  TapeInfo info;
  Check(Core_Tape_Load_WAV_File(Tape_Request(wav.data(), static_cast<uint32_t>(wav.size()), u"REFERENCE.WAV"), &info),
        "the reference tape loads");
  Check(!Tape_Deck.Analysis.Blocks[0].Label.empty(), "the reference tape holds a file the analysis finds");
}

// A CDT is rendered into samples before the deck analyses them, and a few bytes of
// blocks can make millions: off the long path, an input is cut after its last whole
// block that keeps the tape within this many samples (a second and a half: a short
// file at a quick speed). Every block is still parsed; the whole tape is rendered on the long
// path, which one input in 64 takes under libFuzzer (a real tape costs a hundred
// short inputs).
constexpr uint64_t Cdt_Short_Samples = 1u << 16;

struct CutCount {
  uint64_t Inputs = 0;
  uint64_t Cut = 0;
} Cdt_Cuts;

void Report_Cuts() {
  std::fprintf(stderr, "fuzz cdt: %llu of %llu inputs cut to their first %llu samples\n",
               static_cast<unsigned long long>(Cdt_Cuts.Cut), static_cast<unsigned long long>(Cdt_Cuts.Inputs),
               static_cast<unsigned long long>(Cdt_Short_Samples));
}

// Where the input is cut (its size when it is not): the offset of the first block that
// would take the tape past `limit` samples. The walk goes on over the later blocks'
// lengths, as the loader's does, to the first one it cannot step over.
size_t Cdt_Cut_Point(const uint8_t* data, size_t size, uint64_t limit) {
  if (Tape_CDT_Check_Header(data, static_cast<uint32_t>(size), nullptr, nullptr) != 1) return size;
  size_t cut = size;
  uint64_t total = 0;
  uint32_t end = Cdt_Header_Size;
  while (end < size) {
    uint32_t truncated = 0;
    const uint32_t length = Tape_CDT_Block_Length(data + end, static_cast<uint32_t>(size - end), &truncated);
    if (length == 0) break;
    if (cut == size) {
      total += Tape_CDT_Block_WAV_Length(data + end, length);
      if (total > limit) cut = end;
    }
    end += length;
  }
  return cut;
}

}  // namespace

void Disk_Entry(const uint8_t* data, size_t size, Disk_Format format) {
  Setup_Core();
  if (size > 0xFFFFFFFFu) return;
  const DriveSnapshot& drive_b = Drive_B_Reference();
  Core_Disk_Eject(0);
  const uint16_t blocks = Alloc_Block_Counters[Alloc_Tag_Disk_Image];
  const Loader load = Loader_Of(format);
  static DiskInfo info;
  std::memset(&info, 0xA5, sizeof info);
  const uint32_t length = static_cast<uint32_t>(size);

  if (load(Request(0, data, length), &info) != 1) {
    Check(Info_Cleared(info), "a refused image leaves the caller's record cleared");
    Check(Disk_Geometry.Drive_Image[0] == nullptr && Disk_Geometry.Drive_Tracks[0] == 0 &&
              Disk_Geometry.Drive_Sides[0] == 0,
          "a refused image leaves drive A empty");
    Check(Alloc_Block_Counters[Alloc_Tag_Disk_Image] == blocks, "a refused image keeps no copy");
  } else {
    Check(info.Image != nullptr && info.Image == Disk_Geometry.Drive_Image[0] && info.Image_Size == length,
          "a loaded image is the drive's copy of the file");
    Check(info.Tracks <= Disk_Track_Count && info.Sides <= Disk_Side_Count, "the geometry fits the store");
    ++Reached.Accepted;
    // The controller's work is drawn from the whole file: a mutation inside a large image
    // keeps its size, head and tail, so Input_Hash would give it its parent's draw, and an
    // image that took the long path would pass it on to most of its children.
    Reached.Commands += static_cast<uint64_t>(Write_Some_Sectors(Hash(data, size)));

    // The writer of the other format refuses the image and leaves it as it was.
    static std::vector<uint8_t> out;
    out.assign(length, 0);
    const uint64_t image_before = Hash(Disk_Geometry.Drive_Image[0], length);
    uint32_t needed = 0;
    if (format != Disk_Format::HFE) {
      Check(!Core_Disk_Write_HFE_File(out.data(), length, 0, &needed), "an HFE write refuses another format");
    }
    if (format != Disk_Format::DSK) {
      Check(!Core_Disk_Write_DSK_File(out.data(), length, 0, &needed), "a DSK write refuses another format");
    }
    Check(Hash(Disk_Geometry.Drive_Image[0], length) == image_before, "a refused write leaves the image alone");

    // The size comes first (a DSK whose tracks need more room grows), then the write.
    bool written = false;
    uint32_t size = length;
    if (format == Disk_Format::DSK) {
      Check(!Core_Disk_Write_DSK_File(nullptr, 0, 0, &size), "a size query writes nothing");
      Check(size >= length, "a DSK image never shrinks");
      // A buffer one byte short is refused whatever the image holds.
      Check(size == 0 || !Core_Disk_Write_DSK_File(out.data(), size - 1 < length ? size - 1 : length, 0, nullptr),
            "a buffer below the image size is refused");
      out.assign(size, 0);
      written = Core_Disk_Write_DSK_File(out.data(), size, 0, &needed);
      Check(needed == size, "the writer reports the size it asked for");
      Check(!written || Disk_Geometry.Drive_Image_Size[0] == size, "the drive holds the image written");
    }
    if (format == Disk_Format::HFE) {
      if (length > 0) {
        Check(!Core_Disk_Write_HFE_File(out.data(), length - 1, 0, nullptr), "a buffer below the image size is refused");
      }
      written = Core_Disk_Write_HFE_File(out.data(), length, 0, &needed);
      Check(needed == length, "the writer reports the image size");
    }
    if (written) {
      ++Reached.Written_Back;
      Core_Disk_Eject(0);
      std::memset(&info, 0xA5, sizeof info);
      Check(load(Request(0, out.data(), size), &info) == 1, "an image written back loads again");
    }
  }
  Core_Disk_Eject(0);
  Check(Alloc_Block_Counters[Alloc_Tag_Disk_Image] == blocks, "ejecting frees the image");
  Check(DriveSnapshot::Of(1) == drive_b, "drive B keeps its disk");
  Drain_Console();
}

void Tape_Entry(const uint8_t* data, size_t size, bool cdt) {
  Setup_Core();
  if (size > 0xFFFFFFFFu) return;
  // Drawn from every byte: a mutation inside a long tape keeps its ends, and Input_Hash
  // would send all of them the way the tape went.
  const uint64_t choice = Hash(data, size);
  if (cdt && !Takes_Long_Path(choice, 4)) {
    if (Cdt_Cuts.Inputs++ == 0) std::atexit(Report_Cuts);
    const size_t cut = Cdt_Cut_Point(data, size, Cdt_Short_Samples);
    if (cut < size) {
      ++Cdt_Cuts.Cut;
      static std::vector<uint8_t> head;
      head.assign(data, data + cut);
      data = head.data();
      size = cut;
    }
  }
  if (Tape_Deck.Tape_Inserted != 1 || Tape_Deck.Tape_File_Name[0] != u'R') Insert_Reference_Tape();
  const DeckSnapshot before = DeckSnapshot::Of();
  const uint16_t images = Alloc_Block_Counters[Alloc_Tag_Tape_Image];
  TapeInfo info;
  std::memset(&info, 0, sizeof info);
  const TapeLoadRequest* request = Tape_Request(data, static_cast<uint32_t>(size), cdt ? u"FUZZ.CDT" : u"FUZZ.WAV");
  const bool loaded = cdt ? Core_Tape_Load_CDT_File(request, &info) : Core_Tape_Load_WAV_File(request, &info);
  if (!loaded) {
    Check(DeckSnapshot::Of() == before, "a refused tape leaves the deck's tape in place");
    Check(Alloc_Block_Counters[Alloc_Tag_Tape_Image] == images, "a refused tape keeps no copy");
  } else {
    ++Reached.Accepted;
    Check(Alloc_Block_Counters[Alloc_Tag_Tape_Image] == images, "the new tape replaces the old one");
    Check(info.Image == Tape_Deck.Tape_Image && info.Image_Size >= Wav_Header_Size, "the deck holds a WAV image");
    Check(static_cast<uint64_t>(Tape_Deck.Tape_Samples - Tape_Deck.Tape_Image) + Tape_Deck.Tape_Data_Size <=
              Tape_Deck.Tape_Image_Size,
          "the samples lie inside the image");
    if (!cdt) {
      // The deck's own format is kept as it is; any other is turned into it.
      WavFormatInfo format;
      const bool deck_format = Tape_WAV_Parse_Header(data, static_cast<uint32_t>(size), &format) == 1 &&
                               Tape_WAV_Is_Deck_Format(format);
      WavFormatInfo held;
      Check(!deck_format || info.Image_Size == size, "a WAV file of the deck's format is kept as it is");
      Check(Tape_WAV_Parse_Header(info.Image, info.Image_Size, &held) == 1 && Tape_WAV_Is_Deck_Format(held),
            "the deck holds its own format");
    }
    // Use it: the counter and its label, winding by blocks, and a short play.
    uint16_t position = 0, total = 0;
    char16_t label[13];
    Core_Tape_Info_Counter(&position, &total, label);
    Core_Tape_FF_ON(1);
    Core_Tape_FF_ON(1);
    Core_Tape_RW_ON(1);
    Core_Tape_FF_ON(0);
    Core_Tape_Info_Counter(&position, &total, label);
    Core_Tape_RW_ON(0);
    Core_Tape_Init_PLAY(1);
    static const uint32_t motor_on = 1;
    Tape_Link_Pins(&Tape_Deck, &motor_on, nullptr);
    Core_Tape_PLAY_ON();
    for (uint32_t i = 0; i < 3000; ++i) Tape_Tick(&Tape_Deck);
    Core_Tape_STOP();
    Tape_Link_Pins(&Tape_Deck, nullptr, nullptr);
    Check(Tape_Deck.Position <= Tape_Deck.Tape_Data_Size, "the head stays on the tape");
    // The reference tape goes back: the input's allocations then balance (libFuzzer
    // runs an input again with a leak check when they do not).
    Insert_Reference_Tape();
  }
  Drain_Console();
}

}  // namespace fuzz
