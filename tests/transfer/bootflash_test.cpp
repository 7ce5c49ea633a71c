/*
 * Tests the remote file name rules and the download, upload and listing flows against the
 * simulated unit store. StoreLink answers each request from UnitStore, wrapped in a unit record,
 * and can go silent for chosen codes, report the TFTP server stopped, or record commands without
 * applying them. ScriptedUi plays the user with queued yes/no answers, preset file and name
 * choices, and a progress view that records every status from the worker thread. Flows, built on
 * UnitFixture, ties both to the store and its TFTP server port. Its tests then compare the
 * questions, error texts, statuses and stored bytes.
 */
#include "transfer/bootflash.h"

#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "fixture.h"
#include "transfer/console.h"
#include "transfer/remote_filename.h"

namespace murivel::transfer::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each case gives only the text after the shared "ERROR: Filename format" prefix; an empty message
// means the name is valid and the error must be empty.
TEST(RemoteName, RulesGiveTheFirstBrokenRulesText) {
  struct Case {
    std::string name;
    NameKind kind;
    std::string message;  // empty: valid
  };
  const std::string p = "ERROR: Filename format\r\n\r\n";
  // The Bootflash allows 16 characters, so 17 fails. In folders the whole path has a limit (93
  // characters fails) and the file part has one too (81 characters fails).
  const Case cases[] = {
      {"sixteen_chars_ok", NameKind::kBootflash, ""},
      {"seventeen_chars_x", NameKind::kBootflash,
       "Filename greater than Bootflash: maximum of 16 characters"},
      {"", NameKind::kBootflash, "No filename entered"},
      {"a/b", NameKind::kBootflash, "/ - is an invalid filename character"},
      {"a\tb", NameKind::kBootflash, "\t - is an invalid filename character"},
      {"   ", NameKind::kBootflash, "Filename cannot contain only spaces"},
      {"show.sfb", NameKind::kFolderPath, ""},
      {"sub/show.sfb", NameKind::kFolderPath, ""},
      {"sh*w.sfb", NameKind::kFolderPath, "* - is an invalid filename character"},
      {"   ", NameKind::kFolderPath, "Filename cannot contain only spaces"},
      {"C:show.sfb", NameKind::kFolderPath, "Volume name not required"},
      {std::string(93, 'a'), NameKind::kFolderPath, "Path greater than system maximum"},
      {"sub/", NameKind::kFolderPath, "Path does not contain a file name"},
      {"a/" + std::string(81, 'f'), NameKind::kFolderPath,
       "Filename greater than system maximum of 80 characters"},
      {"a?b", NameKind::kFolderPath, "? - is an invalid filename character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Status valid = validate_remote_name(c.name, c.kind);
    EXPECT_EQ(valid.ok(), c.message.empty());
    EXPECT_EQ(valid.error, c.message.empty() ? "" : p + c.message);
  }
}

TEST(RemoteName, DeleteCommandsAndListingNames) {
  // An overwrite deletes with lowercase "bf:", a delete outside any folder uses "BF:", and a
  // folder is joined with one slash, so "/" does not become "//".
  EXPECT_EQ(overwrite_delete_command("show.sfb"), "delete bf:show.sfb");
  EXPECT_EQ(delete_command("", "show.sfb"), "delete BF:show.sfb");
  EXPECT_EQ(delete_command("/", "show.sfb"), "delete /show.sfb");
  EXPECT_EQ(delete_command("/sequence", "show.sfb"), "delete /sequence/show.sfb");
  // Without a folder the listing is plain "dir.txt"; a trailing slash on the folder is not
  // doubled.
  EXPECT_EQ(listing_name(std::nullopt), "dir.txt");
  EXPECT_EQ(listing_name("/sequence/"), "/sequence/dir.txt");
  EXPECT_EQ(listing_name("/etc"), "/etc/dir.txt");
}

TEST(RemoteName, ListingDropsItsLastByte) {
  auto list = [](std::string_view s) {
    return parse_listing(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(list("a.sfb\nb.sfb\n"), (V{"a.sfb", "b.sfb"}));
  // The last byte is always dropped, so without a final line feed the last name loses a character;
  // empty lines give no entry.
  EXPECT_EQ(list("a.sfb\nb.sfb"), (V{"a.sfb", "b.sf"}));  // no final line feed
  EXPECT_EQ(list("\n\na\n\n"), (V{"a"}));
  EXPECT_EQ(list(""), V{});
}

// The third argument is the data length the record must have: only a record of that length with
// the right code counts as an answer.
TEST(UnitRecords, RepliesOfAnotherShapeCountAsNoAnswer) {
  EXPECT_TRUE(reply_data(Bytes{4, 0x17, 0, 37, 1}, 37, 1));
  EXPECT_FALSE(reply_data(Bytes{5, 0x17, 0, 37, 1, 0}, 37, 1));  // longer
  EXPECT_FALSE(reply_data(Bytes{4, 0x17, 0, 36, 1}, 37, 1));     // another code
  EXPECT_FALSE(reply_data(Bytes{4, 0x17, 0, 37}, 37, 1));        // truncated record
  EXPECT_FALSE(reply_data(Bytes{}, 37, 1));

}

// The Remote filename dialog's folders and the state text read the same slots.
TEST(UnitRecords, FolderSlotsUsedWhenTheFirstByteIsPrintable) {
  // 56 bytes are one mount byte plus five 11-byte slots starting at 1, 12, 23, 34 and 45, which is
  // why 55 bytes are rejected below.
  Bytes fs(56, 0);
  fs[0] = 1;
  std::memcpy(&fs[1], "sequence", 8);
  fs[12] = 0x1F;                            // control byte: spare
  // Eleven bytes with no terminator give a ten-character name.
  std::memcpy(&fs[23], "abcdefghijk", 11);  // no terminator: ten characters count
  std::memcpy(&fs[34], "\xFF\xFF\xFF", 3);   // erased flash: spare
  std::memcpy(&fs[45], " x", 2);            // a blank is printable
  auto rec = diagnostics::decode_directories(fs);
  ASSERT_TRUE(rec);
  EXPECT_EQ(folder_names(*rec), (std::vector<std::string>{"sequence", "abcdefghij", " x"}));
  EXPECT_FALSE(diagnostics::decode_directories(Bytes(55, 1)));

  fs[0] = 0;  // not mounted: no folders whatever the slots hold
  // With the mount byte zero, the same slots yield no folders.
  EXPECT_TRUE(folder_names(*diagnostics::decode_directories(fs)).empty());
}

// Answers the flows from the simulated unit's store, as the link would.
class StoreLink : public UnitLink {
 public:
  StoreLink(UnitStore& store, std::uint16_t port) : store_(store), port_(port) {}
  std::uint16_t tftp_port() override { return port_; }
  // Every code asked is noted, and codes in `silent` get no answer. A reply is wrapped as a
  // record: a length byte counting the three header bytes plus data, then 0x17, 0 and the code.
  std::optional<Bytes> get_data(std::uint8_t code, std::span<const std::uint8_t> data) override {
    asked.insert(code);
    if (silent.count(code)) return std::nullopt;
    auto reply = store_.answer(code, data);
    if (!reply) return std::nullopt;
    // Zeroing the first data byte of the TFTP server reply makes the flows report the server as
    // not running.
    if (code == kFnTftpServer && server_stopped) (*reply)[0] = 0;
    Bytes record{static_cast<std::uint8_t>(3 + reply->size()), 0x17, 0, code};
    record.insert(record.end(), reply->begin(), reply->end());
    return record;
  }
  void send_command(std::uint8_t code, std::span<const std::uint8_t> data) override {
    // A command is kept as text up to its first zero byte, which is how the expected "delete ..."
    // strings compare.
    commands.emplace_back(data.begin(), std::find(data.begin(), data.end(), 0));
    // With ignore_commands set, a command is recorded but never reaches the store, so a delete
    // leaves the file in place.
    if (!ignore_commands) store_.answer(code, data);
  }
  std::set<std::uint8_t> asked;
  std::set<std::uint8_t> silent;
  std::vector<std::string> commands;
  bool server_stopped = false;
  bool ignore_commands = false;

 private:
  UnitStore& store_;
  std::uint16_t port_;
};

// Plays the user: every question and error is kept as "title|text", and each choice comes from the
// preset fields.
class ScriptedUi : public Interaction {
 public:
  class View : public ProgressView {
   public:
    void set_status(std::string_view text) override {
      // Statuses may arrive from the transfer worker's thread; saw takes the same lock to read
      // them.
      std::lock_guard lock(mutex);
      statuses.emplace_back(text);
    }
    void finished(TftpResult, std::string_view text, bool closes) override {
      result_text = text;
      closed = closes;
    }
    bool saw(std::string_view status) {
      std::lock_guard lock(mutex);
      return std::find(statuses.begin(), statuses.end(), status) != statuses.end();
    }
    std::mutex mutex;
    std::vector<std::string> statuses;
    std::string result_text;
    bool closed = false;
  };

  bool ask_yes_no(std::string_view title, std::string_view text) override {
    questions.push_back(std::string(title) + "|" + std::string(text));
    // Once the queued answers run out, every further question is answered no.
    if (answers.empty()) return false;
    bool a = answers.front();
    answers.pop_front();
    return a;
  }
  void show_error(std::string_view title, std::string_view text) override {
    errors.push_back(std::string(title) + "|" + std::string(text));
  }
  std::optional<std::string> choose_open_file(std::string_view, const std::vector<FileType>& t,
                                              std::string_view) override {
    types = t;
    return open_file;
  }
  std::optional<std::string> choose_save_file(std::string_view) override { return save_file; }
  std::optional<std::string> choose_remote_name(std::string_view suggested,
                                                TransferContext::Direction) override {
    suggestions.emplace_back(suggested);
    // With no preset remote name, the suggested name is accepted as it stands.
    return remote ? remote : std::optional<std::string>(suggested);
  }
  ProgressView& progress_view() override { return view; }
  TftpResult wait_for_transfer(TransferWorker& worker) override {
    // To cancel mid-squeeze, this waits until the squeeze status shows (or the worker ends on its
    // own), then cancels.
    if (cancel_in_squeeze) {
      while (!view.saw(" Bootflash: Squeeze in progress") && !worker.done())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      worker.cancel();
    }
    // A worker still busy after 15 s is hung: note it and free it.
    for (int i = 0; i < 1500 && !worker.done(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!worker.done()) {
      hung = true;
      worker.cancel();
    }
    return worker.wait();
  }
  void set_busy(bool busy) override { busy_calls.push_back(busy); }

  std::deque<bool> answers;
  std::vector<std::string> questions, errors, suggestions;
  std::vector<FileType> types;
  std::optional<std::string> open_file, save_file, remote;
  std::vector<bool> busy_calls;
  bool cancel_in_squeeze = false;
  bool hung = false;
  View view;
};

class Flows : public UnitFixture {
 protected:
  // The link is made after UnitFixture::SetUp because the store and the TFTP server come from it.
  void SetUp() override {
    UnitFixture::SetUp();
    link_ = std::make_unique<StoreLink>(*store_, server_->port());
  }
  // A local file of `size` bytes, offered by the open-file dialog.
  Bytes local_file(std::size_t size, unsigned seed = 5) {
    // Each call rewrites the same local.sfb with seeded random bytes, so a later call replaces the
    // earlier file the dialog offers.
    Bytes data = random_bytes(size, seed);
    local_ = (folder_ / "local.sfb").string();
    std::ofstream(local_, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()),
               static_cast<std::streamsize>(data.size()));
    ui_.open_file = local_;
    return data;
  }
  // Whether the progress dialog ran.
  bool choose(std::optional<std::string_view> prefix = std::nullopt) {
    // True only when the progress dialog ran; refusals, errors and cancelled dialogs give false.
    return download_file_choose(*link_, ui_, " File download", prefix, nullptr, nullptr) ==
           DownloadOutcome::kTransferRan;
  }

  std::unique_ptr<StoreLink> link_;
  ScriptedUi ui_;
  std::string local_;
};

TEST_F(Flows, DownloadIntoAFolderSkipsTheBootflashChecks) {
  Bytes data = local_file(3000);
  EXPECT_TRUE(choose("/sequence/"));
  // The suggestion joins the folder prefix with the local file's name.
  EXPECT_EQ(ui_.suggestions, std::vector<std::string>{"/sequence/local.sfb"});
  EXPECT_EQ(ui_.types[0].pattern, "*.sfb");
  EXPECT_EQ(stored("flash/sequence/local.sfb"), data);
  EXPECT_EQ(ui_.view.result_text, " Download sucessful");
  // download_file_choose leaves the progress dialog open, unlike download_file below.
  EXPECT_FALSE(ui_.view.closed);
  // Only the server state and the squeeze state are asked, so no Bootflash space check or
  // overwrite check runs for a folder.
  EXPECT_EQ(link_->asked, (std::set<std::uint8_t>{kFnTftpServer, kFnSqueezeState}));
  EXPECT_TRUE(ui_.questions.empty());
  EXPECT_TRUE(ui_.errors.empty());
}

TEST_F(Flows, BootflashSpaceDecidesBetweenTransferSqueezeAndRefusal) {
  struct Case {
    std::size_t size;
    bool asks;
    std::string error;
  };
  // With 1000 bytes free and 500 dirty, 999 fits without a question. 1000 through 1500 need a
  // squeeze, so the user is asked. 1501 exceeds free plus dirty and is refused.
  const Case cases[] = {
      {999, false, ""},
      {1000, true, ""},
      {1500, true, ""},
      {1501, false, " File download|Insufficient space on Bootflash:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // The Bootflash is emptied each round so every case starts from the same store.
    for (const auto& name : store_->list("")) std::filesystem::remove(folder_ / "bootflash" / name);
    store_->set_bootflash_space(1500, 500);  // free 1000, dirty 500
    ui_.questions.clear();
    ui_.errors.clear();
    local_file(c.size);
    ui_.remote = "bf" + std::to_string(c.size);
    // The squeeze is declined, so the cases that ask never transfer.
    ui_.answers = {false};  // do not squeeze
    EXPECT_EQ(choose(), !c.asks && c.error.empty());
    EXPECT_EQ(ui_.questions.size(), c.asks ? 1u : 0u);
    if (c.asks && !ui_.questions.empty()) {
      EXPECT_EQ(ui_.questions[0], " File download|Bootflash: full, free space from deleted files");
    }
    EXPECT_EQ(ui_.errors, c.error.empty() ? std::vector<std::string>{} : std::vector{c.error});
  }
}

TEST_F(Flows, AcceptedSqueezeIsAwaitedBeforeTheTransfer) {
  // 1200 bytes exceed the 1000 free, so accepting the squeeze must show its status before the
  // download starts.
  store_->set_bootflash_space(1500, 500);
  Bytes data = local_file(1200);
  ui_.remote = "show.sfb";
  ui_.answers = {true};
  EXPECT_TRUE(choose());
  EXPECT_TRUE(ui_.view.saw(" Bootflash: Squeeze in progress"));
  EXPECT_TRUE(ui_.view.saw(" Downloading..."));
  EXPECT_EQ(ui_.view.result_text, " Download sucessful");
  EXPECT_EQ(stored("bootflash/show.sfb"), data);
}

TEST_F(Flows, CancelWhileASqueezeIsAwaited) {
  store_->set_bootflash_space(1500, 500);
  local_file(1200);
  ui_.remote = "show.sfb";
  ui_.answers = {true};
  ui_.cancel_in_squeeze = true;
  // The progress dialog still ran, but the cancel ends it before any download, and the Bootflash
  // stays empty.
  EXPECT_TRUE(choose());
  EXPECT_EQ(ui_.view.result_text, " Error: User cancelled");
  EXPECT_FALSE(ui_.view.saw(" Downloading..."));
  EXPECT_EQ(ui_.view.range(), 120);
  EXPECT_TRUE(store_->list("").empty());
}

TEST_F(Flows, UnitThatStopsAnsweringEndsTheSqueezeWait) {
  // The unit goes away just before the transfer: the squeeze state gets no answer.
  local_file(100);
  // The squeeze wait must end by itself with a timeout; hung staying false shows the worker
  // finished within ScriptedUi's 15 s.
  link_->silent.insert(kFnSqueezeState);
  EXPECT_TRUE(choose("/sequence/"));
  EXPECT_FALSE(ui_.hung);
  EXPECT_EQ(ui_.view.result_text, " Error: Timeout");
  EXPECT_TRUE(ui_.view.saw(" Bootflash: Squeeze in progress"));
  EXPECT_FALSE(ui_.view.saw(" Downloading..."));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "flash/sequence/local.sfb"));
}

TEST_F(Flows, OverwriteAsksThenDeletesAndWrites) {
  Bytes old_data = local_file(100, 1);
  ui_.remote = "show.sfb";
  // The first download creates show.sfb, so the next one meets an existing file.
  ASSERT_TRUE(choose());

  Bytes new_data = local_file(200, 2);
  ui_.answers = {false};
  // Declining the overwrite leaves the old bytes and runs no transfer.
  EXPECT_FALSE(choose());
  EXPECT_EQ(ui_.questions.back(), " Overwrite Warning|File BF:show.sfb exists, overwrite?");
  EXPECT_EQ(stored("bootflash/show.sfb"), old_data);

  ui_.answers = {true};
  EXPECT_TRUE(choose());
  // Accepting sends exactly one delete in its lowercase form before the new bytes are written.
  EXPECT_EQ(link_->commands, std::vector<std::string>{"delete bf:show.sfb"});
  EXPECT_EQ(stored("bootflash/show.sfb"), new_data);
}

TEST_F(Flows, AFileThatWillNotGoAwayIsDeletedThreeTimesThenReported) {
  Bytes old_data = local_file(100, 1);
  ui_.remote = "show.sfb";
  ASSERT_TRUE(choose());
  link_->ignore_commands = true;
  local_file(200, 2);
  ui_.answers = {true};
  EXPECT_FALSE(choose());
  // The store ignores commands, so the file never goes: the delete is sent three times, then the
  // failure is reported and the old file is kept.
  EXPECT_EQ(link_->commands, std::vector<std::string>(3, "delete bf:show.sfb"));
  EXPECT_EQ(ui_.errors, std::vector<std::string>{" File download|Unable to delete: show.sfb"});
  EXPECT_EQ(stored("bootflash/show.sfb"), old_data);
}

TEST_F(Flows, ChecksBeforeTheTransferReportTheirTexts) {
  local_file(100);
  ui_.remote = "show.sfb";
  ASSERT_TRUE(choose());

  // One byte over kDownloadLimit is refused before the overwrite question leads to any delete.
  local_file(kDownloadLimit + 1);
  ui_.answers = {true};
  EXPECT_FALSE(choose());
  EXPECT_TRUE(link_->commands.empty());  // the old file is kept
  EXPECT_EQ(ui_.errors.back(), " File download|File is too big");

  local_file(10);
  ui_.remote = "other.sfb";
  // The squeeze start reply is set empty here, and the flow then reports the Bootflash as busy.
  store_->reply_start_squeeze({});
  EXPECT_FALSE(choose());
  EXPECT_EQ(ui_.errors.back(), " File download|Bootflash: Busy");

  link_->server_stopped = true;
  EXPECT_FALSE(choose());
  EXPECT_EQ(ui_.errors.back(), " File download|Remote TFTP server not running");
  link_->silent = {kFnTftpServer};
  EXPECT_FALSE(choose());
  EXPECT_EQ(ui_.errors.back(), " File download|Unable to read TFTP server information");

  ui_.open_file.reset();  // Cancel in the open-file dialog
  EXPECT_FALSE(choose());
  // Cancelling the open-file dialog ends the flow without a new error, so the count stays at the
  // four above.
  EXPECT_EQ(ui_.errors.size(), 4u);
}

TEST_F(Flows, DownloadFileClosesByItselfAndRestoresTheCursor) {
  Bytes data = local_file(700);
  // download_file closes its progress dialog itself and sets the busy state on, then off.
  EXPECT_EQ(download_file(*link_, ui_, local_, "/sequence/"), DownloadOutcome::kTransferRan);
  EXPECT_EQ(stored("flash/sequence/local.sfb"), data);
  EXPECT_TRUE(ui_.view.closed);
  EXPECT_EQ(ui_.busy_calls, (std::vector<bool>{true, false}));
  link_->silent = {kFnTftpServer};
  // On failure before any transfer the busy state is still turned off, and the error title is the
  // function's own, not the caller's.
  EXPECT_EQ(download_file(*link_, ui_, local_, "/sequence/"), DownloadOutcome::kNotStarted);
  EXPECT_EQ(ui_.errors.back(), "TFTP download|Unable to read TFTP server information");
  EXPECT_EQ(ui_.busy_calls.back(), false);
}

TEST_F(Flows, UploadKeepsTheDataOrWritesItAndNeverLeavesAPartialFile) {
  StoreError error;
  Bytes data = random_bytes(5000);
  ASSERT_TRUE(store_->write_file("/etc/mon.edid", data, error));

  TransferContext ctx;
  // With no local path the upload stays in memory: the context holds the byte count and the bytes.
  EXPECT_EQ(upload_file(*link_, ui_, ctx, " EDID", std::nullopt, "/etc/mon.edid"), TftpResult::kOk);
  EXPECT_EQ(ctx.byte_count, 5000);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), ctx.buffer.begin()));

  const std::string out = (folder_ / "copy.edid").string();
  TransferContext ctx2;
  // With a path the bytes go to that file and the context buffer stays empty.
  EXPECT_EQ(upload_file(*link_, ui_, ctx2, " File upload", out, "/etc/mon.edid"), TftpResult::kOk);
  EXPECT_EQ(file_bytes(out), data);
  EXPECT_TRUE(ctx2.buffer.empty());

  const std::string missing = (folder_ / "missing.out").string();
  ui_.save_file = missing;
  TransferContext ctx3;
  // An empty local path makes the save-file dialog choose it; a missing remote file must leave no
  // local file behind.
  EXPECT_EQ(upload_file(*link_, ui_, ctx3, " File upload", std::string(), "/etc/none.edid"),
            TftpResult::kFileNotFound);
  EXPECT_EQ(ui_.view.result_text, " Error: File not found");
  EXPECT_FALSE(std::filesystem::exists(missing));

  ui_.remote.reset();  // the Remote filename dialog starts at the root
  TransferContext ctx4;
  // With no remote name the Remote filename dialog is shown, and its suggestion is the root.
  upload_file(*link_, ui_, ctx4, " File upload", std::string(), std::nullopt);
  EXPECT_EQ(ui_.suggestions.back(), "/");
}

