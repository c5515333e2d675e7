/*
 * Checks FileSystem against real files: which names count as plain, atomic replacement, and
 * reading, listing and deleting. Tests that touch the disk make their own TempDir, so they share
 * no files and need no order. Failures are expected as false or empty results, with the reason in
 * an optional error string.
 */
#include <gtest/gtest.h>

#include <string>

#include "PackageFixture.h"
#include "engine/app/FileSystem.h"

using velmor::engine::FileSystem;
namespace t = velmor::engine::testing;

TEST(FileSystem, IsPlainFileName) {
  struct Case {
    std::string name;
    bool plain;
  };
  // Separators of both kinds are refused, while "..x" merely starts with dots and passes. The
  // length limit lies between 255 and 256 bytes. The NUL case passes its length, 3, because the
  // string would otherwise end after "a" and count as plain.
  const Case cases[] = {
      {"settings_abc123.json", true},
      {"new_game_release.apk", true},
      {".hidden", true},
      {"..x", true},
      {"温馨.png", true},
      {std::string(255, 'a'), true},
      {std::string(256, 'a'), false},
      {"", false},
      {".", false},
      {"..", false},
      {"a/b", false},
      {"/etc", false},
      {"..\\x", false},
      {std::string("a\0b", 3), false},
      {"line\nbreak", false},
  };
  for (const auto& c : cases) EXPECT_EQ(FileSystem::IsPlainFileName(c.name), c.plain) << c.name;
}

TEST(FileSystem, WriteAtomicReplacesWholeAndLeavesNoTempFile) {
  t::TempDir dir;
  const std::string target = dir / "catalog.json";
  ASSERT_TRUE(FileSystem::WriteAtomic(target, std::string_view("old contents, longer")));
  // Shorter than the 20 bytes already there, so a write that failed to truncate would leave a tail
  // and break the comparison.
  const std::vector<uint8_t> bytes = {0, 1, 2, 255};
  std::string error;
  ASSERT_TRUE(FileSystem::WriteAtomic(target, bytes, &error)) << error;
  EXPECT_EQ(FileSystem::ReadAllBytes(target), bytes);
  EXPECT_EQ(FileSystem::ListFiles(dir.path().string()), std::vector<std::string>{"catalog.json"});
}

TEST(FileSystem, FailedWriteLeavesNothingAndSaysWhy) {
  t::TempDir dir;
  std::string error;
  EXPECT_FALSE(FileSystem::WriteAtomic(dir / "no-such-dir/x.bin", std::string_view("x"), &error));
  EXPECT_NE(error.find("no-such-dir"), std::string::npos) << error;
  // A directory in the way of the rename: the temp file is cleaned up.
  FileSystem::CreateDirectories(dir / "taken");
  // This file also makes the directory show up in the listing below, which names files only.
  t::WriteFile(dir / "taken/inside", "x");
  EXPECT_FALSE(FileSystem::WriteAtomic(dir / "taken", std::string_view("x"), &error));
  EXPECT_EQ(FileSystem::ListFiles(dir.path().string()), std::vector<std::string>{"taken/inside"});
}

TEST(FileSystem, ReadDeleteAndDirectories) {
  t::TempDir dir;
  std::string error;
  EXPECT_FALSE(FileSystem::ReadAllText(dir / "missing", &error).has_value());
  EXPECT_FALSE(error.empty());
  // Deleting something that is not there counts as success.
  EXPECT_TRUE(FileSystem::Delete(dir / "missing"));

  ASSERT_TRUE(FileSystem::CreateDirectories(dir / "aa/bb"));
  EXPECT_TRUE(FileSystem::IsDirectory(dir / "aa/bb"));
  t::WriteFile(dir / "aa/bb/f.txt", "text");
  t::WriteFile(dir / "aa/g.txt", "");
  EXPECT_EQ(FileSystem::ReadAllText(dir / "aa/bb/f.txt"), "text");
  // An empty file gives an empty string, distinct from the missing value that marks a failed read.
  EXPECT_EQ(FileSystem::ReadAllText(dir / "aa/g.txt"), "");
  // Names are relative to the listed directory, and the comparison depends on their order.
  EXPECT_EQ(FileSystem::ListFiles(dir / "aa"), (std::vector<std::string>{"bb/f.txt", "g.txt"}));
  EXPECT_EQ(FileSystem::ListFiles(dir / "aa", false), std::vector<std::string>{"g.txt"});
  EXPECT_FALSE(FileSystem::ReadAllText(dir / "aa").has_value());  // a directory is not a file

  EXPECT_TRUE(FileSystem::Delete(dir / "aa/g.txt"));
  EXPECT_FALSE(FileSystem::Exists(dir / "aa/g.txt"));
  t::WriteFile(dir / "file", "x");
  EXPECT_FALSE(FileSystem::CreateDirectories(dir / "file/sub", &error));
}
