#include "Korvane.h"

#include <algorithm>
#include <thread>
#include <utility>

#include <ostrel/EntryNotification.h>
#include <ostrel/Instance.h>

namespace {

// The gate's state: whether it is closed, and the number of callbacks inside, spread over
// counters of a cache line each so that setter threads publishing at once do not all bump
// one shared word (each thread keeps to the counter it was given first). All of it is
// trivially destructible and constant-initialised, so a callback that arrives after the
// plug-in's static objects are gone still finds it intact.
constexpr uint32_t kGateCounters = 64;
struct alignas(64) GateCounter {
  std::atomic<uint32_t> inside{0};
};
constinit std::atomic<bool> g_gateClosed{false};
constinit GateCounter g_gateCounters[kGateCounters];
constinit std::atomic<uint32_t> g_nextGateCounter{0};
// Initial-exec puts these in the static TLS block every thread has from its start, not in
// one allocated at a thread's first use (the default in a library loaded by file), which
// LeakSanitizer's scan of the threads at exit misreads.
// How many passes the calling thread holds: a callback may call a setter whose callback
// passes the gate again, and a callback may end the process.
constinit thread_local uint32_t t_passes __attribute__((tls_model("initial-exec"))) = 0;
// The calling thread's counter, plus one; 0 until its first pass.
constinit thread_local uint32_t t_gateCounter __attribute__((tls_model("initial-exec"))) = 0;

std::atomic<uint32_t>& OwnGateCounter() noexcept {
  if (t_gateCounter == 0) {
    t_gateCounter = 1 + g_nextGateCounter.fetch_add(1, std::memory_order_relaxed) % kGateCounters;
  }
  return g_gateCounters[t_gateCounter - 1].inside;
}

// A record's publication states.
constexpr uint32_t kIdle = 0;
constexpr uint32_t kPublishing = 1;
constexpr uint32_t kPublishAgain = 2;

}  // namespace

// A pass counts itself in, then looks at the gate; Close shuts the gate, then counts who is
// inside. Being sequentially consistent, either the pass sees the gate shut (and leaves),
// or Close sees it counted (and waits for it).
CallbackGate::Pass::Pass() noexcept {
  std::atomic<uint32_t>& inside = OwnGateCounter();
  inside.fetch_add(1, std::memory_order_seq_cst);
  m_open = !g_gateClosed.load(std::memory_order_seq_cst);
  if (m_open) {
    ++t_passes;
  } else {
    inside.fetch_sub(1, std::memory_order_release);
  }
}

CallbackGate::Pass::~Pass() {
  if (!m_open) return;
  --t_passes;
  OwnGateCounter().fetch_sub(1, std::memory_order_release);
}

void CallbackGate::Close() noexcept {
  g_gateClosed.store(true, std::memory_order_seq_cst);
  // Callbacks turned away are counted for a moment too; they leave at once.
  for (;;) {
    uint32_t inside = 0;
    for (const GateCounter& counter : g_gateCounters) {
      inside += counter.inside.load(std::memory_order_seq_cst);
    }
    if (inside <= t_passes) return;
    std::this_thread::yield();
  }
}

void Korvane::Initialize() { m_table = ostrel::Instance::GetDefault().GetTable("sim"); }

void HALSimOstrelProvider::Inject(std::shared_ptr<Korvane> parent, std::string name) {
  m_hub = std::move(parent);
  m_tableName = std::move(name);
  m_table = m_hub->m_table->GetSubTable(m_tableName);
  Initialize();
}

void HALSimOstrelProvider::InitializeDefault(int32_t numChannels,
                                             HALSIM_IndexedRegisterAllFunc registerFunc) {
  // A negative count means no channels.
  m_numChannels = std::max(numChannels, int32_t{0});

  for (int32_t i = 0; i < m_numChannels; ++i) {
    m_callbackInfos.emplace_back(this, m_table->GetSubTable(m_tableName + std::to_string(i)), i);
  }
  for (auto& info : m_callbackInfos) {
    registerFunc(info.channel, OstrelProviderBaseCallback, &info, 1);
    OnInitializedChannel(static_cast<uint32_t>(info.channel), info.table);
  }
}

void HALSimOstrelProvider::InitializeDefaultSingle(HALSIM_SingleRegisterAllFunc registerFunc) {
  m_callbackInfos.emplace_back(this, m_table, 0);
  for (auto& info : m_callbackInfos) {
    registerFunc(OstrelProviderBaseCallback, &info, 1);
  }
}

void HALSimOstrelProvider::OnInitializedChannel(uint32_t, std::shared_ptr<ostrel::Table>) {}

void HALSimOstrelProvider::Publish(OstrelProviderCallbackInfo& info) {
  uint32_t state = info.publication.load(std::memory_order_acquire);
  for (;;) {
    if (state == kIdle) {
      if (info.publication.compare_exchange_weak(state, kPublishing, std::memory_order_acquire)) {
        break;
      }
    } else if (state == kPublishAgain) {
      return;  // the running publisher will read every value anew
    } else if (info.publication.compare_exchange_weak(state, kPublishAgain,
                                                      std::memory_order_release)) {
      // Another thread is publishing: it publishes once more, after the change that
      // brought this call here.
      return;
    }
    // The state changed under us (the publisher may have finished): look again.
  }
  try {
    for (;;) {
      info.provider->OnCallback(static_cast<uint32_t>(info.channel), info.table);
      uint32_t expected = kPublishing;
      if (info.publication.compare_exchange_strong(expected, kIdle, std::memory_order_acq_rel)) {
        return;
      }
      // Asked again meanwhile: the values read by the pass just ended may be stale.
      info.publication.store(kPublishing, std::memory_order_relaxed);
    }
  } catch (...) {
    // A channel left "publishing" would never be published again.
    info.publication.store(kIdle, std::memory_order_release);
    throw;
  }
}

void HALSimOstrelProvider::AddWriteBack(uint32_t channel, std::string_view key, OSTREL_Type type,
                                        std::function<void(const ostrel::Value&)> apply) {
  OstrelProviderCallbackInfo& info = m_callbackInfos[channel];
  info.table->GetEntry(key).AddListener(
      [&info, type, apply = std::move(apply)](const ostrel::EntryNotification& event) {
        const CallbackGate::Pass pass;
        if (!pass.Open()) return;
        if (event.value && event.value->type() == type) apply(*event.value);
        Publish(info);
      },
      ostrel::kNotifyRemote);
}

void OstrelProviderBaseCallback(const char*, void* param, const HAL_Value*) {
  const CallbackGate::Pass pass;
  if (!pass.Open()) return;
  HALSimOstrelProvider::Publish(
      *static_cast<HALSimOstrelProvider::OstrelProviderCallbackInfo*>(param));
}
