// The in-memory file layer answers as the POSIX one does (each case runs on both, so the
// double cannot drift from the real thing unnoticed), and the layer's temporaries on it:
// hidden beside their targets, replaced atomically, cleared after a killed run.

#include "env/mem_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "env/env.h"
#include "env/file_identity.h"
#include "env/os_error.h"
#include "env/temporary.h"
#include "tests/support/test_support.h"

namespace vesk::env {
namespace {

// A folder to arrange a case in, on disk or in memory.
class Tree {
 public:
  // The tests delete trees through a pointer to this base, which is undefined behaviour without a
  // virtual destructor.
  virtual ~Tree() = default;
  // The layer under test. Tests also put it in place with ScopedEnv, because helpers such as
  // ReadWholeFile and SameFile take no layer.
  virtual Env& env() = 0;
  // Comes without a closing slash, as operator/ adds one.
  virtual std::string Root() const = 0;
  // Makes missing parents too: "a/sub" is enough to have both folders.
  virtual void Folder(const std::string& name) = 0;
  virtual void File(const std::string& name, const std::string& content) = 0;
  // The name is taken below the root, but the target is stored as it stands. A relative target
  // therefore counts from the folder that holds the link: "../f" in a/sub leads to a/f.
  virtual void Link(const std::string& target, const std::string& name) = 0;
  // Unlike in Link, both names are taken below the root.
  virtual void HardLink(const std::string& existing, const std::string& name) = 0;
  std::string operator/(const std::string& name) const { return Root() + "/" + name; }
};

// Arranges its files with the standard library and not through the layer, so a fault in the layer
// cannot hide in the set-up of a case.
class DiskTree : public Tree {
 public:
  Env& env() override { return PosixEnv(); }
  std::string Root() const override { return dir_.path().string(); }
  void Folder(const std::string& name) override {
    std::filesystem::create_directories(dir_ / name);
  }
  void File(const std::string& name, const std::string& content) override {
    test_support::WriteFile(dir_ / name, content);
  }
  void Link(const std::string& target, const std::string& name) override {
    std::filesystem::create_symlink(target, dir_ / name);
  }
  void HardLink(const std::string& existing, const std::string& name) override {
    std::filesystem::create_hard_link(dir_ / existing, dir_ / name);
  }

 private:
  test_support::TempDir dir_;
};

class MemTree : public Tree {
 public:
  // The root has to exist before a case puts files in it. Calling the virtual Root() here is
  // sound, because it runs the version of this class and reads no member.
  MemTree() { mem_.MakeFolders(Root()); }
  Env& env() override { return mem_; }
  // One fixed path will do, as each MemTree has a file layer of its own.
  std::string Root() const override { return "/work/tree"; }
  void Folder(const std::string& name) override { mem_.MakeFolders(*this / name); }
  void File(const std::string& name, const std::string& content) override {
    mem_.WriteFile(*this / name, content);
  }
  void Link(const std::string& target, const std::string& name) override {
    mem_.MakeLink(target, *this / name);
  }
  void HardLink(const std::string& existing, const std::string& name) override {
    mem_.MakeHardLink(*this / existing, *this / name);
  }

