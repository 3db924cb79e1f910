#include "config/tolvane_cfg.h"

namespace tolvane::config {

void TolvaneCfg::Load() {}

}  // namespace tolvane::config
