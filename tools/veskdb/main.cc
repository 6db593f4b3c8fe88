#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "platform/error.h"
#include "tools/veskdb/commands.h"
#include "tools/veskdb/password_source.h"

namespace {

constexpr int kUsageError = 2;

// A mistyped command gets the list of those that exist, where the argument library would
// only say that one is required. Only levels that require a command are checked: below
// them a word may be an option's value.
std::string UnknownCommand(CLI::App& app, int argc, char** argv) {
  CLI::App* level = &app;
  for (int i = 1; i < argc && level->get_require_subcommand_min() > 0; ++i) {
    const std::string word = argv[i];
    if (word.empty() || word[0] == '-') return "";
    CLI::App* next = nullptr;
    std::string names;
    for (CLI::App* sub : level->get_subcommands([](CLI::App*) { return true; })) {
      if (sub->check_name(word)) next = sub;
      names += (names.empty() ? "" : ", ") + sub->get_name();
    }
    if (next == nullptr) {
      const std::string path = level == &app ? "" : level->get_name() + " ";
      return "unknown command '" + path + word + "'; the commands are: " + names;
    }
    level = next;
  }
  return "";
}

// The level whose command is missing from the arguments (a bare `veskdb`, `veskdb jet`),
// or null: there the list of its commands is more use than the library's one line.
// `above` gets the names of the commands above it, for its usage line.
CLI::App* MissingCommand(CLI::App& app, int argc, char** argv, std::string& above) {
  CLI::App* level = &app;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word.empty() || word[0] == '-' || level->get_require_subcommand_min() == 0) return nullptr;
    CLI::App* next = nullptr;
    for (CLI::App* sub : level->get_subcommands([](CLI::App*) { return true; })) {
      if (sub->check_name(word)) next = sub;
    }
    if (next == nullptr) return nullptr;
    above += (above.empty() ? "" : " ") + level->get_name();
    level = next;
  }
  return level->get_require_subcommand_min() > 0 ? level : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  // Named here: the arguments are parsed from a copy without the program's name, and each
  // usage line starts with the names of the commands above it.
  CLI::App app{"veskdb: administer Jet stand-in files and the stand-in SQL Server instance",
               "veskdb"};
  app.set_version_flag("--version", std::string("veskdb ") + VESK_VERSION);
  app.footer(
      "Exit status: 0 when everything ran, 1 when a statement or an operation failed, 2 for a "
      "usage error (an unknown option, a missing argument).");
  app.require_subcommand(1);
  vesk::veskdb::AddJetCommands(app);
  vesk::veskdb::AddJetImportCommand(*app.get_subcommand("jet"));
  vesk::veskdb::AddSqlCommands(app);
  vesk::veskdb::AddPlanCommand(app);
  vesk::veskdb::AddUndoCommand(app);
  if (const std::string unknown = UnknownCommand(app, argc, argv); !unknown.empty()) {
    std::cerr << "veskdb: " << unknown << "\nRun with --help for more information.\n";
    return kUsageError;
  }
  if (std::string above; CLI::App* level = MissingCommand(app, argc, argv, above)) {
    std::cerr << level->help(above);
    return kUsageError;
  }
  // Parsed from a copy: the password of a -P is wiped from the arguments that `ps` shows.
  std::vector<std::string> args(argv + 1, argv + argc);
  std::reverse(args.begin(), args.end());
  // Asked before the parse, which takes the arguments out of the copy.
  const bool password_given = std::any_of(args.begin(), args.end(), [](const std::string& arg) {
    return arg == "--password-env" || arg.starts_with("--password-env=");
  });
  vesk::veskdb::WipePasswordArgument(argc, argv);
  try {
    app.parse(args);
  } catch (const CLI::ParseError& e) {
    // Help and --version end well; any other parse error is a usage error, status 2 as
    // command-line tools have it (the library's own codes say nothing to a script).
    const int status = app.exit(e);
    return status == 0 ? 0 : kUsageError;
  } catch (const vesk::veskdb::StatusOnly& end) {
    return end.status;
  } catch (const vesk::Error& e) {
    std::cerr << "veskdb: " << e.Description() << " (" << e.Number() << ")";
    // Jet's refused password: the tool takes passwords only from the environment, so
    // without one the advice is where to give it, and with one that it was wrong.
    if (e.Number() == 3031) {
      std::cerr << (password_given
                        ? "\nveskdb: the password in the variable that --password-env names "
                          "is wrong"
                        : "\nveskdb: give the password in an environment variable and name "
                          "it with --password-env VAR");
    }
    std::cerr << '\n';
    return 1;
  }
  return 0;
}
