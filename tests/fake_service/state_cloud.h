#pragma once

#include <string>

namespace zorv::fake {

// What a plan allows. Requests, secrets and tokens: 0 means unlimited, as
// the usage answer writes it. Devices: 0 means no device routing at all.
struct PlanLimits {
  std::string tier;
  std::string price;
  int requests_per_day;
  int secrets;
  int tokens;
  int devices;
};

inline PlanLimits plan_limits(const std::string& tier) {
  if (tier == "budget") return {"budget", "9", 500, 100, 10, 1};
  if (tier == "pro" || tier == "premium" || tier == "team" || tier == "enterprise") return {tier, "29", 0, 0, 0, 3};
  return {"free", "0", 200, 10, 2, 0};
}

struct CloudState {
  std::string health_status = "ok";  // what the health route reports; tests can degrade it
};

}  // namespace zorv::fake
