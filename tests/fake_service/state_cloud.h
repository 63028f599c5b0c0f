#pragma once

namespace zorv::fake {

struct CloudState {};

}  // namespace zorv::fake
