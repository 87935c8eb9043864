#include "platform/regular_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;
using Failure = platform::RegularFileRead::Failure;

struct Folder {
    Folder()
    {
        std::string pattern = (fs::temp_directory_path() / "regular_file_XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~Folder() { fs::remove_all(path); }
    fs::path path;
};

struct Row {
    const char* name;
    std::function<void(const fs::path&)> make;
    Failure failure;
    int error;
};

} // namespace

// Whatever stands at the path, the read returns at once with what it is.
TEST(RegularFile, TakesOnlyARegularFileWithinTheLimit)
{
    const Row rows[] = {
        {"regular file", [](const fs::path& p) { std::ofstream(p) << "<Disp/>"; }, Failure::None, 0},
        {"empty file", [](const fs::path& p) { std::ofstream{p}; }, Failure::None, 0},
        {"missing", [](const fs::path&) {}, Failure::Open, ENOENT},
        {"folder", [](const fs::path& p) { fs::create_directory(p); }, Failure::NotRegular, EISDIR},
        {"named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, Failure::NotRegular,
         EINVAL},
        {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, Failure::NotRegular,
         EINVAL},
        {"over the limit", [](const fs::path& p) { std::ofstream(p) << std::string(65, 'x'); }, Failure::TooLarge,
         EFBIG},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Folder folder;
        const fs::path path = folder.path / "file";
        row.make(path);
        const auto start = std::chrono::steady_clock::now();
        const platform::RegularFileRead read = platform::ReadRegularFile(path, 64);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_EQ(read.failure, row.failure);
        EXPECT_EQ(read.error, row.error);
        if (row.failure == Failure::None)
            EXPECT_EQ(read.bytes.size(), fs::file_size(path));
        else
            EXPECT_TRUE(read.bytes.empty());
    }
}

TEST(RegularFile, TooLargeGivesTheSize)
{
    Folder folder;
    const fs::path path = folder.path / "big";
    std::ofstream(path) << std::string(100, 'x');
    const platform::RegularFileRead read = platform::ReadRegularFile(path, 99);
    EXPECT_EQ(read.failure, Failure::TooLarge);
    EXPECT_EQ(read.size, 100u);
}
