#pragma once
// What a run needs to know of a board: its identity and the names of its points.

#include "core/elements/board.h"
#include "core/runs/records.h"

#include <string>
#include <vector>

namespace tarnis::core::runs {

/// The hash of a board's plan: every point's position and reference measurement (settings and
/// curve), in series order. Comments and the picture do not count.
std::string plan_hash(const elements::Board& board);

/// The identity of `board` loaded from `file_path` (only the file's name is kept).
BoardIdentity board_identity(const elements::Board& board, const std::string& file_path);

/// A point as reports and results name it.
struct PointLabel {
    std::string element;  ///< component name, empty when it has none
    int pin = 1;          ///< number within the component, from 1
    std::string comment;  ///< the point's comment, empty when it has none
};

/// One label per point, in series order (element order, then pin order).
std::vector<PointLabel> point_labels(const elements::Board& board);

/// The points' reference measurements in series order; nullptr where a point has none.
std::vector<const elements::Measurement*> reference_measurements(const elements::Board& board);

}  // namespace tarnis::core::runs
