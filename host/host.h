// The platform layer as a whole: the only headers the application includes.
#pragma once

#include "host/audio.h"
#include "host/files.h"
#include "host/joystick.h"
#include "host/keys.h"
#include "host/loop.h"
#include "host/resources.h"
#include "host/time.h"
#include "host/ui.h"
