#pragma once
// A fake game process registered with the fake machine (so module lookups find it) and a
// reader over it, for the tests of the inspection commands and value scanners.

#include <memory>
#include <string>
#include <vector>

#include "fake/test_support.h"

class GameTest : public FakeMachineTest {
protected:
    static constexpr uint32_t kPid = 4242;

    void SetUp() override {
        FakeMachineTest::SetUp();
        game = &Fake().AddProcess(kPid, "PathOfExile.exe");
        reader = std::make_unique<FakeReader>(*game);
    }

    // The game as the driver hands it to a command.
    GameTarget Target() const { return GameTarget{*reader, kPid, ModulesOf(*game)}; }

    FakeProcess* game = nullptr;
    std::unique_ptr<FakeReader> reader;
};

using Lines = std::vector<std::string>;
