// Many threads at once: setters, listeners, listener churn and snapshots. Run under the
// thread sanitizer, this is the test that finds races; its own checks find lost or reordered
// notifications and torn snapshots.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "InstanceFixture.h"
#include "ostrel/Entry.h"
#include "ostrel/HandleFunctions.h"
#include "ostrel/Instance.h"
#include "ostrel/Table.h"

namespace ostrel {
namespace {

using ConcurrencyTest = testing::InstanceFixture;

constexpr int kWriters = 4;
constexpr int kSetsPerWriter = 400;

TEST_F(ConcurrencyTest, SettersListenersChurnAndSnapshotsTogether) {
  // Each writer owns the pair "w<i>/a", "w<i>/b" and sets a then b to the same counter.
  std::vector<Entry> as, bs;
  for (int w = 0; w < kWriters; ++w) {
    as.push_back(instance().GetEntry("w" + std::to_string(w) + "/a"));
    bs.push_back(instance().GetEntry("w" + std::to_string(w) + "/b"));
  }

  // A steady listener checks that every entry's values arrive in increasing order.
  std::mutex lastMutex;
  std::map<std::string, double> last;
  std::atomic<int> outOfOrder{0};
  std::atomic<int> heard{0};
  AddPrefixListener(
      handle(), "",
      [&](const EntryNotification& n) {
        ++heard;
        std::lock_guard lock{lastMutex};
        auto [it, fresh] = last.try_emplace(n.name, n.value->GetDouble());
        if (!fresh) {
          if (n.value->GetDouble() <= it->second) ++outOfOrder;
          it->second = n.value->GetDouble();
        }
      },
      kNotifyLocal);

  std::atomic<bool> writing{true};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 1; i <= kSetsPerWriter; ++i) {
        as[static_cast<std::size_t>(w)].SetDouble(i);
        bs[static_cast<std::size_t>(w)].SetDouble(i);
      }
    });
  }
  // Listeners come and go, some of them setting an entry of their own from the notifier, to a
  // counter that only grows (the steady listener checks it too).
  std::atomic<int> churnCalls{0};
  std::atomic<int> echoes{0};
  Entry echo = instance().GetEntry("echo");
  threads.emplace_back([&] {
    for (int i = 0; writing && i < 2000; ++i) {
      const ListenerHandle l = as[static_cast<std::size_t>(i % kWriters)].AddListener(
          [&](const EntryNotification&) {
            ++churnCalls;
            echo.SetDouble(++echoes);
          },
          kNotifyLocal | kNotifyImmediate);
      const ListenerHandle p = AddPrefixListener(
          handle(), "w1", [&](const EntryNotification&) { ++churnCalls; }, kNotifyLocal);
      RemoveEntryListener(l);
      RemoveEntryListener(p);
    }
  });
  // Snapshots are taken under one lock: within a pair, b never runs ahead of a, nor a more
  // than one step ahead of b.
  std::atomic<int> torn{0};
  threads.emplace_back([&] {
    for (int i = 0; writing && i < 2000; ++i) {
      const auto infos = GetEntryInfo(handle(), "");
      std::map<std::string, double> seen;
      for (const auto& info : infos) seen[info.name] = info.value->GetDouble();
      for (int w = 0; w < kWriters; ++w) {
        const std::string base = "w" + std::to_string(w);
        const auto a = seen.find(base + "/a");
        const auto b = seen.find(base + "/b");
        if (a == seen.end()) continue;
        const double bValue = b == seen.end() ? 0.0 : b->second;
        if (bValue > a->second || a->second > bValue + 1) ++torn;
      }
    }
  });

  for (int w = 0; w < kWriters; ++w) threads[static_cast<std::size_t>(w)].join();
  writing = false;
  for (std::size_t t = kWriters; t < threads.size(); ++t) threads[t].join();
  ASSERT_TRUE(Drain());
  ASSERT_TRUE(Drain());  // the echoes queued by the last churn calls

  EXPECT_EQ(outOfOrder.load(), 0);
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(heard.load(), 2 * kWriters * kSetsPerWriter + echoes.load());
  std::lock_guard lock{lastMutex};
  for (int w = 0; w < kWriters; ++w) {
    EXPECT_EQ(last["w" + std::to_string(w) + "/a"], kSetsPerWriter);
    EXPECT_EQ(last["w" + std::to_string(w) + "/b"], kSetsPerWriter);
    EXPECT_EQ(as[static_cast<std::size_t>(w)].GetValue()->GetDouble(), kSetsPerWriter);
  }
}

