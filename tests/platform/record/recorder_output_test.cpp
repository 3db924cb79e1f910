// Where recordings go, against long runs, full disks and killed recorders.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/common/memory_store.h"
#include "platform/record/output.h"
#include "platform/record/record_command.h"
#include "platform/media/sample_desktop.h"
#include "platform/media/webp_anim.h"

namespace tolvane::record {
namespace {

namespace fs = std::filesystem;

class RecordingOutput : public ::testing::Test {
 protected:
  RecordingOutput() {
    dir_ = fs::temp_directory_path() / ("tolvane-output-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~RecordingOutput() override { fs::remove_all(dir_); }

  fs::path Path(const std::string& name) const { return dir_ / name; }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  int Record(const std::vector<std::string>& args) {
    std::ostringstream out;
    err_.str({});
    CommandContext context{store_, out, err_, false, [] { return 7u; }, nullptr, {}};
    return RecordCommand(args, context);
  }

  fs::path dir_;
  platform::MemorySettingsStore store_;
  std::ostringstream err_;
};

// Counts what reaches the file, and when.
struct CountingSink final : media::ByteSink {
  std::vector<std::uint8_t> bytes;
  void Append(const std::uint8_t* data, std::size_t size) override { bytes.insert(bytes.end(), data, data + size); }
  void WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t size) override {
    std::copy(data, data + size, bytes.begin() + static_cast<std::ptrdiff_t>(offset));
  }
};

// A long recording once held every frame in memory until the end.
TEST_F(RecordingOutput, EachWebPFrameReachesTheFileWhenTheNextOneIsAdded) {
  const auto desktop = media::DrawSampleDesktop(32, 32);
  CountingSink sink;
  media::WebPAnimation animation(32, 32, sink);
  std::vector<std::size_t> sizes;
  for (int i = 0; i < 6; ++i) {
    desktop->Row(i)[i] = MakePixel(static_cast<std::uint8_t>(40 * i), 0, 0);
    animation.Add(*desktop, {i, i, i + 1, i + 1}, 10 * i);
    sizes.push_back(sink.bytes.size());
  }
  EXPECT_EQ(sizes[0], 0u);  // the first frame waits for its duration
  for (std::size_t i = 1; i < sizes.size(); ++i) EXPECT_GT(sizes[i], sizes[i - 1]) << "frame " << i;
  const std::uint64_t total = animation.Finish(60);
  EXPECT_EQ(total, sink.bytes.size());
  const auto frames = media::ReadWebPAnimation(sink.bytes);
  ASSERT_EQ(frames.size(), 6u);
  EXPECT_EQ(frames.back().durationMs, 10);
}

// The disk fills up in the middle of a recording: the run fails in one line and leaves
// nothing, not a file cut short under the output's name.
TEST_F(RecordingOutput, ARecordingThatCannotBeWrittenToTheEndFailsAndLeavesNothing) {
  for (const char* out : {"full.webp", "full/"}) {
    SCOPED_TRACE(out);
    const pid_t pid = fork();
    if (pid == 0) {
      const rlimit limit{4096, 4096};
      std::signal(SIGXFSZ, SIG_IGN);
      setrlimit(RLIMIT_FSIZE, &limit);
      _exit(Record({"--record", Path(out).string(), "--size", "160x120", "--frames", "400"}));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_TRUE(Entries().empty()) << Entries().front();
  }
}

// A process number that is surely free: a child's, once it has been reaped.
pid_t DeadProcess() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

TEST_F(RecordingOutput, ALaterRecordingRemovesWhatKilledOnesLeftAndOnlyThat) {
  const std::string dead = std::to_string(DeadProcess()), live = std::to_string(::getppid());
  const std::vector<std::string> leftovers = {".a.webp.part-" + dead + "-0", ".a.webp.part-" + dead + "-7"};
  const std::vector<std::string> kept = {
      ".a.webp.part-" + live + "-0",   // a recording still running
      ".a.webp.part-1-0",              // init's number: it runs
      ".b.webp.part-" + dead + "-0",   // another output's
      ".a.webp.part-" + dead + "-x",   // not a name we make
      "a.webp.part-" + dead + "-0",
      ".frames.part-" + dead + "-0",   // a directory's, with its own name
  };
  for (const auto& name : kept) std::ofstream(Path(name)) << "x";
  std::ofstream(Path(leftovers[0])) << "half a recording";
  fs::create_directories(Path(leftovers[1]) / "inside");
  fs::create_directories(Path(".frames.part-" + dead + "-0.d"));
  ASSERT_EQ(Record({"--record", Path("a.webp").string(), "--size", "64x64", "--frames", "2"}), 0) << err_.str();
  ASSERT_EQ(Record({"--record", Path("frames").string(), "--size", "64x64", "--frames", "2"}), 0) << err_.str();

  std::vector<std::string> expected = kept;
  expected.erase(std::find(expected.begin(), expected.end(), ".frames.part-" + dead + "-0"));
  expected.insert(expected.end(), {"a.webp", "frames", ".frames.part-" + dead + "-0.d"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Entries(), expected);
}

}  // namespace
}  // namespace tolvane::record
