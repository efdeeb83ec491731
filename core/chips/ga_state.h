// The Gate Array's and the ASIC's areas of the state images (snapshot and internal-data
// image), and their single values by index.
//
// Gate Array area: GA_State_Area_Size bytes, each field at its fixed offset (little-
// endian), the bytes between fields left as the caller's area held them, zeros from
// byte 268. ASIC area: ASIC_State_Area_Size bytes, the same way, zeros from byte 1,191.
// A load brings every value back into its range and derives again what the area does
// not carry (the upper ROM pointer, the colour table).
#pragma once

#include <cstdint>

#include "core/Core.h"

struct GateArrayState;

constexpr uint32_t GA_State_Area_Size = 516;
constexpr uint32_t ASIC_State_Area_Size = 1364;

void GA_Save_State(GateArrayState* ga, uint8_t* area);
void GA_Load_State(GateArrayState* ga, const uint8_t* area);
void ASIC_Save_State(GateArrayState* ga, uint8_t* area);
void ASIC_Load_State(GateArrayState* ga, const uint8_t* area);

// Values by index 0..47 (see Core_GA_Read_Register); other indexes read 0 and write
// nothing.
uint32_t GA_Read_Internal_Value(const GateArrayState* ga, uint8_t index);
void GA_Write_Internal_Value(GateArrayState* ga, uint16_t index, uint8_t value);
void GA_Fill_Debug_Record(const GateArrayState* ga, GateArrayInfo* out);