TEST_F(Flows, DirectoryListingsOfBootflashAndFolders) {
  StoreError error;
  ASSERT_TRUE(store_->write_file("b.bin", Bytes{1}, error));
  ASSERT_TRUE(store_->write_file("a.bin", Bytes{1}, error));
  ASSERT_TRUE(store_->write_file("/sequence/show.sfb", Bytes{1}, error));

  auto bf = read_remote_directory(*link_, ui_, std::nullopt, "b.bin");
  ASSERT_TRUE(bf);
  // Bootflash entries come back sorted, and `selected` is the index of the named file, or -1 when
  // none is named.
  EXPECT_EQ(bf->entries, (std::vector<std::string>{"a.bin", "b.bin"}));
  EXPECT_EQ(bf->selected, 1);

  auto seq = read_remote_directory(*link_, ui_, "/sequence/", std::nullopt);
  ASSERT_TRUE(seq);
  EXPECT_EQ(seq->entries, std::vector<std::string>{"show.sfb"});
  EXPECT_EQ(seq->selected, -1);

  link_->server_stopped = true;
  EXPECT_FALSE(read_remote_directory(*link_, ui_, "/sequence/", std::nullopt));
  // A stopped TFTP server gives no listing and reports the error under the listing's title.
  EXPECT_EQ(ui_.errors.back(), " Get Directory|Remote TFTP server not running");
}

