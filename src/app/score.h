#pragma once
// The score label: the comparison score in percent, green below the threshold, red otherwise.

#include <QString>

class QLabel;

namespace tarnis::app {

class LabelPaintCache;

/// Writes scores into a label it does not own, and keeps the score threshold.
class ScoreWrapper {
public:
    static inline const QString good_color = "#73d216";
    static inline const QString bad_color = "#cc0000";

    /// label: the window's score label (not owned, must outlive the wrapper). Draws nothing yet.
    explicit ScoreWrapper(QLabel* label, double score_threshold = 0.5, double threshold_step = 0.05);

    /// Shows score × 100 rounded half to even with "%" ("NaN" for not-a-number), green when
    /// score < threshold, else red.
    void set_score(double score);
    /// The text last drawn: e.g. "37%", "-" or "NaN".
    QString get_score() const { return _friendly_score; }
    /// Shows the placeholder "-" in the good colour.
    void set_dummy_score();
    /// Threshold limited to [0, 1]; the label is not redrawn.
    void set_threshold(double value);
    double threshold() const { return _threshold; }
    /// Moves the threshold by one step within [0, 1].
    void increase_threshold();
    void decrease_threshold();

    /// The rich text the label gets for a text in a colour.
    static QString rich_text(const QString& text, const QString& color);

private:
    void _draw(const QString& text, const QString& color);

    QLabel* _label;
    LabelPaintCache* _paint_cache = nullptr;  // owned by the label
    double _threshold;
    double _step;
    QString _friendly_score = "-";
};

}  // namespace tarnis::app
