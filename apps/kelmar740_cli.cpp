// kelmar740-cli: the command line tool for scripted work with a device.
// The device commands arrive with the device layer; for now it names them.
#include <cstdio>
#include <cstring>

namespace {

const char kUsage[] =
    "Kelmar 740 - настройка электроники ТРК Орвекс из командной строки\n"
    "\n"
    "usage: kelmar740-cli [-p PORT] [-t MS] [--password N] [--adj-password N] [--over288]\n"
    "                     [--master-key HEX] [--log FILE] [--json] [--stay] COMMAND [ARGS]\n"
    "\n"
    "commands:\n"
    "  ports | identify | config | params [--code N] | backup FILE.dev | restore FILE.dev\n"
    "  show FILE.dev | set CODE VALUE [--side S] [--nozzle N] [--index K]\n"
    "  reg-read ADDR | reg-write ADDR LINE... | term LINE | text TEXT [--blink SPEC]\n"
    "  status --side N | dose --side N --nozzle K (--liters|--kg|--rub) X [--price P]\n"
    "         [--density D] [--full-tank]\n"
    "  fuel (start|stop|refill|finish|block|unblock) --side N | sopr | passwd NEW\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(kUsage, stdout);
    return argc < 2 ? 2 : 0;
  }
  std::fprintf(stderr, "Команда \"%s\" пока не поддерживается\n", argv[1]);
  return 2;
}
