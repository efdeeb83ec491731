// Typing on a German keyboard (QWERTZ, a dead key) by position: the layout of the whole
// table kept in the default run. By character (AltGr symbols) it is typed with the others.

#include <gtest/gtest.h>

#include "tests/desktop/host_layouts.h"

namespace {

using namespace desktop;

class HostLayouts : public Host_Layouts_Test {};

TEST_F(HostLayouts, GermanKeysPressTheMachinesKeysAtTheirPlaceByPosition) { Check(German_Layout, false); }

}  // namespace
