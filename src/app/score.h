#pragma once
// The score label: the comparison score in percent, green below the suspect threshold, amber up
// to the threshold, red otherwise.

#include "core/measurementmanager/verdict.h"

#include <QColor>
#include <QString>

class QLabel;

namespace tarnis::settings {
class LabelPictures;
}

namespace tarnis::app {

/// The operator's score threshold limited to [0, 1], with the default suspect threshold.
core::measurementmanager::Thresholds limited_thresholds(double fail);

/// Writes scores into a label it does not own; the colour is the verdict rule's.
class ScoreWrapper {
public:
    static inline const QString good_color = "#73d216";
    static inline const QString bad_color = "#cc0000";
    static inline const QString suspect_color = "#f0a30a";

    /// label: the window's score label (not owned, must outlive the wrapper). Its text stays until
    /// the first score; the label is given its plain-text format and the score's 48-point font.
    explicit ScoreWrapper(QLabel* label);

    /// Shows score × 100 rounded half to even with "%" ("NaN" for not-a-number), red when the
    /// score is shown as bad against the thresholds (shown_as_bad), amber when its verdict is
    /// suspect, else green.
    void set_score(double score, const core::measurementmanager::Thresholds& thresholds);
    /// The text last drawn: e.g. "37%", "-" or "NaN".
    QString get_score() const { return _friendly_score; }
    /// Shows the placeholder "-" in the good colour.
    void set_dummy_score();

    /// The colour a score label shows its text in (its foreground).
    static QColor shown_color(const QLabel& label);

private:
    void _draw(const QString& text, const QString& color);

    QLabel* _label;
    settings::LabelPictures* _pictures = nullptr;  // owned by the label
    QString _friendly_score = "-";
    // The colour the label's palette was last given; the palette changes only with it.
    QString _color;
};

}  // namespace tarnis::app
