/*
 * Reruns this test program under a chosen locale and reports what failed. FailuresUnderLocale
 * builds the child's environment from the parent's without its locale variables, adds LANG, LC_ALL
 * and ORVEX_TEST_LOCALE, and spawns /proc/self/exe with a gtest filter, gathering its output
 * through a pipe within a time bound. In the child, the static initialiser below finds
 * ORVEX_TEST_LOCALE and sets the C library and Qt locales before any test runs. An empty answer
 * means the run exited 0 and passed at least one test.
 */
#include "support/LocaleRuns.h"

#include <QLocale>
#include <QString>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Its presence marks a child run, and its value is the name Qt's default locale is built from.
constexpr const char* kLocaleVariable = "ORVEX_TEST_LOCALE";
constexpr auto kPatience = std::chrono::seconds(120);

// In a run under another locale, before any test: the locale taken as a program takes it.
[[maybe_unused]] const bool kLocaleTaken = [] {
  const char* locale = std::getenv(kLocaleVariable);
  if (locale == nullptr) return false;
  // An empty name makes setlocale read LC_ALL and LANG, which the parent set to the same locale.
  std::setlocale(LC_ALL, "");
  QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
  return true;
}();

bool IsLocaleVariable(const char* entry) {
  // LANG= and LANGUAGE= are matched with their equals sign, while every LC_ variable and the test
  // variable go by prefix.
  return std::strncmp(entry, "LANG=", 5) == 0 || std::strncmp(entry, "LANGUAGE=", 9) == 0 ||
         std::strncmp(entry, "LC_", 3) == 0 || std::strncmp(entry, kLocaleVariable, std::strlen(kLocaleVariable)) == 0;
}

}  // namespace

const std::vector<std::string>& SessionLocales() {
  static const std::vector<std::string> locales = {"C", "C.UTF-8", "en_US.UTF-8", "ru_RU.UTF-8", "de_DE.UTF-8"};
  return locales;
}

std::string FailuresUnderLocale(const std::string& locale, const std::string& filter) {
  std::vector<std::string> environment;
  // Dropping the inherited locale variables leaves only the three added below, so no LANGUAGE or
  // LC_ value of the caller mixes into the run.
  for (char** entry = environ; *entry != nullptr; ++entry)
    if (!IsLocaleVariable(*entry)) environment.push_back(*entry);
  environment.push_back("LANG=" + locale);
  environment.push_back("LC_ALL=" + locale);
  environment.push_back(std::string(kLocaleVariable) + "=" + locale);
  // The running test binary itself, so the child holds the same tests.
  const std::string program = "/proc/self/exe";
  const std::string filterArgument = "--gtest_filter=" + filter;
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(filterArgument.c_str()), nullptr};
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);

  int fds[2];
  // Close-on-exec keeps both pipe ends out of the child, except where the dup2 actions copy the
  // write end onto its stdout and stderr.
  if (pipe2(fds, O_CLOEXEC) != 0) return "no pipe for the run's output";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  pid_t child = -1;
  const int failed = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's write end closed, read returns 0 once the child and everything that
  // inherited its output have closed theirs, and that ends the loop below.
  close(fds[1]);
  if (failed != 0) {
    close(fds[0]);
    return "the run did not start";
  }
  std::string output;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{fds[0], POLLIN, 0};
    // The 100 ms poll lets the 120 s deadline be checked while the child is silent: at most about
    // 1200 empty turns.
    if (poll(&ready, 1, 100) <= 0) continue;
    char chunk[4096];
    const ssize_t n = read(fds[0], chunk, sizeof chunk);
    if (n > 0)
      output.append(chunk, static_cast<size_t>(n));
    else
      ended = true;
  }
  close(fds[0]);
  // A run that outlived the deadline is killed so that waitpid below does not block.
  if (!ended) kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  if (!ended) return "the run did not end in time:\n" + output;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return output.empty() ? "the run failed without a word" : output;
  // A filter that selects nothing passes without proving anything.
  if (output.find("[  PASSED  ] ") == std::string::npos || output.find("[  PASSED  ] 0 tests") != std::string::npos)
    return "the run ran no test:\n" + output;
  return std::string();
}
