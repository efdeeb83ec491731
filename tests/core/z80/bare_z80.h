// A bare Z80 for tests: its pins served by a flat 64 KB RAM, a table of port values and
// a fixed acknowledge byte, with /WAIT, /INT and the clock as plain levels the test
// drives. Every half clock can be recorded.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "core/z80/z80.h"
#include "core/z80/z80_step.h"

namespace z80test {

struct HalfRecord {
  uint16_t address;
  uint8_t data;
  uint8_t clk, m1, mreq, iorq, rd, wr, rfsh, halt;
  uint32_t write_strobe;
};

// One bus access: 'R' memory read (opcode fetches included), 'W' memory write, 'I' port
// read, 'O' port write.
struct BusEvent {
  char type;
  uint16_t address;
  uint8_t data;
  bool operator==(const BusEvent&) const = default;
};

struct PortAccess {
  uint16_t port;
  uint8_t value;
  bool write;
};

class BareZ80 {
 public:
  BareZ80() {
    std::memset(&cpu, 0, sizeof(cpu));
    Z80_Connect(&cpu, &wait_pin, &int_pin, &clk);
    Z80_Construct(&cpu);
    std::memset(ram, 0, sizeof(ram));
  }

  Z80State cpu;
  uint32_t wait_pin = 1;
  uint32_t int_pin = 1;
  uint32_t clk = 0;
  uint8_t ram[65536];
  uint8_t ack_byte = 0xFF;
  // Values returned by I/O reads, in order; 0xFF once exhausted. A reader, when set,
  // answers instead.
  std::vector<uint8_t> port_values;
  std::function<uint8_t(uint16_t)> port_reader;
  bool log_events = false;
  std::vector<BusEvent> events;
  std::vector<PortAccess> port_log;
  bool record = false;
  std::vector<HalfRecord> trace;
  uint16_t unknown_opcode = 0;
  uint64_t halves = 0;
  // Steps through the machine loops' inlined step instead of Z80_Clock_Step.
  bool inline_step = false;

  void Load(uint16_t address, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) ram[address++] = b;
  }

  // One half clock with the bus served after it; returns Instruction_Finished.
  uint32_t Half() {
    clk ^= 1;
    const uint32_t r = inline_step ? Z80_Clock_Step_Inline(&cpu, &unknown_opcode) : Z80_Clock_Step(&cpu, &unknown_opcode);
    ++halves;
    Serve();
    if (record) {
      trace.push_back(HalfRecord{Z80_Address_Bus(&cpu), cpu.Data_Bus, static_cast<uint8_t>(clk),
                                 static_cast<uint8_t>(cpu.M1_Pin), static_cast<uint8_t>(cpu.MREQ_Pin),
                                 static_cast<uint8_t>(cpu.IORQ_Pin), static_cast<uint8_t>(cpu.RD_Pin),
                                 static_cast<uint8_t>(cpu.WR_Pin), static_cast<uint8_t>(cpu.RFSH_Pin),
                                 static_cast<uint8_t>(cpu.HALT_Pin), cpu.Write_Strobe});
    }
    return r;
  }

  // Runs until an instruction ends (a repeating block step counts as an end); returns
  // the T-states it took. Gives up after `limit` T-states and returns 0.
  int Step_Instruction(int limit = 1000) {
    const uint64_t start = halves;
    for (;;) {
      const uint32_t done = Half();
      if (!clk && (done || Block_Step_Ended())) break;
      if (halves - start > static_cast<uint64_t>(limit) * 2) return 0;
    }
    return static_cast<int>((halves - start) / 2);
  }

  bool Block_Step_Ended() const {
    return cpu.Block_Repeat && cpu.Opcode_Held == 0 && cpu.T_State_Index == 0 &&
           cpu.Prefix_State == 0 && cpu.Cycle_Done;
  }

 private:
  void Serve() {
    const uint16_t address = Z80_Address_Bus(&cpu);
    if (cpu.MREQ_Pin == 0 && cpu.RD_Pin == 0 && cpu.RFSH_Pin == 1) {
      cpu.Data_Bus = ram[address];
      if (log_events && !memory_read_) events.push_back(BusEvent{'R', address, cpu.Data_Bus});
      memory_read_ = true;
    }
    if (cpu.MREQ_Pin == 1) {
      memory_written_ = false;
      memory_read_ = false;
    }
    if (cpu.Write_Strobe && !memory_written_) {
      ram[address] = cpu.Data_Bus;
      memory_written_ = true;
      if (log_events) events.push_back(BusEvent{'W', address, cpu.Data_Bus});
    }
    if (cpu.IORQ_Pin == 1) {
      io_served_ = false;
      return;
    }
    if (cpu.M1_Pin == 0) {
      cpu.Data_Bus = ack_byte;
      return;
    }
    if (!io_served_ && (cpu.RD_Pin == 0 || cpu.WR_Pin == 0)) {
      io_served_ = true;
      if (cpu.RD_Pin == 0) {
        if (port_reader) {
          io_value_ = port_reader(address);
        } else {
          io_value_ = next_port_ < port_values.size() ? port_values[next_port_++] : 0xFF;
        }
        port_log.push_back(PortAccess{address, io_value_, false});
        if (log_events) events.push_back(BusEvent{'I', address, io_value_});
      } else {
        port_log.push_back(PortAccess{address, cpu.Data_Bus, true});
        if (log_events) events.push_back(BusEvent{'O', address, cpu.Data_Bus});
      }
    }
    if (io_served_ && cpu.RD_Pin == 0) cpu.Data_Bus = io_value_;
  }

  bool memory_written_ = false;
  bool memory_read_ = false;
  bool io_served_ = false;
  uint8_t io_value_ = 0xFF;
  size_t next_port_ = 0;
};

}  // namespace z80test