TEST_F(Flows, RemoteFilenameDialogPicksLocationListsAndDeletes) {
  StoreError error;
  ASSERT_TRUE(store_->write_file("/sequence/show.sfb", Bytes{1}, error));
  ASSERT_TRUE(store_->write_file("/r.bin", Bytes{1}, error));
  ASSERT_TRUE(store_->write_file("show.sfb", Bytes{1}, error));

  RemoteFilenameDialog dialog(*link_, ui_, TransferContext::kDownload);
  dialog.open("/SEQUENCE/show.sfb");
  // The locations are the Bootflash plus the folders from the file system record. "/SEQUENCE"
  // matches "/sequence", so location 3 is picked and the folder limit of 80 applies.
  EXPECT_EQ(dialog.locations(), (std::vector<std::string>{"Bootflash:", "/", "/etc", "/sequence"}));
  EXPECT_EQ(dialog.selected_location(), 3);
  EXPECT_EQ(dialog.name(), "show.sfb");
  EXPECT_EQ(dialog.name_limit(), 80u);
  EXPECT_EQ(dialog.entries(), std::vector<std::string>{"show.sfb"});
  EXPECT_FALSE(dialog.delete_enabled());  // a suggestion with a folder selects nothing
  EXPECT_EQ(dialog.press_ok(), "/sequence/show.sfb");

  dialog.choose_location(1);
  // Moving to "/" keeps the name and joins it to the root; that folder lists only r.bin, whose
  // delete empties the list.
  EXPECT_EQ(dialog.press_ok(), "/show.sfb");
  dialog.select_entry(0);
  dialog.press_delete();
  EXPECT_EQ(link_->commands.back(), "delete /r.bin");
  EXPECT_TRUE(dialog.entries().empty());

  // A bare name selects the Bootflash and the matching entry, so delete is enabled; after the
  // delete nothing is selected.
  dialog.open("show.sfb");
  EXPECT_EQ(dialog.selected_location(), 0);
  EXPECT_EQ(dialog.selected_entry(), 0);
  EXPECT_TRUE(dialog.delete_enabled());
  dialog.press_delete();
  EXPECT_EQ(link_->commands.back(), "delete BF:show.sfb");
  EXPECT_FALSE(dialog.delete_enabled());
  EXPECT_TRUE(dialog.entries().empty());
}

