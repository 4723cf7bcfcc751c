#pragma once
// The curve comparator: a thin wrapper over the comparator library, loaded at run time.

#include "core/elements/records.h"

#include <memory>
#include <string>

class QLibrary;

namespace tarnis::core::measurementmanager {

/// Library file for a system name (lower case, e.g. "windows", "linux", "freebsd"), a machine
/// name ("aarch64", "x86_64", ...) and the pointer size in bits, relative to the comparator's
/// folder. NotImplementedError "Unsupported platform <system>" for any other system.
std::string comparator_library_file(const std::string& system, const std::string& machine, int pointer_bits);

/// The library file for the running program, relative to the comparator's folder.
std::string comparator_library_file();

/// Scores two curves through the comparator library.
class IVCComparator {
public:
    /// The library's functions as they are loaded (checked against its header at compile time).
    using SetMinVCFn = void (*)(double, double);
    using CompareIVCFn = double (*)(double*, double*, int, double*, double*, int);

    /// Loads the library of this platform from core/measurementmanager/ in the runtime tree.
    /// NotImplementedError for an unsupported platform; OSError when the file cannot be loaded.
    IVCComparator();
    /// Loads the library from the given file (OSError when it cannot be loaded).
    explicit IVCComparator(const std::string& library_path);
    ~IVCComparator();

    IVCComparator(const IVCComparator&) = delete;
    IVCComparator& operator=(const IVCComparator&) = delete;

    /// Sets the noise floors (voltage V, current A) kept by the library for the next comparisons.
    void set_min_ivc(double min_var_v, double min_var_c);
    /// Difference score of two curves: 0 the same, up to 1 completely different; NaN for curves
    /// with non-finite values.
    float compare_ivc(const elements::IVCurve& first_ivc, const elements::IVCurve& second_ivc);

private:
    void _load(const std::string& library_path);

    std::unique_ptr<QLibrary> _library;
    SetMinVCFn _set_min_vc = nullptr;
    CompareIVCFn _compare_ivc = nullptr;
};

}  // namespace tarnis::core::measurementmanager
