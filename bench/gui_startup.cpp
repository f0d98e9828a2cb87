// Start-up time of the desktop program: from process start until the main
// window is shown with the parameter database loaded (the program quits
// there when KELMAR_STARTUP_PROBE is set). Offscreen, with settings in a
// private folder; prints each run and the median in ms. Target: 500 ms.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const auto home = std::filesystem::temp_directory_path() / ("kelmar-startup-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      ::setenv("KELMAR_STARTUP_PROBE", "1", 1);
      ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
      ::execl(KELMAR_GUI_PATH, KELMAR_GUI_PATH, static_cast<char*>(nullptr));
      std::perror("exec " KELMAR_GUI_PATH);
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "run %d: the program did not end cleanly (status %d)\n", i + 1, status);
      return 1;
    }
    std::printf("run %d: %.1f ms\n", i + 1, took);
    ms.push_back(took);
  }
  std::filesystem::remove_all(home);
  std::sort(ms.begin(), ms.end());
  const double median = ms[ms.size() / 2];
  std::printf("start-up to the main window with the database loaded: median %.1f ms (target <= 500 ms)\n", median);
  return 0;
}
