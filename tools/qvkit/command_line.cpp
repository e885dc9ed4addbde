/*
 * Turns the command line into one call of a command function and passes its result on as the exit
 * status. CLI11 parses into local variables, and after a good parse the subcommand that was given
 * decides which function receives them. Usage errors end with kExitUsage before a command runs.
 * Running out of memory, while parsing or inside a command, is caught one level further out and
 * gets a status of its own.
 */
#include <CLI/CLI.hpp>

#include <cstring>
#include <new>
#include <stdexcept>

#include "tools/qvkit/commands.hpp"
#include "tovik/version.hpp"

namespace qvkit {
namespace {

int outOfMemory(std::ostream& out, std::ostream& err) {
  // Flushed first, so that output the command already wrote comes ahead of the message. The
  // message is a plain literal and needs no string built while memory is short.
  out.flush();
  err << "qvkit: error: out of memory: the input needs more memory than this process can have; "
         "the command stopped [out-of-memory]\n";
  return kExitOutOfMemory;
}

int parseAndRun(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app{
      "qvkit: inspect the plug-in's model and motion files, check plug-in folders, and import "
      "and export glTF 2.0"};
  app.name("qvkit");
  // Exactly one subcommand must be given; the last return of this function relies on it.
  app.require_subcommand(1);
  // The same syntax on every system: a Windows path such as /work/x must stay a path.
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", std::string("qvkit ") + tovik::kVersion);

  // The options keep references to these variables and fill them during app.parse, so they must
  // live at least as long as that call.
  std::string dumpPath;
  bool dumpJson = false;
  CLI::App* dump =
      app.add_subcommand("dump", "Show a model or motion file as the reader loaded it");
  dump->add_option("FILE", dumpPath, "A model (.qv2mdl) or motion (.qvanim) file")->required();
  dump->add_flag("--json", dumpJson, "Print one JSON document");

  std::string sampleFolder;
  bool sampleForce = false;
  CLI::App* sample = app.add_subcommand("sample", "Write the sample character's plug-in folder");
  sample->add_option("DIR", sampleFolder, "Folder to write (created if missing)")->required();
  sample->add_flag("--force", sampleForce,
                   "Replace a folder that holds files, keeping it whole as DIR.backup");

  std::string checkFolder;
  bool checkJson = false;
  bool checkStrict = false;
  CLI::App* check = app.add_subcommand(
      "check", "Run the plug-in's start-up on a plug-in folder and report what it built");
  check->add_option("FOLDER", checkFolder, "The plug-in folder (the one holding system/)")
      ->required();
  check->add_flag("--json", checkJson, "Print one JSON document");
  check->add_flag("--strict", checkStrict, "Fail (exit status 4) on any error or warning");

  ImportArguments importArguments;
  float importScale = 0.0f;
  std::string importMap;
  CLI::App* import =
      app.add_subcommand("import", "Import a glTF 2.0 scene (.gltf or .glb) into a plug-in folder");
  import->add_option("SCENE", importArguments.scene, "The glTF 2.0 file")->required();
  import->add_option("DIR", importArguments.folder, "The plug-in folder to write")->required();
  import->add_flag("--force", importArguments.force,
                   "Replace a folder that holds files, keeping it whole as DIR.backup");
  CLI::Option* scaleOption = import->add_option(
      "--scale", importScale, "Multiply every length by S (default: fit the sample's height)");
  CLI::Option* mapOption =
      import->add_option("--map", importMap, "A map file of slots and animation entries (JSON)");
  import->add_flag("--no-metal", importArguments.noMetal,
                   "Leave the metal motion folder empty instead of copying the standard one");
  import->add_flag("--allow-outside-uris", importArguments.allowOutsideUris,
                   "Let the scene's buffer and image URIs name files outside its folder");
  import->add_flag("--json", importArguments.json, "Print one JSON document");

  ExportArguments exportArguments;
  std::vector<std::string> exportFiles;
  CLI::App* exporting = app.add_subcommand(
      "export", "Export a plug-in folder, or a model file with motions, as binary glTF 2.0");
  // expected(2) makes the parse fail unless both words are there, so exportFiles[0] and [1] exist
  // once the subcommand has been parsed.
  exporting
      ->add_option("SOURCE OUT", exportFiles,
                   "A plug-in folder or a model file (.qv2mdl), then the .glb to write")
      ->required()
      ->expected(2);
  // Each --motion takes a single word, so in "--motion a.qvanim m.qv2mdl out.glb" the last two
  // stay SOURCE and OUT. TakeAll collects the repeats instead of refusing them.
  exporting
      ->add_option("--motion", exportArguments.motions,
                   "A motion file (.qvanim) posing the model file's tree; repeatable")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  exporting->add_flag("--force", exportArguments.force,
                      "Replace OUT when it exists, keeping it as OUT.backup");
  exporting->add_flag("--json", exportArguments.json, "Print one JSON document");

  // CLI11 would take an unknown first word for a stray argument and ask for a subcommand.
  if (argc > 1 && argv[1][0] != '-' && std::strcmp(argv[1], "dump") != 0 &&
      std::strcmp(argv[1], "sample") != 0 && std::strcmp(argv[1], "check") != 0 &&
      std::strcmp(argv[1], "import") != 0 && std::strcmp(argv[1], "export") != 0) {
    // Words that begin with "-" do not come here, so --help and --version reach CLI11. A new
    // subcommand must be added to the test above and to this message, or it ends here as unknown.
    err << "qvkit: unknown command \"" << argv[1] << "\"; the commands are dump, sample, "
        << "check, import and export (qvkit --help tells more)\n";
    return kExitUsage;
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // CLI11 also reports --help and --version by throwing; for those exit() prints to `out` and
    // returns 0. Its various error codes all become kExitUsage.
    const int status = app.exit(error, out, err);
    return status == 0 ? kExitOk : kExitUsage;
  }

  if (dump->parsed()) return dumpCommand(dumpPath, dumpJson, out, err);
  if (sample->parsed()) return sampleCommand(sampleFolder, sampleForce, out, err);
  if (import->parsed()) {
    // The count tells an option that was given from one left out: "--scale 0" is passed on as 0,
    // while without --scale the member keeps its initial value.
    if (scaleOption->count() > 0) importArguments.scale = importScale;
    if (mapOption->count() > 0) importArguments.map = importMap;
    return importCommand(importArguments, out, err);
  }
  if (exporting->parsed()) {
    exportArguments.source = exportFiles[0];
    exportArguments.output = exportFiles[1];
    return exportCommand(exportArguments, out, err);
  }
  // One subcommand is certain and the other four are ruled out, so this is check. A further
  // command needs its own branch before this line.
  return checkCommand(checkFolder, checkJson, checkStrict, out, err);
}

}  // namespace

int runCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  // A command that runs out of memory stops with a message and a status of its own, never by
  // terminate: a scene or folder can claim more than the machine holds.
  try {
    // Exceptions other than the two below pass on to the caller. When a handler runs, the locals
    // of parseAndRun are already destroyed, so their memory is free again before the message is
    // written.
    return parseAndRun(argc, argv, out, err);
  } catch (const std::bad_alloc&) {
    return outOfMemory(out, err);
  } catch (const std::length_error&) {  // a container asked for more than it can ever hold
    return outOfMemory(out, err);
  }
}

}  // namespace qvkit
