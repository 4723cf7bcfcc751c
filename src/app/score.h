#pragma once
// The score label: the comparison score in percent, green below the suspect threshold, amber up
// to the threshold, red otherwise.

#include "core/measurementmanager/verdict.h"

#include <QColor>
#include <QString>
#include <QtGlobal>

#include <optional>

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
    /// The colour of a score against the thresholds, as set_score shows it.
    static const QString& color_for(double score, const core::measurementmanager::Thresholds& thresholds);

private:
    void _draw(const QString& text, const QString& color);

    QLabel* _label;
    settings::LabelPictures* _pictures = nullptr;  // owned by the label
    QString _friendly_score = "-";
    // The colour the label's palette was last given; the palette changes only with it.
    QString _color;
};

/// When the score readouts are drawn anew. Their text may change with every curve pair, faster
/// than it can be read (and than a screen shows it): a readout that keeps its look (colour,
/// settings) is drawn at most once per interval; a new look, or the first readout after a quiet
/// interval, is drawn at once. A readout held back is drawn with the first one due after it, or
/// when its hold ends an interval after it was held (so pairs that keep coming draw it, not a
/// timer of its own).
class ReadoutPace {
public:
    static constexpr int default_interval_ms = 100;

    explicit ReadoutPace(int interval_ms = default_interval_ms) : _interval_ms(interval_ms) {}

    /// Whether a readout offered at `now_ms` is drawn now; `new_look`: it looks otherwise than the
    /// one drawn last. An interval of 0 or less draws every readout.
    bool due(qint64 now_ms, bool new_look) const;
    /// A readout was drawn at `now_ms`.
    void drawn(qint64 now_ms) { _drawn_at = now_ms; }
    /// How long a readout held back waits at most to be drawn (1 ms or more).
    int hold_ms() const { return _interval_ms > 1 ? _interval_ms : 1; }

    void set_interval_ms(int interval_ms) { _interval_ms = interval_ms; }

private:
    int _interval_ms;
    std::optional<qint64> _drawn_at;
};

}  // namespace tarnis::app
