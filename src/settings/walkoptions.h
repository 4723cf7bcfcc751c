#pragma once
// The operator's options for walking a board hands-free: the record-and-next and point keys, automatic
// recording on a steady curve, and how a point's own thresholds are learnt from its good samples.

#include "core/common/ini.h"
#include "core/measurementmanager/autorecord.h"
#include "core/measurementmanager/tolerance.h"

#include <QKeySequence>
#include <QString>

#include <optional>
#include <vector>

namespace tarnis::settings {

struct WalkOptions {
    /// Records the point's result and moves to the next point (a foot switch sends it).
    QKeySequence record_key{Qt::Key_Space};
    QKeySequence next_key{Qt::Key_PageDown};
    QKeySequence previous_key{Qt::Key_PageUp};
    /// Records a point by itself once the probe rests on it ("Автозапись").
    bool auto_record = false;
    /// Seconds the curve must stay steady before it is recorded by itself.
    double steady_seconds = core::measurementmanager::AutoRecordRule::default_steady_seconds;
    /// Margin, floor and whether learnt thresholds may exceed the global ones (min_samples stays).
    core::measurementmanager::ToleranceRule tolerance;

    /// The automatic recording rule with this steady time.
    core::measurementmanager::AutoRecordRule auto_record_rule() const;

    bool operator==(const WalkOptions& other) const;
    bool operator!=(const WalkOptions& other) const { return !(*this == other); }
};

/// Bounds the dialog offers and a file must keep to.
struct WalkLimits {
    static constexpr double min_steady_seconds = 0.1;
    static constexpr double max_steady_seconds = 10.0;
    static constexpr double min_margin = 1.0;
    static constexpr double max_margin = 10.0;
};

/// Why walk options are refused.
struct WalkProblem {
    enum class Kind {
        no_key,       ///< a key is empty
        not_one_key,  ///< a key is a sequence of several keys
        same_key,     ///< two of the walk keys are the same
        key_taken,    ///< a walk key is another command's shortcut
        steady_time,  ///< steady time outside WalkLimits
        margin,       ///< margin outside WalkLimits
        floor,        ///< floor outside 0..1
    };
    Kind kind;
    /// The key concerned (no_key, not_one_key, same_key, key_taken), in the platform's text.
    QString key;
};

/// The first problem of `options`, none when they can be used. `taken`: shortcuts of the window's
/// other commands, which a walk key must not repeat (empty entries are ignored).
std::optional<WalkProblem> walk_options_problem(const WalkOptions& options, const std::vector<QKeySequence>& taken);

/// Reads the walk options of a document's DEFAULT section. A value that is missing, unreadable, out of
/// bounds or clashing with the keys read before it keeps its default; the others are read all the same.
WalkOptions walk_options_from(const ini::IniDocument& document);
/// Writes every walk option into the document's DEFAULT section, keeping its other keys.
void put_walk_options(ini::IniDocument& document, const WalkOptions& options);

}  // namespace tarnis::settings
