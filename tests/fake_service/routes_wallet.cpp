#include "fake_service/fake_service.h"

namespace zorv::fake {

void register_wallet_routes(FakeService&) {}

}  // namespace zorv::fake
