/*
 * Asks PosixPlatform's two existence queries about real files, folders, links and a fifo, and
 * compares the answers with those expected of a Windows file query. Each case brings a function
 * that builds its object in a fresh temporary folder and returns the path to query. The test body
 * then sets the case's DOS attribute value on that path, if it has one, and only afterwards asks
 * both questions. Where the value cannot be set, the case is skipped instead of failing.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/posix_platform.h"
#include "tests/platform/platform_test_util.h"
#include "tests/support/test_support.h"

namespace vesk::platform {
namespace {

using test_support::TempDir;
using test_support::WriteFile;
using testing_util::SetDosAttributes;

// Puts the lowest byte first whatever the machine's own byte order: 0x20 becomes the bytes 20 00
// 00 00.
std::string Le32(std::uint32_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
          static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
}

// A version 4 record as Samba writes it: empty hex string, version and level, valid
// flags (attributes valid), the attributes, two time stamps.
std::string SambaV4(std::uint32_t attributes) {
  // The explicit length 8 keeps the NUL bytes, at which a plain C string would end. The whole
  // record is 8 + 4 + 4 + 16 = 32 bytes.
  return std::string("\0\0\x04\0\x04\0\0\0", 8) + Le32(0x1) + Le32(attributes) +
         std::string(16, '\0');
}

struct QueryCase {
  const char* name;
  // Makes the thing to query in `dir` and gives its path.
  std::function<std::string(const TempDir& dir)> make;
  // DOS attributes to set, if any (the case is skipped where the file system keeps none).
  std::string dos_attributes;
  bool plain_file;
  // Expected false for hidden and system objects as well, so both flags can be false for something
  // that is on the disk.
  bool file_or_folder;
};

std::string MakeFile(const TempDir& dir) {
  WriteFile(dir / "f", "x");
  return dir / "f";
}
// The target need not exist, because symlink only stores its text; DanglingLink depends on that. A
// failure is recorded, but the path is still returned and the test goes on.
std::string Link(const std::string& target, const std::string& path) {
  if (symlink(target.c_str(), path.c_str()) != 0) ADD_FAILURE() << "symlink " << path;
  return path;
}
std::string MakeFolder(const TempDir& dir) {
  std::filesystem::create_directory(dir / "d");
  return dir / "d";
}

void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.name; }

class FileQueryTest : public testing::TestWithParam<QueryCase> {};

TEST_P(FileQueryTest, SeesWhatAWindowsFileQuerySees) {
  const QueryCase& c = GetParam();
  TempDir dir;
  const std::string path = c.make(dir);
  // The value is set through the path the case returned, and setxattr follows links, so for
  // LinkToHiddenFile it lands on the target and not on the link.
  if (!c.dos_attributes.empty() && !SetDosAttributes(path, c.dos_attributes)) {
    GTEST_SKIP() << "the file system of " << dir.path() << " keeps no user extended attributes";
  }
  PosixPlatform platform;
  EXPECT_EQ(platform.PlainFileExists(path), c.plain_file);
  EXPECT_EQ(platform.FileOrFolderExists(path), c.file_or_folder);
}

// HiddenArchivedFile combines 0x2 and 0x20 and passes length 5, so the text's closing NUL is part
// of the stored value. InsideAFile asks for a name below an ordinary file, where no entry can
// exist.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FileQueryTest,
    testing::Values(
        QueryCase{"OrdinaryFile", MakeFile, "", true, true},
        QueryCase{"ReadOnlyFile",
                  [](const TempDir& dir) {
                    const auto path = MakeFile(dir);
                    // Removes every write permission; the expected answers stay those of an
                    // ordinary file.
                    chmod(path.c_str(), 0444);
                    return path;
                  },
                  "", true, true},
        QueryCase{"EmptyFile",
                  [](const TempDir& dir) {
                    WriteFile(dir / "e", "");
                    return dir / "e";
                  },
                  "", true, true},
        QueryCase{"Folder", MakeFolder, "", false, true},
        QueryCase{"Absent", [](const TempDir& dir) { return dir / "nothing"; }, "", false, false},
        QueryCase{"InsideAFile", [](const TempDir& dir) { return MakeFile(dir) + "/x"; }, "", false,
                  false},
        QueryCase{"HiddenFile", MakeFile, "0x2", false, false},
        QueryCase{"SystemFile", MakeFile, "0x4", false, false},
        QueryCase{"HiddenArchivedFile", MakeFile, std::string("0x22\0", 5), false, false},
        QueryCase{"ArchivedFile", MakeFile, "0x20", true, true},
        QueryCase{"ReadOnlyAttributeFile", MakeFile, "0x1", true, true},
        QueryCase{"SambaHiddenFile", MakeFile, SambaV4(0x2), false, false},
        QueryCase{"SambaArchivedFile", MakeFile, SambaV4(0x20), true, true},
        QueryCase{"UnreadableAttributeValue", MakeFile, "junk", true, true},
        QueryCase{"HiddenFolder", MakeFolder, "0x2", false, false},
        QueryCase{"LinkToFile",
                  [](const TempDir& dir) { return Link(MakeFile(dir), dir / "link"); }, "", true,
                  true},
        QueryCase{"LinkToHiddenFile",
                  [](const TempDir& dir) {
                    const auto target = MakeFile(dir);
                    SetDosAttributes(target, "0x2");
                    return Link(target, dir / "link");
                  },
                  "0x2", false, false},
        QueryCase{"DanglingLink",
                  [](const TempDir& dir) { return Link(dir / "gone", dir / "link"); }, "", false,
                  false},
        QueryCase{"Fifo",
                  [](const TempDir& dir) {
                    mkfifo((dir / "fifo").c_str(), 0644);
                    return dir / "fifo";
                  },
                  "", false, false}),
    [](const testing::TestParamInfo<QueryCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vesk::platform