TEST_F(Flows, RemoteFilenameDialogValidatesOnOk) {
  RemoteFilenameDialog dialog(*link_, ui_, TransferContext::kUpload);
  dialog.open("/");
  EXPECT_EQ(dialog.selected_location(), 1);
  dialog.type_name("sh*w.sfb");
  // The name is checked only on OK, and the error text stays until the next name is typed.
  EXPECT_FALSE(dialog.press_ok());
  EXPECT_EQ(dialog.error_text(),
            "ERROR: Filename format\r\n\r\n* - is an invalid filename character");
  dialog.type_name("show.sfb");
  EXPECT_EQ(dialog.error_text(), "");
  dialog.choose_location(0);
  // In an upload, choosing another location clears the typed name. The Bootflash then cuts typing
  // at 16 characters.
  EXPECT_EQ(dialog.name(), "");  // an upload starts over at another location
  dialog.type_name("a_name_longer_than_sixteen");
  EXPECT_EQ(dialog.name(), "a_name_longer_th");
  EXPECT_EQ(dialog.press_ok(), "a_name_longer_th");

  // With no file system answer, only the Bootflash is offered, whatever folder the suggestion
  // names.
  link_->silent = {kFnFileSystem};  // no file system: only the Bootflash
  dialog.open("/sequence/x.sfb");
  EXPECT_EQ(dialog.locations(), std::vector<std::string>{"Bootflash:"});
  EXPECT_EQ(dialog.selected_location(), 0);
}

