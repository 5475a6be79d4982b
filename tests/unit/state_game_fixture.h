#pragma once
// A game for label-registry and make-offsets: its in-game state object (local player at
// +0x10 with a life component, an entity map at +0x3E8) in the heap, a game module, and
// the installed executable whose headers the build is identified by.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "fake/test_support.h"
#include "labels/pe_fingerprint.h"
#include "life_component_fixture.h"
#include "pe_image_fixture.h"

class StateGameTest : public FakeMachineTest {
protected:
    static constexpr uint32_t kPid = 41;
    static constexpr uint64_t kModule = 0x140000000;
    static constexpr uint64_t kState = 0x20001000;
    static constexpr uint64_t kPlayer = 0x20004000;
    static constexpr uint64_t kLife = kPlayer + 0x3D8;
    static constexpr uint64_t kMap = 0x20008000;
    static constexpr uint32_t kStamp = 0x65A1B2C3;
    // The installed executable's sections (the running module's, when it has headers).
    const std::vector<Section> kSections = {{".text", 0x1000, 0x2000, 0x2000, 0x400, 0x60000020},
                                            {".data", 0x8000, 0x2000, 0x200, 0x2400, 0xC0000040}};

    FakeProcess* game = nullptr;
    std::unique_ptr<FakeReader> reader;
    LifeLayout layout;

    void SetUp() override {
        FakeMachineTest::SetUp();
        game = &Fake().AddProcess(kPid, "PathOfExile.exe");
        reader = std::make_unique<FakeReader>(*game);
        game->AddRegion(kModule, 0x10000, kPageExecuteRead, kMemImage);
        game->AddModule("PathOfExile.exe", kModule, 0x10000);
        game->AddRegion(0x20000000, 0x20000);
        game->Write<uint64_t>(kState + 0x10, kPlayer);
        game->Write<uint64_t>(kState + 0x3E8, kMap);
        game->Write<uint32_t>(kMap, 64);
        game->Write<uint32_t>(kMap + 4, 3);
        WriteLife(*game, kLife, layout);
        const std::vector<uint8_t> pe = BuildPe(kSections, kStamp);
        std::ofstream(exeDir / "installed.exe", std::ios::binary)
            .write(reinterpret_cast<const char*>(pe.data()), static_cast<std::streamsize>(pe.size()));
        Fake().hostPaths[kGameInstallPaths[0]] = {exeDir / "installed.exe"};
    }
    GameTarget Target() { return GameTarget{*reader, kPid, ModulesOf(*game)}; }
};
