// Start-up of the core: the chips' wiring (which pin listens to which), the power-on
// and reset-button states, and the record of shared addresses handed to the front end.
#pragma once

// Connects the chips' links to each other's pins, once per process: the CRTC and the
// PPI to the Z80's bus, the Gate Array to the CRTC's outputs, the FDC to the Z80's bus,
// the cassette deck to the PPI and the keyboard to the 1 MHz counter. Core_Initialize_Emulator
// and Core_Hard_Reset call it; calling it again changes nothing.
void Machine_Connect_Chips();
