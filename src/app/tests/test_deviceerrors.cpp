// The device-error scope: which errors it absorbs, its state, and its nesting rule.

#include "app/deviceerrors.h"
#include "core/common/errors.h"
#include "core/ivmeasurer/halmer/library.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace tarnis::app {
namespace {

// A kind of its own below RuntimeError. The table expects it to pass through, so the handler has
// to go by the exact kind: a plain catch of the base class would absorb it.
class DerivedRuntimeError : public RuntimeError {
public:
    using RuntimeError::RuntimeError;
};

// One way of failing and whether the handler is expected to keep it to itself.
struct ErrorCase {
    std::string label;
    std::function<void()> raise;
    bool absorbed;
};

TEST(DeviceErrorsHandler, AbsorbsExactlyRuntimeAndOsErrors)
{
    // The last two entries look like runtime errors to C++ but are not the program's own
    // RuntimeError, so they must reach the caller.
    const std::vector<ErrorCase> cases = {
        {"RuntimeError", [] { throw RuntimeError(); }, true},
        {"OSError", [] { throw OSError("port gone"); }, true},
        {"ValueError", [] { throw ValueError("Settings are different for measurers"); }, false},
        {"NotImplementedError", [] { throw NotImplementedError(); }, false},
        // Result codes -3 and -2 of a device call are device failures, whatever kind they name.
        {"device result -3", [] { core::ivmeasurer::halmer::_validate_call(-3); }, true},
        {"device result -2", [] { core::ivmeasurer::halmer::_validate_call(-2); }, true},
        {"derived from RuntimeError", [] { throw DerivedRuntimeError(); }, false},
        {"std::runtime_error", [] { throw std::runtime_error("foreign"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new handler for each case, because an absorbed error stays recorded until it is reset.
        DeviceErrorsHandler handler;
        bool after_error = false;
        // after_error stays false only if the raise really threw and left the block at that point.
        auto block = [&] {
            c.raise();
            after_error = true;
        };
        // An absorbed error shows twice, in the result of run() and in all_ok(). An error passed
        // on leaves all_ok() true, since it says nothing about the device.
        if (c.absorbed) {
            EXPECT_FALSE(handler.run(block));
            EXPECT_FALSE(handler.all_ok());
        } else {
            EXPECT_ANY_THROW(handler.run(block));
            EXPECT_TRUE(handler.all_ok());
        }
        EXPECT_FALSE(after_error);
        // The scope must be closed on the throwing path too; otherwise the next run() would be
        // refused as nested.
        EXPECT_FALSE(handler.in_scope());
        // The scope can be entered again after any way of leaving it.
        EXPECT_TRUE(handler.run([] {}));
    }
}

// The caller must get the same kind and text, not a wrapped or sliced copy of the error.
TEST(DeviceErrorsHandler, PassesOtherErrorsOnUnchanged)
{
    DeviceErrorsHandler handler;
    try {
        handler.run([] { throw ValueError("Settings are different for measurers"); });
        FAIL() << "no error";
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.kind(), "ValueError");
        EXPECT_EQ(e.message(), "Settings are different for measurers");
    }
}

TEST(DeviceErrorsHandler, StateStaysFalseUntilReset)
{
    DeviceErrorsHandler handler;
    EXPECT_TRUE(handler.all_ok());
    EXPECT_TRUE(handler.run([] {}));
    EXPECT_TRUE(handler.all_ok());
    handler.run([] { throw OSError(); });
    // run() reports on its own block alone, while all_ok() remembers failures since the last
    // reset. That is why this is true and the next check false.
    EXPECT_TRUE(handler.run([] {}));
    EXPECT_FALSE(handler.all_ok()) << "a clean block does not clear the error";
    handler.reset_error();
    EXPECT_TRUE(handler.all_ok());
}

TEST(DeviceErrorsHandler, RefusesNesting)
{
    DeviceErrorsHandler handler;
    bool inner_ran = false;
    std::string message;
    try {
        // The inner call is refused before its block starts, and the refusal leaves through the
        // outer one as a ValueError, which is not absorbed.
        handler.run([&] { handler.run([&] { inner_ran = true; }); });
    } catch (const ValueError& e) {
        message = e.message();
    }
    EXPECT_EQ(message, "You should not use more than one nesting level");
    EXPECT_FALSE(inner_ran);
    // The outer scope has been left, and the misuse does not count as a device failure.
    EXPECT_FALSE(handler.in_scope());
    EXPECT_TRUE(handler.all_ok());

    // A device error inside the inner block is not absorbed by the outer one either: the
    // nesting error reaches the caller.
    EXPECT_THROW(handler.run([&] { handler.run([] { throw RuntimeError(); }); }), ValueError);
    EXPECT_TRUE(handler.all_ok());
}

}  // namespace
}  // namespace tarnis::app
