#pragma once
// Logging categories of the core. Messages go through Qt's logging; by default only
// warnings and above are shown (see install_default_log_filter).

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcCore)
Q_DECLARE_LOGGING_CATEGORY(lcMeasurer)
Q_DECLARE_LOGGING_CATEGORY(lcDevice)
Q_DECLARE_LOGGING_CATEGORY(lcBoard)
Q_DECLARE_LOGGING_CATEGORY(lcProduct)
Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_DECLARE_LOGGING_CATEGORY(lcSound)

namespace tarnis {

/// Shows messages of level WARNING and above only.
void install_default_log_filter();

}  // namespace tarnis