TEST_F(Flows, TerminalAnswersDriveTheFlows) {
  // No input is typed: the first run meets no question and the second answers yes by itself,
  // echoing the prompt and "y" to the error stream.
  std::istringstream in;
  std::ostringstream err;
  local_file(100, 1);
  ConsoleInteraction first({.local_file = local_, .remote_name = "show.sfb"}, in, err);
  EXPECT_EQ(download_file_choose(*link_, first, "", std::nullopt, nullptr, nullptr),
            DownloadOutcome::kTransferRan);
  EXPECT_EQ(first.last_result(), TftpResult::kOk);
  EXPECT_EQ(first.last_result_text(), " Download sucessful");

  Bytes replacement = local_file(300, 2);
  ConsoleInteraction again({.assume_yes = true, .local_file = local_, .remote_name = "show.sfb"},
                           in, err);
  EXPECT_EQ(download_file_choose(*link_, again, "", std::nullopt, nullptr, nullptr),
            DownloadOutcome::kTransferRan);
  EXPECT_EQ(again.last_result(), TftpResult::kOk);
  EXPECT_EQ(err.str(), "File BF:show.sfb exists, overwrite? [y/N] y\n");
  EXPECT_EQ(stored("bootflash/show.sfb"), replacement);

  const std::string out = (folder_ / "fetched.sfb").string();
  TransferContext ctx;
  EXPECT_EQ(upload_file(*link_, again, ctx, " File upload", out, "show.sfb"), TftpResult::kOk);
  EXPECT_EQ(file_bytes(out), replacement);
  EXPECT_EQ(upload_file(*link_, again, ctx, " File upload", out, "gone.sfb"), TftpResult::kFileNotFound);
  EXPECT_EQ(again.last_result_text(), " Error: File not found");
  // The failed upload leaves the file written by the earlier successful one untouched.
  EXPECT_EQ(file_bytes(out), replacement);  // the earlier copy is left alone
}

}  // namespace
}  // namespace murivel::transfer::testing
