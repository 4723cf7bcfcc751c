#pragma once
// Conversion of the older Zeph board documents (normal and new layout) to board documents.

#include <rapidjson/document.h>

#include <string>

namespace tarnis::core::utils {

/// Converts a Zeph document of the normal layout; `source_json` is not changed. Adds "version"
/// = `version` when missing. `force_reference` marks each pin's measured curve as reference
/// when the pin has no separate reference curve. KeyError names a missing required member;
/// ValueError for members of the wrong type and documents nested too deeply.
rapidjson::Document convert_zeph(const rapidjson::Value& source_json, const std::string& version,
                                 bool force_reference = false);

/// The new layout: renames "number_points" -> "n_points" and "number_charge_points" ->
/// "n_charge_points" in `source_json` in place (the root and every object reached through
/// object members), then convert_zeph. `allocator` must own `source_json`.
rapidjson::Document convert_zeph_2(rapidjson::Value& source_json, rapidjson::Document::AllocatorType& allocator,
                                   const std::string& version, bool force_reference = false);

/// convert_zeph_2 on a whole document.
rapidjson::Document convert_zeph_2(rapidjson::Document& source_json, const std::string& version,
                                   bool force_reference = false);

}  // namespace tarnis::core::utils
