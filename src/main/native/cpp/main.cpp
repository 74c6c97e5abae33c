// The plug-in's entry point and its static objects: the hub and the nine providers, in the
// order in which they are constructed and injected, and the guard that closes the callback
// gate before any of them is destroyed.

#include <atomic>
#include <cstdint>
#include <iostream>
#include <memory>

#include <ostrel/Instance.h>

#include "Korvane.h"
#include "OstrelProvider_Analog.h"
#include "OstrelProvider_DIO.h"
#include "OstrelProvider_DriverStation.h"
#include "OstrelProvider_Encoder.h"
#include "OstrelProvider_PWM.h"
#include "OstrelProvider_Relay.h"
#include "OstrelProvider_RoboRIO.h"
#include "OstrelProvider_dPWM.h"

namespace {

Korvane korvane;
HALSimOstrelProviderPWM pwm_provider;
HALSimOstrelProviderDigitalPWM dpwm_provider;
HALSimOstrelProviderDIO dio_provider;
HALSimOstrelProviderAnalogIn ai_provider;
HALSimOstrelProviderAnalogOut ao_provider;
HALSimOstrelProviderDriverStation ds_provider;
HALSimOstrelProviderEncoder encoder_provider;
HALSimOstrelProviderRelay relay_provider;
HALSimOstrelProviderRoboRIO roborio_provider;

// Static objects are destroyed in the reverse order of their construction, so this one,
// made last, runs first when the plug-in is unloaded or the process exits: from then on a
// HAL callback or a client's write that arrives finds the gate closed and returns, and the
// providers are destroyed only once every callback in flight has left.
struct CloseGateBeforeProviders {
  CloseGateBeforeProviders() = default;
  CloseGateBeforeProviders(const CloseGateBeforeProviders&) = delete;
  CloseGateBeforeProviders& operator=(const CloseGateBeforeProviders&) = delete;
  ~CloseGateBeforeProviders() { CallbackGate::Close(); }
};
const CloseGateBeforeProviders close_gate_before_providers;

// A second start-up would append records to arrays whose records are already registered,
// moving them under the HAL's feet; every call after the first does nothing.
std::atomic<bool> started{false};

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t HALSIM_InitExtension() {
  if (started.exchange(true)) return 0;

  std::cout << "Ostrel Korvane Simulator Initializing." << std::endl;

  korvane.Initialize();
  korvane.m_table->GetInstance().StartServer("ostrel.ini", "", 1735);
  korvane.m_table->GetInstance().SetUpdateRate(0.05);

  auto hub = std::make_shared<Korvane>(korvane);
  pwm_provider.Inject(hub, "PWM");
  dpwm_provider.Inject(hub, "dPWM");
  dio_provider.Inject(hub, "DIO");
  ai_provider.Inject(hub, "AI");
  ao_provider.Inject(hub, "AO");
  ds_provider.Inject(hub, "DriverStation");
  encoder_provider.Inject(hub, "Encoder");
  relay_provider.Inject(hub, "Relay");
  roborio_provider.Inject(hub, "RoboRIO");

  std::cout << "Ostrel Korvane Simulator Initialized!" << std::endl;
  return 0;
}
