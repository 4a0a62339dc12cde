// main.cpp - talvik-host: loads the Talvik plug-in, runs one task with one
// trigger, fires the trigger once and prints everything the plug-in reports.
//
//   talvik-host                                  built-in demo (data source TalvikDemo)
//   talvik-host --dsn Plant --statement "SELECT 7"
//   talvik-host --config task.cfg --actions trigger.cfg --item Tank.Level:r8
#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "console_log.h"
#include "host_items.h"
#include "plugin_loader.h"
#include "reference_host.h"

namespace {

using talvik::host::ConsoleLog;
using talvik::host::HostItems;
using talvik::host::Plugin;
using talvik::host::ReferenceHost;
using talvik::host::TaskSetup;

constexpr const char* kDemoConnection = "Demo";
constexpr const char* kDemoItem = "Demo.Value";

std::string tabbed(std::initializer_list<std::string> fields) {
  std::string out;
  bool first = true;
  for (const std::string& field : fields) {
    if (!first) out += '\t';
    out += field;
    first = false;
  }
  return out;
}

// One connection line: name, type, address, data source, user, password,
// array separator, bool option, date and time format, time zone, enabled.
std::string demoConfiguration(const std::string& dataSource) {
  return tabbed({"DBR", kDemoConnection, "DSN", "localhost", dataSource, "", "", ";", "", "YYYY-mm-dd HH:MM:SS", "utc",
                 "TRUE"}) +
         "\n";
}

// One action: condition, connection, action name, kind 0 (the result row
// goes into the items), statement, items, (unused), enabled.
std::string demoActions(const std::string& statement) {
  return tabbed({"SQL2", "", kDemoConnection, "ReadValue", "0", statement, kDemoItem, "", "1"}) + "\n";
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"talvik-host - runs one task of the Talvik database plug-in and prints its trace lines"};
  std::string library = talvik::host::defaultPluginPath();
  std::string configFile;
  std::string actionsFile;
  std::string dataSource = "TalvikDemo";
  std::string statement = "SELECT 42";
  std::vector<std::string> itemSpecs;
  TaskSetup setup;
  uint32_t maxLevel = 3;
  bool showTexts = false;

  app.add_option("-l,--library", library, "the plug-in library to load")->capture_default_str();
  app.add_option("-c,--config", configFile, "file with the task's configuration text (DBR and INIT lines)")
      ->check(CLI::ExistingFile);
  app.add_option("-a,--actions", actionsFile, "file with the trigger's action text (SQL2 lines)")
      ->check(CLI::ExistingFile);
  app.add_option("--dsn", dataSource, "ODBC data source of the built-in configuration")->capture_default_str();
  app.add_option("--statement", statement, "statement of the built-in action")->capture_default_str();
  app.add_option("-i,--item", itemSpecs,
                 "a host item: NAME, NAME:TYPE or NAME:TYPE=VALUE (TYPE: i1 i2 i4 i8 ui1 ui2 ui4 ui8 r4 r8 bool "
                 "text); default " + std::string(kDemoItem) + ":i4=0");
  app.add_option("--task-id", setup.hostTaskId, "the host's identifier of the task")->capture_default_str();
  app.add_option("--trigger-key", setup.triggerKey, "the key of the trigger")->capture_default_str();
  app.add_option("--trigger-name", setup.triggerName, "the name of the trigger")->capture_default_str();
  app.add_option("--level", maxLevel, "most detailed trace level shown (0 errors ... 3 details)")
      ->check(CLI::Range(0, 3))
      ->capture_default_str();
  app.add_flag("--show-texts", showTexts, "print the configuration and action texts before running");
  CLI11_PARSE(app, argc, argv);

  try {
    setup.configuration = configFile.empty() ? demoConfiguration(dataSource) : readFile(configFile);
    setup.actionText = actionsFile.empty() ? demoActions(statement) : readFile(actionsFile);
    HostItems items;
    if (itemSpecs.empty()) itemSpecs.push_back(std::string(kDemoItem) + ":i4=0");
    for (const std::string& spec : itemSpecs) items.define(spec);

    if (showTexts) {
      std::cout << "--- configuration\n" << setup.configuration << "--- actions\n" << setup.actionText << "---\n";
    }

    ConsoleLog log(stdout, maxLevel);
    Plugin plugin(library);
    log.event("loaded " + plugin.path());
    int result = 0;
    {
      ReferenceHost host(plugin, items, log);
      result = host.runOnce(setup);
    }
    for (const std::string& name : items.names()) {
      VARIANT value;
      VariantInit(&value);
      uint16_t quality = 0;
      uint64_t timestamp = 0;
      items.read(name, &value, &quality, &timestamp);
      char qualityText[16];
      std::snprintf(qualityText, sizeof(qualityText), "0x%02X", quality);
      log.event("item " + name + " = " + HostItems::describe(value) + ", quality " + qualityText);
      VariantClear(&value);
    }
    return result;
  } catch (const std::exception& error) {
    std::cerr << "talvik-host: " << error.what() << '\n';
    return 2;
  }
}
