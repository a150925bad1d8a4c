// What one module costs a headless process: N sessions on one HeadlessLoop against N nxsim
// processes on loopback (127.0.0.224 and up, port 2424), beside the loop alone and one session.
// Prints resident memory (/proc/self/statm) and the process's CPU time per module.
//   headless_sessions_bench [N (1..16, default 16)] [SECONDS (default 20)]

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "headless/headless_loop.h"
#include "headless/headless_module.h"

// POSIX leaves this declaration to the program; it hands the benchmark's environment on to the
// spawned modules.
extern char** environ;

namespace {

// The second field of statm is the resident size in pages: 5000 pages of 4096 bytes give 20000
// KiB. The result is 0 if the file cannot be read.
double ResidentKiB() {
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * sysconf(_SC_PAGESIZE) / 1024.0;
}

// Counts the CPU time of this process over its threads, but not of its children, so the work of
// the nxsim processes stays out of the figures.
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

pid_t StartNxsim(const std::string& address) {
  std::string path = NXSIM_PATH;
  std::vector<std::string> args{path, "--listen", address};
  std::vector<char*> argv;
  // These pointers lead into the strings of args, which must stay unchanged until posix_spawn has
  // returned. The list has to end with a null pointer.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Keeps the modules' standard output from mixing with the printed results.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// CPU seconds the process spends while the loop runs the sessions for `seconds`.
double Measure(tavro::HeadlessLoop& loop, double seconds) {
  double before = CpuSeconds();
  // The condition is never true, so the loop runs for the full time given.
  loop.RunUntil([] { return false; }, std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
  return CpuSeconds() - before;
}

}  // namespace

int main(int argc, char** argv) {
  int n = argc > 1 ? std::atoi(argv[1]) : 16;
  double seconds = argc > 2 ? std::atof(argv[2]) : 20;
  if (n < 1 || n > 16 || seconds <= 0) return 2;
  std::vector<pid_t> modules;
  for (int i = 0; i < n; ++i) modules.push_back(StartNxsim("127.0.0." + std::to_string(224 + i)));
  // Gives the new processes time to start listening before the first connection.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  tavro::HeadlessLoop loop;
  // Taken before any session exists and for a quarter of the time, 5 s by default, so the printout
  // divides it by seconds / 4.
  double floor_cpu = Measure(loop, seconds / 4);
  double floor_kib = ResidentKiB();
  std::vector<std::unique_ptr<tavro::HeadlessModule>> sessions;
  // Tops the sessions up to count and keeps those already there: connect(n) after connect(1) adds
  // n - 1.
  auto connect = [&](int count) {
    while (static_cast<int>(sessions.size()) < count) {
      sessions.push_back(std::make_unique<tavro::HeadlessModule>(loop));
      // The new session is already counted in size(), hence the - 1: the first one gets
      // 127.0.0.224.
      sessions.back()->Connect("127.0.0." + std::to_string(224 + sessions.size() - 1));
    }
    loop.RunUntil(
        [&] {
          for (auto& s : sessions) {
            if (!s->HasFullReading()) return false;
          }
          return true;
        },
        std::chrono::seconds(20));
    Measure(loop, 2);  // settle: the first requests and their answers are behind
  };
  connect(1);
  double one_kib = ResidentKiB();
  double one_cpu = Measure(loop, seconds);
  connect(n);
  double all_kib = ResidentKiB();
  double all_cpu = Measure(loop, seconds);

  std::printf("headless sessions: %d modules, %.0f s per measurement, nxsim status every 1 s\n", n,
              seconds);
  std::printf("  resident: loop alone %.0f KiB, 1 session %.0f KiB, %d sessions %.0f KiB\n",
              floor_kib, one_kib, n, all_kib);
  // The loop's own memory is taken off before dividing, so this is the added cost of a session.
  std::printf("  memory per module: %.1f KiB (goal <= 1024 KiB)\n", (all_kib - floor_kib) / n);
  std::printf("  CPU: loop alone %.4f %%, 1 session %.4f %%, %d sessions %.4f %% of a core\n",
              100 * floor_cpu / (seconds / 4), 100 * one_cpu / seconds, n, 100 * all_cpu / seconds);
  // Here the loop's own time stays in. With 16 sessions, 0.08 s of CPU in 20 s is 0.4 % of a core,
  // or 0.025 % per module. The check avoids dividing by a zero reading.
  std::printf("  CPU per module: %.4f %% of a core (goal <= 0.05 %%); %d sessions cost %.2fx one\n",
              100 * all_cpu / seconds / n, n, one_cpu > 0 ? all_cpu / one_cpu : 0.0);
  // The sessions go while their modules still run, so the modules' end does not reach them as a
  // lost connection.
  sessions.clear();
  for (pid_t pid : modules) {
    kill(pid, SIGTERM);
    // Collects each ended child, so none is left as a zombie and its address is free for the next
    // run.
    waitpid(pid, nullptr, 0);
  }
  return 0;
}
