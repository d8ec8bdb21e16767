/*
 * Drives the failing ways of opening a shared library and checks that each returns false and
 * leaves a text in error(). An empty directory is refused, and symbol() then gives null; a missing
 * file and one with plain text inside are both reported by name.
 */
#include "engine/core/PluginLibrary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace vexlin {
namespace {

TEST(PluginLibrary, RefusesToLoadWithoutAProgramDirectory)
{
    PluginLibrary library;
    EXPECT_FALSE(library.open("", "Recoder.so"));
    EXPECT_FALSE(library.isOpen());
    EXPECT_FALSE(library.error().empty());
    EXPECT_EQ(library.symbol("DLLSetup"), nullptr);
}

TEST(PluginLibrary, ReportsTheLoadersErrorForAFileThatIsNoLibrary)
{
    const auto dir = std::filesystem::temp_directory_path() / "vexlin-plugin-library-test";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "Broken.so") << "not a shared object";

    PluginLibrary library;
    // The same object is used for both attempts, so a failed open must leave it ready for another,
    // and error() must name the latest file.
    EXPECT_FALSE(library.open(dir.string(), "Missing.so"));
    EXPECT_NE(library.error().find("Missing.so"), std::string::npos) << library.error();
    EXPECT_FALSE(library.open(dir.string(), "Broken.so"));
    EXPECT_NE(library.error().find("Broken.so"), std::string::npos) << library.error();
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace vexlin
