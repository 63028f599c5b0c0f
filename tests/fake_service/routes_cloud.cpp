#include "fake_service/fake_service.h"

namespace zorv::fake {

void register_cloud_routes(FakeService&) {}

}  // namespace zorv::fake
