#pragma once

namespace zorv::fake {

struct WalletState {};

}  // namespace zorv::fake
