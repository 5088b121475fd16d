#include "platform/ptt/keyer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "core/program_end.h"
#include "core/ptt_wiring.h"
#include "platform/ptt/ptt_lines.h"
#include "testing/recording_guardian.h"
#include "testing/recording_ptt.h"
#include "testing/rigctld_server.h"
#include "testing/step_keying_clock.h"

namespace hell {
namespace {

using ::testing::HasSubstr;

// A keyer on a stepped clock, looked at by the test (no thread of its own).
struct Rig {
  explicit Rig(KeyerTiming timing, bool reads_back = true) {
    timing.own_thread = false;
    auto own = std::make_unique<RecordingPtt>(letters);
    own->reads_back = reads_back;
    line = own.get();
    keyer = std::make_unique<Keyer>(std::move(own), timing, clock, &guardian);
  }
  void at(double t) {
    clock.t = t;
    keyer->tick();
  }
  std::string failure() {
    try {
      keyer->check();
    } catch (const FatalError& e) {
      return e.what();
    }
    return "(none)";
  }
  StepKeyingClock clock;
  std::string letters;
  RecordingPtt* line = nullptr;
  RecordingGuardian guardian;
  std::unique_ptr<Keyer> keyer;
};

// hellspk's use: keyed at the first note, released when the indicator goes
// off, dropped `tail` after the last look that found notes still to play.
TEST(Keyer, TheTailRunsFromTheOutputsLastProgressNotFromTheRelease) {
  Rig rig({.tail = 0.25});
  rig.keyer->key();
  rig.keyer->key();
  rig.keyer->release();  // the text is sent; notes still sound
  for (double t = 0; t < 5; t += 0.01) {
    rig.clock.t = t;
    rig.keyer->output_holding(true);
    rig.keyer->tick();
  }
  EXPECT_EQ(rig.letters, "K");
  rig.clock.t = 5.5;
  rig.keyer->output_holding(false);  // the last note has been rendered
  rig.keyer->tick();
  EXPECT_NEAR(*rig.keyer->time_to_next_tick(), 0.25, 1e-9);
  rig.at(5.74);
  EXPECT_EQ(rig.letters, "K");
  rig.at(5.75);
  EXPECT_EQ(rig.letters, "KUR") << "dropped, then read back";
  EXPECT_FALSE(rig.keyer->keyed());
  EXPECT_EQ(rig.keyer->time_to_next_tick(), std::nullopt);
}

// The program was stopped (SIGSTOP, no handler) and the guardian dropped
// the PTT meanwhile: the next look keys it again and the lead runs anew.
TEST(Keyer, APttTheGuardianDroppedIsKeyedAgainWithTheLead) {
  Rig rig({.lead = 0.2});
  rig.keyer->key();
  rig.keyer->wait_for_lead();
  rig.keyer->progress();
  EXPECT_EQ(rig.letters, "K");
  rig.guardian.drop_on_its_own();
  rig.at(rig.clock.t + 0.01);
  EXPECT_EQ(rig.letters, "KK") << "keyed again at the next look";
  EXPECT_EQ(rig.guardian.pattern(), "kpk");
  const double keyed_again_at = rig.clock.t;
  rig.keyer->wait_for_lead();
  EXPECT_DOUBLE_EQ(rig.clock.t, keyed_again_at + 0.2) << "a new lead";
  rig.at(rig.clock.t + 0.01);
  EXPECT_EQ(rig.letters, "KK") << "told once";
}

// The indicator stays on after the sound has ended (the program is between
// characters): no tail runs until the release, and a release long after the
// output's last progress drops at once.
TEST(Keyer, NoTailRunsBeforeTheReleaseAndALateReleaseDropsAtOnce) {
  Rig rig({.tail = 0.25, .held = 0.25});
  rig.keyer->key();
  rig.keyer->output_holding(true);
  rig.clock.t = 0.1;
  rig.keyer->output_holding(false);
  for (int half = 1; half <= 8; ++half) rig.at(half * 0.5);
  EXPECT_EQ(rig.letters, "KRRRRRRRR") << "keyed, read back at every look past 0.3 s";
  rig.keyer->release();
  EXPECT_EQ(rig.letters, "KRRRRRRRRUR");
}

TEST(Keyer, AKeyingWithinTheTailKeepsThePttKeyedWithNoNewLead) {
  Rig rig({.lead = 0.2, .tail = 0.1});
  rig.keyer->key();
  rig.keyer->wait_for_lead();
  EXPECT_DOUBLE_EQ(rig.clock.t, 0.2);
  rig.keyer->progress();
  rig.keyer->release();
  rig.at(0.25);
  rig.keyer->key();
  rig.keyer->wait_for_lead();
  EXPECT_DOUBLE_EQ(rig.clock.t, 0.25) << "no new lead";
  rig.at(1.0);
  EXPECT_EQ(rig.letters, "KR") << "keyed still, read back by the watch";
  rig.keyer->release();
  rig.keyer->wait_for_tail();
  EXPECT_EQ(rig.letters, "KRUR");
  rig.keyer->key();
  rig.keyer->wait_for_lead();
  EXPECT_DOUBLE_EQ(rig.clock.t, 1.2) << "a new lead after a drop";
}

TEST(Keyer, TheFeedGuardDropsAndEveryLaterCallSaysWhy) {
  Rig rig({.held = 0.5, .output = "the sound"});
  rig.keyer->key();
  rig.at(5.4);
  rig.keyer->progress();
  rig.at(10.9);
  EXPECT_TRUE(rig.keyer->keyed());
  rig.at(10.91);
  EXPECT_FALSE(rig.keyer->keyed());
  EXPECT_EQ(rig.letters.substr(rig.letters.size() - 2), "FR") << "forced down, then read back";
  EXPECT_THAT(rig.failure(), HasSubstr("PTT dropped: nothing was sent for 5 s while the "
                                       "transmitter was keyed; the program had stopped feeding "
                                       "the sound"));
  EXPECT_THROW(rig.keyer->key(), FatalError);
  EXPECT_EQ(rig.letters.find('K', 1), std::string::npos) << "never keyed again";
}

TEST(Keyer, ALostLinkSeenByTheWatchDropsThePtt) {
  Rig rig({});
  rig.keyer->key();
  rig.at(0.29);
  EXPECT_EQ(rig.letters, "K");
  rig.at(0.3);
  rig.at(0.6);
  EXPECT_EQ(rig.letters, "KRR") << "read back every 0.3 s while keyed";
  rig.line->link_lost = true;
  rig.at(0.9);
  EXPECT_EQ(rig.letters, "KRRRFR");
  EXPECT_THAT(rig.failure(), HasSubstr("the link to rigctld is lost"));
  // The forced drop cannot be read back over the lost link: the guardian,
  // still told keyed, drops it from outside at the program's end.
  EXPECT_EQ(rig.guardian.pattern(), "k") << "told of a drop nobody saw";
}

TEST(Keyer, ALineThatFailsToKeyIsForcedDownAndSaysSo) {
  Rig rig({});
  rig.line->fail = true;
  EXPECT_THROW(rig.keyer->key(), FatalError);
  EXPECT_FALSE(rig.keyer->keyed());
  EXPECT_EQ(rig.letters, "FR");
  EXPECT_THAT(rig.failure(), HasSubstr("unplugged"));
}

// A drop the line refuses, or one that reads back keyed, is a failure: the
// guardian is not told of a drop the radio did not make.
TEST(Keyer, ADropIsDoneOnlyWhenTheLineSaysSo) {
  Rig refused({});
  refused.keyer->key();
  refused.line->fail_drop = true;
  EXPECT_THROW(refused.keyer->drop(), FatalError);
  EXPECT_EQ(refused.guardian.seen().find('u'), refused.guardian.seen().size() - 1)
      << "told only after the forced drop: " << refused.guardian.seen();
  EXPECT_EQ(refused.letters, "KFR");

  struct StuckOn : RecordingPtt {
    using RecordingPtt::RecordingPtt;
    std::optional<bool> read_keyed() override { return true; }
  };
  std::string letters;
  StepKeyingClock clock;
  RecordingGuardian guardian;
  Keyer keyer(std::make_unique<StuckOn>(letters), {.own_thread = false}, clock, &guardian);
  keyer.key();
  try {
    keyer.drop();
    ADD_FAILURE() << "a PTT that reads keyed after the drop passed";
  } catch (const FatalError& e) {
    EXPECT_THAT(e.what(), HasSubstr("PTT still reads keyed after it was set off"));
  }
  EXPECT_EQ(letters, "KUF");
  EXPECT_EQ(guardian.pattern(), "k") << "still keyed after the forced drop: the guardian's to drop";
}

// What the guardian hears: keyed before the line keys; progress for the
// output's and for the lead's and the tail's own time; unkeyed once the
// drop is done; finish at the clean end.
TEST(Keyer, TheGuardianHearsEveryKeyingProgressAndDrop) {
  Rig rig({.lead = 0.6, .tail = 0.6});
  struct Ordered : GuardianLink {
    explicit Ordered(std::string& l) : letters(l) {}
    void keyed() override { seen += letters.empty() ? "k-before-K" : "k-after"; }
    void progress() override {}
    void unkeyed() override {}
    void finish() noexcept override {}
    void check() override {}
    std::string& letters;
    std::string seen;
  };
  {
    std::string letters;
    StepKeyingClock clock;
    Ordered order(letters);
    Keyer keyer(std::make_unique<RecordingPtt>(letters), {.own_thread = false}, clock, &order);
    keyer.key();
    EXPECT_EQ(order.seen, "k-before-K");
  }
  rig.keyer->key();
  for (int ms = 50; ms < 600; ms += 50) rig.at(ms / 1000.0);  // the lead runs
  EXPECT_EQ(rig.guardian.seen(), "kpp") << "a beat every 0.25 s of the lead";
  rig.keyer->wait_for_lead();
  rig.keyer->progress();
  rig.keyer->progress();
  rig.keyer->release();
  for (int ms = 650; ms < 1300; ms += 50) rig.at(ms / 1000.0);
  EXPECT_EQ(rig.guardian.pattern(), "kpu");
  rig.keyer->key();
  rig.keyer->finish();
  EXPECT_EQ(rig.guardian.pattern(), "kpukuf");
  EXPECT_GT(rig.guardian.checks(), 5) << "checked at the keyer's looks";
}

TEST(Keyer, ADeadGuardianDropsThePttAndEndsTheRun) {
  Rig rig({});
  rig.keyer->key();
  rig.guardian.die();
  rig.at(0.1);
  EXPECT_FALSE(rig.keyer->keyed());
  EXPECT_EQ(rig.letters, "KFR");
  EXPECT_THAT(rig.failure(), HasSubstr("guardian has died"));
}

TEST(Keyer, AfterAStopTheKeyingIsMadeAgainWithANewLead) {
  Rig rig({.lead = 0.3});
  rig.keyer->key_again();
  EXPECT_EQ(rig.letters, "") << "not keyed: nothing to key again";
  rig.keyer->key();
  rig.keyer->wait_for_lead();
  rig.clock.t = 7;  // stopped
  rig.keyer->key_again();
  rig.keyer->wait_for_lead();
  EXPECT_DOUBLE_EQ(rig.clock.t, 7.3);
  EXPECT_EQ(rig.letters, "KK");
  EXPECT_EQ(rig.guardian.pattern(), "kk");
}

// A line that hangs (rigctld stopped): each call waits at most the deadline
// and the run ends; the program's progress is never held behind it.
class HungLine : public PttLine {
 public:
  ~HungLine() override { release(); }
  void set_keyed(bool keyed) override {
    if (keyed && !hang_keying) return;
    hang();
  }
  void force_unkeyed() noexcept override { hang(); }
  std::optional<bool> read_keyed() override {
    hang();
    return true;
  }
  bool may_block() const override { return true; }
  void release() {
    std::lock_guard lock(mutex_);
    hung_ = false;
    changed_.notify_all();
  }
  bool hang_keying = false;

