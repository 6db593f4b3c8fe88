// The platform's file queries on the in-memory file layer, where DOS attributes can always
// be set: the hidden and system rules and the reason a user is told, on every machine
// (on disk they are skipped where the file system keeps no user extended attributes).

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "env/mem_env.h"
#include "platform/dos_attributes.h"
#include "platform/posix_platform.h"

namespace vesk::platform {
namespace {

struct QueryCase {
  const char* name;
  // Makes the thing to query in /d (which holds the ordinary file /d/f) and gives its path.
  std::function<std::string(env::MemEnv&)> make;
  bool plain_file;
  bool file_or_folder;
  const char* why_not;
};

void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.name; }

std::function<std::string(env::MemEnv&)> Marked(const char* path, std::string value) {
  return [path, value](env::MemEnv& mem) {
    mem.SetAttribute(path, kDosAttributeName, value);
    return path;
  };
}

class FileQueryInMemoryTest : public testing::TestWithParam<QueryCase> {};

TEST_P(FileQueryInMemoryTest, SeesWhatAWindowsFileQuerySeesAndSaysWhyNot) {
  const QueryCase& c = GetParam();
  env::MemEnv mem;
  mem.MakeFolders("/d/sub");
  mem.WriteFile("/d/f", "x");
  const std::string path = c.make(mem);
  const env::ScopedEnv scoped(mem);
  PosixPlatform platform;
  EXPECT_EQ(platform.PlainFileExists(path), c.plain_file);
  EXPECT_EQ(platform.FileOrFolderExists(path), c.file_or_folder);
  EXPECT_EQ(platform.WhyNotPlainFile(path), c.why_not);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FileQueryInMemoryTest,
    testing::Values(
        QueryCase{"OrdinaryFile", [](env::MemEnv&) { return "/d/f"; }, true, true, ""},
        QueryCase{"Absent", [](env::MemEnv&) { return "/d/none"; }, false, false, "not there"},
        QueryCase{"Folder", [](env::MemEnv&) { return "/d/sub"; }, false, true, "a folder"},
        QueryCase{"HiddenFile", Marked("/d/f", "0x2"), false, false, "hidden or system file"},
        QueryCase{"SystemFile", Marked("/d/f", "0x4"), false, false, "hidden or system file"},
        QueryCase{"ArchivedFile", Marked("/d/f", "0x20"), true, true, ""},
        QueryCase{"HiddenFolder", Marked("/d/sub", "0x2"), false, false, "a hidden folder"},
        QueryCase{"UnreadableAttributeValue", Marked("/d/f", "junk"), true, true, ""},
        QueryCase{"LinkToAHiddenFile",
                  [](env::MemEnv& mem) {
                    mem.SetAttribute("/d/f", kDosAttributeName, "0x2");
                    mem.MakeLink("f", "/d/link");
                    return "/d/link";
                  },
                  false, false, "hidden or system file"},
        QueryCase{"DanglingLink",
                  [](env::MemEnv& mem) {
                    mem.MakeLink("gone", "/d/link");
                    return "/d/link";
                  },
                  false, false, "not there"}),
    [](const testing::TestParamInfo<QueryCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vesk::platform
