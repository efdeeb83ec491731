// Under LeakSanitizer: what the toolkit, fonts and display libraries keep for the
// process's lifetime is not ours to free.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\nleak:libQt6\nleak:libglib\nleak:libdbus\nleak:libSDL2\nleak:libX11\n"
         "leak:libxcb\nleak:libxkbcommon\nleak:libfreetype\n";
}
