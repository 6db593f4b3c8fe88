// The layer's helpers that the tools and the TDS server use: secrets read from files only
// their owner can read, an output stream that reports a full disk, the removal of a
// folder tree and private scratch folders.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "env/env.h"
#include "env/fault_env.h"
#include "env/file_output.h"
#include "env/os_error.h"
#include "env/owner_only_file.h"
#include "tests/support/test_support.h"

namespace vesk::env {
namespace {

namespace fs = std::filesystem;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

// Sets the mode after the writing, because a mode given on creation would be narrowed by the
// umask. The ASSERT leaves this helper alone and not the test that called it.
void WritePrivate(const std::string& path, const std::string& text, mode_t mode) {
  WriteFile(path, text);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// Makes the file "key" with `text` and `mode`, and gives its path.
std::function<std::string(const TempDir&)> KeyFile(std::string text, mode_t mode) {
  // Captures by value, as the case table calls this long after KeyFile has returned.
  return [text, mode](const TempDir& t) {
    WritePrivate(t / "key", text, mode);
    return t / "key";
  };
}

// Makes a private "key" and the link "link" to it, and gives the link's path.
std::string LinkToKey(const TempDir& t) {
  // The file behind the link would pass on its own, so a refusal can come from the link alone.
  WritePrivate(t / "key", "secret", 0600);
  fs::create_symlink(t / "key", t / "link");
  return t / "link";
}

TEST(OwnerOnlyFileTest, ReadsOnlyWhatNobodyElseCouldHaveRead) {
  // Each row makes its file in a fresh folder. The limit cuts and does not refuse: ten bytes read
  // with a limit of 4 give "0123" and still count as read. A single bit for group or others is
  // enough to refuse a file, even one that gives others no more than writing (0602).
  const struct {
    const char* name;
    std::function<std::string(const TempDir&)> make;  // gives the path to read
    bool follow_links;
    std::size_t limit;
    OwnerOnlyRead result;
    std::string text;
  } cases[] = {
      {"OwnerOnly", KeyFile("secret\n", 0600), false, 1024, OwnerOnlyRead::kRead, "secret\n"},
      {"ReadOnlyForTheOwner", KeyFile("secret", 0400), false, 1024, OwnerOnlyRead::kRead, "secret"},
      {"CutAtTheLimit", KeyFile("0123456789", 0600), false, 4, OwnerOnlyRead::kRead, "0123"},
      {"Empty", KeyFile("", 0600), false, 1024, OwnerOnlyRead::kRead, ""},
      {"GroupMayRead", KeyFile("secret", 0640), false, 1024, OwnerOnlyRead::kNotOwnerOnly, ""},
      {"OthersMayWrite", KeyFile("secret", 0602), false, 1024, OwnerOnlyRead::kNotOwnerOnly, ""},
      {"AFolder",
       [](const TempDir& t) {
         fs::create_directory(t / "keys");
         // With rights for the owner alone, the mode gives no reason to refuse; being a folder
         // does.
         fs::permissions(t / "keys", fs::perms::owner_all);
         return t / "keys";
       },
       false, 1024, OwnerOnlyRead::kNotOwnerOnly, ""},
      // Nobody writes into it: opening it to read must not wait for a writer.
      {"APipe",
       [](const TempDir& t) {
         mkfifo((t / "key").c_str(), 0600);
         return t / "key";
       },
       false, 1024, OwnerOnlyRead::kNotOwnerOnly, ""},
      {"Missing", [](const TempDir& t) { return t / "none"; }, false, 1024,
       OwnerOnlyRead::kCannotRead, ""},
      {"ALinkWhereNoneIsAllowed", LinkToKey, false, 1024, OwnerOnlyRead::kCannotRead, ""},
      {"ALinkFollowed", LinkToKey, true, 1024, OwnerOnlyRead::kRead, "secret"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string path = c.make(tmp);
    // Starts with text in it to show that a refused read clears it, so a caller cannot take an old
    // value for the secret.
    std::string text = "left from before";
    EXPECT_EQ(ReadOwnerOnlyFile(path, c.follow_links, c.limit, text), c.result);
    EXPECT_EQ(text, c.text);
  }
}

TEST(OwnerOnlyFileTest, AFailedReadGivesNothingOfTheFile) {
  TempDir tmp;
  WritePrivate(tmp / "key", "secret", 0600);
  FaultEnv faults;
  // The file exists and has the right mode, so the failing read is what gives the result here, not
  // the opening or the check of the mode.
  faults.Add({.call = FileCall::kRead, .path_part = "key", .error = EIO});
  ScopedEnv scoped(faults);
  std::string text;
  EXPECT_EQ(ReadOwnerOnlyFile(tmp / "key", false, 1024, text), OwnerOnlyRead::kCannotRead);
  EXPECT_EQ(text, "");
}

TEST(FileOutputTest, ReplacesTheFileWithWhatWasPrinted) {
  TempDir tmp;
  // The new content is 108890 bytes: 88890 digits and 20000 line ends. The old 200000 bytes are
  // longer, so a file that was not cut on opening would keep an old tail.
  WriteFile(tmp / "out.txt", std::string(200000, 'o'));
  // More than one buffer's worth, so that the content crosses a flush.
  std::string expected;
  for (int i = 0; i < 20000; ++i) expected += std::to_string(i) + "\n";
  {
    FileOutput out(tmp / "out.txt");
    for (int i = 0; i < 20000; ++i) out << i << '\n';
    out.Finish();
  }
  EXPECT_EQ(ReadFile(tmp / "out.txt"), expected);
}

TEST(FileOutputTest, AFullDiskIsReportedByFinish) {
  // Ten bytes stay in the buffer, so the disk is first reached in Finish. With 200000 the writing
  // fails while the text is still being printed, and that failure has to be kept until Finish can
  // report it.
  const struct {
    const char* name;
    std::size_t size;  // printed before Finish
  } cases[] = {
      {"WithinTheBuffer", 10},
      {"BeyondTheBuffer", 200000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    FaultEnv faults;
    // Sticky, as a full disk stays full: a later write that went through could otherwise hide the
    // earlier loss.
    faults.Add({.call = FileCall::kWrite, .path_part = "out.txt", .error = ENOSPC, .sticky = true});
    ScopedEnv scoped(faults);
    FileOutput out(tmp / "out.txt");
    out << std::string(c.size, 'x');
    try {
      out.Finish();
      ADD_FAILURE() << "no failure reported";
    } catch (const OsError& e) {
      EXPECT_EQ(e.errno_value(), ENOSPC);
    }
    // The stream stays marked as failed after Finish has thrown, so testing the stream tells the
    // same story.
    EXPECT_FALSE(out.good());
  }
}

TEST(FileOutputTest, AFileThatCannotBeOpenedThrows) {
  TempDir tmp;
  // A failed opening is reported at once by the constructor, unlike a failed write, which waits
  // for Finish.
  EXPECT_THROW(FileOutput(tmp / "no/such/folder/out.txt"), OsError);
}

TEST(RemoveTreeTest, RemovesEverythingBelowButNothingALinkReaches) {
  TempDir tmp;
  fs::create_directories(tmp / "tree/a/b");
  WriteFile(tmp / "tree/a/b/file", "x");
  WriteFile(tmp / "tree/top", "x");
  fs::create_directory(tmp / "outside");
  WriteFile(tmp / "outside/kept", "x");
  // One link to a folder and one to a file, at different depths. Following either would take
  // "outside/kept" away, so the links themselves have to be removed and not what they lead to.
  fs::create_directory_symlink(tmp / "outside", tmp / "tree/a/to_outside");
  fs::create_symlink(tmp / "outside/kept", tmp / "tree/to_kept");

  RemoveTree(tmp / "tree");
  // Asks about the name itself without following links, so a dangling link left there would still
  // count as present.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "tree")));
  EXPECT_EQ(ReadFile(tmp / "outside/kept"), "x");

  // A file alone, and nothing at all.
  RemoveTree(tmp / "outside/kept");
  EXPECT_FALSE(fs::exists(tmp / "outside/kept"));
  // A missing path is no error, so a clean-up may run twice or before anything was made.
  EXPECT_NO_THROW(RemoveTree(tmp / "none"));
}

TEST(CreateUniqueFolderTest, MakesANewPrivateFolderEachTime) {
  TempDir tmp;
  const std::string prefix = tmp / "scratch-";
  const std::string first = CreateUniqueFolder(prefix);
  const std::string second = CreateUniqueFolder(prefix);
  EXPECT_NE(first, second);
  for (const std::string& folder : {first, second}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(folder.rfind(prefix, 0), 0u);
    // The six characters added to the prefix make the name unique.
    EXPECT_EQ(folder.size(), prefix.size() + 6);
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask 077 picks the bits of group and others; none of them may be set.
    EXPECT_EQ(st.st_mode & 077, 0u);
  }
  // Missing parent folders are not created on the way.
  EXPECT_THROW(CreateUniqueFolder(tmp / "no/such/folder/scratch-"), OsError);
}

}  // namespace
}  // namespace vesk::env
