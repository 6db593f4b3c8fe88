// The message box: a line on standard error always, and a modal dialog where a graphical
// display exists. Dialog tools are started directly with an argument vector; the text
// never passes through a shell.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <sstream>
#include <vector>

#include "env/env.h"
#include "env/os_error.h"
#include "env/pipe.h"
#include "platform/posix_platform.h"
#include "platform/printable.h"

extern char** environ;

namespace vesk::platform {

namespace {

std::optional<std::string> FindProgram(const std::string& name, const std::string& search_path) {
  std::istringstream folders(search_path);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (folder.empty() || folder[0] != '/') continue;  // never the current folder
    const std::string candidate = folder + "/" + name;
    env::Env& env = env::CurrentEnv();
    const std::optional<env::FileInfo> info = env.Stat(candidate);
    if (info && info->kind == env::FileKind::kRegular && env.CanExecute(candidate)) {
      return candidate;
    }
  }
  return std::nullopt;
}

// zenity reads C-style escapes in its text; doubled backslashes come out as they were.
std::string EscapeForZenity(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// What a dialog needs of the environment: where its display is and who may use it, the
// language to speak, a home and a search path. Nothing else passes, so that no setting
// of the run (the data password among them) reaches another program.
std::vector<std::string> DialogEnvironment() {
  static constexpr const char* kPassed[] = {
      "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR", "HOME", "PATH",
      "LANG",    "LANGUAGE"};
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    bool passed = name.starts_with("LC_");
    for (const char* wanted : kPassed) passed = passed || name == wanted;
    if (passed) env.push_back(text);
  }
  return env;
}

// Runs `program` with `args`, feeding `input` on its standard input, and waits for it.
void RunDialog(const std::string& program, std::vector<std::string> args,
               const std::string& input) {
  std::optional<env::Pipe> in_pipe;
  try {
    in_pipe.emplace();
  } catch (const env::OsError&) {
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe->read_end(), 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = DialogEnvironment();
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // The dialog starts with SIGPIPE as a program expects it, not ignored as this one has it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int rc =
      posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  in_pipe->CloseRead();
  if (rc == 0) {
    // A dialog that quits without reading must not take this process down with SIGPIPE.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    in_pipe->WriteAll(input);
    in_pipe->CloseWrite();
    sigaction(SIGPIPE, &previous, nullptr);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace

void PosixPlatform::MessageBox(const std::string& text) {
  std::string line = text;
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  // A name from a staged file may hold any other control character too: on a terminal an
  // escape sequence would act instead of being read.
  line = Printable(line);
  std::fprintf(stderr, "%s: %s\n", kMessageCaption, line.c_str());
  std::fflush(stderr);

  if (Setting("DISPLAY").empty() && Setting("WAYLAND_DISPLAY").empty()) return;
  const std::string search_path = Setting("PATH");
  if (auto zenity = FindProgram("zenity", search_path)) {
    RunDialog(*zenity,
              {"zenity", "--info", std::string("--title=") + kMessageCaption, "--no-markup",
               "--text=" + EscapeForZenity(text)},
              "");
  } else if (auto xmessage = FindProgram("xmessage", search_path)) {
    RunDialog(*xmessage,
              {"xmessage", "-title", kMessageCaption, "-buttons", "OK:0", "-default", "OK",
               "-center", "-file", "-"},
              text + "\n");
  }
}

}  // namespace vesk::platform
