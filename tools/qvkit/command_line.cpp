#include <CLI/CLI.hpp>

#include "tools/qvkit/commands.hpp"

namespace qvkit {

int runCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app{"qvkit: inspect the plug-in's model and motion files and check plug-in folders"};
  app.require_subcommand(1);
  // The same syntax on every system: a Windows path such as /work/x must stay a path.
  app.allow_windows_style_options(false);

  std::string dumpPath;
  bool dumpJson = false;
  CLI::App* dump =
      app.add_subcommand("dump", "Show a model or motion file as the reader loaded it");
  dump->add_option("FILE", dumpPath, "A model (.qv2mdl) or motion (.qvanim) file")->required();
  dump->add_flag("--json", dumpJson, "Print one JSON document");

  std::string sampleFolder;
  CLI::App* sample = app.add_subcommand("sample", "Write the sample character's plug-in folder");
  sample->add_option("DIR", sampleFolder, "Folder to write (created if missing)")->required();

  std::string checkFolder;
  bool checkJson = false;
  CLI::App* check = app.add_subcommand(
      "check", "Run the plug-in's start-up on a plug-in folder and report what it built");
  check->add_option("FOLDER", checkFolder, "The plug-in folder (the one holding system/)")
      ->required();
  check->add_flag("--json", checkJson, "Print one JSON document");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int status = app.exit(error, out, err);
    return status == 0 ? kExitOk : kExitUsage;
  }

  if (dump->parsed()) return dumpCommand(dumpPath, dumpJson, out, err);
  if (sample->parsed()) return sampleCommand(sampleFolder, out, err);
  return checkCommand(checkFolder, checkJson, out, err);
}

}  // namespace qvkit
