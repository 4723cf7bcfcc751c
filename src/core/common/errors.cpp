/*
 * Names an exception's kind and formats it for display, telling device failures by exact type.
 */
#include "core/common/errors.h"

#include <typeinfo>

#include <cxxabi.h>
#include <cstdlib>
#include <memory>

namespace tarnis {

bool is_device_error(const std::exception& e) noexcept
{
    return typeid(e) == typeid(RuntimeError) || typeid(e) == typeid(OSError);
}

std::string exception_kind(const std::exception& e)
{
    if (auto own = dynamic_cast<const Error*>(&e))
        return own->kind();
    const char* mangled = typeid(e).name();
    int status = 0;
    // __cxa_demangle returns a malloc'ed buffer, hence free as the deleter; the returned string
    // copies the text before the buffer goes. On a nonzero status the mangled name is used.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    return status == 0 && demangled ? demangled.get() : mangled;
}

std::string format_exception(const std::exception& e)
{
    std::string kind = exception_kind(e);
    std::string text = e.what();
    return text.empty() ? kind : kind + ": " + text;
}

}  // namespace tarnis
