#include "platform/TextEngine.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The tests of the layers that draw or measure text have a font engine, as the program's session
// has one: made once Qt's application object exists, gone before it.
class TFontEngineEnvironment : public ::testing::Environment {
public:
    void SetUp() override { FEngine = std::make_unique<TextEngine::TEngine>(); }
    void TearDown() override { FEngine.reset(); }

private:
    std::unique_ptr<TextEngine::TEngine> FEngine;
};

[[maybe_unused]] ::testing::Environment* const Registered = ::testing::AddGlobalTestEnvironment(new TFontEngineEnvironment);

} // namespace
