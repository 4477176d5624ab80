// Patches through the built program: the terminal's patch commands, a save
// killed while it writes (the store must stay whole), and a store the
// program may not read.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "patch_fixture.h"
#include "program_run.h"

namespace {

namespace fs = std::filesystem;
using patch_test::entries;
using patch_test::file_bytes;
using patch_test::write_file;

const std::string kExe = GORLAX_BINARY;

class PatchProgram : public patch_test::PatchDir {
protected:
  // Runs "gorlax aont" in the test's folder with the script, then end of input.
  std::string run_script(const std::string& script, const std::vector<std::string>& wrapper = {}) {
    std::vector<std::string> args = wrapper;
    const std::string exe = wrapper.empty() ? kExe : args.front();
    if (!wrapper.empty()) {
      args.erase(args.begin());
      args.push_back(kExe);
    }
    args.push_back("aont");
    ProgramRun run(exe, args, dir_);
    EXPECT_TRUE(run.started());
    run.send(script);
    run.close_input();
    EXPECT_EQ(run.wait_exit(60), 0);
    return run.output();
  }
  void TearDown() override {
    if (!home_.empty()) fs::remove_all(home_);
    patch_test::PatchDir::TearDown();
  }
  std::string home_;  // the home of the run as nobody
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(PatchProgram, TheTerminalListsLoadsAndSavesPatches) {
  const std::string out = run_script(
      "pali\npasa\nEins\nnade\npasa\nEins\npali\nchai\npali\npalo\nNix\npalo\nEins\npasa\n\n"
      "pasa\n" + std::string(301, 'x') + "\nend\n");
  EXPECT_TRUE(contains(out, "////\nRec Options:[rec][rec0][rec1][reca][recz][rect][recw][recf][recd]  Patch Options:[pali][palo][pasa][pade][pare]\n////\n"));
  EXPECT_TRUE(contains(out, "pali - List the patches of the current generator\n"
                            "NUM_MATCHES = 0, /PATCH_NAME/chain/*\nNOTTIN\n"));
  EXPECT_TRUE(contains(out, "pasa - Save the current generator's values as a patch\n[patch name]>"
                            "NUM_MATCHES = 0, /PATCH_NAME/chain/Eins\nchain_save_patch\n"));
  EXPECT_TRUE(contains(out, "NUM_MATCHES = 0, /PATCH_NAME/nadelper/Eins\nnadelper_save_patch\n"));
  EXPECT_TRUE(contains(out, "NUM_MATCHES = 1, /PATCH_NAME/nadelper/*\nEins\n"));
  EXPECT_TRUE(contains(out, "[patch name]>NUM_MATCHES = 0, /PATCH_NAME/chain/Nix\nPatch gibts nich.\n"));
  EXPECT_TRUE(contains(out, "[patch name]>NUM_MATCHES = 1, /PATCH_NAME/chain/Eins\nIII chain_load_patch\n"));
  EXPECT_TRUE(contains(out, "[patch name]>A patch needs a name: the name is empty; nothing was saved.\n"));
  EXPECT_TRUE(contains(out, "Dirty\n"));
  EXPECT_TRUE(contains(out, "The patch name is too long: it has more than 300 characters; nothing was done.\n"));
  EXPECT_TRUE(contains(out, "The END\n"));
  const auto items = entries("testpatch.eet");
  EXPECT_EQ(items.count("/PATCH_NAME/chain/Eins"), 1u);
  EXPECT_EQ(items.count("/PATCH_NAME/nadelper/Eins"), 1u);
  EXPECT_EQ(items.size(), 2u + 3u + 7u);
}

TEST_F(PatchProgram, TheTerminalRenamesDeletesAndMarksFactoryPatches) {
  const std::string out = run_script("pasa\nEins\npare\nEins\nZwei\npali\npade\nZwei\npade\nDeep Drone\npali\n"
                                     "palo\nDeep Drone\nend\n");
  EXPECT_TRUE(contains(out, "pare - Rename a patch of the current generator\n[patch name]>[new name]>"
                            "The patch \"Eins\" was renamed \"Zwei\".\n"))
      << out;
  EXPECT_TRUE(contains(out, "NUM_MATCHES = 1, /PATCH_NAME/chain/*\nZwei\nDeep Drone (factory)\nWhite Hiss (factory)\n"));
  EXPECT_TRUE(contains(out, "pade - Delete a patch of the current generator\n[patch name]>"
                            "The patch \"Zwei\" was deleted.\n"));
  EXPECT_TRUE(contains(out, "The patch \"Deep Drone\" was not deleted: it is a factory patch"));
  EXPECT_TRUE(contains(out, "NUM_MATCHES = 0, /PATCH_NAME/chain/*\nNOTTIN\nDeep Drone (factory)\n"));
  EXPECT_TRUE(contains(out, "NUM_MATCHES = 1, /PATCH_NAME/chain/Deep Drone (factory)\nIII chain_load_patch\n"));
  EXPECT_TRUE(entries("testpatch.eet").empty());
}

// The program is killed while it saves into a large store, many times: the
// store is afterwards always the old one or the new one, never a broken one,
// and every patch saved before is still there.
TEST_F(PatchProgram, ASaveKilledWhileItWritesLeavesTheStoreWhole) {
  std::map<std::string, std::string> items;
  for (int k = 0; k < 40; ++k) {
    const std::string name = "Alt" + std::to_string(k);
    items["/PATCH_NAME/chain/" + name] = name + '\0';
    items["/chain/" + name + "/chain_delta"] = patch_test::bytes_of(0.01f * k);
  }
  items["/ballast"] = std::string(24 << 20, 'b');  // makes every save take a while
  write_file("testpatch.eet", items);

  // A new store is being written while its folder lies beside the old one.
  auto saving = [&] {
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().filename().string().rfind("testpatch.eet.", 0) == 0 && e.path().filename() != "testpatch.eet.lock")
        return true;
    return false;
  };
  using clock = std::chrono::steady_clock;
  // One save run to the end: how long its new store lies beside the old one.
  auto one_save = [&](const std::string& command, double kill_after_ms) {
    ProgramRun run(kExe, {"aont"}, dir_);
    EXPECT_TRUE(run.started());
    run.send(command);
    const auto give_up = clock::now() + std::chrono::seconds(120);
    while (!saving() && clock::now() < give_up) std::this_thread::sleep_for(std::chrono::microseconds(200));
    EXPECT_TRUE(saving()) << "the save never started";
    const auto started = clock::now();
    if (kill_after_ms < 0) {
      while (saving() && clock::now() < give_up) std::this_thread::sleep_for(std::chrono::microseconds(200));
      const double ms = std::chrono::duration<double, std::milli>(clock::now() - started).count();
      run.close_input();
      EXPECT_EQ(run.wait_exit(60), 0);
      return ms;
    }
    std::this_thread::sleep_until(started + std::chrono::microseconds(static_cast<long>(kill_after_ms * 1000)));
    run.signal(SIGKILL);
    run.wait_exit(60);
    return 0.0;
  };
  const double full_ms = one_save("pasa\nGanz\n", -1);
  ASSERT_EQ(entries("testpatch.eet").count("/PATCH_NAME/chain/Ganz"), 1u);

