// Where the game's Windows install paths are looked for on Linux.

#include "platform/linux/wine_paths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/platform.h"

namespace {

using platform::linux_impl::EnvironmentValue;
using platform::linux_impl::WineHostPaths;
using Paths = std::vector<std::filesystem::path>;

// The Windows path becomes candidate host paths in a fixed order: the prefix's dosdevices link for
// its drive, then drive_c for drive C only, then, for a path under steamapps, the same tail under
// the two Steam library folders in home.
TEST(WinePaths, DrivesPrefixAndSteamLibraries) {
    EXPECT_EQ(WineHostPaths("/p", "/h", "C:\\Program Files\\Grinding Gear Games\\Path of Exile 2\\PathOfExile.exe"),
              (Paths{"/p/dosdevices/c:/Program Files/Grinding Gear Games/Path of Exile 2/PathOfExile.exe",
                     "/p/drive_c/Program Files/Grinding Gear Games/Path of Exile 2/PathOfExile.exe"}));
    EXPECT_EQ(WineHostPaths("/p", "/h", "D:\\Games\\Path of Exile 2\\PathOfExile.exe"),
              (Paths{"/p/dosdevices/d:/Games/Path of Exile 2/PathOfExile.exe"}));
    // Four candidates: the two inside the prefix come first, then home's .steam/steam and
    // .local/share/Steam, each keeping the path from steamapps on.
    EXPECT_EQ(WineHostPaths("/p", "/h",
                            "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Path of Exile 2\\PathOfExileSteam.exe"),
              (Paths{"/p/dosdevices/c:/Program Files (x86)/Steam/steamapps/common/Path of Exile 2/PathOfExileSteam.exe",
                     "/p/drive_c/Program Files (x86)/Steam/steamapps/common/Path of Exile 2/PathOfExileSteam.exe",
                     "/h/.steam/steam/steamapps/common/Path of Exile 2/PathOfExileSteam.exe",
                     "/h/.local/share/Steam/steamapps/common/Path of Exile 2/PathOfExileSteam.exe"}));
    // With an empty prefix and home there is nowhere to look, so even the Steam path gets no
    // candidate.
    EXPECT_EQ(WineHostPaths("", "", "C:\\Program Files (x86)\\Steam\\steamapps\\common\\x.exe"), Paths{});
    // A path with no drive letter, or a drive with nothing after it, gives no candidates.
    EXPECT_EQ(WineHostPaths("/p", "/h", "relative\\x.exe"), Paths{});
    EXPECT_EQ(WineHostPaths("/p", "/h", "C:"), Paths{});
}

TEST(WinePaths, EnvironmentBlock) {
    const char text[] = "A=1\0WINEPREFIX=/games/pfx\0HOME=/home/u\0WINE=x";
    // Subtracting one drops only the literal's final NUL, so the embedded NULs stay as separators
    // and the last entry has none after it.
    const std::string block(text, sizeof text - 1);
    EXPECT_EQ(EnvironmentValue(block, "WINEPREFIX"), "/games/pfx");
    EXPECT_EQ(EnvironmentValue(block, "HOME"), "/home/u");
    // Names match whole, up to the '=': WINE does not match WINEPREFIX, and PREFIX does not match
    // its tail; a name that is absent, or an empty block, gives an empty string.
    EXPECT_EQ(EnvironmentValue(block, "WINE"), "x");
    EXPECT_EQ(EnvironmentValue(block, "PREFIX"), "");
    EXPECT_EQ(EnvironmentValue("", "HOME"), "");
}

TEST(WinePaths, TakenFromTheGameProcessEnvironment) {
    char prefix[] = "WINEPREFIX=/games/pfx";
    char home[] = "HOME=/home/player";
    char* env[] = {prefix, home, nullptr};
    char* argv[] = {const_cast<char*>("/bin/sleep"), const_cast<char*>("30"), nullptr};
    pid_t child = 0;
    // The child's environment holds only these two variables, so any prefix found must have come
    // from the child and not from the test's own environment.
    ASSERT_EQ(posix_spawn(&child, "/bin/sleep", nullptr, nullptr, argv, env), 0);
    // The spawn returns before the new program's environment is in place.
    const std::string environ = "/proc/" + std::to_string(child) + "/environ";
    // Bounded by time, not by tries: on a busy machine the exec may take long to finish.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::ifstream(environ).peek() == EOF && std::chrono::steady_clock::now() < deadline) usleep(1000);
    // Drive D gives the single dosdevices candidate, built from the prefix read out of the child's
    // environ file.
    const Paths paths = platform::HostPathsFor(static_cast<uint32_t>(child), "D:\\Games\\x.exe");
    // The child is killed and reaped before the check, so a failed expectation still leaves no
    // process behind.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(paths, (Paths{"/games/pfx/dosdevices/d:/Games/x.exe"}));
}

}  // namespace
