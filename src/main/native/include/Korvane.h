#pragma once

// The hub that holds the root table, and the framework every device provider builds on:
// device and channel tables, one callback record per channel, registration with the HAL
// simulation library, and dispatch of change notifications to the provider.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <halsim/Callbacks.h>
#include <ostrel/Table.h>

/// The hub: holds the shared handle to the root table "sim" of the default instance.
class Korvane {
 public:
  /// Takes the root table "sim" of the table library's default instance.
  void Initialize();

  std::shared_ptr<ostrel::Table> m_table;
};

/// Base of every device provider. A derived provider says how many channels its family
/// has and how to register them (Initialize), what to publish for a channel (OnCallback)
/// and, optionally, which entry listeners a channel gets (OnInitializedChannel).
///
/// After Inject returns, a provider's fields are only read, so change callbacks for any
/// channels may run concurrently without a lock; each takes its own shares of the table.
class HALSimOstrelProvider {
 public:
  /// One record per channel; its address is the context of the channel's HAL registration,
  /// so records never move once registered.
  struct OstrelProviderCallbackInfo {
    HALSimOstrelProvider* provider;
    std::shared_ptr<ostrel::Table> table;
    int32_t channel;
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

 protected:
  // Providers live only as static objects and are never destroyed through a base pointer.
  ~HALSimOstrelProvider() = default;

  int32_t m_numChannels = 0;
  std::string m_tableName;
  std::shared_ptr<Korvane> m_hub;
  std::shared_ptr<ostrel::Table> m_table;
  std::vector<OstrelProviderCallbackInfo> m_callbackInfos;
};

/// The one change callback the framework registers: republishes the record's channel,
/// whichever field changed.
void OstrelProviderBaseCallback(const char* name, void* param, const HAL_Value* value);
