#pragma once

namespace zorv::fake {

struct AccountState {};

}  // namespace zorv::fake
