/*
 * Moves the settings between the record and a text file, leaving the format to the settings text
 * functions. Import checks the whole text before it changes the record or starts the save.
 */
#include "config/settings_transfer.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include "base/link_config.h"
#include "config/settings_text.h"
#include "config/write_config.h"
#include "platform/services.h"

namespace tandem {
namespace {

// Returns false so that callers can report and leave in one statement.
bool Refuse(const std::string& path, const std::string& why) {
  platform::TheConsole().WriteErrorLine("tandem: " + path + ": " + why);
  return false;
}

}  // namespace

bool ExportSettings(const LinkConfigRecord& config, const std::string& path) {
  const std::string text = SettingsText(config);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (file) file << text;
  // Buffered text may reach the disk only on closing, so a full disk can first show here.
  if (file) file.close();
  if (!file) return Refuse(path, std::strerror(errno != 0 ? errno : EIO));
  platform::TheConsole().WriteLine("Settings written to " + path);
  return true;
}

bool ImportSettings(LinkConfigRecord& config, const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return Refuse(path, std::strerror(errno != 0 ? errno : EIO));
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return Refuse(path, std::strerror(errno != 0 ? errno : EIO));
  std::string error;
  std::optional<LinkConfigRecord> read = ReadSettingsText(text, config, error);
  if (!read) return Refuse(path, error + "; nothing was saved");
  // Reached only when every value held. WriteConfig returns only on success, so the message below
  // implies a finished save.
  config = *read;
  WriteConfig(config);
  platform::TheConsole().WriteLine("Settings read from " + path);
  return true;
}

}  // namespace tandem
