#pragma once
// What the shop's runs say about a board: how often each point was failed or suspect, and the
// walk that visits the most often faulty points first.

#include "core/runs/runstore.h"

#include <optional>
#include <string>
#include <vector>

namespace tarnis::core::runs {

/// Per point of a plan, the runs in which it was recorded failed or suspect, over all runs of the
/// plan in the database (every bench's).
struct FaultShares {
    int runs = 0;                  ///< runs of the plan
    std::vector<int> faulty_runs;  ///< by point index

    /// faulty_runs[point] / runs, 0 without runs or for a point beyond the list.
    double share(std::size_t point) const;

    bool operator==(const FaultShares& o) const { return runs == o.runs && faulty_runs == o.faulty_runs; }
};

/// Reads the shares of the plan `plan_hash` of `point_count` points (results of points beyond it,
/// from an older plan of the same hash, are left out). RunStoreError when the database cannot be read.
FaultShares fault_shares(const RunStore& store, const std::string& plan_hash, int point_count);

/// The walk "most often faulty first": every point index once, highest share first, equal shares
/// in plan order.
std::vector<int> most_often_faulty_first(const FaultShares& shares);

/// The point `step` places (+1 next, -1 previous, wrapping round) after `current` in `walk`; the
/// walk's first point when `current` is not in it; none for an empty walk.
std::optional<int> walk_step(const std::vector<int>& walk, int current, int step);

}  // namespace tarnis::core::runs
