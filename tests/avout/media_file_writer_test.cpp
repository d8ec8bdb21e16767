// The Matroska and MP4 writer's names: the temporary name a file is written
// under, and what a download (which never opens over a file) does with one
// that an earlier, killed run left behind.
#include <filesystem>

#include <gtest/gtest.h>

#include "engine/avout/MediaFileWriter.h"
#include "engine/core/Engine.h"
#include "tests/app/TempDir.h"

namespace vexlin {
namespace {

// A download after one that was killed mid-file: its show.mkv.part stays
// as it is, and the new file is numbered past it as past a finished one.
TEST(MediaFileWriterNames, ADownloadNumbersPastATemporaryFileLeftBehind)
{
    engine().programDirectory = VEXLIN_BIN_DIR;
    TempDir dir;
    dir.write("show.mkv.part", "killed");
    {
        MediaFileWriter writer(kOutputMatroska);
        writer.keepExistingFiles = true;
        ASSERT_EQ(writer.open((dir / "show").c_str()), 0);
        EXPECT_EQ(writer.mainName, dir / "show-1.mkv");
        EXPECT_EQ(writer.partName, dir / "show-1.mkv.part");
        EXPECT_TRUE(std::filesystem::exists(writer.partName));
        EXPECT_FALSE(std::filesystem::exists(writer.mainName));
        writer.close();
    }
    EXPECT_EQ(dir.read("show.mkv.part"), "killed");
    // Closed with no video: nothing of the second run is left.
    EXPECT_FALSE(std::filesystem::exists(dir / "show-1.mkv.part"));
    EXPECT_FALSE(std::filesystem::exists(dir / "show-1.mkv"));
}

} // namespace
} // namespace vexlin