 private:
  MemEnv mem_;
};

// What a call gave, as text: its result, or "errno N" when it failed.
std::string Outcome(const std::function<std::string()>& call) {
  // Turning failures into text lets one string comparison cover results and errors alike.
  // Exceptions of other types pass through and fail the test.
  try {
    return call();
  } catch (const OsError& e) {
    return "errno " + std::to_string(e.errno_value());
  }
}

// Builds the same text as the handler in Outcome; the two have to change together.
std::string Errno(int value) { return "errno " + std::to_string(value); }

std::string Names(Env& env, const std::string& folder) {
  // A listing comes in no promised order, so it is sorted before it is joined. Each name ends in a
  // semicolon: "f;sub;".
  std::vector<std::string> names = env.List(folder);
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& name : names) text += name + ";";
  return text;
}

// The expected text is shared by both layers. The name becomes part of a test name, so it has to
// be unique and made of letters and digits.
struct LayerCase {
  const char* name;
  std::function<std::string(Tree&)> call;  // on a tree holding a/f ("content") and a/sub/
  std::string expected;
};

// GoogleTest finds this by its argument type and prints the name in place of the raw bytes of the
// case.
void PrintTo(const LayerCase& c, std::ostream* os) { *os << c.name; }

// Rows that expect an errno wrap the call in Outcome. Where a row does without it, an OsError
// leaves the lambda and fails the test. Links and files beyond the common tree are made by the row
// itself.
const LayerCase kLayerCases[] = {
    {"OpenMissing",
     [](Tree& t) { return Outcome([&] { return t.env().Open(t / "a/none", {})->path(); }); },
     Errno(ENOENT)},
    {"OpenBelowAFile",
     [](Tree& t) { return Outcome([&] { return t.env().Open(t / "a/f/x", {})->path(); }); },
     Errno(ENOTDIR)},
    {"OpenNewOverAnExistingFile",
     [](Tree& t) {
       return Outcome([&] {
         return t.env()
             .Open(t / "a/f",
                   {.access = OpenOptions::Access::kWrite, .create = OpenOptions::Create::kNew})
             ->path();
       });
     },
     Errno(EEXIST)},
    {"OpenALinkNotToBeFollowed",
     [](Tree& t) {
       t.Link("f", "a/link");
       return Outcome([&] { return t.env().Open(t / "a/link", {.follow_links = false})->path(); });
     },
     Errno(ELOOP)},
    {"OpenAFolderForWriting",
     [](Tree& t) {
       return Outcome([&] {
         return t.env().Open(t / "a/sub", {.access = OpenOptions::Access::kWrite})->path();
       });
     },
     Errno(EISDIR)},
    {"WriteThroughAReadOnlyOpening",
     [](Tree& t) {
       // The opening succeeds and the write is refused; if it went through, the row would give
       // "written".
       return Outcome([&] {
         t.env().Open(t / "a/f", OpenOptions::Read())->WriteAt(0, "x", 1);
         return std::string("written");
       });
     },
     Errno(EBADF)},
    {"ReadThroughARelativeLink",
     [](Tree& t) {
       t.Link("../f", "a/sub/up");
       return ReadWholeFile(t / "a/sub/up");
     },
     "content"},
    {"TruncateOnOpening",
     [](Tree& t) {
       // The opened file is dropped at the end of this statement, so it is closed before it is
       // read. The expected "|0" is empty content, the bar and a size of 0.
       t.env().Open(t / "a/f", {.access = OpenOptions::Access::kWrite, .truncate = true});
       return ReadWholeFile(t / "a/f") + "|" + std::to_string(t.env().Stat(t / "a/f")->size);
     },
     "|0"},
    {"WritePastTheEndFillsWithZeros",
     [](Tree& t) {
       // "content" fills bytes 0 to 6. A write at offset 9 leaves bytes 7 and 8 as zeros and makes
       // the file 10 bytes long, hence the explicit length of the expected string.
       t.env().Open(t / "a/f", OpenOptions::ReadWrite())->WriteAt(9, "!", 1);
       return ReadWholeFile(t / "a/f");
     },
     std::string("content\0\0!", 10)},
    {"RenameReplacesTheTarget",
     [](Tree& t) {
       t.File("a/g", "old");
       // The name f has to be gone afterwards and g has to hold the content of f: a rename moves
       // the file and leaves no second copy.
       t.env().Rename(t / "a/f", t / "a/g");
       return ReadWholeFile(t / "a/g") + "|" + Names(t.env(), t / "a");
     },
     "content|g;sub;"},
    {"RenameAFileOverAFolder",
     [](Tree& t) {
       return Outcome([&] {
         t.env().Rename(t / "a/f", t / "a/sub");
         return "";
       });
     },
     Errno(EISDIR)},
    {"RenameAFolderOverAFile",
     [](Tree& t) {
       // The mirror of the row above: the kind of the target decides the errno, so a double that
       // gave one answer for both mixtures would fail one of the rows.
       return Outcome([&] {
         t.env().Rename(t / "a/sub", t / "a/f");
         return "";
       });
     },
     Errno(ENOTDIR)},
    {"RenameIntoAMissingFolder",
     [](Tree& t) {
       return Outcome([&] {
         t.env().Rename(t / "a/f", t / "b/f");
         return "";
       });
     },
     Errno(ENOENT)},
    {"RemoveAFolder",
     [](Tree& t) {
       return Outcome([&] {
         // Remove is for files and links; a folder has to go through RemoveFolder.
         t.env().Remove(t / "a/sub");
         return "";
       });
     },
     Errno(EISDIR)},
    {"RemoveAnEmptyFolder",
     [](Tree& t) {
       t.env().CreateFolder(t / "a/empty", 0755);
       t.env().RemoveFolder(t / "a/empty");
       return Names(t.env(), t / "a");
     },
     "f;sub;"},
    {"RemoveAFolderThatHoldsFiles",
     [](Tree& t) {
       return Outcome([&] {
         t.env().RemoveFolder(t / "a");
         return "";
       });
     },
     Errno(ENOTEMPTY)},
    {"RemoveAFileAsAFolder",
     [](Tree& t) {
       return Outcome([&] {
         t.env().RemoveFolder(t / "a/f");
         return "";
       });
     },
     Errno(ENOTDIR)},
    {"RemoveALinkLeavesItsTarget",
     [](Tree& t) {
       t.Link("f", "a/link");
       t.env().Remove(t / "a/link");
       return Names(t.env(), t / "a");
     },
     "f;sub;"},
    {"ListAFile", [](Tree& t) { return Outcome([&] { return Names(t.env(), t / "a/f"); }); },
     Errno(ENOTDIR)},
    {"CreateAFolderTwice",
     [](Tree& t) {
       // A folder that is already there gives false and no error. The two calls stand in separate
       // statements to fix their order, and the flags print as "10".
       const bool first = t.env().CreateFolder(t / "a/new", 0755);
       const bool second = t.env().CreateFolder(t / "a/new", 0755);
       return std::to_string(first) + std::to_string(second);
     },
     "10"},
    {"CreateAFolderInAMissingOne",
     [](Tree& t) {
       return Outcome([&] { return std::to_string(t.env().CreateFolder(t / "b/c", 0755)); });
     },
     Errno(ENOENT)},
    {"CanonicalResolvesEveryLink",
     [](Tree& t) {
       t.Link("sub", "a/to-sub");
       t.Link("../f", "a/sub/up");
       // The temporary folder on disk may itself be reached through a link, so the root is
       // resolved as well before it is cut off the result.
       const std::string root = t.env().Canonical(t.Root());
       // Resolved step by step: a/to-sub leads to a/sub, the dot drops out, and up leads through
       // ../f to a/f.
       const std::string got = t.env().Canonical(t / "a/to-sub/./up");
       // A result outside the root is given whole, so that the failure message shows where it
       // went.
       return got.starts_with(root) ? got.substr(root.size()) : got;
     },
     "/a/f"},
    {"CanonicalOfAMissingFile",
     [](Tree& t) { return Outcome([&] { return t.env().Canonical(t / "a/none"); }); },
     Errno(ENOENT)},
    {"LinkLoop",
     [](Tree& t) {
       // Each link leads to the other, so the lookup has to give up with an error and not go round
       // for ever.
       t.Link("loop2", "a/loop1");
       t.Link("loop1", "a/loop2");
       return Outcome([&] { return t.env().Open(t / "a/loop1", {})->path(); });
     },
     Errno(ELOOP)},
    {"StatLinkSeesTheLinkAndStatItsTarget",
     [](Tree& t) {
       t.Link("f", "a/link");
       const bool link = t.env().StatLink(t / "a/link")->kind == FileKind::kLink;
       const bool file = t.env().Stat(t / "a/link")->kind == FileKind::kRegular;
       // ReadLink gives the text stored in the link, here "f", and not a full path.
       return std::to_string(link) + std::to_string(file) + t.env().ReadLink(t / "a/link");
     },
     "11f"},
    {"ADanglingLinkIsNoFile",
     [](Tree& t) {
       t.Link("gone", "a/dangling");
       // Stat follows the link, finds nothing and gives an empty optional; StatLink sees the link
       // itself. That makes "01".
       return std::to_string(t.env().Stat(t / "a/dangling").has_value()) +
              std::to_string(t.env().StatLink(t / "a/dangling").has_value());
     },
     "01"},
    {"CreateUniqueMakesAPrivateNewFile",
     [](Tree& t) {
       const std::unique_ptr<env::File> file = t.env().CreateUnique(t / "a/.f.tag-", ".x");
       const std::string name = NameOf(file->path());
       // The name is ".f.tag-" (7 characters), six that vary and ".x", 15 in all. The varying part
       // is left out and shown by the length alone, so the expected text can be fixed.
       return name.substr(0, 7) + std::to_string(name.size()) + name.substr(13) + " " +
              std::to_string(file->Info().mode);
     },
     ".f.tag-15.x " + std::to_string(0600)},
};

// The flag chooses the tree: true for memory, false for disk.
class LayerTest : public testing::TestWithParam<std::tuple<LayerCase, bool>> {};

TEST_P(LayerTest, AnswersAsThePosixLayer) {
  const auto& [c, in_memory] = GetParam();
  std::unique_ptr<Tree> tree =
      in_memory ? std::unique_ptr<Tree>(new MemTree) : std::unique_ptr<Tree>(new DiskTree);
  // Declared after the tree, so it is undone first, while the layer that the tree owns still
  // exists.
  const ScopedEnv scoped(tree->env());
  tree->Folder("a/sub");
  tree->File("a/f", "content");
  EXPECT_EQ(c.call(*tree), c.expected);
}

// Combine runs each case once per layer, and the suffix tells the two runs apart and keeps the
// test names unique.
INSTANTIATE_TEST_SUITE_P(Cases, LayerTest,
                         testing::Combine(testing::ValuesIn(kLayerCases), testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_InMemory" : "_OnDisk");
                         });

struct IdentityCase {
  const char* name;
  std::function<void(Tree&)> arrange;  // on a tree holding f and g
  const char* a;
  const char* b;
  bool same;
};

void PrintTo(const IdentityCase& c, std::ostream* os) { *os << c.name; }

class IdentityTest : public testing::TestWithParam<std::tuple<IdentityCase, bool>> {};

TEST_P(IdentityTest, TwoNamesAreOneFileWhenTheyReachTheSameFile) {
  const auto& [c, in_memory] = GetParam();
  std::unique_ptr<Tree> tree =
      in_memory ? std::unique_ptr<Tree>(new MemTree) : std::unique_ptr<Tree>(new DiskTree);
  const ScopedEnv scoped(tree->env());
  tree->Folder("sub");
  tree->File("f", "1");
  // Holds the same content as f, so an answer based on comparing contents would fail the first
  // case.
  tree->File("g", "1");
  c.arrange(*tree);
  // The file itself has to be found: the Missing case compares a name with itself and still
  // expects false.
  EXPECT_EQ(SameFile(*tree / c.a, *tree / c.b), c.same);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IdentityTest,
    testing::Combine(testing::Values(IdentityCase{"EqualContent", [](Tree&) {}, "f", "g", false},
                                     IdentityCase{"HardLink", [](Tree& t) { t.HardLink("f", "h"); },
                                                  "f", "h", true},
                                     IdentityCase{"SymbolicLink",
                                                  [](Tree& t) { t.Link("../f", "sub/l"); }, "sub/l",
                                                  "f", true},
                                     IdentityCase{"DotDot", [](Tree&) {}, "sub/../f", "f", true},
                                     IdentityCase{"Missing", [](Tree&) {}, "none", "none", false}),
                     testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) ? "_InMemory" : "_OnDisk");
    });