 private:
  void hang() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !hung_; });
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  bool hung_ = true;
};

TEST(Keyer, AHungLinkEndsTheRunWithinTheDeadlineAndNeverBlocksTheOutput) {
  auto own = std::make_shared<HungLine>();
  struct Shared : PttLine {
    explicit Shared(std::shared_ptr<HungLine> l) : line(std::move(l)) {}
    void set_keyed(bool k) override { line->set_keyed(k); }
    void force_unkeyed() noexcept override { line->force_unkeyed(); }
    std::optional<bool> read_keyed() override { return line->read_keyed(); }
    bool may_block() const override { return true; }
    std::shared_ptr<HungLine> line;
  };
  RecordingGuardian guardian;
  {
    Keyer keyer(std::make_unique<Shared>(own), {.watch_period = 0.05, .call_deadline = 0.2},
                steady_keying_clock(), &guardian);
    keyer.key();
    const auto start = std::chrono::steady_clock::now();
    // The watch's read-back hangs; the output's progress goes on meanwhile.
    int progress = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(600)) {
      keyer.progress();
      ++progress;
      try {
        keyer.check();
      } catch (const FatalError& e) {
        EXPECT_THAT(e.what(), HasSubstr("did not answer within 0.2 s"));
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(took, 0.5) << "the read-back's deadline (0.2 s) after the watch (0.05 s)";
    EXPECT_GT(progress, 20) << "the progress calls were held behind the hung read-back";
    EXPECT_FALSE(keyer.keyed());
    EXPECT_EQ(guardian.pattern(), "kp") << "not told of a drop the line did not make";
  }
  own->release();

  auto keying = std::make_shared<HungLine>();
  keying->hang_keying = true;
  Keyer keyer(std::make_unique<Shared>(keying), {.call_deadline = 0.1}, steady_keying_clock(),
              nullptr);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(keyer.key(), FatalError);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400))
      << "the keying's deadline and the forced drop's";
  keying->release();
}