TEST_F(ConcurrencyTest, LookUpsByKeyWhileTheTableGrows) {
  // Readers look keys of one table up (without the store's lock) while a writer adds keys
  // to it, so its index is replaced under them; every key a reader asks for exists, and it
  // must get that entry.
  constexpr std::size_t kFirst = 10;
  constexpr std::size_t kTotal = 610;
  const auto table = instance().GetTable("grow");
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < kTotal; ++i) keys.push_back("k" + std::to_string(i));
  std::vector<EntryHandle> handles(kTotal, 0);
  for (std::size_t i = 0; i < kFirst; ++i) handles[i] = table->GetEntry(keys[i]).GetHandle();
  std::atomic<std::size_t> made{kFirst};  // handles[0, made) are set
  std::atomic<int> wrong{0};
  const auto check = [&](std::size_t i) {
    if (table->GetEntry(keys[i]).GetHandle() != handles[i]) ++wrong;
  };
  std::thread writer([&] {
    for (std::size_t i = kFirst; i < kTotal; ++i) {
      handles[i] = table->GetEntry(keys[i]).GetHandle();
      made.store(i + 1, std::memory_order_release);
    }
  });
  std::vector<std::thread> readers;
  for (std::size_t r = 0; r < 3; ++r) {
    readers.emplace_back([&, r] {
      // Bounded, whatever the scheduler does.
      for (std::size_t pass = 0; pass < 20000 && made.load() < kTotal; ++pass) {
        check((pass * 7 + r) % made.load(std::memory_order_acquire));
      }
    });
  }
  writer.join();
  for (auto& reader : readers) reader.join();
  for (std::size_t i = 0; i < kTotal; ++i) check(i);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(GetEntryCount(handle()), kTotal);
}

TEST_F(ConcurrencyTest, APrefixListenerAddedDuringFirstSetsHearsEveryEntry) {
  // New entries get their first value while a prefix listener asking for the values held
  // now (kNotifyImmediate) is added: each entry's value must reach it, either in that
  // first batch or as a change, never neither.
  constexpr int kRounds = 20;
  constexpr int kEntriesPerWriter = 50;
  for (int round = 0; round < kRounds; ++round) {
    const std::string prefix = "first" + std::to_string(round);
    std::vector<std::vector<EntryHandle>> made(kWriters);
    for (int w = 0; w < kWriters; ++w) {
      for (int i = 0; i < kEntriesPerWriter; ++i) {
        made[static_cast<std::size_t>(w)].push_back(
            GetEntry(handle(), prefix + "/w" + std::to_string(w) + "/" + std::to_string(i)));
      }
    }
    std::mutex heardMutex;
    std::set<EntryHandle> heard;
    std::vector<std::thread> setters;
    std::atomic<int> started{0};
    for (int w = 0; w < kWriters; ++w) {
      setters.emplace_back([&, w] {
        ++started;
        for (const EntryHandle entry : made[static_cast<std::size_t>(w)]) {
          SetEntryValue(entry, Value::MakeDouble(1));
        }
      });
    }
    while (started.load() < kWriters) std::this_thread::yield();
    const ListenerHandle listener = AddPrefixListener(
        handle(), prefix,
        [&](const EntryNotification& n) {
          std::lock_guard lock{heardMutex};
          heard.insert(n.entry);
        },
        kNotifyLocal | kNotifyImmediate);
    for (auto& setter : setters) setter.join();
    ASSERT_TRUE(Drain());
    RemoveEntryListener(listener);
    std::lock_guard lock{heardMutex};
    ASSERT_EQ(heard.size(), std::size_t{kWriters * kEntriesPerWriter}) << "round " << round;
  }
}

}  // namespace
}  // namespace ostrel
