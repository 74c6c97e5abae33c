#pragma once

// The hub that holds the root table, and the framework every device provider builds on:
// device and channel tables, one callback record per channel, registration with the HAL
// simulation library, dispatch of change notifications to the provider, and the entry
// listeners that carry a client's write back into the simulation.
//
// Threads. Change callbacks arrive on whatever thread calls a HAL setter; write-backs on
// the table library's notifier thread. Neither takes a lock: a channel's record serialises
// its own publications with one atomic (see Publish), and the callback gate keeps every
// callback away from the providers once the process has started to destroy them.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <halsim/Callbacks.h>
#include <ostrel/Table.h>
#include <ostrel/Value.h>

/// The hub: holds the shared handle to the root table "sim" of the default instance.
class Korvane {
 public:
  /// Takes the root table "sim" of the table library's default instance.
  void Initialize();

  std::shared_ptr<ostrel::Table> m_table;
};

/// Lets callbacks into the plug-in run only while its providers live.
///
/// The providers are static objects, destroyed when the plug-in is unloaded or the process
/// exits, while a host's threads may still call HAL setters and the table library may still
/// deliver a client's write. Every callback passes the gate first; Close, called before the
/// first provider is destroyed, turns later callbacks away and waits for those in flight.
class CallbackGate {
 public:
  /// One passage through the gate; Open() says whether the callback may go on.
  class Pass {
   public:
    Pass() noexcept;
    ~Pass();
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    bool Open() const noexcept { return m_open; }

   private:
    bool m_open;
  };

  /// Turns every later callback away and returns once no callback is running on another
  /// thread (the calling thread's own, when it closes from inside a callback, excepted).
  static void Close() noexcept;
};

/// Base of every device provider. A derived provider says how many channels its family
/// has and how to register them (Initialize), what to publish for a channel (OnCallback)
/// and, optionally, which entry listeners a channel gets (OnInitializedChannel).
///
/// After Inject returns, a provider's fields are only read, so change callbacks for any
/// channels may run concurrently; each takes its own shares of the table.
class HALSimOstrelProvider {
 public:
  /// One record per channel; its address is the context of the channel's HAL registration,
  /// so records never move once registered. A cache line each: the channels' publication
  /// states are written on every publication, often by different threads.
  struct alignas(64) OstrelProviderCallbackInfo {
    OstrelProviderCallbackInfo(HALSimOstrelProvider* provider_,
                               std::shared_ptr<ostrel::Table> table_, int32_t channel_)
        : provider{provider_}, table{std::move(table_)}, channel{channel_} {}

    HALSimOstrelProvider* provider;
    std::shared_ptr<ostrel::Table> table;
    int32_t channel;
    /// Whether a publication of this channel is running, and whether another thread asked
    /// for one meanwhile (see Publish).
    std::atomic<uint32_t> publication{0};
  };

  /// Takes the hub and the device table name, creates the device table under the root
  /// table and runs Initialize. Called once per provider at start-up.
  void Inject(std::shared_ptr<Korvane> parent, std::string name);

  /// Chooses one of the two registration paths below, once.
  virtual void Initialize() = 0;
  /// Indexed path: one channel table "<name><i>" and one registration per channel.
  virtual void InitializeDefault(int32_t numChannels, HALSIM_IndexedRegisterAllFunc registerFunc);
  /// Single-device path: the device table itself is the channel table of channel 0.
  virtual void InitializeDefaultSingle(HALSIM_SingleRegisterAllFunc registerFunc);
  /// Publishes every value of one channel into its table.
  virtual void OnCallback(uint32_t channel, std::shared_ptr<ostrel::Table> table) = 0;
  /// Adds the channel's entry listeners, if any; called on the indexed path only, right
  /// after the channel's registration.
  virtual void OnInitializedChannel(uint32_t channel, std::shared_ptr<ostrel::Table> table);

  /// Publishes the record's channel so that its entries end up equal to the simulation's
  /// values, however many threads ask at once. A caller that finds a publication of the
  /// channel running leaves a mark and returns at once; the running publisher then
  /// publishes again before it returns, reading the values anew. The uncontended case costs
  /// two atomic operations and never blocks.
  static void Publish(OstrelProviderCallbackInfo& info);

 protected:
  // Providers live only as static objects and are never destroyed through a base pointer.
  ~HALSimOstrelProvider() = default;

  /// Adds a listener for clients' writes of `key` in the channel table of `channel` (indexed
  /// path). A written value of type `type` is handed to `apply`; any other value is dropped.
  /// Either way the channel is then republished, so that the entry shows what the
  /// simulation holds even when the write was dropped or changed nothing.
  void AddWriteBack(uint32_t channel, std::string_view key, OSTREL_Type type,
                    std::function<void(const ostrel::Value&)> apply);

  int32_t m_numChannels = 0;
  std::string m_tableName;
  std::shared_ptr<Korvane> m_hub;
  std::shared_ptr<ostrel::Table> m_table;
  /// A deque, so that adding a record never moves the records already registered.
  std::deque<OstrelProviderCallbackInfo> m_callbackInfos;
};

/// The one change callback the framework registers: republishes the record's channel,
/// whichever field changed.
void OstrelProviderBaseCallback(const char* name, void* param, const HAL_Value* value);
