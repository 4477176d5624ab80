// The URID map (and unmap) of the LV2 test hosts: URIs numbered from 1 in
// the order they are first asked for. One thread.
#pragma once

#include <lv2/urid/urid.h>

#include <string>
#include <vector>

inline std::vector<std::string>& lv2_test_uris() {
  static std::vector<std::string> uris;
  return uris;
}

inline LV2_URID lv2_test_map(LV2_URID_Map_Handle, const char* uri) {
  std::vector<std::string>& uris = lv2_test_uris();
  for (std::size_t i = 0; i < uris.size(); ++i)
    if (uris[i] == uri) return static_cast<LV2_URID>(i + 1);
  uris.push_back(uri);
  return static_cast<LV2_URID>(uris.size());
}

inline const char* lv2_test_unmap(LV2_URID_Unmap_Handle, LV2_URID urid) {
  const std::vector<std::string>& uris = lv2_test_uris();
  return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
}
