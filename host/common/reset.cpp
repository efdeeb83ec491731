// Returns the whole host model to its starting state (used between tests).

#include "host/backend.h"

namespace host::detail {

void Reset_Windows();
void Reset_Time();
void Reset_Audio();
void Reset_Loop();
void Reset_Joysticks();

void Reset_All() {
  Reset_Time();
  Reset_Windows();
  Reset_Audio();
  Reset_Joysticks();
  Reset_Loop();
}

}  // namespace host::detail
