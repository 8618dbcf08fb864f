// One application object for the whole test binary, created before the first test runs: the
// program's own, whose notify shows exceptions escaping event handlers.
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/qt/qt_messages.h"

namespace {

class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        if (!QApplication::instance()) app_ = new Application(argc_, argv_);
    }
    void TearDown() override
    {
        delete app_;
        app_ = nullptr;
    }

private:
    int argc_ = 1;
    char name_[16] = "tivano_tests";
    char* argv_[2] = {name_, nullptr};
    Application* app_ = nullptr;
};

[[maybe_unused]] ::testing::Environment* const kQtApplication =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace
