#pragma once

#include <QString>

#include <string_view>

namespace kit {

// Installs the windows' texts (":/texts/Localizable.strings", "KEY" = "text"; lines) as the process's text table, so
// that the application core and the windows look texts up in the same table. Called once at start-up.
void installWindowTexts();

// The window text for the key; a key without a text gives the key itself.
QString text(std::string_view key);

} // namespace kit