  std::mt19937 draw(12345);
  std::uniform_real_distribution<double> when(0.0, full_ms / 2);
  int cut_short = 0;
  // Saves, deletes and renames in turn: each is either wholly done or not
  // at all, and nothing else changes.
  for (int run = 0; run < 12; ++run) {
    SCOPED_TRACE(run);
    const std::string old_name = "Alt" + std::to_string(run), name = "Neu" + std::to_string(run);
    const int kind = run % 3;
    const std::string command = kind == 0   ? "pasa\n" + name + "\n"
                                : kind == 1 ? "pade\n" + old_name + "\n"
                                            : "pare\n" + old_name + "\n" + name + "\n";
    one_save(command, when(draw));
    const auto now = entries("testpatch.eet");
    ASSERT_FALSE(now.empty()) << "the store cannot be read after the kill";
    EXPECT_EQ(now.count("/PATCH_NAME/chain/Ganz"), 1u);
    bool done = now.count("/PATCH_NAME/chain/" + name) == 1;
    if (kind == 1) done = now.count("/PATCH_NAME/chain/" + old_name) == 0;
    if (!done) ++cut_short;
    // The patch acted on: its entries all there or all gone.
    const std::size_t old_left = now.count("/PATCH_NAME/chain/" + old_name) + now.count("/chain/" + old_name + "/chain_delta");
    const std::size_t new_there = now.count("/PATCH_NAME/chain/" + name) + now.count("/chain/" + name + "/chain_delta");
    EXPECT_TRUE(old_left == 0 || old_left == 2) << old_left;
    if (kind == 2) {
      EXPECT_EQ(old_left + new_there, 2u) << "a rename half done";
      if (done) {
        EXPECT_EQ(now.at("/chain/" + name + "/chain_delta"), items.at("/chain/" + old_name + "/chain_delta"));
      }
    }
    if (kind > 0 && done) {
      items.erase("/PATCH_NAME/chain/" + old_name);
      items.erase("/chain/" + old_name + "/chain_delta");
    }
    // Every other patch as it was.
    for (const auto& [key, bytes] : items) ASSERT_EQ(now.count(key) ? now.at(key) : "(missing)", bytes) << key;
    // The killed save's folder is left beside the store, and harmless.
    for (const std::string& e : others()) fs::remove_all(fs::path(dir_) / e);
  }
  RecordProperty("saves_cut_short", cut_short);
  RecordProperty("full_save_ms", static_cast<int>(full_ms));
  EXPECT_GT(cut_short, 0) << "no kill landed inside a save (a save takes " << full_ms << " ms)";
}

// Two programs saving into one store at once lose no patch, also when one
// of them is killed in the middle of its saves.
TEST_F(PatchProgram, TwoProgramsSavingAtOnceLoseNoPatch) {
  constexpr int kEach = 100;
  auto script = [](const std::string& prefix) {
    std::string s;
    for (int i = 0; i < kEach; ++i) s += "pasa\n" + prefix + std::to_string(i) + "\n";
    return s + "end\n";
  };
  auto names_of = [](const std::string& prefix) {
    std::set<int> got;
    for (const auto& [key, bytes] : entries("testpatch.eet"))
      if (key.rfind("/PATCH_NAME/chain/" + prefix, 0) == 0)
        got.insert(std::stoi(key.substr(std::string("/PATCH_NAME/chain/").size() + prefix.size())));
    return got;
  };
  {
    ProgramRun a(kExe, {"aont"}, dir_), b(kExe, {"aont"}, dir_);
    ASSERT_TRUE(a.started() && b.started());
    a.send(script("A"));
    b.send(script("B"));
    EXPECT_EQ(a.wait_exit(240), 0);
    EXPECT_EQ(b.wait_exit(240), 0);
    EXPECT_FALSE(contains(a.output() + b.output(), "was not saved")) << a.output() << b.output();
  }
  EXPECT_EQ(names_of("A").size(), static_cast<std::size_t>(kEach));
  EXPECT_EQ(names_of("B").size(), static_cast<std::size_t>(kEach));
  EXPECT_EQ(entries("testpatch.eet").size(), 2u * kEach * 4);

  // C is killed while both save: the store stays whole, every patch of D is
  // there, and C's saves are there up to where it was killed, none missing.
  fs::remove("testpatch.eet");
  {
    ProgramRun c(kExe, {"aont"}, dir_), d(kExe, {"aont"}, dir_);
    ASSERT_TRUE(c.started() && d.started());
    c.send(script("C"));
    d.send(script("D"));
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (c.output().find("/PATCH_NAME/chain/C30") == std::string::npos && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    c.signal(SIGKILL);
    c.wait_exit(60);
    EXPECT_EQ(d.wait_exit(240), 0);
  }
  ASSERT_FALSE(entries("testpatch.eet").empty()) << "the store cannot be read";
  EXPECT_EQ(names_of("D").size(), static_cast<std::size_t>(kEach));
  const std::set<int> c_saved = names_of("C");
  ASSERT_FALSE(c_saved.empty());
  EXPECT_GE(*c_saved.rbegin(), 29);
  EXPECT_EQ(c_saved.size(), static_cast<std::size_t>(*c_saved.rbegin() + 1)) << "a patch of C was lost";
}

// A home that is no folder and no XDG_RUNTIME_DIR: EFL would abort at its
// start ("Cannot create run dir"); the patch commands work all the same, and
// the private run folder made instead is gone at the end.
TEST_F(PatchProgram, PatchesWorkWhateverTheHome) {
  const fs::path tmp = fs::path(dir_) / "tmp";
  fs::create_directory(tmp);
  const std::string out = run_script("pasa\nHeim\npali\npalo\nHeim\nend\n",
                                     {"/usr/bin/env", "-u", "XDG_RUNTIME_DIR", "HOME=/dev/null", "TMPDIR=" + tmp.string()});
  EXPECT_TRUE(contains(out, "chain_save_patch\n")) << out;
  EXPECT_TRUE(contains(out, "NUM_MATCHES = 1, /PATCH_NAME/chain/*\nHeim\n")) << out;
  EXPECT_TRUE(contains(out, "III chain_load_patch\n")) << out;
  EXPECT_EQ(entries("testpatch.eet").count("/PATCH_NAME/chain/Heim"), 1u);
  EXPECT_TRUE(fs::is_empty(tmp));
}

// A store that this user may not write (another user's, mode 0644) is read,
// but a save leaves it alone and says so. Run as nobody when root.
TEST_F(PatchProgram, AStoreThisUserMayNotWriteIsNotReplaced) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a store that belongs to another user";
  if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "needs setpriv to drop root";
  write_file("testpatch.eet", {{"/PATCH_NAME/chain/Fremd", std::string("Fremd", 6)}});
  ASSERT_EQ(chmod("testpatch.eet", 0644), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
  const std::string before = file_bytes("testpatch.eet");
  const std::string out = run_script("pali\npasa\nNeu\npasa\nFremd\nend\n",
                                     {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                      "/usr/bin/env", "-u", "XDG_RUNTIME_DIR", "HOME=/nonexistent"});
  EXPECT_TRUE(contains(out, "NUM_MATCHES = 1, /PATCH_NAME/chain/*\nFremd\n")) << out;
  EXPECT_TRUE(contains(out, "The patch \"Neu\" was not saved: testpatch.eet may not be written by this user "
                            "(Permission denied); testpatch.eet is left as it was.\n"))
      << out;
  EXPECT_TRUE(contains(out, "The patch \"Fremd\" was not saved: testpatch.eet may not be written"));
  EXPECT_EQ(file_bytes("testpatch.eet"), before);
  EXPECT_TRUE(others().empty());
}

// A store the program may not read: one message, an empty list, nothing
// loaded, and a save that leaves it alone.
TEST_F(PatchProgram, AStoreThatCannotBeReadIsReportedAndLeftAlone) {
  write_file("testpatch.eet", {{"/PATCH_NAME/chain/Geheim", std::string("Geheim", 7)}});
  ASSERT_EQ(chmod("testpatch.eet", 0), 0);
  const std::string before = file_bytes("testpatch.eet");
  std::vector<std::string> wrapper;
  if (geteuid() == 0) {
    // Root reads every file: the program runs as nobody instead, with a home
    // of its own (Eet's start-up aborts when it cannot make its run folder
    // in the home, and root's home is not nobody's to write).
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "needs setpriv to drop root";
    ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
    char home[] = "/tmp/gorlax-nobody-XXXXXX";
    ASSERT_NE(mkdtemp(home), nullptr);
    home_ = home;
    ASSERT_EQ(chmod(home, 0777), 0);
    wrapper = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/env", "HOME=" + home_};
  }
  const std::string out = run_script("pali\npalo\nGeheim\npasa\nNeu\nend\n", wrapper);
  EXPECT_TRUE(contains(out, "Cannot open testpatch.eet: Permission denied; the patch list is empty.\n"
                            "NUM_MATCHES = 0, /PATCH_NAME/chain/*\nNOTTIN\n"))
      << out;
  EXPECT_TRUE(contains(out, "Cannot open testpatch.eet: Permission denied; no patch was loaded.\n"));
  EXPECT_TRUE(contains(out, "Cannot open testpatch.eet: Permission denied; no patch was saved, and it is left as it was.\n"));
  EXPECT_FALSE(contains(out, "chain_save_patch"));
  EXPECT_EQ(file_bytes("testpatch.eet"), before);
  EXPECT_TRUE(others().empty());
}

}  // namespace