// Temporaries, in memory: what a killed run leaves is set up by leaving files unlocked.
class TemporaryTest : public testing::Test {
 protected:
  TemporaryTest() : scoped_(mem_) {
    mem_.MakeFolders("/data");
    // A fixed umask makes the modes below predictable whatever the process has: 0666 without 022
    // is 0644.
    mem_.SetUmask(022);
  }

  // Has to stay above scoped_: members are built in this order and destroyed in reverse, so the
  // layer outlives its use as the current one.
  MemEnv mem_;
  ScopedEnv scoped_;
};

TEST_F(TemporaryTest, IsHiddenBesideItsTargetAndGoesWhenNotPutInPlace) {
  // Kept outside the block, as the path is still needed once the temporary is gone.
  std::string path;
  {
    Temporary temp("/data/System.mdw", "vesk");
    path = temp.path();
    EXPECT_TRUE(path.starts_with("/data/.System.mdw.vesk-")) << path;
    EXPECT_EQ(path.size(), std::string("/data/.System.mdw.vesk-").size() + 6) << path;
    // A second opening cannot get the lock while the temporary lives. The clean-up relies on this
    // to tell a file in use from an abandoned one.
    EXPECT_FALSE(mem_.Open(path, {})->TryLock()) << "held while it is made";
  }
  EXPECT_FALSE(mem_.Stat(path));
  EXPECT_EQ(mem_.List("/data"), std::vector<std::string>{});
}

