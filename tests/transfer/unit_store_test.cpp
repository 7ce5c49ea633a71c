/*
 * Tests UnitStore, the unit's storage as the fixture models it: a Bootflash for bare names whose
 * space splits into free and dirty bytes, a root of folders and a /sequence folder, with the
 * latter two kept under folder_/flash on disk. Requests enter as a code plus bytes through answer
 * or the reply_ methods, files through write_file, and deletes through run_shell_command;
 * read_file also serves a generated dir.txt for each location. The tests check the replies, the
 * space accounting, the refusal codes, and that nothing reaches outside the folder.
 */
#include "transfer/unit_store.h"

#include <thread>

#include "fixture.h"

namespace murivel::transfer::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Adds a NUL unless told not to, as most store requests here carry NUL-terminated names.
Bytes text_bytes(std::string_view s, bool terminate = true) {
  Bytes b(s.begin(), s.end());
  if (terminate) b.push_back(0);
  return b;
}

class Store : public UnitFixture {
 protected:
  bool put(const std::string& name, std::size_t size) {
    StoreError error;
    return store_->write_file(name, random_bytes(size), error);
  }
};

TEST_F(Store, FreshUnitHasSequenceAndEtcAndAnsweringRecords) {
  // 56 bytes: a leading 1, then "etc" at offset 1 and "sequence" at offset 12, with byte 23 zero.
  Bytes fs = store_->reply_file_system({});
  ASSERT_EQ(fs.size(), 56u);
  EXPECT_EQ(fs[0], 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&fs[1])), "etc");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&fs[12])), "sequence");
  EXPECT_EQ(fs[23], 0);

  store_->set_bootflash_space(0x123456 + 0x000500, 0x000500);
  Bytes server = store_->reply_tftp_server(Bytes{1});
  EXPECT_EQ(server, (Bytes{1, 127, 0, 0, 1, 0x56, 0x34, 0x12, 0x00, 0x05, 0x00}));
}

TEST_F(Store, DeletesMoveBootflashSpaceToDirtyAndASqueezeFreesIt) {
  store_->set_bootflash_space(10000, 0);
  // 10000 bytes with none dirty; a 3000-byte file leaves 7000 free.
  ASSERT_TRUE(put("show.sfb", 3000));
  EXPECT_EQ(store_->reply_file_exists(text_bytes("show.sfb")), Bytes{1});
  EXPECT_EQ(store_->reply_file_exists(text_bytes("other.sfb")), Bytes{0});
  EXPECT_EQ(store_->bootflash_free(), 7000u);

  // A delete moves the file's 3000 bytes to dirty without freeing them.
  EXPECT_TRUE(store_->run_shell_command(text_bytes("delete bf:show.sfb")));
  EXPECT_EQ(store_->reply_file_exists(text_bytes("show.sfb")), Bytes{0});
  EXPECT_EQ(store_->bootflash_free(), 7000u);
  EXPECT_EQ(store_->bootflash_dirty(), 3000u);

  // A squeeze replies 0 and reports state 1 while it runs. After the wait it reports 0, and the
  // dirty bytes are free again: 7000 + 3000 = 10000.
  EXPECT_EQ(store_->reply_start_squeeze({}), Bytes{0});
  EXPECT_EQ(store_->reply_squeeze_state({}), Bytes{1});
  EXPECT_FALSE(put("new.sfb", 10));  // the Bootflash is busy while it squeezes
  std::this_thread::sleep_for(std::chrono::milliseconds(1600));
  EXPECT_EQ(store_->reply_squeeze_state({}), Bytes{0});
  EXPECT_EQ(store_->bootflash_free(), 10000u);
  EXPECT_EQ(store_->bootflash_dirty(), 0u);
}

TEST_F(Store, ShellDeletesReachEveryLocation) {
  ASSERT_TRUE(put("a.bin", 10));
  ASSERT_TRUE(put("/r.bin", 10));
  ASSERT_TRUE(put("/sequence/s.sfb", 10));
  // "BF:" works in upper case and without a NUL, and the string_view form takes the same commands.
  EXPECT_TRUE(store_->run_shell_command(text_bytes("delete BF:a.bin", false)));
  EXPECT_TRUE(store_->run_shell_command(std::string_view("delete /r.bin")));
  EXPECT_TRUE(store_->run_shell_command(text_bytes("delete /sequence/s.sfb")));
  EXPECT_TRUE(store_->list("").empty());
  EXPECT_TRUE(store_->list("/").empty());
  EXPECT_TRUE(store_->list("/sequence").empty());
  // Refused: a file already gone, a path inside the Bootflash, a command other than delete, an
  // empty name, a path leaving the root, and a folder.
  for (const char* cmd : {"delete /sequence/s.sfb", "delete bf:/etc/x", "format bf:", "delete ",
                          "delete /../outside", "delete /sequence"}) {
    EXPECT_FALSE(store_->run_shell_command(text_bytes(cmd))) << cmd;
  }
}

