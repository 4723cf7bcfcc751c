/*
 * Defines the logging categories that the header declares and a filter that silences debug and
 * info messages.
 */
#include "core/common/logging.h"

Q_LOGGING_CATEGORY(lcCore, "tarnis.core")
Q_LOGGING_CATEGORY(lcMeasurer, "tarnis.measurer")
Q_LOGGING_CATEGORY(lcDevice, "tarnis.device")
Q_LOGGING_CATEGORY(lcBoard, "tarnis.board")
Q_LOGGING_CATEGORY(lcProduct, "tarnis.product")
Q_LOGGING_CATEGORY(lcApp, "tarnis.app")
Q_LOGGING_CATEGORY(lcSound, "tarnis.sound")

namespace tarnis {

void install_default_log_filter()
{
    // The wildcards match Qt's own categories too, not just those above.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
}

}  // namespace tarnis
