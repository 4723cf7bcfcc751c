#pragma once
// The language chosen at start, stored as the application-wide property "language".

namespace tarnis::app {

enum class Language { ru, en };

/// Stores the language as the application property "language" (an int: 0 ru, 1 en).
void set_language(Language language);
/// The stored language; ru when none was stored.
Language current_language();

}  // namespace tarnis::app
