// The screen's text as the tests read it: the one reader cpc-run uses as well
// (tools/screen_text.h), under the test support's names.
#pragma once

#include "tools/screen_text.h"

namespace testsupport {

using cpcdriver::Screen_Contains;
using cpcdriver::Screen_Text;
using cpcdriver::Screen_Text_Lines;

}  // namespace testsupport
