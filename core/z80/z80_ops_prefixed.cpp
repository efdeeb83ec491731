// The CB, ED, DD/FD and DDCB/FDCB instruction groups.
#include "core/z80/z80_alu.h"
#include "core/z80/z80_internal.h"

namespace z80 {
namespace {

// Until the CB group is built its opcodes end as 4-T-state no-operations.
void Z80_Op_CB_Pending(Z80State* c) {
  if (!High_Half(c)) {
    Step_PC(c);
    c->Cycle_Done = 1;
    c->Prefix_State = Z80_Prefix_None;
  }
}

constexpr std::array<Handler, 256> Make_CB_Handlers() {
  std::array<Handler, 256> t{};
  for (auto& h : t) h = Z80_Op_CB_Pending;
  return t;
}

}  // namespace

constinit const std::array<Handler, 256> ED_Handlers{};
constinit const std::array<Handler, 256> CB_Handlers = Make_CB_Handlers();
constinit const std::array<IndexHandler, 256> Index_Handlers{};

}  // namespace z80
