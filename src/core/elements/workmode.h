#pragma once
// The program's work modes.

namespace tarnis::core::elements {

/// Work modes, in this order: comparison of two measurers, writing a test plan, testing a board.
enum class WorkMode { compare, write, test };

}  // namespace tarnis::core::elements
