/*
 * Resolves two C functions from the comparator library at run time and passes curves to them. Both
 * constructors end in _load, which either sets the library handle and both function pointers or
 * throws, so a constructed object can call them without null checks. The noise floors live in the
 * library, not here, so set_min_ivc has to run before the comparisons it is meant to affect.
 */
#include "core/measurementmanager/comparator.h"

#include "core/common/errors.h"
#include "core/common/paths.h"

#include "core/common/native.h"
#include "native/daltic/daltic.h"

#include <QLibrary>

#include <limits>
#include <type_traits>
#include <vector>

namespace tarnis::core::measurementmanager {

// The functions resolved by name have exactly the signatures the library declares.
static_assert(std::is_same_v<decltype(&::SetMinVC), IVCComparator::SetMinVCFn>);
static_assert(std::is_same_v<decltype(&::CompareIVC), IVCComparator::CompareIVCFn>);

std::string comparator_library_file(const std::string& system, const std::string& machine, int pointer_bits)
{
    return native_library_file("daltic", Platform{system, machine, pointer_bits});
}

std::string comparator_library_file()
{
    return native_library_file("daltic", current_platform());
}

IVCComparator::IVCComparator()
{
    _load(dist_path("core/measurementmanager/" + comparator_library_file()));
}

IVCComparator::IVCComparator(const std::string& library_path)
{
    _load(library_path);
}

// Defined here because QLibrary is only forward-declared in the header, and unique_ptr needs the
// complete type to delete it.
IVCComparator::~IVCComparator() = default;

void IVCComparator::_load(const std::string& library_path)
{
    // Checked first: the loader's own message for a missing file names paths that do not
    // exist, and a truncated file would end the program.
    check_native_library(library_path, "the comparator library");
    auto library = std::make_unique<QLibrary>(QString::fromStdString(library_path));
    if (!library->load())
        throw OSError("Cannot load the comparator library " + library_path + ": " +
                      library->errorString().toStdString());
    // Both names are looked up before any member is assigned, so the error can name the missing
    // one.
    if (const char* missing = first_missing_symbol({"SetMinVC", "CompareIVC"},
                                                   [&](const char* s) { return library->resolve(s) != nullptr; }))
        throw OSError("The comparator library " + library_path + " has no function " + missing);
    auto set_min = reinterpret_cast<SetMinVCFn>(library->resolve("SetMinVC"));
    auto compare = reinterpret_cast<CompareIVCFn>(library->resolve("CompareIVC"));
    _library = std::move(library);
    _set_min_vc = set_min;
    _compare_ivc = compare;
}

void IVCComparator::set_min_ivc(double min_var_v, double min_var_c)
{
    _set_min_vc(min_var_v, min_var_c);
}

float IVCComparator::compare_ivc(const elements::IVCurve& first_ivc, const elements::IVCurve& second_ivc)
{
    // Contiguous copies: the library takes non-const pointers.
    std::vector<double> v1 = first_ivc.voltages, c1 = first_ivc.currents;
    // The two curves may differ in length, as each is passed with its own count.
    std::vector<double> v2 = second_ivc.voltages, c2 = second_ivc.currents;
    // The voltage count is the length given to the library, so fewer currents would be read past
    // their end. With 100 voltages, 99 currents give NaN, while 120 are accepted and the last 20
    // ignored.
    if (c1.size() < v1.size() || c2.size() < v2.size())
        return std::numeric_limits<float>::quiet_NaN();
    return static_cast<float>(_compare_ivc(v1.data(), c1.data(), static_cast<int>(v1.size()), v2.data(), c2.data(),
                                           static_cast<int>(v2.size())));
}

}  // namespace tarnis::core::measurementmanager
