#include "Korvane.h"

#include <algorithm>
#include <utility>

#include <ostrel/Instance.h>

void Korvane::Initialize() { m_table = ostrel::Instance::GetDefault().GetTable("sim"); }

void HALSimOstrelProvider::Inject(std::shared_ptr<Korvane> parent, std::string name) {
  m_hub = std::move(parent);
  m_tableName = std::move(name);
  m_table = m_hub->m_table->GetSubTable(m_tableName);
  Initialize();
}

void HALSimOstrelProvider::InitializeDefault(int32_t numChannels,
                                             HALSIM_IndexedRegisterAllFunc registerFunc) {
  // A negative count would make the reservation below enormous; no channels is the only
  // sensible reading of it.
  m_numChannels = std::max(numChannels, int32_t{0});

  // Every record exists before the first registration, so no registered record moves.
  m_callbackInfos.reserve(static_cast<std::size_t>(m_numChannels));
  for (int32_t i = 0; i < m_numChannels; ++i) {
    m_callbackInfos.push_back({this, m_table->GetSubTable(m_tableName + std::to_string(i)), i});
  }
  for (auto& info : m_callbackInfos) {
    registerFunc(info.channel, OstrelProviderBaseCallback, &info, 1);
    OnInitializedChannel(static_cast<uint32_t>(info.channel), info.table);
  }
}

void HALSimOstrelProvider::InitializeDefaultSingle(HALSIM_SingleRegisterAllFunc registerFunc) {
  m_callbackInfos.push_back({this, m_table, 0});
  for (auto& info : m_callbackInfos) {
    registerFunc(OstrelProviderBaseCallback, &info, 1);
  }
}

void HALSimOstrelProvider::OnInitializedChannel(uint32_t, std::shared_ptr<ostrel::Table>) {}

void OstrelProviderBaseCallback(const char*, void* param, const HAL_Value*) {
  const auto* info = static_cast<const HALSimOstrelProvider::OstrelProviderCallbackInfo*>(param);
  std::shared_ptr<ostrel::Table> table = info->table;
  info->provider->OnCallback(static_cast<uint32_t>(info->channel), table);
}
