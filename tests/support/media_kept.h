// The drives and the tape deck as a test found them: what the test put into an empty
// drive or deck is taken out when it ends, so that the disk and tape images it loaded
// are released and not met by the tests run after it in the same process.
#pragma once

#include "core/Core.h"
#include "core/disk/raw_tracks.h"
#include "core/media/tape.h"

namespace testsupport {

class Media_Kept {
 public:
  Media_Kept() {
    for (uint32_t d = 0; d < Disk_Drive_Count; ++d) drive_empty_[d] = Disk_Geometry.Drive_Image[d] == nullptr;
    deck_empty_ = Tape_Deck.Tape_Image == nullptr;
  }
  ~Media_Kept() {
    for (uint32_t d = 0; d < Disk_Drive_Count; ++d) {
      if (drive_empty_[d]) Core_Disk_Eject(d);
    }
    if (deck_empty_) Core_Tape_Eject();
  }
  Media_Kept(const Media_Kept&) = delete;
  Media_Kept& operator=(const Media_Kept&) = delete;

 private:
  bool drive_empty_[Disk_Drive_Count] = {};
  bool deck_empty_ = true;
};

}  // namespace testsupport
