#pragma once
// The auto-saved options file: the last frequency, voltage and sensitivity options chosen with
// the option buttons, kept across runs in the configuration folder of data_places().

#include "core/elements/records.h"
#include "core/product/product.h"
#include "settings/walkoptions.h"

#include <optional>
#include <string>

namespace tarnis::app {

/// "tarnis_settings_for_auto_save_and_read.ini" in the configuration folder: beside the
/// executable in a build tree, ~/.config/tarnis/ for an installed program.
std::string auto_save_path();

/// The settings named by the file, or nothing when the file is missing, cannot be parsed, lacks
/// a key or names options that give a zero setting.
std::optional<core::elements::MeasurementSettings> read_settings_auto(const core::product::ProductBase& product,
                                                                      const std::string& path = auto_save_path());

/// Writes the option names of `settings` (keys frequency, sensitive, voltage in section DEFAULT),
/// keeping the walk options and the run database the file holds, replacing the file only once the new one is complete.
/// A parameter whose setting matches no option is left out (the file is then ignored at the next start). OSError when
/// it cannot be written.
void save_settings_auto(const core::product::ProductBase& product, const core::elements::MeasurementSettings& settings,
                        const std::string& path = auto_save_path());

/// The walk options kept in the file; the defaults for a missing or unreadable file (see
/// settings::walk_options_from for single values).
settings::WalkOptions read_walk_options(const std::string& path = auto_save_path());

/// Writes the walk options into the file, keeping its other keys (a file that cannot be parsed is
/// replaced). OSError when it cannot be written.
void save_walk_options(const settings::WalkOptions& options, const std::string& path = auto_save_path());

/// The run database chosen in the settings dialog (key database: a SQLite path or a postgresql://
/// address, never a password), or nothing when none was chosen or the file cannot be read.
std::optional<std::string> read_database_auto(const std::string& path = auto_save_path());

/// Keeps `database` as the chosen run database (empty: the default file again), the other keys
/// staying; replaces the file only once the new one is complete. OSError when it cannot be written.
void save_database_auto(const std::string& database, const std::string& path = auto_save_path());

}  // namespace tarnis::app
