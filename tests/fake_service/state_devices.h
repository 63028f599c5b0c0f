#pragma once

namespace zorv::fake {

struct DeviceState {};

}  // namespace zorv::fake