TEST_F(TemporaryTest, ReplaceTargetKeepsTheReplacedFilesModeAndGivesANewOneTheAskedMode) {
  // The mode 0640 differs from the 0666 asked for below, and from 0644, so the check shows which
  // of them won.
  mem_.WriteFile("/data/old", "old", 0640);
  for (const char* target : {"/data/old", "/data/new"}) {
    Temporary temp(target, "vesk", 0666);
    temp.file().WriteAt(0, "fresh", 5);
    temp.ReplaceTarget();
  }
  EXPECT_EQ(mem_.ReadFile("/data/old"), "fresh");
  EXPECT_EQ(mem_.Stat("/data/old")->mode, 0640u);
  EXPECT_EQ(mem_.Stat("/data/new")->mode, 0644u) << "0666 less the umask";
  std::vector<std::string> names = mem_.List("/data");
  std::sort(names.begin(), names.end());
  // Each temporary ended with its round of the loop, so its hidden name must be gone from the
  // listing.
  EXPECT_EQ(names, (std::vector<std::string>{"new", "old"}));
}

struct LeftOver {
  const char* name;
  bool held;     // a running program still holds it
  bool folder;   // a folder of that name
  bool removed;  // by the clean-up
};

TEST_F(TemporaryTest, TheCleanUpRemovesWhatAKilledRunLeftAndNothingElse) {
  // To be removed, a name needs a leading dot, the target's name, a known tag, a dash and six or
  // eight characters. The rows that stay break one condition each: ".vesk-abcdef" has no target
  // name and "other" is no known tag. "image-folder" does fit the pattern, as "folder" has six
  // letters, and stays because it is a folder.
  const LeftOver entries[] = {
      {".Vesk.mdb.snapshot-Ab12Cd", false, false, true},
      {".System.mdw.vesk-xYz789", false, false, true},
      {".Vesk.mdf.restore-000000", false, false, true},
      {".System.mdw.vesk-abcdefgh", false, false, true},  // earlier versions' eight
      {".Vesk.bak.backup-qwerty", true, false, false},
      {".Vesk.mdb.image-folder", false, true, false},
      {".Vesk.mdb.other-abcdef", false, false, false},
      {"Vesk.mdb.vesk-abcdef", false, false, false},
      {".vesk-abcdef", false, false, false},
      {"Vesk.mdb", false, false, false},
  };
  // Keeps the opened files, and with them their locks, alive past the clean-up; a file dropped
  // inside the loop would look abandoned.
  std::vector<std::unique_ptr<File>> holders;
  for (const LeftOver& e : entries) {
    const std::string path = std::string("/data/") + e.name;
    if (e.folder) {
      mem_.MakeFolders(path);
      continue;
    }
    mem_.WriteFile(path, "x");
    if (e.held) {
      holders.push_back(mem_.Open(path, {}));
      ASSERT_TRUE(holders.back()->TryLock());
    }
  }

  RemoveAbandonedTemporaries("/data");

  for (const LeftOver& e : entries) {
    // Checks both directions: entries meant to go must be gone, and those meant to stay must still
    // be there.
    EXPECT_EQ(mem_.StatLink(std::string("/data/") + e.name).has_value(), !e.removed) << e.name;
  }
}

}  // namespace
}  // namespace vesk::env
