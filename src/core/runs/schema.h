#pragma once
// The one schema of the run database, as forward migrations for every engine.

#include <string>
#include <vector>

namespace tarnis::core::runs {

/// The database engines the store runs on.
enum class Engine { sqlite, postgresql };

/// The statements that take a database from version `version` - 1 to `version`.
struct Migration {
    int version;
    std::vector<std::string> statements;
};

/// Every migration in version order, the statements written for `engine`. Version 1 holds the
/// runs and their results; version 2 adds the index by which a board's runs are listed; version 3 the index of the
/// failed and suspect results that the board statistics read; version 4 the fault hint of each result.
std::vector<Migration> migrations(Engine engine);

/// The version this program writes.
int latest_schema_version();

}  // namespace tarnis::core::runs
