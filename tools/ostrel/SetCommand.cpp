#include <iostream>

#include "Commands.h"
#include "Output.h"
#include "Session.h"
#include "ValueText.h"

namespace ostrel::cli {

int RunSet(const GlobalOptions& options, const SetArguments& arguments) {
  ExitCode failure = kExitOk;
  auto client = ConnectOrReport(options, failure);
  if (!client) return failure;

  const std::string what = "set " + arguments.path;
  OSTREL_Type type = TypeFromName(arguments.type);
  if (arguments.type.empty()) {
    auto existing = client->Get(arguments.path, options.Timeout());
    if (!existing) {
      if (existing.error().code == "unknown_path") {
        return Report(
            arguments.path + " does not exist; give --type boolean|double|string to create it",
            kExitUnknownPath);
      }
      return Report(what, existing.error());
    }
    type = existing->type;
  }
  auto value = ParseValueText(type, arguments.value);
  if (!value) {
    const std::string hint =
        type == OSTREL_BOOLEAN ? " (use true/false, 1/0 or on/off)" : " (e.g. 0.5, -1e3, nan, inf)";
    return Report(
        what + ": '" + arguments.value + "' is not a " + std::string{TypeName(type)} + hint,
        kExitBadValue);
  }
  auto set = client->Set(arguments.path, *value, options.Timeout());
  if (!set) return Report(what, set.error());
  if (options.json) {
    std::cout << EntryJson(client::EntryValue{arguments.path, type, value, std::nullopt}) << '\n';
  }
  client->Close();
  return kExitOk;
}

}  // namespace ostrel::cli
