#pragma once
// The score label: the comparison score in percent, green below the suspect threshold, amber up
// to the threshold, red otherwise.

#include "core/measurementmanager/verdict.h"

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

    /// label: the window's score label (not owned, must outlive the wrapper). Draws nothing yet.
    explicit ScoreWrapper(QLabel* label);

    /// Shows score × 100 rounded half to even with "%" ("NaN" for not-a-number), red when the
    /// score is shown as bad against the thresholds (shown_as_bad), amber when its verdict is
    /// suspect, else green.
    void set_score(double score, const core::measurementmanager::Thresholds& thresholds);
    /// The text last drawn: e.g. "37%", "-" or "NaN".
    QString get_score() const { return _friendly_score; }
    /// Shows the placeholder "-" in the good colour.
    void set_dummy_score();

    /// The rich text the label gets for a text in a colour.
    static QString rich_text(const QString& text, const QString& color);

private:
    void _draw(const QString& text, const QString& color);

    QLabel* _label;
    settings::LabelPictures* _pictures = nullptr;  // owned by the label
    QString _friendly_score = "-";
};

}  // namespace tarnis::app
