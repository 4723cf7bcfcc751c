#pragma once
// The program's error kinds. Device failures are raised as exactly RuntimeError or OSError;
// the main window's device-error scope absorbs those two and nothing derived from them.

#include <exception>
#include <string>

namespace tarnis {

/// Common base of every error the program raises itself.
class Error : public std::exception {
public:
    explicit Error(std::string message = {}) : _message(std::move(message)) {}
    const char* what() const noexcept override { return _message.c_str(); }
    const std::string& message() const noexcept { return _message; }
    /// The kind's name as shown in traces ("ValueError", ...).
    virtual const char* kind() const noexcept { return "Error"; }

private:
    std::string _message;
};

#define TARNIS_ERROR_KIND(Name, Base)                                \
    class Name : public Base {                                       \
    public:                                                          \
        using Base::Base;                                            \
        const char* kind() const noexcept override { return #Name; } \
    };

/// Bad arguments, settings or data.
TARNIS_ERROR_KIND(ValueError, Error)
/// Device and file faults.
TARNIS_ERROR_KIND(RuntimeError, Error)
/// Operating-system faults (files, ports, libraries).
TARNIS_ERROR_KIND(OSError, Error)
/// Unsupported systems and abstract operations.
TARNIS_ERROR_KIND(NotImplementedError, Error)
/// Missing keys.
TARNIS_ERROR_KIND(LookupError, Error)

#undef TARNIS_ERROR_KIND

/// A missing member or key; the message names it.
class KeyError : public LookupError {
public:
    explicit KeyError(const std::string& key) : LookupError("'" + key + "'"), _key(key) {}
    const char* kind() const noexcept override { return "KeyError"; }
    const std::string& key() const noexcept { return _key; }

private:
    std::string _key;
};

/// True exactly for RuntimeError and OSError themselves, not for kinds derived from them.
bool is_device_error(const std::exception& e) noexcept;

/// "Kind: message" (or just "Kind" when the message is empty) for any exception.
std::string format_exception(const std::exception& e);

/// The kind's name of any exception ("ValueError", or the C++ type for foreign exceptions).
std::string exception_kind(const std::exception& e);

}  // namespace tarnis