// A real hung link: rigctld stopped (SIGSTOP) while keyed. The watch's
// read-back gives up at its deadline, so the run ends within 1 s of the hang
// (at most one watch period and one deadline, 0.9 s), however long hamlib
// itself would wait.
TEST(Keyer, AStoppedRigctldEndsTheRunWithinASecond) {
  if (!RigctldServer::available()) GTEST_SKIP() << "rigctld is not installed (libhamlib-utils)";
  RigctldServer rigctld;
  Keyer keyer(open_ptt_line(parse_ptt_wiring(rigctld.wiring())), {}, steady_keying_clock(),
              nullptr);
  keyer.key();
  ASSERT_EQ(rigctld.ptt(), true);
  ASSERT_TRUE(rigctld.signal(SIGSTOP));
  const auto hung = std::chrono::steady_clock::now();
  std::string failure;
  while (failure.empty() && std::chrono::steady_clock::now() - hung < std::chrono::seconds(5)) {
    keyer.progress();
    try {
      keyer.check();
    } catch (const FatalError& e) {
      failure = e.what();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - hung).count();
  rigctld.signal(SIGCONT);
  EXPECT_THAT(failure, HasSubstr("did not answer within 0.4 s"));
  EXPECT_LT(took, 1.0) << "the hang was seen after " << took << " s: " << failure;
  EXPECT_FALSE(keyer.keyed());
}

}  // namespace
}  // namespace hell
