#include "app/machine/window_events.h"

namespace {

void Nothing() {}
void Nothing_I(int) {}
void Nothing_U(uint32_t) {}
void Nothing_D(uint32_t, int) {}
void Nothing_T(int, const std::string&) {}

}  // namespace

// Constant-initialised, so that the window's own table, filled in while the program's
// statics are made, never meets these afterwards.
constinit Window_Events Window_Notify{
    Nothing, Nothing, Nothing_U, Nothing_D, Nothing_D, Nothing_D, Nothing_D, Nothing_I, Nothing,   Nothing,
    Nothing, Nothing, Nothing,   Nothing_T, Nothing_U, Nothing_I, Nothing,   Nothing,   Nothing,
};
