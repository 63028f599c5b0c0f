#include "fake_service/fake_service.h"

namespace zorv::fake {

void register_device_routes(FakeService&) {}

}  // namespace zorv::fake
