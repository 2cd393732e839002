// BPath normalises to absolute paths; GetParent walks up, also into itself;
// BEntry turns a ref into a path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "Application.h"

namespace {

std::string cwd() {
  // If getcwd fails, for instance because the path does not fit in PATH_MAX bytes, it returns null
  // and the result is an empty string.
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) ? buffer : "";
}

TEST(Path, SetToNormalises) {
  struct Case {
    const char* in;
    std::string out;
  };
  // Normalising works from left to right: in "/usr/./lib/../bin" the "." drops out and ".."
  // cancels "lib", while ".." at the root stays at the root.
  const Case cases[] = {
      {"/usr/bin/zentavo", "/usr/bin/zentavo"},
      {"/usr//bin/", "/usr/bin"},
      {"/usr/./lib/../bin", "/usr/bin"},
      {"/", "/"},
      {"/..", "/"},
      {"//", "/"},
      {"rel/file", cwd() + "/rel/file"},
      {".", cwd()},
  };
  for (const Case& c : cases) {
    BPath path;
    EXPECT_EQ(path.SetTo(c.in), B_OK) << c.in;
    EXPECT_EQ(path.InitCheck(), B_OK) << c.in;
    EXPECT_EQ(std::string(path.Path()), c.out) << c.in;
  }
  for (const char* bad : {static_cast<const char*>(nullptr), ""}) {
    // Starting from a path that is set shows that a failed SetTo clears the old value instead of
    // keeping it.
    BPath path("/set/before");
    EXPECT_EQ(path.SetTo(bad), B_BAD_VALUE);
    EXPECT_EQ(path.Path(), nullptr);
    EXPECT_NE(path.InitCheck(), B_OK);
  }
}

TEST(Path, GetParent) {
  struct Case {
    const char* in;
    status_t status;
    const char* parent;
  };
  const Case cases[] = {
      {"/home/user/zentavo", B_OK, "/home/user"},
      {"/zentavo", B_OK, "/"},
      {"/", B_ENTRY_NOT_FOUND, nullptr},
  };
  for (const Case& c : cases) {
    BPath path(c.in), parent;
    EXPECT_EQ(path.GetParent(&parent), c.status) << c.in;
    if (c.parent) {
      EXPECT_STREQ(parent.Path(), c.parent) << c.in;
    }
    // Into itself, as the symbol-file lookup does it.
    EXPECT_EQ(path.GetParent(&path), c.status) << c.in;
    // Success replaces the path with its parent; failure leaves it as it was, so "/" must still
    // read "/".
    EXPECT_STREQ(path.Path(), c.parent ? c.parent : c.in) << c.in;
  }
  BPath unset, out;
  EXPECT_EQ(unset.GetParent(&out), B_NO_INIT);
  EXPECT_EQ(unset.Path(), nullptr);
  EXPECT_EQ(BPath("/a").GetParent(nullptr), B_BAD_VALUE);
}

TEST(Path, EntryFromRef) {
  // mkdtemp writes the generated name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/zentavo-entry-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  ASSERT_EQ(symlink("/usr/bin", (dir + "/link").c_str()), 0);

  struct Case {
    std::string ref;
    bool traverse;
    status_t status;
    std::string path;
  };
  // realpath allocates the result when given a null buffer, hence the copy into a string before
  // the free.
  char* real = realpath("/usr/bin", nullptr);
  const std::string usrBin = real;
  std::free(real);
  // The "link/../link" row tells textual normalising from following the file system: through the
  // symlink, ".." would lead to the parent of the real directory behind /usr/bin, not back to dir.
  const Case cases[] = {
      {dir + "/link", false, B_OK, dir + "/link"},
      {dir + "/link", true, B_OK, usrBin},
      {dir + "/./link/../link", false, B_OK, dir + "/link"},
      {dir + "/missing", true, B_ENTRY_NOT_FOUND, ""},
      {"", false, B_BAD_VALUE, ""},
  };
  for (const Case& c : cases) {
    entry_ref ref{c.ref};
    BEntry entry(&ref, c.traverse);
    EXPECT_EQ(entry.InitCheck(), c.status) << c.ref;
    BPath path;
    EXPECT_EQ(entry.GetPath(&path), c.status) << c.ref;
    if (c.status == B_OK) {
      EXPECT_EQ(std::string(path.Path()), c.path) << c.ref;
    }
  }
  EXPECT_EQ(BEntry(nullptr).InitCheck(), B_BAD_VALUE);
  // The link goes first because rmdir removes only empty directories.
  unlink((dir + "/link").c_str());
  rmdir(dir.c_str());
}

}  // namespace
