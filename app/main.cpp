// The desktop program: the Qt backend, then the start-up and the loop.
#include <string>
#include <vector>

#include "app/ui/startup.h"
#include "host/qt/qt_host.h"

int main(int argc, char** argv) {
  host::qt::Install(argc, argv);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return App_Main(args);
}