TEST_F(Store, ListingsAreGeneratedPerLocation) {
  ASSERT_TRUE(put("b.bin", 1));
  ASSERT_TRUE(put("a.bin", 1));
  ASSERT_TRUE(put("/sequence/show.sfb", 1));
  StoreError error;
  // A bare dir.txt lists the Bootflash in name order; the root listing is empty even though
  // folders exist.
  auto bf = store_->read_file("dir.txt", error);
  ASSERT_TRUE(bf);
  EXPECT_EQ(std::string(bf->begin(), bf->end()), "a.bin\nb.bin\n");
  auto seq = store_->read_file("/sequence/dir.txt", error);
  ASSERT_TRUE(seq);
  EXPECT_EQ(std::string(seq->begin(), seq->end()), "show.sfb\n");
  auto root = store_->read_file("/dir.txt", error);
  ASSERT_TRUE(root);
  EXPECT_TRUE(root->empty());
}

TEST_F(Store, WritesAreRefusedWithTheRightError) {
  // 1000 bytes with 100 used leaves 900 free, so 901 is refused. Codes follow TFTP error numbers:
  // 1 not found, 2 access violation, 3 disk full, 6 file exists.
  store_->set_bootflash_space(1000, 0);
  ASSERT_TRUE(put("keep.bin", 100));
  struct Case {
    std::string name;
    std::size_t size;
    std::uint16_t code;
  };
  const Case cases[] = {
      {"keep.bin", 10, 6},          // the Bootflash never overwrites
      {"big.bin", 901, 3},          // more than the free space
      {"seventeen_chars_x", 1, 2},  // longer than a Bootflash name
      {"../escape", 1, 2},
      {"/../escape", 1, 1},
      {"/sequence/../../escape", 1, 2},
      {"/nofolder/x.bin", 1, 1},
      {"/sequence/a/b", 1, 2},
      {"/sequence/dir.txt", 1, 2},
      {"/" + std::string(81, 'n'), 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreError error;
    EXPECT_FALSE(store_->write_file(c.name, random_bytes(c.size), error));
    EXPECT_EQ(error.code, c.code);
  }
  EXPECT_FALSE(std::filesystem::exists(folder_.parent_path() / "escape"));
  EXPECT_TRUE(put("/sequence/show.sfb", 10));
  EXPECT_TRUE(put("/sequence/show.sfb", 20));  // folders replace files
  EXPECT_EQ(file_bytes(folder_ / "flash/sequence/show.sfb").size(), 20u);
  // A link in the store is replaced, never written through.
  const auto outside = folder_.parent_path() / "outside.sfb";
  // The link points outside the folder; the write replaces the link and never creates its target.
  std::filesystem::create_symlink(outside, folder_ / "flash/sequence/link.sfb");
  EXPECT_TRUE(put("/sequence/link.sfb", 10));
  EXPECT_FALSE(std::filesystem::exists(outside));
  EXPECT_FALSE(std::filesystem::is_symlink(folder_ / "flash/sequence/link.sfb"));
}

TEST_F(Store, AtMostFiveFolders) {
  // etc and sequence already count, so three new folders reach five; folders() lists all of them
  // sorted.
  for (const char* name : {"a", "b", "c"}) EXPECT_TRUE(store_->make_folder(name));
  EXPECT_FALSE(store_->make_folder("d"));
  EXPECT_FALSE(store_->make_folder("elevenchars"));
  EXPECT_EQ(store_->folders(), (std::vector<std::string>{"a", "b", "c", "etc", "sequence"}));
}

TEST_F(Store, HostileRequestsNeverLeaveTheFolder) {
  // Random request bytes for every code the store answers: well-formed replies only.
  for (unsigned seed = 0; seed < 300; ++seed) {
    // Random requests of 0 to 23 bytes: every one of these codes gets a reply, code 99 gets none,
    // and random deletes leave the folder list untouched.
    Bytes request = random_bytes(seed % 24, seed);
    for (std::uint8_t code : {1, 16, 35, 36, 37, 56}) {
      auto reply = store_->answer(code, request);
      ASSERT_TRUE(reply);
    }
    std::string text = "delete " + std::string(request.begin(), request.end());
    store_->run_shell_command(std::string_view(text));
  }
  EXPECT_EQ(store_->answer(99, {}), std::nullopt);
  EXPECT_EQ(store_->folders(), (std::vector<std::string>{"etc", "sequence"}));
}

}  // namespace
}  // namespace murivel::transfer::testing
